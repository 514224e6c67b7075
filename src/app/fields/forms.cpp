/*
 * Holds the field editor's state and behaviour without widgets: which fields a record shows, what
 * stands in them and when an edit is reported. show builds the fields for a work, cut, bar, job or
 * macro group and tells the port to rebuild. Typed text then reaches set either through the
 * delayed live_commit or through commit, and set reports real changes by emit. Since that callback
 * may call show again, handlers copy what they need from a field beforehand and compare
 * generation_ afterwards. The functions in forms are pure helpers for texts, wheel steps and
 * scrolling.
 */
#include "app/fields/forms.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/coordinates.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"

namespace kelvio::app {

namespace forms {

std::string position_help(std::int64_t face) {
    std::string out = "Formül: x = parça boyu; y = bu yüzdeki ölçü. ";
    // Only faces 1 and 6 measure Y from the rear; other faces, 7 included, get the text about a
    // local measure.
    if (face == 1 || face == 6) {
        out += "Üst/alt yüzde Y arkadan ölçülür: + arttıkça ön tarafa gider. Örn. Y: 10 = arkadan 10 mm; "
               "y-10 = önden 10 mm. ";
    } else {
        out += "Ön/arka veya ara açılı yüzde Y, yüz boyunca yerel ölçüdür. ";
    }
    out += "Örn. X: Cut.CLength-100. Bar.BWidth ve Bar.BHeight de kullanılabilir. Z yüzey kaydırmasıdır: "
           "-20 = yüzeyden 20 mm içeri.";
    return out;
}

// A type or face that its table does not list is shown by its raw code or number instead of a
// name. The word for face is left off for 7, whose name stands alone.
std::string work_title(WorkRec& work) {
    const std::string type = work.wtype();
    std::string out = type;
    for (const auto& t : WORK_TYPES) {
        if (type == t.code) out = t.name;
    }
    const std::int64_t face = work.side();
    std::string side = std::to_string(face);
    for (const auto& s : SIDES) {
        if (s.side == face) side = s.name;
    }
    out += "  ·  " + side;
    if (face != 7) out += " yüz";
    return out;
}

std::string depth_label(std::size_t rows) {
    if (rows == 0) return "tek kademe";
    return std::to_string(rows) + " kademe";
}

bool is_plain_number(std::string_view text) {
    return text::parse_decimal(text::strip(text)).has_value();
}

// Buttons 4 and 5 give one step and ignore delta. Otherwise 120 units make a step: 240 gives 2,
// and -30 still gives -1, because a small movement is raised to one step.
int wheel_steps(int button, double delta) {
    if (button == 4) return 1;
    if (button == 5) return -1;
    if (delta == 0.0 || !std::isfinite(delta)) return 0;
    const double whole = std::trunc(delta / 120.0);
    // The upper limit keeps the conversion to int within range for a huge delta.
    const double n = std::max(1.0, std::min(std::fabs(whole), 1e6));
    const int steps = static_cast<int>(n);
    return delta > 0 ? steps : -steps;
}

ScrollLayout scroll_layout(int viewport_width, int viewport_height, int body_height) {
    ScrollLayout out;
    out.body_width = std::max(1, viewport_width);
    // One unit of excess is tolerated: a body of 301 in a viewport of 300 does not scroll, one of
    // 302 does.
    out.scrolling = body_height > viewport_height + 1;
    // Never shorter than the viewport, so a small body still fills it.
    out.region_height = std::max(body_height, viewport_height);
    return out;
}

// Returns the new view top, or nothing when the field is fully visible, leaving a margin of 4.
// With a view from 100 to 300, a field at 290 of height 20 gives 290 + 20 + 4 - 200 = 114, and a
// field at 50 gives 46.
std::optional<double> focus_scroll_top(double top, double height, double view_top, double view_height) {
    if (top < view_top) return std::max(0.0, top - 4.0);
    if (top + height > view_top + view_height) return std::max(0.0, top + height + 4.0 - view_height);
    return std::nullopt;
}

}  // namespace forms

namespace {

using forms::MILLDIR;

FieldSpec expr(std::string label, std::string key) { return {std::move(label), std::move(key), FieldKind::Expression}; }
FieldSpec textf(std::string label, std::string key) { return {std::move(label), std::move(key), FieldKind::Text}; }

// The variables a record's values are evaluated in.
Env record_env(Record& rec) {
    // A cut is evaluated with its bar's variables; bars and jobs get an empty set, so their
    // formulas cannot refer to any.
    if (auto* w = dynamic_cast<WorkRec*>(&rec)) return w->env();
    if (auto* c = dynamic_cast<CutRec*>(&rec)) return c->bar != nullptr ? c->bar->env() : Env{};
    return {};
}

// A bar number, 0 when it has no finite value.
double bar_number(BarRec* bar, std::string_view key) {
    if (bar == nullptr) return 0.0;
    EvalResult r = evaluate_checked(bar->s(key));
    return r.ok() ? r.value : 0.0;
}

BarRec* bar_of(WorkRec& work) { return work.cut != nullptr ? work.cut->bar : nullptr; }

}  // namespace

// Builds the three columns from the work's present face and type, so the table is out of date once
// either changes; that is why those edits ask for a panel rebuild.
WorkFieldTable work_fields(WorkRec& work) {
    WorkFieldTable t;
    const std::int64_t face = work.side();
    const std::string type = work.wtype();
    const std::string angle = type == "PZ" ? "Barel yönü (0° düz / 180° ters)" : "Açı (°)";
    t.position.push_back({"Yüz", "WSide", FieldKind::Face});
    // Only the labels differ on face 7; the keys stay the same, and so does the rest of the
    // editor's handling.
    if (face == 7) {
        t.position.push_back(expr("X (düzlem)", "WX1"));
        t.position.push_back(expr("Y (düzlem)", "WY1"));
        t.position.push_back(expr("Z (düzleme dik)", "WHeight"));
    } else {
        t.position.push_back(expr("X", "WX1"));
        t.position.push_back(expr(face == 1 || face == 6 ? "Y (arkadan)" : "Y (yüz yerel)", "WY1"));
        t.position.push_back(expr("Z (yüzey kaydırma)", "WHeight"));
    }
    t.position.push_back(expr(angle, "WAngle"));
    t.position.push_back({"X'te aynala", "WXMirror", FieldKind::Check});

    // The same keys mean different things by type: WW1 is a diameter here, a length for L and M,
    // and the X size for R.
    if (type == "C" || type == "D") {
        t.sizes = {expr("Çap", "WW1"), expr("Derinlik", "WDepth")};
    } else if (type == "L" || type == "M") {
        t.sizes = {expr("Boy", "WW1"), expr("Genişlik", "WW2"), expr("Derinlik", "WDepth")};
    } else if (type == "R") {
        t.sizes = {expr("En (X)", "WW1"), expr("Boy (Y)", "WW2"), expr("Köşe R", "WW3"), expr("Derinlik", "WDepth")};
    } else if (type == "PZ") {
        t.sizes = {expr("Daire çapı", "WW1"), expr("Kanal genişliği", "WW2"), expr("Merkezler arası boy", "WW3"),
                   expr("Derinlik", "WDepth")};
    } else if (type == "S") {
        t.sizes = {expr("Kertme boyu", "WW1"), expr("Kerf genişliği", "WW2"), expr("Dalma", "WDepth")};
    } else {
        // An unlisted type shows the raw keys, so its sizes can still be edited.
        t.sizes = {expr("WW1", "WW1"), expr("WW2", "WW2"), expr("Derinlik", "WDepth")};
    }
    t.sizes.push_back({"Derinlik tablosu", "WDT", FieldKind::DepthTable});

    t.technology = {{"Takım (sabit)", "WTPreFixTIdent", FieldKind::Tool},
                    {"Frezeleme yönü", "WMillDir", FieldKind::MillDir}};
    return t;
}

std::vector<FieldSpec> job_fields() {
    return {textf("İş no (Ident)", "JIdentNo"), textf("Müşteri", "info3"), textf("Sipariş", "info"),
            textf("Açıklama", "info4")};
}

std::vector<FieldSpec> bar_fields() {
    return {textf("Profil kodu", "BIdentno"),    textf("Açıklama", "BDescription"),
            textf("Yüzey / renk", "BSurface"),   {"Pasif", "BDisable", FieldKind::Check},
            expr("Genişlik (mm)", "BWidth"),     expr("Yükseklik (mm)", "BHeight"),
            expr("Bar boyu (mm)", "BLength"),    expr("Bar adedi", "BCount")};
}

// cut_preview looks up CLength, CAngleLV and CAngleRV by these keys; without such a field it would
// draw the stored value instead of the typed one.
std::vector<FieldSpec> cut_fields() {
    return {expr("PARÇA BOYU (mm)", "CLength"), expr("SOL UÇ · C AÇISI (°)", "CAngleLV"),
            expr("SAĞ UÇ · C AÇISI (°)", "CAngleRV"), textf("Ad", "CDescription"),
            textf("Com-Nr", "CComNo"),           textf("Parça no", "CPartNo"),
            expr("Kesim adedi", "CCount")};
}

// The id is taken while the record is certainly alive, so later checks need not touch the pointer.
PanelItem::PanelItem(Record* r) : record(r), record_id(r != nullptr ? r->id() : 0) {}

// Records are compared by id and groups by key. A record never equals a group, and two empty items
// are the same.
bool PanelItem::same(const PanelItem& other) const {
    if (record != nullptr || other.record != nullptr) {
        return record != nullptr && other.record != nullptr && record_id == other.record_id;
    }
    if (group != nullptr && other.group != nullptr) return group->key() == other.group->key();
    return group == nullptr && other.group == nullptr;
}

// The zero variant exists only for expressions. The default case serves the three list kinds:
// face, tool and milling direction.
std::string Field::style() const {
    switch (spec.kind) {
        case FieldKind::Text:
            return compact ? "Compact.TEntry" : "TEntry";
        case FieldKind::Expression:
            if (compact) return zero ? "CompactZero.TEntry" : "CompactExpr.TEntry";
            return zero ? "ExprZero.TEntry" : "Expr.TEntry";
        case FieldKind::Check:
            return compact ? "Compact.TCheckbutton" : "TCheckbutton";
        case FieldKind::DepthTable:
            return "TButton";
        default:
            return "TCombobox";
    }
}

EditPanelModel::EditPanelModel(ChangeFn on_change, EditPanelApp app, tk::Scheduler& scheduler,
                               tk::Prompter& prompter)
    : on_change_(std::move(on_change)),
      app_(std::move(app)),
      scheduler_(scheduler),
      prompter_(prompter),
      one_line_notice_(scheduler) {}

EditPanelModel::~EditPanelModel() = default;

Record* EditPanelModel::record() const {
    if (item_.record == nullptr) return nullptr;
    // Looked up by id on each call, so a record deleted since show gives null instead of a
    // dangling pointer. The raw pointer is used only when no lookup was supplied.
    return app_.find_record ? app_.find_record(item_.record_id) : item_.record;
}

// Y is stored in a form that depends on the face; this turns it into what the operator types, and
// set does the reverse.
std::string EditPanelModel::shown_text(Record& rec, std::string_view key) {
    if (auto* w = dynamic_cast<WorkRec*>(&rec); w != nullptr && key == "WY1") {
        return work_y_input(static_cast<int>(w->side()), w->s("WY1"));
    }
    return rec.s(key);
}

// The typed text only decides whether a result is shown, while the value comes from the stored
// text. "500" shows nothing; "x/2" shows "= 500" once the stored formula evaluates to that.
std::string EditPanelModel::result_text(Record& rec, std::string_view key, std::string_view typed) {
    if (text::strip(typed).empty() || forms::is_plain_number(typed)) return {};
    EvalResult r = evaluate_checked(rec.s(key), record_env(rec));
    if (!r.ok()) return {};
    double value = r.value;
    if (auto* w = dynamic_cast<WorkRec*>(&rec); w != nullptr && key == "WY1") {
        // The evaluated Y is in stored form, so it is converted with the bar width to match the
        // measure shown in the box.
        value = work_y_from_rear(static_cast<int>(w->side()), bar_number(bar_of(*w), "BWidth"), value);
    }
    return "= " + text::format_g(value);
}

// Judges the typed text, not the stored one. An empty box counts as zero, a formula that fails
// does not, and the tolerance absorbs rounding in formulas that cancel out.
bool EditPanelModel::zero_text(Record& rec, std::string_view typed) {
    const std::string_view t = text::strip(typed);
    if (t.empty()) return true;
    EvalResult r = evaluate_checked(t, record_env(rec), 0.0);
    return r.ok() && std::fabs(r.value) < 1e-12;
}

// Ids are not handed out twice, so one from an earlier show finds nothing. The pointer must not be
// used after a call that can rebuild the fields.
Field* EditPanelModel::find(std::uint64_t id) {
    for (auto& f : fields_) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

const Field* EditPanelModel::field_by_id(std::uint64_t id) const {
    for (const auto& f : fields_) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

const Field* EditPanelModel::field(std::string_view key) const {
    for (const auto& f : fields_) {
        if (f.spec.key == key) return &f;
    }
    return nullptr;
}

// entries and values run in parallel: choose takes the index of the visible entry and reads the
// stored text at the same place.
void EditPanelModel::fill_face(Field& f, WorkRec& work) {
    const std::int64_t face = work.side();
    for (const auto& s : SIDES) {
        f.entries.push_back(std::to_string(s.side) + " - " + i18n::tr(s.name));
        f.values.push_back(std::to_string(s.side));
        if (s.side == face) f.current = static_cast<int>(f.entries.size()) - 1;
    }
}

void EditPanelModel::fill_tool(Field& f, WorkRec& work) {
    const std::int64_t face = work.side();
    std::vector<Tool> tools;
    // On the free plane the tools are picked by the plane's angle, brought into one turn first:
    // -90 becomes 270. A saw work keeps to the list by face.
    if (face == 7 && work.wtype() != "S") {
        const MachineSetup* setup = app_.setup ? app_.setup() : nullptr;
        if (setup != nullptr) tools = angle_tools(setup, text::floor_mod(work.num("WPAngleX"), 360.0));
    } else if (app_.tools_for_side) {
        tools = app_.tools_for_side(static_cast<int>(face));
    }
    // The automatic choice is always entry 0 and stores an empty text.
    f.entries.push_back(i18n::tr(forms::AUTO_TOOL));
    f.values.emplace_back();
    const std::string ref(text::strip(work.s("WTPreFixTIdent")));
    // The reference as a place number: upper case without its leading "T"s.
    std::string place_ref = text::upper(ref);
    // "T12" and "t12" both become "12". A reference made only of T's, or an empty one, ends up
    // empty and matches no place number.
    place_ref.erase(0, std::min(place_ref.find_first_not_of('T'), place_ref.size()));
    const std::string folded = text::casefold(ref);
    int match = -1;
    for (const auto& t : tools) {
        f.entries.push_back("T" + std::to_string(t.place) + " - " + t.ident + " (Ø" + text::format_g(t.diameter) +
                            ")");
        f.values.push_back(t.ident);
        // The reference may be an identifier in any letter case or a place number. The loop runs
        // on, so the last matching tool is selected.
        if (!ref.empty() && (text::casefold(t.ident) == folded || place_ref == std::to_string(t.place))) {
            match = static_cast<int>(f.entries.size()) - 1;
        }
    }
    if (ref.empty()) {
        f.current = 0;
    } else if (match >= 0) {
        f.current = match;
    } else {
        // A stored tool that is not offered here gets an entry of its own, so it stays visible and
        // is not silently shown as automatic.
        f.entries.push_back(ref);
        f.values.push_back(ref);
        f.current = static_cast<int>(f.entries.size()) - 1;
    }
}

void EditPanelModel::fill_milldir(Field& f, Record& rec) {
    const std::string code(text::strip(rec.s(f.spec.key)));
    // A code that is not in the list shows the first entry, while the record keeps its text until
    // something is chosen.
    f.current = 0;
    for (const auto& m : MILLDIR) {
        f.entries.push_back(i18n::tr(m.label));
        f.values.emplace_back(m.code);
        if (code == m.code) f.current = static_cast<int>(f.entries.size()) - 1;
    }
}

// Reads the record through item_, so show must have set it before. The list kinds that need a work
// stay empty for other records.
Field EditPanelModel::make_field(const FieldSpec& spec, int column, bool compact) {
    Field f;
    f.id = ++next_id_;
    f.spec = spec;
    f.column = column;
    f.compact = compact;
    Record& rec = *item_.record;
    auto* work = dynamic_cast<WorkRec*>(&rec);
    switch (spec.kind) {
        case FieldKind::Text:
            f.text = rec.s(spec.key);
            break;
        case FieldKind::Expression:
            f.text = shown_text(rec, spec.key);
            // Both result and zero mark depend on the text set just above.
            f.result = result_text(rec, spec.key, f.text);
            f.zero = zero_text(rec, f.text);
            // Each expression field owns its timer, so typing in one box does not disturb the
            // delayed commit of another.
            f.live = std::make_unique<tk::Pending>(scheduler_);
            break;
        case FieldKind::Check: {
            const std::string t(text::strip(rec.s(spec.key, "0")));
            // Any text other than empty or "0" counts as ticked; a missing key reads as "0".
            f.on = !t.empty() && t != "0";
            break;
        }
        case FieldKind::Face:
            if (work != nullptr) fill_face(f, *work);
            break;
        case FieldKind::Tool:
            if (work != nullptr) fill_tool(f, *work);
            break;
        case FieldKind::MillDir:
            fill_milldir(f, rec);
            break;
        case FieldKind::DepthTable:
            if (work != nullptr) f.depth = forms::depth_label(work->depth_table().size());
            break;
    }
    return f;
}

void EditPanelModel::reset_group_texts() {
    group_texts_ = {};
    group_pending_ = false;
    if (item_.group == nullptr) return;
    const JbxJob* job = app_.job ? app_.job() : nullptr;
    const Point3 p = job != nullptr ? item_.group->position(*job) : Point3{};
    // Fifteen digits, because commit_pending_group compares these texts to detect a change, and a
    // short form would hide small differences in position.
    group_texts_ = {text::format_g(p.x, 15), text::format_g(p.y, 15), text::format_g(p.z, 15)};
}

// Replaces the whole model state before the port hears of it. The order is fixed: compare with the
// old item, drop the old fields, then set the new item, which make_field reads.
void EditPanelModel::show(PanelItem item, std::string info, ExtraFn extra, bool extra_refills) {
    // Has to be decided while item_ is still the old one; showing the same record again keeps the
    // scroll position.
    const bool scroll_top = !item.same(item_);
    fields_.clear();  // cancels pending live commits
    // Lets a handler that called out notice that the fields it worked on have been replaced.
    ++generation_;
    item_ = std::move(item);
    extra_ = std::move(extra);
    extra_refills_ = extra_refills && extra_;
    info_ = std::move(info);
    title_.clear();
    help_.clear();
    group_texts_ = {};
    kind_ = CardKind::None;
    if (item_.group != nullptr) {
        kind_ = CardKind::Group;
        const JbxJob* job = app_.job ? app_.job() : nullptr;
        title_ = "Makro · " + (job != nullptr ? item_.group->name(*job) : std::string("Makro"));
        reset_group_texts();
    } else if (item_.record != nullptr) {
        Record* r = item_.record;
        if (auto* w = dynamic_cast<WorkRec*>(r)) {
            kind_ = CardKind::Work;
            const WorkFieldTable t = work_fields(*w);
            title_ = forms::work_title(*w);
            help_ = forms::position_help(w->side());
            const std::vector<FieldSpec>* cols[3] = {&t.position, &t.sizes, &t.technology};
            for (int c = 0; c < 3; ++c) {
                for (const auto& s : *cols[c]) fields_.push_back(make_field(s, c, false));
            }
        } else if (dynamic_cast<CutRec*>(r) != nullptr) {
            kind_ = CardKind::Cut;
            for (const auto& s : cut_fields()) fields_.push_back(make_field(s, 0, true));
        } else if (dynamic_cast<BarRec*>(r) != nullptr) {
            kind_ = CardKind::Bar;
            for (const auto& s : bar_fields()) fields_.push_back(make_field(s, 0, true));
        } else if (dynamic_cast<JobRec*>(r) != nullptr) {
            kind_ = CardKind::Job;
            for (const auto& s : job_fields()) fields_.push_back(make_field(s, 0, false));
        }
    }
    // An empty item or a record of another type ends here, and the model is left as if nothing
    // were selected.
    if (kind_ == CardKind::None) {
        item_ = PanelItem{};
        extra_ = {};
        extra_refills_ = false;
    }
    // Works and groups keep the info area even when its text is empty, so refresh_values can fill
    // it later; for other cards it exists only if there was text.
    has_info_ = kind_ != CardKind::None && (!info_.empty() || kind_ == CardKind::Work || kind_ == CardKind::Group);
    if (!has_info_) info_.clear();
    // Comes after all state is final, since the port builds its widgets from the model; the cut
    // preview follows because it needs those widgets.
    if (port_ != nullptr) port_->rebuild(scroll_top);
    if (kind_ == CardKind::Cut) redraw_cut_preview();
}

void EditPanelModel::update(Field& f) {
    if (port_ != nullptr) port_->update_field(f.id);
}

// Updates texts in place without a new generation, so field ids and running timers stay valid.
// Check boxes and lists are not touched; they need a new show.
void EditPanelModel::refresh_values(std::optional<std::string> info) {
    if (Record* current = record()) {
        Record& rec = *current;
        for (auto& f : fields_) {
            if (f.spec.kind != FieldKind::Expression && f.spec.kind != FieldKind::Text) continue;
            const std::string shown =
                f.spec.kind == FieldKind::Expression ? shown_text(rec, f.spec.key) : rec.s(f.spec.key);
            const bool focused = port_ != nullptr && port_->has_focus(f.id);
            // A box with the focus keeps what is being typed, even if it differs from the record.
            if (f.text != shown && !focused) {
                f.text = shown;
                if (f.spec.kind == FieldKind::Expression) f.zero = zero_text(rec, f.text);
            }
            // Renewed for the focused box as well, because a live commit may just have changed the
            // stored value behind it.
            if (f.spec.kind == FieldKind::Expression) f.result = result_text(rec, f.spec.key, f.text);
            update(f);
        }
    }
    if (info && has_info_) {
        info_ = *info;
        if (port_ != nullptr) port_->set_info(info_);
    }
}

void EditPanelModel::emit(const std::string& key, const ChangeValue& value) {
    if (!on_change_) return;
    const PanelItem target = item_;  // the call may show another item
    on_change_(target, key, value);
}

void EditPanelModel::tell_one_line(const std::string& key, const std::string& line) {
    for (auto& f : fields_) {
        // Fields that already show the joined line are left alone, which spares the port a
        // needless update.
        if (f.spec.key != key || f.text == line) continue;
        f.text = line;
        update(f);
    }
    // After the commit and whatever it rebuilds: no box inside a focus or
    // key handler.
    one_line_notice_.idle([this] { prompter_.info(forms::ONE_LINE_TITLE, forms::ONE_LINE_NOTE); });
}

// The gate for every single-field edit: joins lines, converts Y to its stored form and reports
// only a real change. The callback may rebuild the fields, so callers must not pass references
// into them.
void EditPanelModel::set(const std::string& key, const std::string& text_in) {
    Record* shown = record();
    if (shown == nullptr) return;
    Record& rec = *shown;
    // A value is one line of its file: line breaks in a typed or pasted text
    // are stored as blanks, and the operator is told.
    std::string typed = text_in;
    if (text::make_one_line(typed)) tell_one_line(key, typed);
    std::string value = typed;
    if (auto* w = dynamic_cast<WorkRec*>(&rec); w != nullptr && key == "WY1") {
        const int face = static_cast<int>(w->side());
        // Compared in the shown form first, so leaving the box untouched does not rewrite the
        // stored formula in another spelling.
        if (typed == work_y_input(face, w->s("WY1"))) return;
        value = store_work_y_input(face, typed);
    }
    if (value == rec.s(key)) return;
    emit(key, value);
}

void EditPanelModel::typed(std::uint64_t id, const std::string& t) {
    Field* f = find(id);
    // A notification that repeats the known text is ignored, so texts set by the model itself do
    // not start a commit.
    if (f == nullptr || f->text == t) return;
    f->text = t;
    // Plain text fields have no live commit; their text waits here for commit.
    if (f->spec.kind != FieldKind::Expression) return;
    Record* shown = record();
    if (shown == nullptr) return;
    f->zero = zero_text(*shown, t);
    update(*f);
    f->live->after(forms::LIVE_COMMIT_MS, [this, id] { live_commit(id); });
    // The drawing follows each keystroke at once, ahead of the delayed commit, since it reads the
    // typed texts.
    if (kind_ == CardKind::Cut &&
        (f->spec.key == "CLength" || f->spec.key == "CAngleLV" || f->spec.key == "CAngleRV")) {
        redraw_cut_preview();
    }
}

void EditPanelModel::live_commit(std::uint64_t id) {
    // A field of another show is gone: its id is not found.
    Field* f = find(id);
    Record* shown = record();
    if (f == nullptr || shown == nullptr) return;
    const std::string t(text::strip(f->text));
    // A formula still being typed, such as "100+", is not stored; an empty box is left to commit
    // as well.
    if (t.empty() || !evaluate_checked(t, record_env(*shown)).ok()) return;
    // Copied because the commit can replace the fields, and the string inside the field with them.
    const std::string key = f->spec.key;
    set(key, t);
}

void EditPanelModel::commit(std::uint64_t id) {
    Field* f = find(id);
    if (f == nullptr) return;
    if (f->spec.kind != FieldKind::Text && f->spec.kind != FieldKind::Expression) return;
    // The delayed commit is no longer needed and would otherwise send the same text later. Unlike
    // it, this path also passes on empty texts and formulas that do not evaluate.
    if (f->live) f->live->cancel();
    const std::string key = f->spec.key;
    const std::string t(text::strip(f->text));
    set(key, t);
}

void EditPanelModel::toggle(std::uint64_t id, bool on) {
    Field* f = find(id);
    if (f == nullptr || f->spec.kind != FieldKind::Check) return;
    f->on = on;
    const std::string key = f->spec.key;
    set(key, on ? "1" : "0");
}

void EditPanelModel::choose(std::uint64_t id, int index) {
    Field* f = find(id);
    // The index comes from the widget, where -1 can mean no selection.
    if (f == nullptr || index < 0 || index >= static_cast<int>(f->values.size())) return;
    f->current = index;
    const std::string key = f->spec.key;
    const std::string value = f->values[static_cast<std::size_t>(index)];
    const FieldKind kind = f->spec.kind;
    // Taken before the change is reported: if it differs afterwards, a rebuild has already put the
    // right face in the list.
    const std::uint64_t gen = generation_;
    set(key, value);
    if (kind != FieldKind::Face || gen != generation_) return;
    // Not rebuilt: a refused or cancelled face change shows the work's face again.
    f = find(id);
    auto* work = dynamic_cast<WorkRec*>(record());
    if (f == nullptr || work == nullptr) return;
    // If 7 is picked for a work on face 1 and refused without a rebuild, the list says 7 while the
    // record says 1; the loop below then moves the list back to 1.
    const std::string face = std::to_string(work->side());
    if (face == value) return;
    for (std::size_t i = 0; i < f->values.size(); ++i) {
        if (f->values[i] == face) f->current = static_cast<int>(i);
    }
    update(*f);
}

void EditPanelModel::press_depth_table(std::uint64_t id) {
    Field* f = find(id);
    if (f == nullptr || f->spec.kind != FieldKind::DepthTable || !app_.edit_depth_table) return;
    // The work is looked up again at the press, so a deleted one opens no dialog.
    if (auto* w = dynamic_cast<WorkRec*>(record())) app_.edit_depth_table(*w);
}

void EditPanelModel::group_typed(int axis, const std::string& t) {
    if (axis < 0 || axis > 2) return;
    group_texts_[static_cast<std::size_t>(axis)] = t;
    // Only marks the text as waiting; nothing is sent until the position is committed.
    group_pending_ = true;
}

void EditPanelModel::commit_pending_group() {
    if (item_.group == nullptr || !group_pending_) return;
    // reset_group_texts is used here to get the texts of the present position, and it overwrites
    // both members, so the typed texts are saved first and put back afterwards. If the operator
    // typed "130" and then returned to the original "120", nothing is reported.
    const std::array<std::string, 3> typed = group_texts_;
    reset_group_texts();
    const bool changed = typed != group_texts_;
    group_texts_ = typed;
    group_pending_ = changed;
    if (changed) apply_group_position();
}

void EditPanelModel::apply_group_position() {
    if (item_.group == nullptr) return;
    const std::uint64_t gen = generation_;
    try {
        // If the move is refused, the message is shown and the typed texts stay for correction.
        emit("position", group_texts_);
    } catch (const InvalidValue& e) {
        prompter_.error(forms::GROUP_TITLE, marked_message(e));
        return;
    } catch (const MathError& e) {
        prompter_.error(forms::GROUP_TITLE, marked_message(e));
        return;
    }
    // The callback may have shown something else, in which case the new item's texts must not be
    // touched.
    if (gen != generation_ || item_.group == nullptr) return;
    // The position is read back from the group, so the boxes show where it really ended up.
    reset_group_texts();
    if (port_ != nullptr) port_->set_group_texts(group_texts_);
}

std::optional<CutPreviewScene> EditPanelModel::cut_preview() const {
    if (kind_ != CardKind::Cut) return std::nullopt;
    auto* cut = dynamic_cast<CutRec*>(record());
    if (cut == nullptr) return std::nullopt;
    const Env env = record_env(*cut);
    auto typed_of = [&](std::string_view key) -> std::string {
        const Field* f = field(key);
        return f != nullptr ? f->text : cut->s(key);
    };
    auto stored = [&](std::string_view key, double def) {
        EvalResult r = evaluate_checked(cut->s(key), env, def);
        return r.ok() ? r.value : def;
    };
    // Falls back from the typed text to the stored value, and from there to the default: with 500
    // stored and "50+" in the box, the drawing keeps 500.
    auto typed = [&](std::string_view key, double fallback) {
        EvalResult r = evaluate_checked(typed_of(key), env, fallback);
        return r.ok() ? r.value : fallback;
    };
    CutPreviewScene s;
    const double length = typed("CLength", stored("CLength", 0.0));
    const double left = typed("CAngleLV", stored("CAngleLV", 90.0));
    const double right = typed("CAngleRV", stored("CAngleRV", 90.0));
    // The two H angles have no field in the editor, so they come from the record alone.
    s.angles = {stored("CAngleLH", 90.0), stored("CAngleRH", 90.0), left, right};
    s.title = "3B KESİM  ·  SOL " + text::format_g(left) + "°  /  SAĞ " + text::format_g(right) + "°";
    // At least 1 in each direction, so a length or bar size that is zero or missing still gives a
    // body to draw.
    s.length = std::max(1.0, length);
    s.width = std::max(1.0, bar_number(cut->bar, "BWidth"));
    s.height = std::max(1.0, bar_number(cut->bar, "BHeight"));
    if (app_.section_for && cut->bar != nullptr) {
        try {
            s.section = app_.section_for(*cut->bar);
        } catch (...) {
            // Any failure to get the section leaves the scene without one, so the preview is still
            // drawn.
            s.section = nullptr;
        }
    }
    return s;
}

void EditPanelModel::redraw_cut_preview() {
    if (port_ == nullptr) return;
    if (auto scene = cut_preview()) port_->draw_cut_preview(*scene);
}

}  // namespace kelvio::app
