#pragma once
// The two small editors of one work, free of Tk: the technology editor (a
// fixed tool and three feed values) and the measurement-mark editor. Each
// form holds what its window shows at the start and writes the answer into
// the document with the rules of edit_rules; the windows are in
// work_editors_view.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio::app {

class TechnologyForm {
public:
    // The captions of the three value fields, in the order of TECH_KEYS.
    static constexpr std::array<const char*, 3> FIELD_LABELS{"Devir (boş = takım varsayılanı)", "İlerleme",
                                                             "Z ilerlemesi"};

    TechnologyForm(Document& doc, WorkRec& work, const MachineSetup* setup);

    // The tool choices' labels ("Otomatik" first) and the one shown at the start.
    std::vector<std::string> tool_labels() const;
    std::size_t tool_index() const { return tool_index_; }
    // The three values shown at the start.
    const std::array<std::string, 3>& values() const { return values_; }

    // The apply button: the refusal text when a value is not a number
    // (nothing is written, the window stays); else writes the tool of that
    // label (none for an unknown label) and the values, and gives nullopt.
    std::optional<std::string> apply(std::string_view tool_label, const std::vector<std::string>& values);
    // Whether an answer was written.
    bool applied() const { return applied_; }

private:
    Document& doc_;
    WorkRec& work_;
    std::vector<std::pair<std::string, std::string>> choices_;
    std::size_t tool_index_ = 0;
    std::array<std::string, 3> values_;
    bool applied_ = false;
};

class MarksForm {
public:
    MarksForm(Document& doc, WorkRec& work);

    // The text shown at the start: the work's marks, "()" when it has none.
    const std::string& text() const { return text_; }
    // The apply button: the refusal text when the text is not a tuple
    // (nothing is written); else stores it ("()" for an empty text) and
    // gives nullopt.
    std::optional<std::string> apply(std::string_view text);
    bool applied() const { return applied_; }

private:
    Document& doc_;
    WorkRec& work_;
    std::string text_;
    bool applied_ = false;
};

}  // namespace kelvio::app
