/*
 * Keeps the state of a macro library window without touching Tk: which stored macros match the
 * search, which one is selected, and what texts and preview rows go with it. User actions change
 * the state and then call hooks that tell the window to show it again. A new list passes through
 * fill(), then show_selected(), which queues a delayed dry run for the batch note. Saving and
 * applying first check the X limit, then change the library or the job. After closed() no hook
 * runs and no new preview is started.
 */
#include "app/dialogs/macrodlg.hpp"

#include <algorithm>
#include <utility>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/macro_batch.hpp"
#include "kelvio/geometry/coordinates.hpp"

namespace kelvio::app {

namespace macrodlg {

// The names in OWN are searched first and so win over those in WORK_TYPES. "PZ" gives "Barel"; a
// code found in neither table is returned unchanged, so the preview always has something to show
// for it.
std::string operation_name(const std::string& code) {
    static const std::pair<const char*, const char*> OWN[] = {
        {"C", "Daire"}, {"D", "Delik"}, {"R", "Dikdörtgen"}, {"L", "Kanal"}, {"PZ", "Barel"}, {"S", "Kertme"},
    };
    for (const auto& [c, n] : OWN)
        if (code == c) return n;
    for (const auto& t : WORK_TYPES)
        if (code == t.code) return t.name;
    return code;
}

std::string save_note(std::size_t n) {
    if (n == 0)
        return "Kaydetmek için iş planında Ctrl ile işlemleri seçin; tüm işlemler için kesimi seçebilirsiniz.";
    return i18n::counted(static_cast<long long>(n), "işlem") +
           " bu makroya bağlanacak. Konumlar, ölçüler ve derinlik tabloları korunur.";
}

// Leaves at least 70 pixels of screen width and 100 of height free and centres the window. A 1920
// x 1080 screen gives 1080 x 700 at 420, 190. On 800 x 600 the size is 730 x 500 at 35, 50, and
// the minimum size drops to the same 730 x 500, so it never exceeds the window itself.
Placement placement(int sw, int sh) {
    Placement p;
    p.width = std::min(1080, sw - 70);
    p.height = std::min(700, sh - 100);
    // Whole pixels, rounded down (also for a window wider than the screen).
    auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    p.x = std::max(0, half(sw - p.width));
    p.y = std::max(15, half(sh - p.height));
    p.min_width = std::min(820, p.width);
    p.min_height = std::min(540, p.height);
    return p;
}

}  // namespace macrodlg

namespace {

// A key's text; a missing key counts as "0" (WSide as "1").
std::string key_text(const ValueMap& values, std::string_view key) {
    if (const std::string* v = values.find(key)) return *v;
    return key == "WSide" ? "1" : "0";
}

// Compares the text without evaluating it, so a formula counts as on whatever its value would be.
bool off_text(const std::string& t) { return t.empty() || t == "0" || t == "0.0"; }

// The face number of a WSide text, cut to a whole number; nothing when the
// text is no number.
std::optional<std::int64_t> face_number(const std::string& t) {
    // A text such as " 2.9 " gives 2. A number that cannot be turned into a whole one raises an
    // Error, which is treated like a text that is no number.
    auto v = text::parse_decimal(text::strip(t));
    if (!v) return std::nullopt;
    try {
        return text::trunc_to_int(*v);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

MacroPreviewRow preview_row(const ValueMap& values) {
    MacroPreviewRow row;
    const std::string type = key_text(values, "WType");
    row.operation = macrodlg::operation_name(type);
    // Either of the two flags alone is enough to mark the row as switched off.
    if (!off_text(key_text(values, "WDisable")) || !off_text(key_text(values, "WGlobalDisable")))
        row.operation = "KAPALI · " + row.operation;

    const std::string side_text = key_text(values, "WSide");
    const auto face = face_number(side_text);
    // A face given as a formula is shown as written. A number is shown as such unless SIDES has a
    // name for it.
    if (!face) {
        row.face = side_text;
    } else {
        row.face = std::to_string(*face);
        for (const auto& s : SIDES)
            if (s.side == *face) row.face = s.name;
    }
    // The range check keeps the cast to int from overflowing. A face of 5000 still appears as
    // "5000" in the row, but Y is converted with side 0, as it is for a face that is no number.
    const int side = face && *face >= -1000 && *face <= 1000 ? static_cast<int>(*face) : 0;
    row.x = key_text(values, "WX1");
    row.y = work_y_input(side, key_text(values, "WY1"));
    row.z = key_text(values, "WHeight");
    // Types C and D show one diameter, PZ shows three measures and all others show two.
    if (type == "C" || type == "D")
        row.size = "Ø" + key_text(values, "WW1");
    else if (type == "PZ")
        row.size = key_text(values, "WW1") + " × " + key_text(values, "WW2") + " × " + key_text(values, "WW3");
    else
        row.size = key_text(values, "WW1") + " × " + key_text(values, "WW2");
    row.depth = key_text(values, "WDepth");
    return row;
}

MacroLibraryPresenter::MacroLibraryPresenter(Document& doc, std::vector<WorkRec*> sources, CutRec* target,
                                             MacroHost host, tk::Prompter& prompter, tk::Scheduler& scheduler,
                                             std::optional<std::filesystem::path> library)
    : doc_(doc),
      sources_(std::move(sources)),
      target_(target),
      host_(std::move(host)),
      prompter_(prompter),
      library_(library ? MacroLibrary(*library) : MacroLibrary()),
      preview_timer_(scheduler) {
    entries_ = library_.entries();
    // The limit is kept as the text in the entry field, so half-typed input survives; it is parsed
    // only when it is needed.
    batch_limit_ = host_.batch_setting ? *host_.batch_setting : std::string(macrodlg::DEFAULT_LIMIT);
}

const char* MacroLibraryPresenter::batch_colour() const {
    return batch_achieved_ ? theme::macro::BATCH_ACHIEVED : theme::macro::BATCH_PLAIN;
}

// Hooks may be unset, and after closed() the window behind them is going away, so both cases skip
// the call.
void MacroLibraryPresenter::notify(const std::function<void()>& hook) const {
    if (hook && !closed_) hook();
}

void MacroLibraryPresenter::error(const std::string& message) {
    prompter_.error(macrodlg::ERROR_TITLE, message);
}

// The pointer leads into entries_ and is valid only until fill() replaces that vector. Callers
// that refill must copy what they need first.
const MacroEntry* MacroLibraryPresenter::selected() const {
    if (!selected_) return nullptr;
    for (const auto& m : entries_)
        if (m.id == *selected_) return &m;
    return nullptr;
}

void MacroLibraryPresenter::set_query(const std::string& text) {
    if (text == query_) return;
    query_ = text;
    fill();
}

void MacroLibraryPresenter::set_batch_limit(const std::string& text) {
    if (text == batch_limit_) return;
    batch_limit_ = text;
    queue_batch_preview();
}

// An id that is not among the visible rows clears the selection. Choosing the current row again
// returns early and does not restart the preview.
void MacroLibraryPresenter::select_row(const std::string& id) {
    std::optional<std::string> next;
    for (const auto& r : rows_)
        if (r.id == id) next = id;
    if (next == selected_) return;
    selected_ = next;
    show_selected();
}

void MacroLibraryPresenter::fill(const std::optional<std::string>& select) {
    // Copied because selected_ is reset below, before the old choice is looked up among the new
    // rows.
    const std::optional<std::string> remembered = selected_;
    entries_ = library_.entries();

    rows_.clear();
    const std::string q = name_key(text::strip(query_));
    std::vector<std::pair<std::string, const MacroEntry*>> sorted;
    // These pointers into entries_ hold as long as entries_ is not changed before the rows are
    // built. Each name key is computed once here and serves both the sort and the search.
    for (const auto& m : entries_) sorted.emplace_back(name_key(m.name), &m);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // An empty search text is found at position 0 of each key, so all macros are listed.
    for (const auto& [key, m] : sorted)
        if (key.find(q) != std::string::npos) rows_.push_back({m->id, m->name, m->works.size()});

    // An explicit id wins over the earlier selection. If the wanted row is filtered out or
    // deleted, the first row is taken, and nothing is selected only when the table is empty.
    const std::optional<std::string> wanted = select ? select : remembered;
    selected_.reset();
    if (wanted)
        for (const auto& r : rows_)
            if (r.id == *wanted) selected_ = r.id;
    if (!selected_ && !rows_.empty()) selected_ = rows_.front().id;
    // The table is announced before the details, so the window has the new rows when the selection
    // is shown.
    notify(hooks_.on_list);
    show_selected();
}

// Wraps the unsaved sources in the form of a stored macro so that the dry run can treat both
// alike. It is not written to the library.
MacroEntry MacroLibraryPresenter::selection_macro() const {
    MacroEntry m;
    m.name = "Seçim";
    for (const WorkRec* w : sources_) {
        StoredWork s;
        s.values = w->raw();
        s.order = s.values.keys();
        m.works.push_back(std::move(s));
    }
    return m;
}

void MacroLibraryPresenter::show_selected() {
    preview_.clear();
    if (const MacroEntry* m = selected()) {
        detail_name_ = i18n::data(m->name) + " · " + i18n::counted(static_cast<long long>(m->works.size()), "işlem");
        // The heading and rows come from the selected macro. With none selected, the works waiting
        // to be saved are shown, but only while the search is empty; a search without hits shows
        // the not-found text instead.
        for (const auto& w : m->works) preview_.push_back(preview_row(w.values));
    } else if (!sources_.empty() && query_.empty()) {
        detail_name_ = "Kaydedilecek seçim · " + i18n::counted(static_cast<long long>(sources_.size()), "işlem");
        for (const WorkRec* w : sources_) preview_.push_back(preview_row(w->raw()));
    } else {
        detail_name_ = query_.empty() ? macrodlg::EMPTY : macrodlg::NOT_FOUND;
    }
    // This rewrites status_ each time, so a caller with a message of its own must set it after
    // fill() or show_selected().
    status_ = i18n::counted(static_cast<long long>(entries_.size()), "kayıtlı makro") + "  ·  " +
              (target_ ? "Kesim " + text::format_g(target_->length()) + " mm" : std::string(macrodlg::NO_TARGET));
    notify(hooks_.on_detail);
    notify(hooks_.on_texts);
    queue_batch_preview();
}

void MacroLibraryPresenter::queue_batch_preview() {
    if (closed_) return;
    preview_timer_.after(macrodlg::PREVIEW_MS, [this] { refresh_batch_preview(); });
}

void MacroLibraryPresenter::refresh_batch_preview() {
    // save_limit() also calls this directly; cancelling the queued run avoids a second dry run for
    // the same text.
    preview_timer_.cancel();
    if (closed_) return;
    // Declared outside the if because macro may point into it until the dry run is done.
    std::optional<MacroEntry> temporary;
    const MacroEntry* macro = selected();
    if (!macro && !sources_.empty()) {
        temporary = selection_macro();
        macro = &*temporary;
    }
    try {
        const double limit = parse_limit(batch_limit_);
        // Zero switches merging off, so it is checked before the macro and needs no dry run.
        if (limit == 0.0) {
            batch_status_ = macrodlg::ZERO_NOTE;
            batch_achieved_ = false;
        } else if (macro) {
            auto [ok, note] = batch_preview(doc_.job, host_.setup, *macro, target_, limit);
            batch_achieved_ = ok;
            batch_status_ = std::move(note);
        } else {
            batch_status_ = macrodlg::NO_MACRO_NOTE;
            batch_achieved_ = false;
        }
    } catch (const InvalidValue& e) {
        // This can run while the user is still typing, so a bad limit becomes the note's text and
        // no message box opens.
        batch_status_ = marked_message(e);
        batch_achieved_ = false;
    } catch (const MathError& e) {
        batch_status_ = marked_message(e);
        batch_achieved_ = false;
    }
    notify(hooks_.on_texts);
}

std::optional<double> MacroLibraryPresenter::save_limit(bool quiet) {
    double limit = 0.0;
    try {
        limit = parse_limit(batch_limit_);
        // A limit that cannot be parsed never reaches the host. A failure in either step is shown
        // to the user and returned as nullopt, so apply() can stop.
        if (host_.save_macro_batch_limit) host_.save_macro_batch_limit(limit);
    } catch (const Error& e) {
        error(marked_message(e));
        return std::nullopt;
    }
    refresh_batch_preview();
    // Quiet calls leave status_ alone because the caller goes on to set its own message or close
    // the window.
    if (!quiet) {
        status_ = "Makine X aralığı " + text::format_g(limit) + " mm kaydedildi · 0 mm birleştirmeyi kapatır.";
        notify(hooks_.on_texts);
    }
    return limit;
}

void MacroLibraryPresenter::save_selection() {
    if (sources_.empty()) return;
    try {
        const std::string name(text::strip(name_));
        // Parsed before anything is stored, so an invalid limit leaves both the library and the
        // job unchanged.
        const double limit = parse_limit(batch_limit_);
        std::string replace_id;
        const std::string key = name_key(name);
        for (const auto& m : library_.entries()) {
            // Names are compared by key, not by exact text. The first match is offered for
            // replacement, and a refusal ends the whole save; without a match replace_id stays
            // empty.
            if (name_key(m.name) != key) continue;
            if (!prompter_.ask_yes_no("Makroyu güncelle", "“" + i18n::data(m.name) +
                                                              "” zaten var. Kaydı seçili işlemlerle güncelleyelim mi?"))
                return;
            replace_id = m.id;
            break;
        }
        const MacroEntry saved = library_.save(name, sources_, replace_id);
        bind_selection(doc_, sources_, saved.name, text::format_repr(limit));
        saved_selection = true;
        save_limit(true);
        // An active search could hide the new macro's row, and fill() would then select another
        // one.
        query_.clear();
        fill(saved.id);
        // Set after fill(), which would otherwise overwrite it with the general count of macros.
        status_ = "“" + i18n::data(name) + "” kaydedildi · " + i18n::counted(static_cast<long long>(saved.works.size()), "işlem");
        name_.clear();
        notify(hooks_.on_texts);
    } catch (const Error& e) {
        error(marked_message(e));
    }
}

void MacroLibraryPresenter::rename() {
    const MacroEntry* m = selected();
    if (!m) return;
    // The id is copied because fill() replaces entries_, after which m no longer points to a valid
    // macro.
    const std::string id = m->id;
    const auto answer = prompter_.ask_string("Makro adını değiştir", "Yeni makro adı:", m->name);
    if (!answer) return;
    try {
        library_.rename(id, *answer);
        query_.clear();
        fill(id);
    } catch (const Error& e) {
        error(marked_message(e));
    }
}

void MacroLibraryPresenter::delete_() {
    const MacroEntry* m = selected();
    if (!m) return;
    const std::string id = m->id;
    if (!prompter_.ask_yes_no("Makroyu sil",
                              "“" + i18n::data(m->name) +
                                  "” kütüphaneden silinsin mi?\nİşlere eklenmiş işlemler korunur."))
        return;
    try {
        library_.delete_(id);
        // The deleted id is no longer found, so the selection moves to the first row, or to none
        // in an empty table.
        fill();
    } catch (const Error& e) {
        error(marked_message(e));
    }
}

void MacroLibraryPresenter::apply() {
    if (!selected() || !target_) return;
    // The limit is settled first: if it is invalid or cannot be stored, no work is added to the
    // cut.
    const auto limit = save_limit(true);
    if (!limit) return;
    // Looked up again, since save_limit() has run host code and hooks in the meantime.
    const MacroEntry* m = selected();
    try {
        // On failure result stays unset and the window remains open, so the user can choose
        // another macro or cut the attempt short.
        result = apply_macro(doc_, *m, target_, text::format_repr(*limit));
    } catch (const Error& e) {
        error(marked_message(e));
        return;
    }
    notify(hooks_.on_close);
}

void MacroLibraryPresenter::closed() {
    // Stops the waiting preview first; the flag then blocks later hooks and new timers, even if an
    // action is still running.
    preview_timer_.cancel();
    closed_ = true;
}

}  // namespace kelvio::app
