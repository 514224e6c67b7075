// Field edits from the field editor panel: the change rules, automatic Z on
// the section's material surface, the work's extra panel, and the hand-offs
// to the depth table and free-angle plane dialogs with their live previews.
#include <exception>

#include "app/dialogs/depthdlg_view.hpp"
#include "app/dialogs/free_side_view.hpp"
#include "app/main/main.hpp"
#include "app/plan/edit.hpp"
#include "app/sections/bar_extra_view.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/sections/surface.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

bool auto_z_on(const json::Json& cfg) {
    const std::string v = cfg_text(cfg, "auto_z", "1");
    return !(v == "0" || v == "false" || v == "False" || v.empty());
}

}  // namespace

std::vector<Tool> MainWindow::tools_for_side(int face) const {
    return app::tools_for_side(setup ? &*setup : nullptr, face);
}

void MainWindow::on_change(const PanelItem& item, const std::string& key, const ChangeValue& value) {
    if (item.group) {
        if (const auto* xyz = std::get_if<std::array<std::string, 3>>(&value)) item.group->move(doc, *xyz);
        if (plan) plan->refresh_labels();
        update_views();
        update_info();
        _update_status();
        return;
    }
    if (item.record == nullptr) return;
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return;
    WorkRec* work = dynamic_cast<WorkRec*>(item.record);
    ProfileSectionPtr section;
    if (work != nullptr && work->cut != nullptr && work->cut->bar != nullptr) section = section_for(*work->cut->bar);
    const FieldEditOutcome outcome =
        apply_field_edit(doc, *item.record, key, *text, section.get(), _autoz, auto_z_on(cfg));
    if (outcome.open_free_side && work != nullptr) {
        edit_free_side(*work);
        return;
    }
    if (outcome.bar_changed && sections) sections->clear_cache();
    if (plan) plan->refresh_labels();
    update_views();
    update_info();
    _update_status();
    if (outcome.rebuild_panel) {
        _show_panel();
        return;
    }
    if (!edit) return;
    edit->refresh_values(_edit_info(sel));
    if (work != nullptr && !_wx_lbl.empty()) {
        try {
            if (ip_.exists(_wx_lbl)) ip_.call({_wx_lbl, "configure", "-text", _work_extra_text(*work)});
        } catch (const tk::TclError&) {
            // A read-out that went with its panel is not renewed.
        }
    }
}

void MainWindow::edit_free_side(WorkRec& work) {
    if (!free_side_allowed(work)) {
        prompter().info(fieldrules::FREE_SIDE_TITLE, fieldrules::SAW_NOT_FREE);
        return;
    }
    FreeSideHost host;
    host.section_for = [this](BarRec& bar) -> std::optional<ProfileSection> {
        if (auto p = section_for(bar)) return *p;
        return std::nullopt;
    };
    host.preview_free_side = [this](CutRec& c, WorkRec& w, const ValueMap& v) { preview_free_side(c, w, v); };
    host.update_views = [this] {
        _free_side_preview.reset();
        update_views();
    };
    host.master_exists = [this] { return ip_.call_raw({"info", "commands", "."}) == "."; };
    const std::uint64_t id = work.id();
    const auto result = open_free_side(ip_, ".", work.cut, &work, host, setup ? &*setup : nullptr);
    _free_side_preview.reset();
    // The work may have gone while the dialog was open.
    WorkRec* still = nullptr;
    for (auto& bar : doc.job.bars)
        for (auto& c : bar->cuts)
            for (auto& w : c->works)
                if (w->id() == id) still = w.get();
    if (still == nullptr) return;
    if (result) {
        TextList values(result->begin(), result->end());
        apply_free_side(doc, *still, values);
    }
    if (plan) plan->refresh_labels();
    update_views();
    update_info();
    _update_status();
    _show_panel();
}

void MainWindow::preview_free_side(CutRec& c, WorkRec& source, const ValueMap& values) {
    TextList list(values.begin(), values.end());
    _free_side_preview = free_side_preview(doc.job, setup ? &*setup : nullptr, c, source, list);
    if (_free_side_preview) _set_scenes(with_preview(previews, _free_side_preview->preview));
}

// ---------------------------------------------------------------- automatic Z

std::optional<double> MainWindow::dxf_surface(WorkRec& work) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    if (bar == nullptr) return std::nullopt;
    const ProfileSectionPtr section = section_for(*bar);
    return app::dxf_surface(work, section.get());
}

void MainWindow::auto_z(WorkRec& work, bool force) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    const ProfileSectionPtr section = bar != nullptr ? section_for(*bar) : nullptr;
    app::auto_z(doc, work, section.get(), _autoz, auto_z_on(cfg), force);
}

// ---------------------------------------------------------------- extra panels

ExtraFn MainWindow::_extra_for(const PlanItem& rec) {
    if (BarRec* bar = rec.bar(); bar != nullptr && rec.record() == bar && sections) {
        const std::uint64_t id = bar->id();
        BarExtraActions actions;
        actions.show_profiles = [this] { show_profiles(); };
        actions.assign_dxf = [this] { assign_dxf(); };
        actions.remove_dxf = [this] { remove_dxf(); };
        actions.optimize_current_bar = [this] { edits().optimize_current_bar(); };
        actions.select_bar = [this](BarRec& b) { select(PlanItem(&b)); };
        return [this, id, actions](const std::string& parent) {
            if (BarRec* b = sections->bar_by_id(id)) _bar_extra(ip_, parent, *sections, *b, actions);
        };
    }
    if (rec.work() != nullptr && !rec.group) {
        return [this](const std::string& parent) { _work_extra(parent); };
    }
    return {};
}

std::string MainWindow::_work_extra_text(WorkRec& work) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    const ProfileSectionPtr section = bar != nullptr ? section_for(*bar) : nullptr;
    return work_extra_text(work, section.get());
}

void MainWindow::_work_extra(const std::string& parent) {
    WorkRec* work = sel.work();
    if (work == nullptr) return;
    const std::string bg(theme::C["panel"]);
    const std::string panel = parent + ".workx";
    BarRec* bar = work->cut != nullptr ? work->cut->bar : nullptr;
    std::string mismatch;  // the size mismatch button's text, when the bar differs from its section
    if (bar != nullptr && sections) {
        if (const auto m = sections->size_mismatch(*bar))
            mismatch = size_mismatch_text(bar->f("BWidth"), bar->f("BHeight"), m->first, m->second);
    }
    // The panel's widgets of the last work stay when this one needs the same;
    // the buttons act on the work shown (as long as it is the selected one).
    const std::string shape = work->side() == 7 ? "plane" : !mismatch.empty() ? "z+warn" : "z";
    const bool kept = _work_extra_shape == shape && ip_.exists(panel);
    _work_extra_id = work->id();
    _work_extra_bar = bar != nullptr ? bar->id() : 0;
    if (!kept) {
        for (const auto& child : ip_.split_list(ip_.call({"winfo", "children", parent}))) ip_.call({"destroy", child});
        _work_extra_shape = shape;
        ip_.call({"frame", panel, "-background", bg, "-borderwidth", "0"});
        ip_.call({"pack", panel, "-fill", "x"});
    }
    auto selected_work = [this]() -> WorkRec* {
        WorkRec* w = sel.work();
        return w != nullptr && w->id() == _work_extra_id ? w : nullptr;
    };

    if (work->side() == 7) {
        _wx_lbl.clear();
        const std::string l = panel + ".summary";
        if (kept) {
            ip_.call({l, "configure", "-text", free_side_summary(*work)});
            return;
        }
        const std::string b = panel + ".plane";
        ip_.call({"ttk::button", b, "-style", "Compact.TButton", "-text", fieldrules::EDIT_PLANE_BUTTON});
        ip_.call({b, "configure", "-command", ip_.window_command(b, tk::callback([this, selected_work] {
                                                   if (WorkRec* w = selected_work()) edit_free_side(*w);
                                               }))});
        ip_.call({"pack", b, "-side", "left", "-anchor", "n", "-padx", "0 8"});
        ip_.call({"label", l, "-text", free_side_summary(*work), "-background", bg, "-foreground",
                  std::string(theme::C["muted"]), "-font", theme::UI_SMALL.spec(), "-justify", "left", "-anchor", "w",
                  "-wraplength", "490"});
        ip_.call({"pack", l, "-side", "left", "-fill", "x", "-expand", "1"});
        return;
    }

    const std::string row = panel + ".row";
    const std::string z = row + ".z";
    const std::string warn_btn = panel + ".warn";
    if (!_auto_z_var) _auto_z_var = std::make_unique<tk::Var>(ip_);
    _auto_z_var->set_bool(auto_z_on(cfg));
    _wx_lbl = z;
    if (kept) {
        ip_.call({z, "configure", "-text", _work_extra_text(*work)});
        if (!mismatch.empty()) ip_.call({warn_btn, "configure", "-text", mismatch});
        return;
    }
    ip_.call({"frame", row, "-background", bg});
    ip_.call({"pack", row, "-fill", "x"});
    ip_.call({"label", z, "-text", _work_extra_text(*work), "-background", bg, "-foreground",
              std::string(theme::C["text"]), "-font", theme::UI_SMALL.spec(), "-anchor", "w", "-justify", "left"});

    const std::string check = row + ".auto";
    ip_.call({"ttk::checkbutton", check, "-text", fieldrules::AUTO_Z_CHECK, "-variable", _auto_z_var->name()});
    ip_.call({check, "configure", "-command", ip_.window_command(check, tk::callback([this] {
                                                  set_setting(cfg, "auto_z", _auto_z_var->get_bool());
                                                  _save_cfg(cfg);
                                              }))});
    ip_.call({"pack", check, "-side", "right"});
    const std::string snap = row + ".snap";
    ip_.call({"ttk::button", snap, "-style", "Compact.TButton", "-text", fieldrules::SNAP_BUTTON});
    ip_.call({snap, "configure", "-command", ip_.window_command(snap, tk::callback([this, selected_work] {
                                                 if (WorkRec* w = selected_work()) _snap_z(*w);
                                             }))});
    ip_.call({"pack", snap, "-side", "right", "-padx", "0 8"});
    // The buttons keep their width; the text takes what is left and wraps in it.
    ip_.call({"pack", z, "-side", "left", "-fill", "x", "-expand", "1"});
    tk::wrap_at_given_width(ip_, z);

    if (mismatch.empty()) return;
    ip_.call({"button", warn_btn, "-text", mismatch, "-relief", "flat", "-borderwidth", "0", "-background",
              fieldrules::WARN_BG, "-activebackground", fieldrules::WARN_BG, "-foreground", fieldrules::WARN_FG,
              "-activeforeground", fieldrules::WARN_FG, "-font", theme::UI_SMALL.spec(), "-anchor", "w"});
    ip_.call({warn_btn, "configure", "-command", ip_.window_command(warn_btn, tk::callback([this, selected_work] {
                                                 BarRec* b = sections->bar_by_id(_work_extra_bar);
                                                 if (b == nullptr) return;
                                                 sections->sync_bar_to_dxf(*b);
                                                 if (WorkRec* w = selected_work()) select(PlanItem(w));
                                             }))});
    ip_.call({"pack", warn_btn, "-anchor", "w", "-pady", "4 0"});
}

void MainWindow::_snap_z(WorkRec& work) {
    auto_z(work, true);
    on_change(PanelItem(&work), "WHeight", work.s("WHeight"));
    _show_panel();
}

// ---------------------------------------------------------------- depth table

void MainWindow::edit_depth_table(WorkRec& work) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    const ProfileSectionPtr section = bar != nullptr ? section_for(*bar) : nullptr;
    std::vector<WallInterval> intervals;
    if (section && bar != nullptr) {
        intervals = wall_intervals(section.get(), static_cast<int>(work.side()), work.num("WY1"), bar->f("BWidth"),
                                   bar->f("BHeight"));
    }
    const bool has_walls = !intervals.empty();
    auto on_preview = [this, &work](const std::optional<std::vector<DepthRow>>& rows) {
        if (rows) {
            work._preview_steps = *rows;
        } else {
            work._preview_steps.clear();
        }
        try {
            update_views();
        } catch (const std::exception&) {
            // The dialog stays usable when a preview cannot be drawn.
        }
    };
    std::optional<std::vector<DepthRow>> result;
    std::optional<double> single;
    {
        DepthTableDialog dialog(ip_, ".", work, std::move(intervals), on_preview);
        result = dialog.modal();
        single = dialog.single_depth();
    }
    work._preview_steps.clear();
    if (!result) {
        try {
            update_views();
        } catch (const std::exception&) {
        }
        return;
    }
    apply_depth_table(doc, work, *result, single, has_walls, section.get(), _autoz, auto_z_on(cfg));
    on_change(PanelItem(&work), "WDepth", work.s("WDepth"));
    _show_panel();
}

// ---------------------------------------------------------------- wiring

void MainWindow::_wire_panel(EditPanelApp& app) {
    app.edit_depth_table = [this](WorkRec& work) { edit_depth_table(work); };
    app.find_record = [this](std::uint64_t id) { return find_record(doc.job, id); };
    app.job = [this]() -> const JbxJob* { return &doc.job; };
}

void MainWindow::_wire_sections(SectionHooks& hooks) {
    hooks.dxf_surface = [this](WorkRec& work) { return dxf_surface(work); };
    hooks.auto_z = [this](WorkRec& work, bool force) { auto_z(work, force); };
    hooks.open_profiles = [this](const ProfileWindowRequest& req) { return _open_profiles(req); };
    hooks.profiles_changed = [this] {
        if (_cad) _cad->update_profiles(_cad_profile_items());
    };
}

}  // namespace kelvio::app
