#pragma once
// The two read-only windows around the NC output: the result window shown
// after a conversion, and the map of the job CSV's columns to their JBX data.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialogs/dialogs.hpp"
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

// ------------------------------------------------------------ result window

// What the result window shows, without the toolkit.
class NcResultView {
public:
    NcResultView(Result res, std::filesystem::path out_dir, std::string log_text);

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
    // The job's own output folder.
    std::filesystem::path job_folder() const { return out_dir_ / res_.job_name; }

private:
    Result res_;
    std::filesystem::path out_dir_;
    std::string log_text_;
    std::vector<std::string> entries_;
    std::string warn_text_;
};

class ResultDialog : public Dialog<bool> {
public:
    using OpenFolder = std::function<void(const std::filesystem::path&)>;
    // `open` opens a folder; empty: the system's file browser (open_folder).
    ResultDialog(tk::Interp& ip, const std::string& master, const Result& res, const std::filesystem::path& out_dir,
                 const std::string& log_text, OpenFolder open = {});

    const NcResultView& view() const { return view_; }
    // The list's selection handler.
    void show();

    const std::string& lst() const { return lst_; }
    const std::string& txt() const { return txt_; }
    const std::string& sign_label() const { return sign_; }
    const std::string& summary_label() const { return summary_; }
    const std::string& open_button() const { return open_; }
    const std::string& close_button() const { return close_btn_; }

private:
    NcResultView view_;
    OpenFolder open_folder_;
    std::string lst_, txt_, sign_, summary_, open_, close_btn_;
};

class BarcodeMappingDialog : public Dialog<bool> {
public:
    BarcodeMappingDialog(tk::Interp& ip, const std::string& master);
    const std::string& tree() const { return tree_; }
    const std::string& close_button() const { return close_btn_; }

private:
    std::string tree_, close_btn_;
};

}  // namespace kelvio::app
