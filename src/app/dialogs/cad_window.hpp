#pragma once
// The frame the two drawing windows share, over a drawing presenter.
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/theme.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

// A top-level window transient to its master with one canvas, over the
// drawing presenter `Cad`. When it goes, the presenter's redraw and close
// hooks are cut and the window destroyed first; the variables its widgets
// show are unset after the widgets have gone, then the commands and the
// presenter go.
template <class Cad>
class CadWindow {
public:
    CadWindow(const CadWindow&) = delete;
    CadWindow& operator=(const CadWindow&) = delete;

    // Grabs input and waits until the window closes; returns `result`.
    auto modal() {
        tk::modal(ip_, w_, master_);
        return cad_->result();
    }

    const std::string& window() const { return w_; }
    const std::string& canvas() const { return canvas_; }
    Cad& editor() { return *cad_; }
    const auto& result() const { return cad_->result(); }

protected:
    // `stem` makes the window's unique name; `geometry` and the least size
    // are what it opens with. The deriving window makes `cad_`.
    CadWindow(tk::Interp& ip, const std::string& master, const char* stem, const std::string& title,
              const std::string& geometry, int min_width, int min_height)
        : ip_(ip),
          master_(master.empty() ? std::string(".") : master),
          w_(tk::child_path(master_, ip.unique_name(stem))),
          canvas_(w_ + ".canvas"),
          prompter_(ip, w_) {
        tk::make_toplevel(ip_, w_, master_, theme::C["bg"], title, geometry, min_width, min_height);
        scheduler_ = std::make_unique<tk::TkScheduler>(ip_, w_);
    }
    ~CadWindow() {
        if (cad_) {
            cad_->redraw = nullptr;
            cad_->on_close = nullptr;
        }
        tk::destroy_window_quietly(ip_, w_);
    }

    // A variable for the window's widgets, held until the window has gone.
    tk::Var& var(std::string_view initial = {}) { return vars_.emplace_back(ip_, initial); }

    tk::Interp& ip_;
    std::string master_;
    std::string w_;
    std::string canvas_;
    tk::TkPrompter prompter_;
    std::unique_ptr<tk::TkScheduler> scheduler_;
    std::unique_ptr<Cad> cad_;
    tk::Commands cmd_{ip_};

private:
    std::deque<tk::Var> vars_;
};

}  // namespace kelvio::app
