/*
 * Runs the profile library editor without touching its widgets, and prepares drawings coming from
 * CAD for the library. The list merges the stored library, the outside profiles and the job's
 * bars; rows and selection refer to it by index, so a change of the list is followed by a refill
 * that clears the selection. A selected record is copied into the form, missing sizes are filled
 * from its section, and the preview is drawn when idle. Saving, importing and deleting change the
 * list first, then write the own profiles, and put the list back if writing fails. Hooks tell the
 * window what to refresh.
 */
#include "app/sections/library_window.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/model.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

// Values kept in a record's source field, not captions: source_label replaces the first two for
// display and shows the third as it is. A changed value would no longer match records stored with
// the old one.
constexpr const char* OWN = "morvak";
constexpr const char* OUTSIDE = "Nortiva";
constexpr const char* JOB = "iş";

std::string trimmed(const std::string& s) { return std::string(text::strip(s)); }

const std::string& empty_text() {
    static const std::string e;
    return e;
}

}  // namespace

namespace profdlg {

std::optional<double> read_number(const std::string& t) { return text::read_number(t); }

std::string size_text(double value) { return text::format_fixed_trimmed(value, 3); }

std::string source_label(const ProfileRecord& item) {
    const std::string src = item.source();
    std::string label = src == OUTSIDE ? "Harici" : src == OWN ? "Kelvio" : src;
    // The mark says that the record names a drawing; whether the file exists is not checked here.
    if (!item.dxf().empty()) label += "  ⬚";
    return label;
}

ProfileRecord outside_item(const OutsideProfile& p) {
    ProfileRecord r;
    r.set_text("ident", p.ident);
    r.set_text("provider", p.provider);
    r.set_text("description", p.description);
    r.set_number("width", p.width);
    r.set_number("height", p.height);
    r.set_number("length", p.length);
    r.set_text("material", p.material);
    r.set_text("surface", p.surface);
    r.set_text("dxf", p.dxf.empty() ? std::string() : utf8_of(p.dxf));
    r.set_flag("active", p.active);
    r.set_text("source", p.source);
    return r;
}

// Leaves the drawing unset, so the section of such a row can come only from the outside library's
// contour for its code.
ProfileRecord bar_item(const BarRec& bar) {
    ProfileRecord r;
    r.set_text("ident", bar.s("BIdentno"));
    r.set_text("description", bar.s("BDescription"));
    r.set_number("width", bar.f("BWidth"));
    r.set_number("height", bar.f("BHeight"));
    r.set_number("length", bar.f("BLength"));
    r.set_text("material", bar.s("BMaterial"));
    r.set_text("surface", bar.s("BSurface"));
    r.set_text("source", JOB);
    return r;
}

}  // namespace profdlg

// ---------------------------------------------------------------- presenter

ProfileLibraryEditor::ProfileLibraryEditor(Inputs inputs, ProfileStore& store, tk::Prompter& prompter,
                                           tk::Scheduler& scheduler, Hooks hooks)
    : in_(std::move(inputs)),
      store_(store),
      prompter_(prompter),
      scheduler_(scheduler),
      hooks_(std::move(hooks)),
      load_(scheduler),
      preview_(scheduler),
      first_preview_(scheduler) {
    // Seeds the known keys; set_field() ignores a key that is not in the map.
    for (const profdlg::Field& f : profdlg::FIELDS) fields_[f.key] = "";
    hidden_ = store_._load_hidden();
    // The sources are merged in order: stored library, outside profiles, bars. The first record of
    // an identity wins, so a code found in both the library and a bar is listed once, with the
    // library's data. The hidden list is applied to outside profiles and bars, while the library's
    // records are taken as they are.
    std::unordered_set<std::string> hidden_set;
    for (const std::string& h : hidden_) hidden_set.insert(profile_identity(h));
    items_ = store_.load_profiles();
    std::unordered_set<std::string> known;
    for (ProfileRecord& item : items_) {
        if (!item.has("source")) item.set_text("source", OWN);
        known.insert(profile_identity(item));
    }
    std::vector<ProfileRecord> outside;
    for (const OutsideProfile& p : in_.nortv_items) outside.push_back(profdlg::outside_item(p));
    for (const ProfileRecord& rec : filter_hidden_profiles(outside, hidden_)) {
        const std::string id = profile_identity(rec);
        if (trimmed(rec.ident()).empty() || hidden_set.contains(id) || known.contains(id)) continue;
        items_.push_back(rec);
        known.insert(id);
    }
    for (const BarRec* bar : in_.bars) {
        if (bar == nullptr) continue;
        const std::string code = bar->s("BIdentno");
        const std::string id = profile_identity(code);
        if (code.empty() || hidden_set.contains(id) || known.contains(id)) continue;
        items_.push_back(profdlg::bar_item(*bar));
        known.insert(id);
    }
    fill();
    if (!in_.select_ident.empty()) {
        for (const LibraryRow& row : rows_) {
            if (items_[row.item].ident() == in_.select_ident) {
                // set_selection() does not fill the form, so the load is called here directly
                // instead of after the usual delay.
                set_selection({row.item});
                load_selection();
                break;
            }
        }
    }
    first_preview_.after(profdlg::FIRST_PREVIEW_MS, [this] { draw_preview(); });
}

ProfileLibraryEditor::~ProfileLibraryEditor() { closed(); }

// The timers' callbacks hold this object, so they must not fire once it is gone. After apply()
// this runs a second time from the destructor.
void ProfileLibraryEditor::closed() {
    load_.cancel();
    preview_.cancel();
    first_preview_.cancel();
}

// Each row keeps an index into items_, so this must run after that list changes. The selection is
// cleared because its indices may now mean other records.
void ProfileLibraryEditor::fill() {
    rows_.clear();
    selection_.clear();
    const std::string q = text::lower(q_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const ProfileRecord& it = items_[i];
        // Code and description are searched as one text joined by a space: the query "a1 fr" finds
        // the code "A1" with the description "Frame".
        if (!q.empty() && text::lower(it.ident() + " " + it.description()).find(q) == std::string::npos) continue;
        LibraryRow row;
        row.item = i;
        row.cells = {it.ident(),
                     it.description(),
                     text::format_g(it.width()),
                     text::format_g(it.height()),
                     text::format_g(it.length()),
                     profdlg::source_label(it)};
        rows_.push_back(std::move(row));
    }
    if (hooks_.on_rows) hooks_.on_rows();
}

void ProfileLibraryEditor::set_query(const std::string& q) {
    q_ = q;
    fill();
}

void ProfileLibraryEditor::set_selection(std::vector<std::size_t> items) {
    selection_ = std::move(items);
    if (hooks_.on_selection) hooks_.on_selection();
}

// Takes over a selection the table itself reported, so on_selection is not called. With rows 4, 7,
// 2 and a report of 2, 7 the selection becomes 7, 2, and the form will show item 7, the topmost.
// Items without a row are dropped.
void ProfileLibraryEditor::select(std::vector<std::size_t> items) {
    // Row order, whatever order the table reports.
    std::vector<std::size_t> ordered;
    for (const LibraryRow& row : rows_)
        if (std::find(items.begin(), items.end(), row.item) != items.end()) ordered.push_back(row.item);
    selection_ = std::move(ordered);
    load_.after(profdlg::LOAD_MS, [this] { load_selection(); });
}

void ProfileLibraryEditor::select_all() {
    std::vector<std::size_t> all;
    for (const LibraryRow& row : rows_) all.push_back(row.item);
    set_selection(all);
    load_.after(profdlg::LOAD_MS, [this] { load_selection(); });
}

// Fills the form from the first selected record. A waiting load is cancelled because this may also
// be called directly, and an empty selection leaves the form as it is.
void ProfileLibraryEditor::load_selection() {
    load_.cancel();
    if (selection_.empty() || selection_.front() >= items_.size()) return;
    const ProfileRecord& it = items_[selection_.front()];
    for (const profdlg::Field& f : profdlg::FIELDS) fields_[f.key] = it.text(f.key);
    // Rotation, mirroring and drawing must be set before autofill(), which looks up the section
    // with them.
    rot_ = it.has("dxf_rot") ? std::to_string(it.dxf_rot()) : "0";
    mirror_ = it.dxf_mirror();
    dxf_ = it.text("dxf");
    autofill(false);
    form_changed();
    schedule_preview();
}

// An unknown key gives a shared static empty text, so the returned reference stays valid.
const std::string& ProfileLibraryEditor::field(const std::string& key) const {
    const auto it = fields_.find(key);
    return it == fields_.end() ? empty_text() : it->second;
}

void ProfileLibraryEditor::set_field(const std::string& key, const std::string& t) {
    if (fields_.contains(key)) fields_[key] = t;
}

void ProfileLibraryEditor::set_dxf(const std::string& t) {
    if (t == dxf_) return;
    dxf_ = t;
    schedule_preview();
}

void ProfileLibraryEditor::set_mirror(bool on) {
    if (on == mirror_) return;
    mirror_ = on;
    schedule_preview();
}

// A turn can change the section's outer size, so width and height are replaced even when they were
// typed by hand.
void ProfileLibraryEditor::choose_rotation(const std::string& t) {
    rot_ = t;
    autofill(true);
    form_changed();
    schedule_preview();
}

void ProfileLibraryEditor::canvas_resized() { schedule_preview(); }

void ProfileLibraryEditor::form_changed() {
    if (hooks_.on_form) hooks_.on_form();
}

// Several changes in a row lead to one drawing: while a preview waits, further requests are
// dropped. draw_preview() cancels the waiting one on entry, so a later change can ask again.
void ProfileLibraryEditor::schedule_preview() {
    if (!preview_.active()) preview_.idle([this] { draw_preview(); });
}

// Text is trimmed, and a size or rotation that cannot be read becomes 0. An empty code is let
// through; save() and apply() check for it.
ProfileRecord ProfileLibraryEditor::form_profile() const {
    ProfileRecord p;
    p.set_text("ident", trimmed(field("ident")));
    p.set_text("description", trimmed(field("description")));
    for (const char* key : {"width", "height", "length"})
        p.set_number(key, profdlg::read_number(field(key)).value_or(0.0));
    p.set_text("material", trimmed(field("material")));
    p.set_text("surface", trimmed(field("surface")));
    p.set_text("dxf", trimmed(dxf_));
    const auto rot = text::parse_integer(trimmed(rot_));
    p.set_int("dxf_rot", rot.value_or(0));
    p.set_flag("dxf_mirror", mirror_);
    return p;
}

// ---------------------------------------------------------------- sections

SectionLookup ProfileLibraryEditor::read_section(const fs::path& path, const std::string& code) {
    // The drawing file comes first and is read with the rotation and mirroring applied. If reading
    // fails, the error is returned and the contour is not tried; an empty path or a missing file
    // does lead to the contour, which is transformed here.
    ++reads_;
    const double rot = static_cast<double>(text::parse_integer(trimmed(rot_)).value_or(0));
    std::error_code ec;
    if (!path.empty() && fs::is_regular_file(path, ec)) {
        try {
            return {read_dxf(path, rot, mirror_), ""};
        } catch (const std::exception& e) {
            return {std::nullopt, std::string("DXF okunamadı: ") + marked_message(e)};
        }
    }
    if (in_.nortv != nullptr && !code.empty()) {
        try {
            if (auto s = in_.nortv->contour(code)) return {transform_section(*s, rot, mirror_), ""};
        } catch (const std::exception&) {
            // An unreadable contour file counts as none.
        }
    }
    // Tells the two remaining cases apart: no drawing was chosen, or the one named is not there.
    if (path.empty()) return {std::nullopt, "DXF seçilmedi"};
    return {std::nullopt, "DXF bulunamadı: " + utf8_of(path.filename())};
}

// Looks the section up through a small cache, since autofill and preview ask for the same one
// shortly after each other. Failures are cached too, with their message.
SectionLookup ProfileLibraryEditor::section() {
    const std::string path = trimmed(dxf_);
    const std::string code = trimmed(field("ident"));
    const fs::path p = path_from_utf8(path);
    std::error_code ec;
    fs::path source;
    if (!path.empty() && fs::is_regular_file(p, ec))
        source = p;
    else if (in_.nortv != nullptr)
        source = in_.nortv->temp_dir / (code + ".qk");
    else
        source = code + ".qk";
    // The file's time is part of the key, so a rewritten drawing is read again. A missing file
    // leaves the stamp empty; when the file appears, the key changes and the earlier failure no
    // longer matches.
    std::optional<std::int64_t> stamp;
    const auto t = fs::last_write_time(source, ec);
    if (!ec) stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    CacheKey key{code, path, utf8_of(source), stamp, rot_, mirror_};
    for (const auto& [k, v] : cache_)
        if (k == key) return v;
    SectionLookup found = read_section(path.empty() ? fs::path() : p, code);
    // The entry stored first is dropped; a hit does not move an entry back in the order.
    if (cache_.size() >= profdlg::CACHE_SIZE) cache_.pop_front();
    cache_.emplace_back(std::move(key), found);
    return found;
}

// Unforced, a size is replaced only when it is unreadable, zero or negative: a typed 80 stays, a 0
// becomes the section's size. Forced, width and height are overwritten. Without a section nothing
// changes, not even the length.
void ProfileLibraryEditor::autofill(bool forced) {
    const SectionLookup look = section();
    if (!look.section) return;
    const ProfileSection& s = *look.section;
    auto size_field = [&](const char* key, double value) {
        const auto v = profdlg::read_number(field(key));
        if (forced || !v || *v <= 0.0) fields_[key] = profdlg::size_text(value);
    };
    size_field("width", s.width);
    size_field("height", s.height);
    const std::string len = trimmed(field("length"));
    const auto l = len.empty() ? std::optional<double>(0.0) : profdlg::read_number(len);
    // The section has no length, so a default is used, and a usable length is kept even when
    // forced.
    if (!l || *l <= 0.0) fields_["length"] = "6000";
}

void ProfileLibraryEditor::draw_preview() {
    preview_.cancel();
    drawing_.clear();
    const SectionLookup look = section();
    const std::string white = theme::library::TEXT;
    // Without a section the reason goes to the status line, and the notice is placed at the middle
    // of the default 260 × 300 canvas.
    if (!look.section) {
        line_ = look.message;
        drawing_.text({130, 150}, profdlg::NO_DXF, theme::UI_FONT.spec(), white, "center");
        if (hooks_.on_preview) hooks_.on_preview();
        return;
    }
    const ProfileSection& s = *look.section;
    double w = 260, h = 300;
    if (hooks_.canvas_size) {
        const auto [cw, ch] = hooks_.canvas_size();
        // A canvas reported narrower than 50 pixels is not used for scaling; the default size
        // stays.
        if (cw >= 50) {
            w = cw;
            h = ch;
        }
    }
    // Leaves 30 pixels in each direction and takes the smaller ratio, so the whole section fits. A
    // 100 × 50 section on 260 × 300 gives 2.3 and 5.4, so 2.3 is used. The lower bound of 1
    // prevents a division by zero.
    const double scale = std::min((w - 30) / std::max(s.width, 1.0), (h - 30) / std::max(s.height, 1.0));
    // Both axes are turned round: canvas y grows downwards, and x is mirrored. With a 100 × 50
    // section at scale 2.3 on 260 × 300, the point (0, 0) lands at (245, 207.5), bottom right, and
    // (100, 0) at (15, 207.5), bottom left.
    auto at = [&](const Point2& p) {
        return tk::Point{w / 2 + (s.width / 2 - p.x) * scale, h / 2 - (p.y - s.height / 2) * scale};
    };
    auto pts = [&](const PointList& l) {
        std::vector<tk::Point> out;
        out.reserve(l.size());
        for (const Point2& p : l) out.push_back(at(p));
        return out;
    };
    const std::vector<int> depths = s.loop_depths();
    std::vector<std::size_t> order(s.loops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Outer loops are drawn before the ones inside them, because each filled polygon covers what
    // lies below. Even depths are material and odd ones are voids painted in a background colour,
    // so an island at depth 2 shows as material again. A loop without a depth counts as 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return (a < depths.size() ? depths[a] : 0) < (b < depths.size() ? depths[b] : 0);
    });
    const std::string canvas_bg(theme::C["view_bg_bot"]);
    for (const std::size_t i : order) {
        const bool material = (i < depths.size() ? depths[i] : 0) % 2 == 0;
        tk::Look look_;
        look_.fill = material ? theme::library::MATERIAL : canvas_bg;
        look_.outline = material ? theme::library::MATERIAL_OUTLINE : theme::library::VOID_OUTLINE;
        drawing_.polygon(pts(s.loops[i]), look_);
    }
    for (const PointList& open : s.opens) drawing_.line(pts(open), theme::library::OPEN_PIECE);
    const tk::Point corner = at(Point2{s.width, 0.0});
    tk::Look dot;
    dot.fill = theme::library::CORNER;
    dot.outline = white;
    drawing_.oval({corner.x - 5, corner.y - 5}, {corner.x + 5, corner.y + 5}, dot);
    drawing_.text({w / 2, 10}, "Üst", theme::UI_SMALL.spec(), white, "center", {profdlg::FACE_TAG});
    // "Ön" centred 12 px in from the right edge ends about 4 px inside it; a
    // longer translation keeps that end, so it reads whole.
    drawing_.text({w - 4, h / 2}, "Ön", theme::UI_SMALL.spec(), white, "e", {profdlg::FACE_TAG});
    line_ = "Profil kesiti: " + text::format_fixed(s.width, 2) + " × " + text::format_fixed(s.height, 2) +
            " mm · " + i18n::counted(static_cast<long long>(s.loops.size()), "kontur");
    if (!s.opens.empty())
        line_ += " · " + i18n::counted(static_cast<long long>(s.opens.size()), "açık çizgi");
    if (hooks_.on_preview) hooks_.on_preview();
}

// ---------------------------------------------------------------- buttons

void ProfileLibraryEditor::browse_dxf() {
    const auto chosen =
        prompter_.open_file(profdlg::DXF_FILE, {{"DXF", {"*.dxf", "*.DXF"}}, {"Tümü", {"*"}}});
    if (!chosen) return;
    dxf_ = utf8_of(*chosen);
    // The file name serves as the code only when none was typed. This comes before autofill()
    // because the section lookup also uses the code.
    if (trimmed(field("ident")).empty()) fields_["ident"] = utf8_of(chosen->stem());
    autofill(true);
    form_changed();
    schedule_preview();
}

// No new preview is asked for: the drawing depends on the section, not on the size fields.
void ProfileLibraryEditor::size_from_dxf() {
    const SectionLookup look = section();
    if (!look.section) {
        prompter_.warning("DXF", look.message);
        return;
    }
    fields_["width"] = profdlg::size_text(look.section->width);
    fields_["height"] = profdlg::size_text(look.section->height);
    form_changed();
}

void ProfileLibraryEditor::new_profile() {
    for (auto& [key, value] : fields_) value.clear();
    dxf_.clear();
    rot_ = "0";
    mirror_ = false;
    // With an empty selection, apply() treats the form as a new profile to store. A load still
    // waiting finds nothing selected and does nothing.
    set_selection({});
    form_changed();
    schedule_preview();
}

// Writes the own profiles of the already changed list; `before` is the list as it was ahead of the
// change. A failure is shown to the user here, so callers need not report it. They must call
// fill() in both cases, as items_ may have been replaced.
bool ProfileLibraryEditor::save_own(const std::vector<ProfileRecord>& before) {
    std::vector<ProfileRecord> own;
    for (const ProfileRecord& it : items_)
        if (it.is_own()) own.push_back(it);
    try {
        store_.save_profiles(own);
        return true;
    } catch (const std::exception& e) {
        prompter_.error(profdlg::TITLE, std::string("Dosya kaydedilemedi:\n") + marked_message(e));
    }
    // The file still holds the own profiles of `before`: the list shows
    // them again. Of the others, those the change hid stay gone (their
    // hiding is kept apart from the library file); one the change made an
    // own profile is shown as it was.
    std::unordered_set<std::string> still;
    for (const ProfileRecord& it : items_) still.insert(profile_identity(it));
    std::vector<ProfileRecord> restored;
    for (const ProfileRecord& it : before)
        if (it.is_own() || still.contains(profile_identity(it))) restored.push_back(it);
    items_ = std::move(restored);
    return false;
}

// Makes the profile an own one. A record with the same identity is replaced in place, otherwise
// the profile is appended, so saving under a changed code adds a second record and keeps the
// first.
bool ProfileLibraryEditor::store_form(const ProfileRecord& profile) {
    const std::vector<ProfileRecord> before = items_;
    ProfileRecord own = profile;
    own.set_text("source", OWN);
    const std::string id = profile_identity(own);
    auto same = std::find_if(items_.begin(), items_.end(),
                             [&](const ProfileRecord& it) { return profile_identity(it) == id; });
    if (same != items_.end())
        *same = own;
    else
        items_.push_back(own);
    const bool stored = save_own(before);
    fill();
    return stored;
}

void ProfileLibraryEditor::save() {
    const ProfileRecord profile = form_profile();
    if (profile.ident().empty()) {
        prompter_.warning("Profil", "Profil kodu boş olamaz");
        return;
    }
    store_form(profile);
}

void ProfileLibraryEditor::import_folder() {
    const auto folder = prompter_.choose_folder(profdlg::FOLDER_TITLE);
    if (!folder) return;
    const DxfFolderImport got = import_dxf_folder(*folder, items_);
    // Both lists empty means that no drawing was found. A folder whose drawings all failed has
    // errors, so it goes on to the final message, which names the first of them.
    if (got.added.empty() && got.errors.empty()) {
        prompter_.info(profdlg::FOLDER_BOX, "Seçilen klasörde DXF dosyası bulunamadı.");
        return;
    }
    const std::vector<ProfileRecord> before = items_;
    for (const ProfileRecord& r : got.added) items_.push_back(r);
    const bool stored = save_own(before);
    fill();
    if (!stored) return;
    // The file's name is data; the reader's failure is a text of ours.
    std::string msg = i18n::counted(static_cast<long long>(got.added.size()), "profil") + " eklendi.";
    if (!got.errors.empty())
        msg += "\n" + i18n::counted(static_cast<long long>(got.errors.size()), "DXF") + " okunamadı; ilk hata: " +
               i18n::data(utf8_of(got.errors.front().first.filename())) + " — " +
               i18n::part(got.errors.front().second);
    prompter_.info(profdlg::FOLDER_BOX, msg);
}

// Asks before anything is changed. With outside profiles chosen, yes deletes them at their source
// without a further question, no asks once more and then just hides them, and cancel leaves. Other
// selections get a single question.
void ProfileLibraryEditor::delete_selected() {
    const std::vector<std::size_t> chosen = selection_;
    if (chosen.empty()) {
        prompter_.info("Profil sil", "Silmek için bir veya daha fazla profil seçin.");
        return;
    }
    std::vector<std::size_t> outside;
    for (const std::size_t i : chosen)
        if (items_[i].source() == OUTSIDE) outside.push_back(i);
    bool remove_outside = false;
    if (!outside.empty()) {
        // The codes are the profiles' own, shown as one piece of data.
        std::string codes;
        // At most five codes are named: with 7 outside profiles the text lists five and counts 2
        // more.
        for (std::size_t k = 0; k < outside.size() && k < 5; ++k) {
            if (k > 0) codes += ", ";
            codes += items_[outside[k]].ident();
        }
        codes = i18n::data(codes);
        if (outside.size() > 5)
            codes += " ve " + i18n::counted(static_cast<long long>(outside.size() - 5), "profil") + " daha";
        const std::string question =
            "Seçimde " + i18n::counted(static_cast<long long>(outside.size()), "harici profil") + " var (" + codes +
            ").\n\nEvet: harici profil veritabanından sil ve Kelvio listesinde gizle.\n"
            "Hayır: yalnızca Kelvio listesinde gizle.\nİptal: vazgeç.";
        const std::optional<bool> answer = prompter_.ask_yes_no_cancel(profdlg::DELETE_TITLE, question);
        if (!answer) return;
        if (*answer) {
            remove_outside = true;
        } else if (!prompter_.ask_yes_no(profdlg::DELETE_TITLE,
                                         "Toplam " +
                                             i18n::counted(static_cast<long long>(chosen.size()), "seçili profil") +
                                             " Kelvio listesinden kaldırılsın mı?")) {
            return;
        }
    } else if (!prompter_.ask_yes_no(profdlg::DELETE_TITLE,
                                     i18n::counted(static_cast<long long>(chosen.size()), "seçili profil") +
                                         " silinsin mi?")) {
        return;
    }
    std::vector<std::string> failed;
    if (remove_outside) {
        // A failed deletion does not stop the others. The record is still hidden and leaves the
        // list, and the failures are reported together at the end.
        for (const std::size_t i : outside) {
            const std::string code = items_[i].ident();
            try {
                if (in_.nortv == nullptr || !in_.nortv->delete_profile(code)) failed.push_back(i18n::data(code));
            } catch (const std::exception& e) {
                failed.push_back(i18n::data(code) + ": " + marked_message(e));
            }
        }
    }
    // Records that are not own would return from the outside library or the bars at the next
    // start, so their identities are remembered as hidden. This must happen while the chosen
    // indices still fit items_.
    for (const std::size_t i : chosen)
        if (!items_[i].is_own()) hidden_.push_back(profile_identity(items_[i]));
    store_._save_hidden(hidden_);
    // The copy is taken before the kept records are moved out of items_, as save_own() may need
    // the full list to go back to.
    const std::vector<ProfileRecord> before = items_;
    std::vector<ProfileRecord> kept;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) kept.push_back(std::move(items_[i]));
    items_ = std::move(kept);
    save_own(before);
    fill();
    if (!failed.empty()) {
        std::string msg = "Listeden kaldırıldılar ve gizlendi; harici kaydı silemeyenler:";
        for (const std::string& f : failed) msg += "\n" + f;
        prompter_.warning(profdlg::FAILED_TITLE, msg);
    }
}

void ProfileLibraryEditor::apply() {
    // A selection made just before the press may not be in the form yet; loading it now keeps the
    // previous profile from being applied.
    if (load_.active()) load_selection();
    const ProfileRecord profile = form_profile();
    if (profile.ident().empty()) return;
    // A form without a selection and an own profile are stored. Another record is stored only if
    // its drawing, rotation, mirroring, width or height differs; a changed length alone goes into
    // the result but not into the library. A missing rotation counts as 0, as it does in the form.
    bool store = selection_.empty();
    if (!store) {
        const ProfileRecord& it = items_[selection_.front()];
        store = it.is_own() || it.text("dxf") != profile.dxf() ||
                (it.has("dxf_rot") ? it.dxf_rot() : 0) != profile.dxf_rot() || it.dxf_mirror() != profile.dxf_mirror() ||
                it.width() != profile.width() || it.height() != profile.height();
    }
    // A profile the library could not take leaves the window open: the
    // operator has heard why and may try again or leave.
    if (store && !store_form(profile)) return;
    result = profile;
    // The timers are stopped and the result is set before the hook closes the window, and nothing
    // here is used after that call.
    closed();
    if (hooks_.close) hooks_.close();
}

void ProfileLibraryEditor::open_cad() {
    if (hooks_.open_cad) hooks_.open_cad(field("ident"));
}

// Takes in a library file changed elsewhere. Listed records are replaced in place by identity, new
// ones are appended, and records the file does not hold stay. The code in the form is read first,
// so that its row can be selected again.
void ProfileLibraryEditor::library_changed() {
    const std::string remembered = field("ident");
    std::vector<std::pair<std::string, ProfileRecord>> fresh;  // file order, later duplicates win
    for (ProfileRecord& rec : store_.load_profiles()) {
        if (!rec.has("source")) rec.set_text("source", OWN);
        const std::string id = profile_identity(rec);
        auto same = std::find_if(fresh.begin(), fresh.end(), [&](const auto& e) { return e.first == id; });
        if (same != fresh.end())
            same->second = std::move(rec);
        else
            fresh.emplace_back(id, std::move(rec));
    }
    for (ProfileRecord& item : items_) {
        const std::string id = profile_identity(item);
        auto hit = std::find_if(fresh.begin(), fresh.end(), [&](const auto& e) { return e.first == id; });
        if (hit == fresh.end()) continue;
        item = hit->second;
        // Used entries are removed, so what remains in `fresh` is new to the list.
        fresh.erase(hit);
    }
    for (auto& [id, rec] : fresh) items_.push_back(std::move(rec));
    cache_.clear();
    fill();
    // If the current query leaves that row out, nothing is selected and the form keeps its
    // content.
    const std::string want = profile_identity(remembered);
    for (const LibraryRow& row : rows_) {
        if (profile_identity(items_[row.item]) == want) {
            set_selection({row.item});
            load_selection();
            break;
        }
    }
}

// ---------------------------------------------------------------- CAD hand-off, library side

std::vector<CadProfileItem> cad_profile_items(const std::vector<ProfileRecord>& library,
                                              const std::vector<OutsideProfile>& outside,
                                              const std::vector<const BarRec*>& bars,
                                              const std::vector<std::string>& hidden) {
    // The first source to name an identity wins: library, then outside profiles, then bars. Unlike
    // the editor's own list, the merged list as a whole, library included, goes through the hidden
    // filter at the end.
    std::vector<ProfileRecord> all = library;
    std::unordered_set<std::string> known;
    for (const ProfileRecord& r : all) known.insert(profile_identity(r));
    for (const OutsideProfile& p : outside) {
        if (p.ident.empty() || known.contains(profile_identity(p.ident))) continue;
        known.insert(profile_identity(p.ident));
        all.push_back(profdlg::outside_item(p));
    }
    for (const BarRec* bar : bars) {
        if (bar == nullptr) continue;
        const std::string code = bar->s("BIdentno");
        if (code.empty() || known.contains(profile_identity(code))) continue;
        known.insert(profile_identity(code));
        ProfileRecord r;
        r.set_text("ident", code);
        r.set_text("description", bar->s("BDescription"));
        all.push_back(r);
    }
    std::vector<CadProfileItem> out;
    for (const ProfileRecord& r : filter_hidden_profiles(all, hidden)) out.push_back({r.ident(), r.description()});
    return out;
}

// Copies the drawing into the folder, but leaves saving the record to the caller. An existing
// record is the starting point, so fields not set here keep their values.
CadImportPlan plan_cad_import(const std::string& ident, const fs::path& source, const ProfileSection& section,
                              const std::optional<ProfileRecord>& existing, const std::vector<const BarRec*>& bars,
                              const fs::path& kelvio_folder) {
    CadImportPlan plan;
    const fs::path copy = store_cad_drawing(source, kelvio_folder);
    plan.profile = existing.value_or(ProfileRecord());
    ProfileRecord& p = plan.profile;
    p.set_text("ident", ident);
    p.set_text("dxf", utf8_of(copy));
    // The given section's size is stored as it is, so an earlier rotation or mirroring must not be
    // applied to the new drawing.
    p.set_int("dxf_rot", 0);
    p.set_flag("dxf_mirror", false);
    p.set_number("width", text::round_to(section.width, 6));
    p.set_number("height", text::round_to(section.height, 6));
    const std::string id = profile_identity(ident);
    for (const BarRec* bar : bars)
        if (bar != nullptr && profile_identity(bar->s("BIdentno")) == id) plan.bars.push_back(bar);
    const std::string len = p.text("length");
    // A length already there is kept. Otherwise the first matching bar gives it, and without such
    // a bar it becomes 6000.
    if (!p.has("length") || len.empty() || p.length() == 0.0)
        p.set_number("length", plan.bars.empty() ? 6000.0 : plan.bars.front()->f("BLength"));
    if (!plan.bars.empty()) {
        // Bar data fills only empty texts, so a description or material already in the library is
        // not overwritten.
        if (p.description().empty()) p.set_text("description", plan.bars.front()->s("BDescription"));
        if (p.material().empty()) p.set_text("material", plan.bars.front()->s("BMaterial"));
    }
    plan.width_text = cad_size_text(section.width);
    plan.height_text = cad_size_text(section.height);
    // Holds the size unrounded, while the record has it rounded to six decimals: 12.34567891 is
    // stored there as 12.345679.
    plan.size = CadSize{section.width, section.height};
    return plan;
}

}  // namespace kelvio::app
