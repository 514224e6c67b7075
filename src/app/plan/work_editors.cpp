/*
 * Holds the logic of two edit forms for a work record, one for its technology values and one for
 * its measurement marks. Constructors read the current values, and apply() checks the input before
 * writing. It returns an error text when it refuses the input, otherwise nullopt.
 */
#include "app/plan/work_editors.hpp"

#include "app/plan/edit_rules.hpp"

namespace kelvio::app {

TechnologyForm::TechnologyForm(Document& doc, WorkRec& work, const MachineSetup* setup)
    : doc_(doc), work_(work), choices_(technology_choices(setup)) {
    tool_index_ = technology_choice_index(choices_, work.s("WTPreFixTIdent"));
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = work.s(TECH_KEYS[i]);
}

std::vector<std::string> TechnologyForm::tool_labels() const {
    std::vector<std::string> labels;
    labels.reserve(choices_.size());
    for (const auto& c : choices_) labels.push_back(c.first);
    return labels;
}

std::optional<std::string> TechnologyForm::apply(std::string_view tool_label, const std::vector<std::string>& values) {
    // All values are checked before the first write, so one bad field leaves the whole record as
    // it was.
    for (const auto& v : values) {
        if (!technology_value(v)) return std::string(planedit::TECH_NOT_NUMBER);
    }
    std::string ident;
    for (const auto& c : choices_) {
        if (c.first == tool_label) ident = c.second;
    }
    applied_ = apply_technology(doc_, work_, ident, values);
    return std::nullopt;
}

MarksForm::MarksForm(Document& doc, WorkRec& work) : doc_(doc), work_(work) {
    const std::string* marks = work.raw().find("WMeasureMarks");
    // A record without the field starts the form with an empty pair of parentheses.
    text_ = marks != nullptr ? *marks : std::string("()");
}

std::optional<std::string> MarksForm::apply(std::string_view text) {
    const auto value = measurement_value(text);
    if (!value) return std::string(planedit::MARKS_BAD);
    // Stores what measurement_value made of the text, not the text as typed.
    doc_.set(work_, "WMeasureMarks", *value);
    applied_ = true;
    return std::nullopt;
}

}  // namespace kelvio::app
