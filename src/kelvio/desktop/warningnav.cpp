#include "kelvio/desktop/warningnav.hpp"

#include <string_view>

#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio {

std::vector<std::pair<std::string, Record*>> bar_warning_targets(BarRec& bar) {
    std::vector<std::pair<std::string, Record*>> out;
    // A size that does not read is shown as 0 and refused by a conversion:
    // the operator hears of it as soon as it stands in the bar.
    if (std::string fault = bar.size_fault(); !fault.empty()) {
        const std::string ident(text::strip(bar.s("BIdentno")));
        out.emplace_back((ident.empty() ? std::string("Profil") : marks::data(ident)) + ": " + fault, &bar);
    }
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
