#pragma once
// Tool recommendations for the operations of a job: for every active work,
// the tools of this machine that really build it (each one tried through the
// engine), a reason for every tool that does not, and whether the engine's own
// choice today is among the good ones. Jobs imported from another machine
// carry fixed tool references of that machine; the tool matching dialog shows
// these rows and stores a chosen tool with apply_suggestion.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio {

class Engine;

// One tool that builds an operation.
struct ToolSuggestion {
    Tool tool;
    // Stored as the work's WTPreFixTIdent it finds exactly this tool: the
    // trimmed identifier, else "T" + place.
    std::string reference;
    // Deepest step depth with the extra plunge added to material steps (mm).
    double reach = 0.0;
};

// The tool check of one operation of a job against the tool table.
struct ToolMatch {
    WorkRec* work = nullptr;
    // "Bar <b> / Kesim <c> / İşlem <w>", 1-based, disabled records counted.
    std::string location;
    // The governing size; empty for an unknown type.
    std::optional<double> size;
    // The largest step depth D (0 without steps).
    double depth = 0.0;
    // The work's fixed reference, trimmed, or "Otomatik".
    std::string current;
    // The engine's pick for the work as it stands is one of the suggestions.
    bool compatible = false;
    // Largest diameter first, then shorter cutting length, then lower place.
    std::vector<ToolSuggestion> suggestions;
    // One per tool examined, in table order ("Uygun" for a suggested tool);
    // an empty tool for a reason about the operation itself.
    std::vector<std::pair<std::optional<Tool>, std::string>> details;
};

namespace toolmatch {

// The governing size of an operation for the recommendations: C, D: WW1;
// L, M, S: WW2; R, PZ: the smaller of WW1 and WW2, at most 2*WW3 when WW3 > 0;
// any other type: empty.
std::optional<double> required_size(WorkRec& work);

// A detached copy of the work with WTPreFixTIdent set to `reference`: same cut,
// copied values, empty number cache and error list. The work is not touched.
std::unique_ptr<WorkRec> probe(const WorkRec& work, std::string_view reference);

// The text that finds exactly this tool of the engine's table: its trimmed
// identifier, else "T" + place; empty when neither finds it.
std::string reference_of(const Engine& engine, const Tool& tool);

}  // namespace toolmatch

// One row per enabled work of an enabled cut of an enabled bar, in job order.
// Nothing of the job is changed. An invalid extra plunge value passes out
// (InvalidValue); every other problem of an operation is told in its details.
std::vector<ToolMatch> recommend_tools(JbxJob& job, MachineSetup& setup);

// Stores the suggestion's reference as the work's WTPreFixTIdent through the
// document. A suggestion that is not one of the match's own is InvalidValue
// "Takım bu işlem için önerilen listede değil".
void apply_suggestion(Document& document, const ToolMatch& match, const ToolSuggestion& suggestion);

}  // namespace kelvio
