#pragma once
// The widget relabeller: the translation table (shell/i18n.hpp) on the
// screen.
//
// The relabeller sits on the one way our windows reach Tk, tk::Interp::call:
// once installed it translates the texts of the covered operations (widget
// texts, text-variable labels, canvas texts, tree headings and rows, window
// titles, menu entries, notebook tabs, message boxes) and remembers the
// Turkish source with the widget or item, so that refresh() can relabel what
// already exists after a change of language.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvio::tk {
class Interp;
}

namespace kelvio::i18n {

// Hooks the toolkit calls of every interpreter; only the first call acts.
void install();
bool installed();

// Relabels everything below `root` in the current language.
void refresh(tk::Interp& ip, const std::string& root = ".");

// For callers that insert tree rows or change a row's text themselves
// (translated with tr), without the hooked call: records `source` as the
// row's source.
void record_row(tk::Interp& ip, const std::string& tree, const std::string& item, const std::string& source);
// Forgets the sources of rows that go: of `rows` with every row below them
// (called before they are deleted), or of every row of the tree.
void forget_rows(tk::Interp& ip, const std::string& tree, const std::vector<std::string>& rows);
void forget_all_rows(tk::Interp& ip, const std::string& tree);

// The Turkish source the layer keeps for a text on the screen, for checks of
// what a window shows. `kind`: "text" (a widget's text; for a label on a text
// variable the source variable's value), "title" (a window's), "tab" (kept
// with a notebook pane), "item" (canvas item `key`), "heading" (tree column
// `key`), "row" (tree row `key`), "entry" (menu entry index `key`). No value
// when nothing is kept.
std::optional<std::string> remembered_source(tk::Interp& ip, const std::string& path, std::string_view kind,
                                             const std::string& key = {});

}  // namespace kelvio::i18n
