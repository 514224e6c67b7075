/*
 * Finds the cross-section for a bar, caches it, and keeps the bar's width and height in step with
 * it. The size check, the panel texts and the size updates build on section_for, which asks
 * _find_dxf for a drawing and otherwise turns to _outside_section. Both paths note a source text
 * and a failure text per ident, and section_source and section_message merely read those notes
 * back. Commands that change the library empty the cache before they call the window's refresh
 * hooks, since a refresh may ask for the section again. Bar fields are changed through
 * Document::set.
 */
#include "app/sections/resolution.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <system_error>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

// Sizes are in millimetres. stored_size rounds to three decimals, which shifts a value by at most
// about 0.0005, so a bar just set to its section's size stays below each of these tolerances.
constexpr double SIZE_TOLERANCE = 0.05;    // a bar "differs" from its section
constexpr double ASSIGN_TOLERANCE = 0.01;  // the size question when assigning a file
constexpr double SURFACE_TOLERANCE = 0.001;
// Limits the lines shown in the size question, not the work done: with ten differing bars, eight
// are listed and a yes still updates ten.
constexpr std::size_t SIZE_LIST_MAX = 8;

constexpr std::string_view NO_SECTION_TEXT = "DXF yok - kutu olarak gösteriliyor";

// The error_code overload turns a path that cannot be queried into false instead of an exception.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// The count runs from the file clock's own epoch, so it serves to tell one version of a file from
// another, not as a calendar time. An unreadable time gives nothing rather than throwing.
std::optional<std::int64_t> mtime_ns(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string g(double x) { return text::format_g(x); }
std::string two(double x) { return text::format_fixed(x, 2); }

// The profile window's value as the bar's text: a fractional number in "%g"
// form, a whole number and a text as they are; nothing when empty or missing.
std::optional<std::string> bar_value(const ProfileRecord& prof, std::string_view key) {
    // A null value reads as the empty text.
    const std::string out = prof.holds_fraction(key) ? g(prof.number(key)) : prof.text(key);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

// The lambdas hold a reference to the store, so the store must outlive the inputs and each
// resolver that copies them.
void use_store(SectionInputs& inputs, const ProfileStore& store) {
    inputs.find_profile = [&store](std::string_view ident) { return store.find_profile(ident); };
    inputs.upsert_profile = [&store](const ProfileRecord& r) { store.upsert_profile(r); };
}

std::string stored_size(double value) { return text::format_fixed_trimmed(value, 3); }

// Each button takes its requested width plus 5 pixels. Four buttons of 120 need 4 × 125 = 500: a
// row of 500 gives 4 columns, 450 gives 2 and 400 gives 1. An empty list needs 0, so a row of
// width 0 or more gives 4. The sum is kept in long long so that large widths cannot overflow an
// int.
int bar_extra_columns(int row_width, const std::vector<int>& requested_widths) {
    long long need = 0;
    for (int w : requested_widths) need += static_cast<long long>(w) + 5;
    if (row_width >= need) return 4;
    if (row_width >= 420) return 2;
    return 1;
}

// The document and the prompter are kept by reference and must outlive the resolver; the inputs
// and hooks are its own copies.
SectionResolver::SectionResolver(Document& doc, tk::Prompter& prompter, SectionInputs inputs,
                                 SectionHooks hooks)
    : doc_(doc), prompter_(prompter), in_(std::move(inputs)), hooks_(std::move(hooks)) {}

void SectionResolver::_call(const std::function<void()>& fn) const {
    if (fn) fn();
}

// A resolver without a library callback behaves as if the ident were unknown.
std::optional<ProfileRecord> SectionResolver::_find_profile(std::string_view ident) const {
    if (!in_.find_profile) return std::nullopt;
    return in_.find_profile(ident);
}

void SectionResolver::clear_cache() { cache_.clear(); }

// The record stays owned by the job, so the pointer is good only until that bar is removed.
// Holding the id and asking again avoids keeping a dead pointer.
BarRec* SectionResolver::bar_by_id(std::uint64_t id) const {
    for (const auto& b : doc_.job.bars) {
        if (b->id() == id) return b.get();
    }
    return nullptr;
}

// Returns what the last section_for call for this ident noted and resolves nothing by itself, so
// call section_for first when the text must be current.
std::string SectionResolver::section_source(const BarRec& bar) const {
    const auto it = src_.find(bar.s("BIdentno"));
    return it == src_.end() ? std::string() : it->second;
}

std::string SectionResolver::section_message(std::string_view ident) const {
    const auto it = msg_.find(std::string(ident));
    return it == msg_.end() ? std::string() : it->second;
}

// The library's path wins only while that file exists. When it is gone, the search goes on in the
// folder, and a file found there is still read with the rotation and mirror of the library entry.
// Without an entry the transform is 0 and unmirrored. This method only looks things up: the notes
// and the cache are left to section_for.
std::optional<DxfRef> SectionResolver::_find_dxf(const BarRec& bar) const {
    const std::string ident = bar.s("BIdentno");
    std::optional<ProfileRecord> entry;
    if (!ident.empty()) entry = _find_profile(ident);

    if (entry) {
        const std::string dxf = entry->dxf();
        if (!dxf.empty()) {
            const fs::path p = path_from_utf8(dxf);
            if (is_file(p)) return DxfRef{p, entry->dxf_rot(), entry->dxf_mirror()};
        }
    }

    const std::string dir_text = in_.dxf_dir ? in_.dxf_dir() : std::string();
    if (ident.empty() || dir_text.empty()) return std::nullopt;
    const fs::path dir = path_from_utf8(dir_text);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;

    // The listing in name order, so the same folder always gives the same file.
    std::vector<fs::path> names;
    // The loop uses the error_code forms, so a folder that becomes unreadable midway ends the
    // listing without an exception and the names gathered so far are still tried.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path());
    }
    std::sort(names.begin(), names.end());
    // Both sides are lowered, so ident "AB12" matches "ab12.DXF" as well, even where the file
    // system tells the cases apart.
    const std::string wanted = text::lower(ident + ".dxf");
    for (const auto& p : names) {
        if (text::lower(utf8_of(p.filename())) != wanted) continue;
        // A directory that happens to bear the wanted name is passed over and the search
        // continues.
        if (!is_file(p)) continue;
        if (entry) return DxfRef{p, entry->dxf_rot(), entry->dxf_mirror()};
        return DxfRef{p, 0, false};
    }
    return std::nullopt;
}

// Gets the section by ident from the outside data, through the cache. The raw contour is preferred
// when the library knows the ident, because only then is there a stored rotation and mirror to
// apply to it. A null result means either that nothing was found or that reading failed; only a
// failure leaves a text in msg_.
ProfileSectionPtr SectionResolver::_outside_section(const std::string& ident) {
    SalvernaData* nrv = in_.outside ? in_.outside() : nullptr;
    if (nrv == nullptr || ident.empty() || !nrv->ok()) {
        // The source note is dropped too, or the panel would go on naming a source that no longer
        // delivers.
        src_.erase(ident);
        return nullptr;
    }
    std::optional<ProfileRecord> entry;
    std::int64_t rot = 0;
    bool mirror = false;
    const std::string machine = in_.machine_ident ? in_.machine_ident() : std::string();

    entry = _find_profile(ident);
    if (entry) {
        rot = entry->dxf_rot();
        mirror = entry->dxf_mirror();
    }
    // The time slot is 0 because no file time is consulted here, so changed outside data under the
    // same ident, machine and transform shows up only after clear_cache.
    const Key key{1, ident, 0, machine, rot, mirror};
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        Entry e;
        try {
            std::optional<ProfileSection> sec;
            if (entry) {
                if (auto c = nrv->contour(ident)) {
                    sec = transform_section(*c, static_cast<double>(rot), mirror);
                }
            }
            // Reached without a library entry, and also when the entry exists but contour gave
            // nothing. In the latter case rot and mirror are not applied here, though they are
            // still part of the key.
            if (!sec) sec = nrv->section(ident, machine);
            if (sec) e.section = std::make_shared<const ProfileSection>(std::move(*sec));
        } catch (...) {
            e.section = nullptr;
            e.failure = "Harici profil kesiti okunamadı: " + marked_failure_message(std::current_exception());
        }
        // Stored after the try block so that a failed read and an empty result are kept as well;
        // otherwise each refresh would go through the same failing read again.
        it = cache_.emplace(key, std::move(e)).first;
    }
    // A cached failure keeps its text, so the panel names it on every refresh.
    if (!it->second.failure.empty()) msg_[ident] = it->second.failure;
    if (it->second.section) {
        src_[ident] = "Harici profil kesiti";
        return it->second.section;
    }
    src_.erase(ident);
    return nullptr;
}

// A drawing file takes precedence: once _find_dxf names one, a failure to read it gives null and
// the outside data is not tried. Callers must accept null.
ProfileSectionPtr SectionResolver::section_for(const BarRec& bar) {
    const std::string ident = bar.s("BIdentno");
    const std::optional<DxfRef> ref = _find_dxf(bar);
    if (!ref) {
        // Clears a failure text left by an earlier drawing before _outside_section runs, which may
        // then write a text of its own.
        msg_.erase(ident);
        return _outside_section(ident);
    }

    // Noted before the file is read, so the source names the file even when the read below fails.
    src_[ident] = "Kelvio kütüphanesi: " + utf8_of(ref->path.filename());
    const auto mtime = mtime_ns(ref->path);
    // The file can vanish between the search in _find_dxf and this point, so it is tested again
    // before its time is used in the key.
    if (!mtime || !is_file(ref->path)) {
        msg_[ident] = "bulunamadı: " + utf8_of(ref->path);
        return nullptr;
    }
    // The modification time is part of the key: a drawing that is saved again gets a new key and
    // is read afresh. The entry of the older version stays in the map until clear_cache.
    const Key key{0, utf8_of(ref->path), *mtime, std::string(), ref->rotation, ref->mirror};
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        Entry e;
        try {
            e.section = std::make_shared<const ProfileSection>(
                read_dxf(ref->path, static_cast<double>(ref->rotation), ref->mirror));
        } catch (...) {
            e.section = nullptr;
            e.failure = "okunamadı: " + marked_failure_message(std::current_exception());
        }
        it = cache_.emplace(key, std::move(e)).first;
    }
    if (!it->second.failure.empty()) msg_[ident] = it->second.failure;
    return it->second.section;
}

// Returns the section's size, not the difference. For a 60 × 80 bar, a section of 60.04 × 80 gives
// nothing and one of 60.06 × 80 gives (60.06, 80). Nothing also comes back when there is no
// section, so it does not prove that the sizes agree.
std::optional<std::pair<double, double>> SectionResolver::size_mismatch(const BarRec& bar) {
    const ProfileSectionPtr sec = section_for(bar);
    if (!sec) return std::nullopt;
    if (std::fabs(sec->width - bar.f("BWidth")) > SIZE_TOLERANCE ||
        std::fabs(sec->height - bar.f("BHeight")) > SIZE_TOLERANCE) {
        return std::make_pair(sec->width, sec->height);
    }
    return std::nullopt;
}

// Works in three steps whose order matters: find the works that touch the surface at the old size,
// change the size, then seat those works again. After the size change, the old contact could no
// longer be measured.
void SectionResolver::sync_bar_to_dxf(BarRec& bar) {
    const ProfileSectionPtr sec = section_for(bar);
    if (!sec) return;

    // The works sitting on the surface at the present size.
    std::vector<WorkRec*> seated;
    for (auto& cut : bar.cuts) {
        for (auto& work : cut->works) {
            const std::string z_text = [&] {
                std::string t(text::strip(work->s("WHeight")));
                return t.empty() ? std::string("0") : t;
            }();
            // An empty height counts as "0". These two spellings are taken as lying on the surface
            // without asking the hook; other texts are compared as numbers with the surface it
            // reports.
            bool on_surface = z_text == "0" || z_text == "0.0";
            if (!on_surface && hooks_.dxf_surface) {
                if (auto z = hooks_.dxf_surface(*work)) {
                    // With the surface at -12, a WHeight of -12.0005 counts as seated, while
                    // -12.002 was placed off the surface and keeps its value.
                    on_surface = std::fabs(*z - work->num("WHeight")) <= SURFACE_TOLERANCE;
                }
            }
            if (on_surface) seated.push_back(work.get());
        }
    }

    doc_.set(bar, "BWidth", stored_size(sec->width));
    doc_.set(bar, "BHeight", stored_size(sec->height));
    if (hooks_.auto_z) {
        for (WorkRec* w : seated) hooks_.auto_z(*w, true);
    }
    _call(hooks_.refresh_tree_labels);
    _call(hooks_.update_views);
    _call(hooks_.fit_3d);
    _call(hooks_.refresh_status);
}

// Gathers the differing bars first and asks one question for the lot. A no leaves every bar as it
// is, and without a difference nothing is asked.
void SectionResolver::_check_sizes() {
    std::vector<std::pair<BarRec*, std::pair<double, double>>> differing;
    for (auto& bar : doc_.job.bars) {
        if (auto m = size_mismatch(*bar)) differing.emplace_back(bar.get(), *m);
    }
    if (differing.empty()) return;

    std::string list;
    for (std::size_t i = 0; i < differing.size() && i < SIZE_LIST_MAX; ++i) {
        const BarRec& bar = *differing[i].first;
        const auto [w, h] = differing[i].second;
        if (i > 0) list += "\n";
        // The codes and sizes are data: only the words around them are translated.
        list += "  " + i18n::data(bar.s("BIdentno")) + ": bar " +
                i18n::data(g(bar.f("BWidth")) + "×" + g(bar.f("BHeight"))) + "  →  DXF " +
                i18n::data(two(w) + "×" + two(h));
    }
    const std::string text = "Aşağıdaki barların genişlik/yüksekliği DXF kesitinden farklı:\n\n" + list +
                             "\n\nBu durumda DXF yüzeyi bar yüzeyiyle çakışmaz (ör. Z = -12 çıkar) ve işlem "
                             "konumları kayar.\n\nBar ölçüleri DXF'e eşitlensin mi?";
    if (!prompter_.ask_yes_no("Bar ölçüsü DXF'ten farklı", text)) return;
    for (auto& [bar, size] : differing) sync_bar_to_dxf(*bar);
    // Called once after the loop, while sync_bar_to_dxf runs its own refresh hooks for each bar.
    _call(hooks_.reselect);
}

BarExtraTexts SectionResolver::bar_extra_texts(const BarRec& bar) {
    BarExtraTexts out;
    // Must come before the two text look-ups below, because they read the notes that this call
    // writes.
    const ProfileSectionPtr sec = section_for(bar);
    out.source = section_source(bar);
    // The first text that is not empty wins: the source, then the failure, then the fixed
    // sentence.
    if (out.source.empty()) out.source = section_message(bar.s("BIdentno"));
    if (out.source.empty()) out.source = std::string(NO_SECTION_TEXT);
    if (sec) {
        out.source += "   (" + two(sec->width) + " × " + two(sec->height) + " mm, " +
                      i18n::counted(static_cast<long long>(sec->loops.size()), "kontur") + ")";
    }
    if (size_mismatch(bar)) {
        out.warning = "⚠ Bar ölçüsü (" + i18n::data(g(bar.f("BWidth"))) + "×" + i18n::data(g(bar.f("BHeight"))) +
                      ") DXF'ten farklı → eşitle";
    }
    return out;
}

// A missing write callback counts as success, so callers carry on as if the record had been
// stored.
bool SectionResolver::_store_profile(const ProfileRecord& record) const {
    try {
        if (in_.upsert_profile) in_.upsert_profile(record);
        return true;
    } catch (const std::exception& e) {
        // The command ends here without a message box; the failure is still
        // written where the toolkit reports failures of its callbacks.
        std::cerr << "Profil kütüphanesi yazılamadı: " << e.what() << '\n';
        return false;
    }
}

void SectionResolver::assign_dxf() {
    BarRec* bar = hooks_.current_bar ? hooks_.current_bar() : nullptr;
    if (bar == nullptr) {
        prompter_.info("DXF kesit", "Önce bir bar (profil) ekleyin veya seçin.");
        return;
    }
    std::string ident = bar->s("BIdentno");
    if (ident.empty()) ident = "PROFIL";
    const auto path = prompter_.open_file(ident + " için DXF kesit seçin",
                                          {{"DXF", {"*.dxf", "*.DXF"}}, {"Tümü", {"*.*"}}});
    if (!path) return;

    // The drawing is read before the record or the bar is touched, so an unreadable file leaves
    // both unchanged.
    ProfileSection sec;
    try {
        sec = read_dxf(*path);
    } catch (const std::exception& e) {
        prompter_.error("DXF", std::string("DXF okunamadı:\n") + marked_message(e));
        return;
    }

    std::optional<ProfileRecord> found;
    found = _find_profile(ident);
    ProfileRecord prof;
    if (found) {
        // A known profile keeps its other fields and only gets the new drawing; a new one is
        // filled from the bar.
        prof = *found;
    } else {
        prof.set_text("ident", ident);
        prof.set_text("description", bar->s("BDescription"));
        prof.set_number("width", bar->f("BWidth"));
        prof.set_number("height", bar->f("BHeight"));
        prof.set_number("length", bar->f("BLength"));
        prof.set_text("material", bar->s("BMaterial"));
        prof.set_text("surface", bar->s("BSurface"));
    }
    prof.set_text("dxf", utf8_of(*path));
    // The old rotation and mirror belonged to the previous drawing. The file above was read
    // without a transform, so resetting them makes the stored record agree with the size compared
    // below.
    prof.set_int("dxf_rot", 0);
    prof.set_flag("dxf_mirror", false);

    const double bw = bar->f("BWidth");
    const double bh = bar->f("BHeight");
    // Stricter than size_mismatch: a section 60.02 wide on a 60 bar differs by 0.02 and is asked
    // about here, though the later check with its limit of 0.05 would let it pass.
    if (std::fabs(sec.width - bw) > ASSIGN_TOLERANCE || std::fabs(sec.height - bh) > ASSIGN_TOLERANCE) {
        const std::string text = "DXF kesit ölçüsü " + i18n::data(two(sec.width)) + " × " +
                                 i18n::data(two(sec.height)) + " mm,\n" + "barın ölçüsü " + i18n::data(g(bw)) +
                                 " × " + i18n::data(g(bh)) + " mm.\n\n" +
                                 "Bar genişlik/yüksekliği DXF'e göre güncellensin mi?\n" +
                                 "(İşlem konumları bar ölçüsüne göre hesaplanır.)";
        if (prompter_.ask_yes_no("DXF ölçüsü", text)) {
            doc_.set(*bar, "BWidth", stored_size(sec.width));
            doc_.set(*bar, "BHeight", stored_size(sec.height));
            // Rounded to the same three decimals as the bar's stored text, so library and bar hold
            // the same size.
            prof.set_number("width", text::round_to(sec.width, 3));
            prof.set_number("height", text::round_to(sec.height, 3));
        }
    }

    if (!_store_profile(prof)) return;
    clear_cache();
    _call(hooks_.refresh_tree_labels);
    _call(hooks_.fit_3d);
    _call(hooks_.reselect);
    _call(hooks_.refresh_status);
}

// Clears only the path in the library record; the file itself and the stored rotation and mirror
// stay. A file named after the ident or the outside data can therefore still supply a section
// afterwards.
void SectionResolver::remove_dxf() {
    BarRec* bar = hooks_.current_bar ? hooks_.current_bar() : nullptr;
    if (bar == nullptr) return;
    std::optional<ProfileRecord> entry;
    entry = _find_profile(bar->s("BIdentno"));
    // A record without a drawing is not written again, but the cache is still emptied and the
    // selection refreshed below.
    if (entry && !entry->dxf().empty()) {
        entry->set_text("dxf", "");
        if (!_store_profile(*entry)) return;
    }
    clear_cache();
    _call(hooks_.reselect);
}

// Opens the window even when no bar is current, because the library can be viewed without one; a
// chosen profile is then ignored.
void SectionResolver::show_profiles() {
    BarRec* bar = hooks_.current_bar ? hooks_.current_bar() : nullptr;
    ProfileWindowRequest req;
    for (auto& b : doc_.job.bars) req.bars.push_back(b.get());
    if (bar != nullptr) req.select_ident = bar->s("BIdentno");
    SalvernaData* nrv = in_.outside ? in_.outside() : nullptr;
    if (nrv != nullptr && nrv->ok()) {
        req.outside = nrv->profiles();
        req.reader = nrv;
    }
    std::optional<ProfileRecord> chosen;
    if (hooks_.open_profiles) chosen = hooks_.open_profiles(req);

    // Done whatever the answer, since the library may have changed while the window was open.
    clear_cache();
    _call(hooks_.profiles_changed);
    if (!chosen || bar == nullptr) return;

    // The bar keeps its own value wherever the profile has none.
    static constexpr std::pair<std::string_view, std::string_view> FIELDS[] = {
        {"BIdentno", "ident"},         {"BWidth", "width"},       {"BHeight", "height"},
        {"BDescription", "description"}, {"BMaterial", "material"}, {"BSurface", "surface"},
    };
    for (const auto& [bar_key, prof_key] : FIELDS) {
        if (auto v = bar_value(*chosen, prof_key)) doc_.set(*bar, bar_key, *v);
    }
    if (auto length = bar_value(*chosen, "length")) doc_.set(*bar, "BLength", *length);

    clear_cache();
    // The bar now has its new ident, so this looks up that profile's section. Its measured size
    // overrides the one just copied: a profile width of 60 with a section 60.2 wide ends as
    // "60.2".
    if (auto m = size_mismatch(*bar)) {
        doc_.set(*bar, "BWidth", stored_size(m->first));
        doc_.set(*bar, "BHeight", stored_size(m->second));
    }
    if (hooks_.auto_z) {
        // Goes through every work of the bar with force off, unlike sync_bar_to_dxf, which forces
        // only the works that were seated before.
        for (auto& cut : bar->cuts) {
            for (auto& work : cut->works) hooks_.auto_z(*work, false);
        }
    }
    _call(hooks_.refresh_tree_labels);
    _call(hooks_.fit_3d);
    _call(hooks_.reselect);
}

}  // namespace kelvio::app
