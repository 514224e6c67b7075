#pragma once
// Which part of a bar a length warning speaks of, so that a click on the
// warning can select it.
#include <string>
#include <utility>
#include <vector>

namespace kelvio {

class BarRec;
class Record;

// The bar's warnings, each with the record it names: first a size of the
// bar that does not read ("<profile>: " and the bar's size_fault), linked to
// the bar; then its length warnings in their order, linked to the n-th cut of
// the bar (every cut counted, enabled or not) for a message "Parça <n> ..."
// with a valid part number n, else to the bar.
std::vector<std::pair<std::string, Record*>> bar_warning_targets(BarRec& bar);

}  // namespace kelvio
