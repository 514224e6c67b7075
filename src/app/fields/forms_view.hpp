#pragma once
// The field editor panel on Tk: a scrolling viewport whose body holds the
// card of the shown record, laid out from EditPanelModel's fields.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/fields/forms.hpp"
#include "app/views/view3d_view.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

namespace kelvio::app {

class EditPanel : public EditPanelPort {
public:
    // Creates the frame `path` (style "Panel.TFrame"); the caller places it.
    EditPanel(tk::Interp& ip, std::string path, ChangeFn on_change, EditPanelApp app = {});
    ~EditPanel() override;
    EditPanel(const EditPanel&) = delete;
    EditPanel& operator=(const EditPanel&) = delete;

    void show(PanelItem item, std::string info = {}, ExtraFn extra = {}, bool extra_refills = false) {
        model_->show(std::move(item), std::move(info), std::move(extra), extra_refills);
    }
    void refresh_values(std::optional<std::string> info = std::nullopt) { model_->refresh_values(std::move(info)); }

    EditPanelModel& model() { return *model_; }
    const std::string& path() const { return path_; }

    // ---- widget paths (for the panel's own tests); empty when not shown
    const std::string& canvas() const { return canvas_; }
    const std::string& scrollbar() const { return scrollbar_; }
    const std::string& body() const { return body_; }
    const std::string& scroll_tag() const { return tag_; }
    // The entry, check box, choice or button of a key.
    std::string widget(const std::string& key) const;
    std::string result_label(const std::string& key) const;
    const std::string& info_label() const { return cur_->info_label; }
    std::string group_entry(int axis) const;
    const std::string& group_button() const { return cur_->group_button; }
    View3DCanvas* preview() { return cur_->preview.get(); }
    bool scrolling() const { return scrolling_; }
    // The responsive layouts' modes: 1 wide, 0 narrow, -1 not decided yet.
    int bar_mode() const { return cur_->bar_mode; }
    int cut_mode() const { return cur_->cut_mode; }
    // Runs the layout pass now (else it runs at idle).
    void layout();
    // While held, layout passes wait: the window is about to give the panel
    // another height, and a pass at the old one would show the scroll bar
    // (narrowing and redrawing every field) only to take it away again.
    // The release runs the pass that waited, at once.
    void hold_layout() { layout_held_ = true; }
    void release_layout();
    bool layout_held() const { return layout_held_; }

    // ---- EditPanelPort
    void rebuild(bool scroll_top) override;
    void update_field(std::uint64_t id) override;
    bool has_focus(std::uint64_t id) const override;
    void set_info(const std::string& text) override;
    void set_group_texts(const std::array<std::string, 3>& texts) override;
    bool draw_cut_preview(const CutPreviewScene& scene) override;

private:
    // The widgets of one field. They stay when the next card has the same
    // shape (see card_shape) and then show a field of the same kind in the
    // same column of the new card; those the new card does not need are hidden.
    struct Widgets {
        std::uint64_t id = 0;  // the model's field shown in them; 0 while hidden
        FieldKind kind = FieldKind::Text;
        int column = 0;
        bool hidden = false;
        std::string placed;    // what the card places: the widget or its frame
        std::string main;      // entry, check box, choice or button
        std::string result;    // result label of an expression, row label of a depth table
        std::string caption;   // the field's own label beside or above it, when it has one
        std::unique_ptr<tk::Var> var;
        // What was last put into the widgets, so that unchanged options are not set again.
        std::string shown_caption, shown_style, shown_result;
        std::vector<std::string> shown_entries;
    };
    // What is built for one card. The cards are kept by kind: the one shown
    // and the last card of each other kind, unmapped, which comes back when a
    // card of its kind is shown again; a card of the same shape as the one
    // of its kind keeps its widgets and is refilled.
    struct Card {
        std::string root;  // the card's frame in the body
        std::uint64_t no = 0;  // names the card in its widgets' bindings
        std::string shape;     // card_shape() of the widgets built
        std::vector<Widgets> slots;                    // in the model's field order
        std::map<std::uint64_t, std::size_t> slot_of;  // field id -> index in slots
        std::map<std::string, std::uint64_t> by_key;
        // The work or macro card's titled frame, the help, the extra frame and the info label.
        std::string title_widget, shown_title, help_label, shown_help, extra_frame, info_label, shown_info;
        bool extra_refills = false;  // the extra frame holds what a refilling builder made
        std::array<std::string, 3> group_entries;
        std::array<std::unique_ptr<tk::Var>, 3> group_vars;
        std::string group_button;
        std::unique_ptr<View3DCanvas> preview;
        // Bar and cut card blocks; their responsive layouts' modes.
        std::string bar_identity, bar_sizes, cut_preview_box, cut_form;
        int bar_mode = -1, cut_mode = -1;
        // Work card columns.
        std::string work_box;
        std::array<std::string, 3> work_cols;
        int work_mode = -1;
    };
    // Puts the card shown away unmapped, or destroys it; no card is shown then.
    void park_card();
    void drop_card();
    // The shape of the model's card: its kind, fields and panels. Two cards
    // of one shape have the same widgets in the same places.
    std::string card_shape() const;
    // Shows the model's card in the widgets of the last one (same shape);
    // false, with nothing changed, when they lack a field's widgets.
    bool refill(bool scroll_top);
    // Puts a field's text, result, style, state and choice into its widgets.
    void put(Widgets& w, const Field& f);
    Widgets* slot(std::uint64_t id);
    const Widgets* slot(std::uint64_t id) const;
    // A field's own label (a ttk label with the given options), remembered
    // with the field's widgets when make_widget is called next.
    std::string caption(const std::string& parent, const Field& f, std::vector<std::string> options);
    // Builds the extra panel into a frame of its own, remembered for refills.
    void add_extra(const std::string& frame);
    std::string next_path(const std::string& parent, const std::string& stem);
    // The widget(s) of a field in `parent`; returns the path to place. A
    // given background colours the frame around an expression's entry.
    std::string make_widget(const std::string& parent, const Field& f, const std::string& bg = {});
    std::string label(const std::string& parent, const std::string& text, std::vector<std::string> options);
    void build_job(const std::string& parent);
    void build_bar(const std::string& parent, bool& extra_placed);
    void build_cut(const std::string& parent);
    void build_group(const std::string& parent);
    void build_work(const std::string& parent, bool& extra_placed);
    void add_info(const std::string& parent);
    void place_bar(int width);
    void place_cut(int width);
    void place_work(int width);
    void bind_scroll(const std::string& window);
    void queue_layout();
    void wheel(int steps);
    void focus_in(const std::string& window);
    void quietly(const std::function<void()>& fn);

    tk::Interp& ip_;
    std::string path_;
    tk::TkScheduler scheduler_;
    tk::TkPrompter prompter_;
    std::unique_ptr<EditPanelModel> model_;
    std::string canvas_, scrollbar_, body_, item_, tag_;
    std::uint64_t cards_made_ = 0;
    CardKind card_kind_ = CardKind::None;
    std::map<CardKind, Card> cards_;
    Card* cur_ = nullptr;  // cards_[card_kind_]
    std::string pending_caption_;  // see caption()
    bool scroll_bound_ = false;   // the panel's own widgets have the scroll tag
    bool scrolling_ = false;
    bool suppress_ = false;  // our own writes of the text variables
    std::uint64_t serial_ = 0;
    tk::Timer layout_timer_, columns_timer_;
    bool layout_held_ = false, layout_waits_ = false;
    tk::Command commit_cmd_, toggle_cmd_, choose_cmd_, depth_cmd_, group_cmd_, wheel_cmd_, focus_cmd_,
        layout_cmd_, bar_cmd_, cut_cmd_, work_cmd_, fit_cmd_;
};

}  // namespace kelvio::app
