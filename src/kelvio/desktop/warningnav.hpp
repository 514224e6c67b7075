#pragma once
// Which part of a bar a length warning speaks of, so that a click on the
// warning can select it.
#include <string>
#include <utility>
#include <vector>

namespace kelvio {

class BarRec;
class Record;

// The bar's length warnings in their order, each with the record it names:
// the n-th cut of the bar (every cut counted, enabled or not) for a message
// "Parça <n> ..." with a valid part number n, else the bar.
std::vector<std::pair<std::string, Record*>> bar_warning_targets(BarRec& bar);

}  // namespace kelvio
