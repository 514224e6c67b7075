#pragma once
// The main window's status line. It quotes the job's path and the output
// folder's; a long path would run the line past the window's edge, most of
// all in a language whose words are long. The line is fitted to the width
// it is given: the paths lose characters from their middle, all alike,
// until the text in the window's language fits. What the line says stays
// whole; a path keeps its start and its end.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.hpp"

namespace kelvio::app {

// `text` with each piece of data it quotes (marked as the core marks data)
// that is longer than `keep` code points cut in its middle to `keep` code
// points, "…" standing for what is left out.
std::string elide_quoted(std::string_view text, std::size_t keep);

// The longest form of `text` whose shown width, `width_of` the marked text,
// is at most `room`: the text itself when it fits, else its pieces of data
// cut alike (elide_quoted) to the most code points that fit, else (when not
// even the words around them fit) the data cut to "…".
std::string fit_quoted(std::string_view text, int room, const std::function<int(const std::string&)>& width_of);

// The status bar's label: it shows the text of `source` fitted to its own
// width, again whenever the text or the width changes and after a change of
// language (refit).
class StatusLine {
public:
    StatusLine(tk::Interp& ip, std::string path, tk::Var& source, const std::vector<std::string>& options);
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    ~StatusLine();
    const std::string& path() const { return path_; }
    void refit();

private:
    tk::Interp& ip_;
    std::string path_;
    tk::Var& source_;
    tk::Var shown_;
    tk::Command on_resize_;
};

}  // namespace kelvio::app
