#pragma once
// The Tk window of the stand-alone converter (see simple_converter.hpp).
#include <memory>
#include <string>

#include "app/shell/simple_converter.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

namespace kelvio::app {

class SimpleConverterWindow : public SimpleConverterSink {
public:
    // Builds the window on `top` ("." for the root window, else a new
    // top-level window of that path). Empty ports take the program's own:
    // Tk boxes, a mailbox on this interpreter, a detached worker thread, the
    // conversion API and the system's file browser.
    SimpleConverterWindow(tk::Interp& ip, std::string top, SimpleConverterPorts ports = {});
    ~SimpleConverterWindow() override;
    SimpleConverterWindow(const SimpleConverterWindow&) = delete;
    SimpleConverterWindow& operator=(const SimpleConverterWindow&) = delete;

    SimpleConverter& presenter() { return *presenter_; }
    const std::string& top() const { return top_; }
    // Widget paths, for tests.
    std::string run_button() const { return top_path("bar.run"); }
    std::string file_list() const { return top_path("panes.files.list"); }
    std::string text_area() const { return top_path("panes.log.text"); }
    std::string entry(int row) const { return top_path("top.e" + std::to_string(row)); }

    void text_cleared() override;
    void text_appended(const std::string& text) override;
    void text_replaced(const std::string& text) override;
    void files_changed(const std::vector<std::string>& files) override;
    void run_enabled(bool enabled) override;

private:
    std::string top_path(const std::string& rel) const { return (top_ == "." ? "." : top_ + ".") + rel; }
    void build();
    void sync_vars();
    bool alive() const;

    tk::Interp& ip_;
    std::string top_;
    std::unique_ptr<tk::TkPrompter> prompter_;
    std::unique_ptr<SimpleConverter> presenter_;
    tk::Var job_, mcf_, out_, dir_, order_, disabled_;
};

// Builds the window on the root window of a new interpreter and runs its
// event loop until the window is closed. Nothing in the program calls it.
void run_simple();

}  // namespace kelvio::app
