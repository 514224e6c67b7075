#include "app/main/status_line.hpp"

#include <algorithm>

#include "app/shell/i18n.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace {

// A path tells most by its end (the file's or the last folder's name): an odd
// code point left over goes to the end.
std::string cut_middle(std::string_view piece, std::size_t keep) {
    const std::size_t n = text::cp_length(piece);
    if (n <= keep) return std::string(piece);
    const std::size_t head = keep > 0 ? (keep - 1) / 2 : 0;
    const std::size_t tail = keep > 0 ? keep - 1 - head : 0;
    return text::cp_prefix(piece, head) + "…" + text::cp_suffix(piece, tail);
}

// Each piece of data of `text`, in order.
template <class F>
void for_each_quoted(std::string_view text, F&& fn) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find(marks::DATA_OPEN, pos);
        if (open == std::string_view::npos) return;
        const std::size_t from = open + marks::DATA_OPEN.size();
        const std::size_t close = text.find(marks::CLOSE, from);
        if (close == std::string_view::npos) return;
        fn(from, close);
        pos = close + marks::CLOSE.size();
    }
}

}  // namespace

std::string elide_quoted(std::string_view text, std::size_t keep) {
    std::string out;
    std::size_t done = 0;
    for_each_quoted(text, [&](std::size_t from, std::size_t to) {
        out.append(text.substr(done, from - done));
        out += cut_middle(text.substr(from, to - from), keep);
        done = to;
    });
    out.append(text.substr(done));
    return out;
}

std::string fit_quoted(std::string_view text, int room, const std::function<int(const std::string&)>& width_of) {
    std::string whole(text);
    if (width_of(whole) <= room) return whole;
    std::size_t longest = 0;
    for_each_quoted(text, [&](std::size_t from, std::size_t to) {
        longest = std::max(longest, text::cp_length(text.substr(from, to - from)));
    });
    if (longest <= 1) return whole;
    std::string least = elide_quoted(text, 1);
    if (width_of(least) > room) return least;
    // The widest form that fits: `lo` code points fit, `hi` do not.
    std::size_t lo = 1, hi = longest;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (width_of(elide_quoted(text, mid)) <= room ? lo : hi) = mid;
    }
    return elide_quoted(text, lo);
}

StatusLine::StatusLine(tk::Interp& ip, std::string path, tk::Var& source, const std::vector<std::string>& options)
    : ip_(ip), path_(std::move(path)), source_(source), shown_(ip, source.get()) {
    std::vector<std::string> words{"label", path_, "-textvariable", shown_.name()};
    words.insert(words.end(), options.begin(), options.end());
    ip_.call(words);
    on_resize_ = ip_.command(tk::callback([this] { refit(); }));
    ip_.call({"bind", path_, "<Configure>", on_resize_.name()});
    source_.on_write([this](const std::string&) { refit(); });
}

StatusLine::~StatusLine() {
    source_.on_write(nullptr);
    try {
        if (ip_.exists(path_)) ip_.call({"bind", path_, "<Configure>", ""});
    } catch (const tk::TclError&) {
        // The label is going with its window: nothing is left to size.
    }
}

void StatusLine::refit() {
    const std::string text = source_.get();
    // Before its first layout the label has no width of its own yet; its
    // first size change fits it.
    const int width = ip_.exists(path_) ? tk::to_int(ip_.call({"winfo", "width", path_})) : 1;
    if (width <= 1) {
        shown_.set(text);
        return;
    }
    int inset = 0;
    for (const char* option : {"-padx", "-borderwidth", "-highlightthickness"})
        inset += 2 * tk::to_int(ip_.call({"winfo", "pixels", path_, ip_.call({path_, "cget", option})}));
    const std::string font = ip_.call({path_, "cget", "-font"});
    shown_.set(fit_quoted(text, width - inset, [&](const std::string& marked) {
        return tk::to_int(ip_.call({"font", "measure", font, i18n::tr(marked)}));
    }));
}

}  // namespace kelvio::app
