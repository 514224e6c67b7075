#pragma once
// What the two read-only windows around the NC output show, free of Tk: the
// result of a conversion, and the map of the job CSV's columns to their JBX
// data. The windows are in nc_view.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/convert/convert.hpp"

namespace kelvio::app {

// ------------------------------------------------------------ column tables

// The 32 header names of the job CSV, in column order.
extern const std::array<std::string_view, 32> CSV_HEADERS;
// Post variable -> (JBX source, written value or use), one entry per column.
extern const std::map<std::string_view, std::pair<std::string_view, std::string_view>> CSV_DETAILS;

// One row of the barcode column map: header, the variable three times (JBX
// field, JBQ common key, XML common element), source, use. In the
// post-processor's column order.
std::vector<std::array<std::string, 6>> barcode_rows();
// The first cell of a row that is our text (source, use); the cells before it
// are names and never translated.
inline constexpr std::size_t BARCODE_FIRST_TEXT = 4;

// ------------------------------------------------------------ result

// What the result window shows.
class NcResult {
public:
    NcResult(Result res, std::filesystem::path out_dir, std::string log_text);

    bool ok() const { return res_.warnings.empty(); }
    // "✔" without warnings, else "⚠"; with the theme colour key.
    std::string_view sign() const { return ok() ? "✔" : "⚠"; }
    std::string_view sign_colour_key() const { return ok() ? "ok" : "warn"; }
    std::string summary() const;
    // One entry per written file (relative to the output folder), then
    // "— uyarılar —" when there are warnings.
    const std::vector<std::string>& entries() const { return entries_; }
    const std::vector<std::string>& files() const { return res_.files; }
    const std::string& warn_text() const { return warn_text_; }
    const std::string& log_text() const { return log_text_; }
    // The text for a list entry: the warnings, or the file read as cp1254
    // (undefined bytes replaced), or the failure's text when it cannot be read.
    std::string text_for(std::size_t entry) const;
    // What the window shows, in its language where the text is ours: list
    // boxes and text widgets are outside the translation layer. A written
    // file's name and text are the output's own and stay as they are; the
    // warnings entry, the warnings and the log are translated line by line.
    std::string entry_label(std::size_t entry) const;
    std::string shown_text(std::size_t entry) const;
    std::string shown_log() const;
    // The job's own output folder.
    std::filesystem::path job_folder() const { return out_dir_ / res_.job_name; }

private:
    Result res_;
    std::filesystem::path out_dir_;
    std::string log_text_;
    std::vector<std::string> entries_;
    std::string warn_text_;
};

}  // namespace kelvio::app
