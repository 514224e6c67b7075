/*
 * Wraps text in a pair of marks and strips them again. Each wrapper first runs its text through
 * plain(), so marks never nest: part() over a text that holds data() pieces keeps their words and
 * loses their marks.
 */
#include "kelvio/base/marks.hpp"

namespace kelvio::marks {

namespace {

std::string marked(std::string_view open, std::string_view text) {
    std::string out(open);
    out += plain(text);
    out += CLOSE;
    return out;
}

}  // namespace

std::string data(std::string_view value) { return marked(DATA_OPEN, value); }

std::string counted(long long n, std::string_view noun) {
    return marked(COUNT_OPEN, std::to_string(n) + " " + std::string(noun));
}

std::string part(std::string_view text) { return marked(PART_OPEN, text); }

bool has_marks(std::string_view text) {
    for (std::string_view mark : {DATA_OPEN, COUNT_OPEN, PART_OPEN, CLOSE})
        if (text.find(mark) != std::string_view::npos) return true;
    return false;
}

std::string plain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Every mark is E2 81 A6..A9 in UTF-8.
        const std::size_t at = text.find("\xE2\x81", pos);
        // Fewer than three bytes cannot be a mark, so a cut-off sequence at the end stays as it
        // is.
        if (at == std::string_view::npos || at + 2 >= text.size()) {
            out.append(text.substr(pos));
            break;
        }
        const auto third = static_cast<unsigned char>(text[at + 2]);
        out.append(text.substr(pos, at - pos));
        // Other characters share the first two bytes and must survive: U+2060 is E2 81 A0 and is
        // copied whole.
        if (third < 0xA6 || third > 0xA9) out.append(text.substr(at, 3));
        pos = at + 3;
    }
    return out;
}

}  // namespace kelvio::marks
