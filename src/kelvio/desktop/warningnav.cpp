#include "kelvio/desktop/warningnav.hpp"

#include <string_view>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio {

std::vector<std::pair<std::string, Record*>> bar_warning_targets(BarRec& bar) {
    std::vector<std::pair<std::string, Record*>> out;
    // A size that does not read is shown as 0 and refused by a conversion:
    // the operator hears of it as soon as it stands in the bar.
    const std::string ident(text::strip(bar.s("BIdentno")));
    const std::string profile = ident.empty() ? std::string("Profil") : marks::data(ident);
    if (std::string fault = bar.size_fault(); !fault.empty()) out.emplace_back(profile + ": " + fault, &bar);
    // So is a count that does not read, in the conversion's words.
    const auto count_fault = [&](Record& record, std::string_view key, const std::string& where) {
        try {
            (void)count_value(record, key, where);
        } catch (const Error& e) {
            out.emplace_back(marked_message(e), &record);
        }
    };
    count_fault(bar, "BCount", profile);
    for (std::size_t i = 0; i < bar.cuts.size(); ++i)
        count_fault(*bar.cuts[i], "CCount", profile + " / Kesim " + std::to_string(i + 1));
    for (std::string& message : bar_length_warnings(bar)) {
        Record* target = &bar;
        if (std::string_view(message).starts_with("Parça ")) {
            std::string_view rest = std::string_view(message).substr(std::string_view("Parça ").size());
            const auto blank = rest.find(' ');
            const auto n = text::parse_integer(rest.substr(0, blank));
            if (n && *n >= 1 && static_cast<std::size_t>(*n) <= bar.cuts.size())
                target = bar.cuts[static_cast<std::size_t>(*n - 1)].get();
        }
        out.emplace_back(std::move(message), target);
    }
    return out;
}

}  // namespace kelvio
