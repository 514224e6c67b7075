#pragma once
// The two read-only windows around the NC output: the result window shown
// after a conversion, and the map of the job CSV's columns to their JBX data.
#include <filesystem>
#include <functional>
#include <string>

#include "app/dialogs/dialogs.hpp"
#include "app/dialogs/nc.hpp"

namespace kelvio::app {

class ResultDialog : public Dialog<bool> {
public:
    using OpenFolder = std::function<void(const std::filesystem::path&)>;
    // `open` opens a folder; empty: the system's file browser (open_folder).
    ResultDialog(tk::Interp& ip, const std::string& master, const Result& res, const std::filesystem::path& out_dir,
                 const std::string& log_text, OpenFolder open = {});

    const NcResult& result() const { return result_; }
    // The list's selection handler.
    void show();

    const std::string& lst() const { return lst_; }
    const std::string& txt() const { return txt_; }
    const std::string& sign_label() const { return sign_; }
    const std::string& summary_label() const { return summary_; }
    const std::string& open_button() const { return open_; }
    const std::string& close_button() const { return close_btn_; }

private:
    NcResult result_;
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
