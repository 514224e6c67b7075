// The editing operations of the job document.
#include <algorithm>
#include <iterator>
#include <map>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/doc.hpp"

namespace kelvio {

namespace {

// WDT<digits><letter> with one of the six depth-row letters.
bool is_depth_table_key(std::string_view key) {
    // The shortest match has one digit, as in WDT0D, so WDTD is refused here. For WDT12D the
    // letter is D and the loop below checks the two characters 12.
    if (key.size() < 5 || key.substr(0, 3) != "WDT") return false;
    const char letter = key.back();
    if (std::string_view("DMFSBW").find(letter) == std::string_view::npos) return false;
    for (char c : key.substr(3, key.size() - 4)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Used where a work is copied on its own, so that the copy does not count as part of its source's
// macro group. Works copied inside a cut or a bar go through copy_work and keep these keys.
void drop_macro_keys(Section& sec) {
    for (const char* key : MACRO_KEYS) sec.values.erase(key);
}

// The texts that the mirror and push-through copies wrap; "0" when absent.
std::string text_or_zero(const Record& rec, std::string_view key) {
    const std::string* v = rec.raw().find(key);
    return v ? *v : std::string("0");
}

// Compares addresses, not contents. The list size means not found, and callers must test for it
// before using the result as a place.
template <class T>
std::size_t index_in(const std::vector<std::unique_ptr<T>>& list, const Record* rec) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == rec) return i;
    }
    return list.size();
}

// Inserts right after `after` when it is one of the list's records, else at the end.
template <class T>
T& insert_after(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> rec, const Record* after) {
    // A null `after` and one that is not in this list both lead to the end. With three records and
    // `after` at place 0, the new record goes in at place 1.
    const std::size_t at = after ? index_in(list, after) : list.size();
    auto pos = at < list.size() ? list.begin() + static_cast<std::ptrdiff_t>(at) + 1 : list.end();
    // The reference is to the heap object, not to the list slot, so it stays valid when the list
    // grows later.
    return **list.insert(pos, std::move(rec));
}

// The section is copied by value, so later edits of the source do not reach the snapshot.
ClipboardSnapshot::WorkCopy copy_work(const WorkRec& w) { return {*w.sec, w.simu_order}; }

ClipboardSnapshot::CutCopy copy_cut(const CutRec& c) {
    ClipboardSnapshot::CutCopy out{*c.sec, {}};
    for (const auto& w : c.works) out.works.push_back(copy_work(*w));
    return out;
}

// A new record is not in the job file's simulation tail, so it has no
// simulation order of its own.
std::unique_ptr<WorkRec> make_work(const ClipboardSnapshot::WorkCopy& copy, CutRec* cut) {
    // Each call makes its own section, which is why one snapshot can be pasted many times without
    // the pasted records sharing values.
    auto sec = std::make_shared<Section>(copy.sec);
    // The loader finds works by WUid when it puts the simulation order on them, so two works must
    // not share one.
    sec->values.set("WUid", Document::_uid());
    auto w = std::make_unique<WorkRec>(std::move(sec), cut);
    return w;
}

std::unique_ptr<CutRec> make_cut(const ClipboardSnapshot::CutCopy& copy, BarRec* bar) {
    auto sec = std::make_shared<Section>(copy.sec);
    sec->values.set("CUid", Document::_uid());
    auto c = std::make_unique<CutRec>(std::move(sec), bar);
    // The works point to the new cut, not to the source's cut. The address stays the same when the
    // unique_ptr is moved into the bar's list.
    for (const auto& w : copy.works) c->works.push_back(make_work(w, c.get()));
    return c;
}

}  // namespace

// The code must match exactly, including its letter case: "c" gives nullptr. The result points
// into a constant table and need not be freed.
const WorkDimensions* work_dimension_defaults(std::string_view code) {
    for (const auto& d : WORK_DIMENSION_DEFAULTS) {
        if (code == d.code) return &d;
    }
    return nullptr;
}

// ---------------------------------------------------------------- values

void Document::set(Record& rec, std::string_view key, std::string_view value) {
    // Compared as it is stored: a text that differs only by line breaks
    // turned into blanks changes nothing.
    std::string stored(value);
    // A record is written with one line for each key, so a line break inside a value would split
    // it in the file.
    text::make_one_line(stored);
    if (const std::string* old = rec.raw().find(key); old && *old == stored) return;
    rec.sec->values.set(key, std::move(stored));
    invalidate();
    dirty = true;
}

// The comparison is by text, so storing 5 over "5.0" counts as a change.
void Document::set(Record& rec, std::string_view key, std::int64_t value) {
    set(rec, key, std::to_string(value));
}

// When the key is absent, neither the number caches nor the dirty flag are touched.
void Document::unset(Record& rec, std::string_view key) {
    if (!rec.sec->values.erase(key)) return;
    invalidate();
    dirty = true;
}

void Document::set_depth_table(WorkRec& work, const std::vector<DepthRow>& rows) {
    // Every WDT key goes, whatever gaps the old numbering had, so no old row
    // can come back as an extra step.
    std::vector<std::string> old;
    // The keys are gathered first because erasing them inside this loop would change the map while
    // it is being walked.
    for (const auto& [key, value] : work.raw()) {
        if (is_depth_table_key(key)) old.push_back(key);
    }
    for (const auto& key : old) work.sec->values.erase(key);

    double deepest = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DepthRow& r = rows[i];
        // Rows are numbered from 0 without gaps: the first row gives WDT0D, WDT0M and so on, the
        // second WDT1D.
        const std::string p = "WDT" + std::to_string(i);
        work.sec->values.set(p + "D", text::format_g(r.D));
        work.sec->values.set(p + "M", std::to_string(r.M));
        work.sec->values.set(p + "F", std::to_string(r.F));
        work.sec->values.set(p + "S", text::format_g(r.S));
        work.sec->values.set(p + "B", std::to_string(r.B));
        work.sec->values.set(p + "W", text::format_g(r.W));
        // The first row seeds the maximum, so rows that are all negative do not yield 0. Depths 5,
        // 12 and 8 give a WDepth of 12.
        deepest = i == 0 ? r.D : std::max(deepest, r.D);
    }
    // An empty table leaves WDepth at its last value.
    if (!rows.empty()) work.sec->values.set("WDepth", text::format_g(deepest));
    invalidate();
    dirty = true;
}

void Document::invalidate() { job.invalidate(); }

// The whole tree is emptied because a value can be a formula over another record: a work mirrored
// in X holds "Cut.CLength - (...)", so its number changes with the cut's length. The job record
// must not be null here.
void JbxJob::invalidate() {
    job->invalidate();
    for (const auto& bar : bars) {
        bar->invalidate();
        for (const auto& cut : bar->cuts) {
            cut->invalidate();
            for (const auto& work : cut->works) work->invalidate();
        }
    }
}

// ---------------------------------------------------------------- new records

BarRec& Document::add_bar(std::string_view ident, double width, double height, double length,
                          const FieldValues& extra) {
    FieldValues values = {{"BUid", _uid()},
                          {"BIdentno", FieldValue(ident)},
                          {"BWidth", FieldValue(width)},
                          {"BHeight", FieldValue(height)},
                          {"BLength", FieldValue(length)},
                          {"BNo", FieldValue(job.bars.size())},
                          {"BDisable", 0},
                          {"BCount", 1}};
    // Appended after the defaults, so a key in `extra` replaces the default of the same name when
    // the section is made.
    values.insert(values.end(), extra.begin(), extra.end());
    auto sec = _new_section("BAR", values);
    job.bars.push_back(std::make_unique<BarRec>(std::move(sec)));
    dirty = true;
    return *job.bars.back();
}

CutRec& Document::add_cut(BarRec& bar, double length, const FieldValues& extra) {
    const std::size_t no = bar.cuts.size();
    // CNo and CPartNo both start as the 0-based place of the new cut. Saving renumbers CNo but
    // leaves CPartNo alone, so the two can differ after cuts are moved or deleted.
    FieldValues values = {{"CUid", _uid()},       {"CNo", FieldValue(no)},  {"CLength", FieldValue(length)},
                          {"CDisable", 0},        {"CCount", 1},            {"CAngleLH", 90},
                          {"CAngleRH", 90},       {"CAngleLV", 90},         {"CAngleRV", 90},
                          {"CDescription", "-"},  {"CPartNo", FieldValue(no)}};
    values.insert(values.end(), extra.begin(), extra.end());
    auto sec = _new_section("CUT", values);
    bar.cuts.push_back(std::make_unique<CutRec>(std::move(sec), &bar));
    dirty = true;
    return *bar.cuts.back();
}

WorkRec& Document::add_work(CutRec& cut, std::string_view wtype, int side, const FieldValues& extra) {
    // An unknown type is refused before anything is added. The sizes follow `wtype`, so a WType
    // passed in `extra` changes the type but not the default sizes.
    const WorkDimensions* dims = work_dimension_defaults(wtype);
    if (!dims) throw MissingKey("Bilinmeyen işlem tipi: " + marks::data(wtype));
    // WY1 is stored as a formula, so the work stays centred when the profile size changes. With y
    // = 60 it gives 30, and -30 on faces 2 and 6, where positions run negative.
    FieldValues values = {{"WUid", _uid()},
                          {"WType", FieldValue(wtype)},
                          {"WSide", side},
                          {"WX1", 100},
                          {"WY1", (side == 2 || side == 6) ? "(y/2)*-1" : "y/2"},
                          {"WHeight", 0},
                          {"WAngle", 0},
                          {"WXMirror", 0},
                          {"WYMirror", 0},
                          {"WDisable", 0},
                          {"WCondition", 1},
                          {"WMillDir", 1},
                          {"WW1", FieldValue(dims->ww1)},
                          {"WW2", FieldValue(dims->ww2)},
                          {"WW3", FieldValue(dims->ww3)},
                          {"WDepth", 10}};
    values.insert(values.end(), extra.begin(), extra.end());
    auto sec = _new_section("WORK", values);
    cut.works.push_back(std::make_unique<WorkRec>(std::move(sec), &cut));
    invalidate();
    dirty = true;
    return *cut.works.back();
}

// ---------------------------------------------------------------- copies

Record& Document::duplicate(Record& rec) {
    Record* copy = nullptr;
    if (auto* w = dynamic_cast<WorkRec*>(&rec)) {
        // The simulation order is left empty, as the copy is a new record.
        ClipboardSnapshot::WorkCopy c{*w->sec, {}};
        drop_macro_keys(c.sec);
        copy = &insert_after(w->cut->works, make_work(c, w->cut), w);
    } else if (auto* c = dynamic_cast<CutRec*>(&rec)) {
        // The copy goes through the clipboard form, so the new cut and each of its works get new
        // identifiers. CNo is still the source's until the text is next built.
        copy = &insert_after(c->bar->cuts, make_cut(copy_cut(*c), c->bar), c);
    } else if (auto* b = dynamic_cast<BarRec*>(&rec)) {
        auto sec = std::make_shared<Section>(*b->sec);
        sec->values.set("BUid", _uid());
        auto bar = std::make_unique<BarRec>(std::move(sec));
        for (const auto& cut : b->cuts) {
            // The cuts are attached to the new bar before it enters the job's list, so the list
            // never holds a half-built copy.
            bar->cuts.push_back(make_cut(copy_cut(*cut), bar.get()));
        }
        copy = &insert_after(job.bars, std::move(bar), b);
    } else {
        // Reached for the job record, which cannot be copied.
        throw WrongKind("kopyalanamaz");
    }
    invalidate();
    dirty = true;
    return *copy;
}

WorkRec& Document::mirror_work(WorkRec& work, std::string_view axis) {
    const std::string a = text::ascii_upper(axis);
    if (a != "X" && a != "Y") throw InvalidValue("Ayna ekseni X veya Y olmalı.");
    // The three texts are kept as they stand, not evaluated, so the copy holds formulas that still
    // follow the profile and the cut length.
    const std::string angle = text_or_zero(work, "WAngle");
    const std::int64_t side = work.side();
    const std::string x1 = text_or_zero(work, "WX1");
    const std::string y1 = text_or_zero(work, "WY1");
    auto& copy = static_cast<WorkRec&>(duplicate(work));
    // The old text goes in parentheses so that a formula is subtracted as a whole. In X, with a
    // cut of 1000, a position of 100 becomes 900 and an angle of 30 becomes 150. In Y, with y =
    // 60, a position of 20 becomes 40 and the angle -30; on faces 2 and 6 a position of -20
    // becomes -40, as y is negated there.
    if (a == "X") {
        set(copy, "WX1", "Cut.CLength - (" + x1 + ")");
        set(copy, "WAngle", "180 - (" + angle + ")");
    } else {
        set(copy, "WY1", ((side == 2 || side == 6) ? "-y - (" : "y - (") + y1 + ")");
        set(copy, "WAngle", "-(" + angle + ")");
    }
    return copy;
}

WorkRec& Document::push_through_copy(WorkRec& work) {
    int opposite;
    // Faces without a partner throw here, before a copy exists.
    switch (work.side()) {
        case 1: opposite = 6; break;
        case 6: opposite = 1; break;
        case 2: opposite = 3; break;
        case 3: opposite = 2; break;
        default:
            throw InvalidValue("Ara açılar ve uç yüz işlemlerinin karşı yüz eşlemesi yok.");
    }
    const std::string y1 = text_or_zero(work, "WY1");
    const std::string angle = text_or_zero(work, "WAngle");
    // duplicate returns a record of the kind it was given, so the cast holds. Position and angle
    // change sign below because the opposite face counts Y the other way: "y/2" becomes "-(y/2)",
    // so with y = 60 a work at 30 goes to -30. WPushThrough is set to 0 on the copy only; the
    // source keeps its own value.
    auto& copy = static_cast<WorkRec&>(duplicate(work));
    set(copy, "WSide", opposite);
    set(copy, "WY1", "-(" + y1 + ")");
    set(copy, "WAngle", "-(" + angle + ")");
    set(copy, "WPushThrough", "0");
    return copy;
}

ClipboardSnapshot Document::copy_snapshot(const Record& rec) const {
    ClipboardSnapshot snap;
    if (const auto* w = dynamic_cast<const WorkRec*>(&rec)) {
        snap.kind = "work";
        snap.sec = *w->sec;
        // Cleared on the snapshot's own section; the source work keeps its macro keys.
        drop_macro_keys(snap.sec);
    } else if (const auto* c = dynamic_cast<const CutRec*>(&rec)) {
        snap.kind = "cut";
        auto copy = copy_cut(*c);
        // The temporary copy is moved, not copied again. Its works still carry their simulation
        // orders, which a paste does not apply.
        snap.sec = std::move(copy.sec);
        snap.works = std::move(copy.works);
    } else if (const auto* b = dynamic_cast<const BarRec*>(&rec)) {
        snap.kind = "bar";
        snap.sec = *b->sec;
        for (const auto& cut : b->cuts) snap.cuts.push_back(copy_cut(*cut));
    } else {
        throw WrongKind("kopyalanamaz");
    }
    return snap;
}

WrongKind paste_refused(const std::string& kind) {
    static const std::map<std::string, std::string, std::less<>> nouns{
        {"work", "İşlem"}, {"cut", "Kesim"}, {"bar", "Bar"}, {"macro", "Makro"}};
    const auto noun = nouns.find(kind);
    // A kind that is not in the table is shown by its own word.
    const std::string shown = noun != nouns.end() ? marks::part(noun->second) : marks::data(kind);
    return WrongKind(kind + " bu hedefe yapıştırılamaz", shown + " bu hedefe yapıştırılamaz");
}

Record& Document::paste_snapshot(const ClipboardSnapshot& snap, Record& target, const Record* after,
                                 double shift_by) {
    auto* target_cut = dynamic_cast<CutRec*>(&target);
    auto* target_bar = dynamic_cast<BarRec*>(&target);
    // Compared by address, so the job record of another document is refused as a target for a bar.
    const bool to_job = &target == job.job.get();
    const bool fits = (snap.kind == "work" && target_cut) || (snap.kind == "cut" && target_bar) ||
                      (snap.kind == "bar" && to_job);
    // A "macro" snapshot fits no target and is refused here too. The check comes before any record
    // is made, so a refused paste leaves the job as it was.
    if (!fits) throw paste_refused(snap.kind);

    const std::string shift = text::format_g(shift_by);
    // The offset is added as text, so a formula in WX1 survives: 100 shifted by -25 becomes "(100)
    // + (-25)". A shift of 0 leaves the text alone and adds no parentheses. The value is written
    // directly to the section, since the function's end invalidates once for all the works.
    auto shift_work = [&](WorkRec& w) {
        if (shift_by == 0) return;
        w.sec->values.set("WX1", "(" + text_or_zero(w, "WX1") + ") + (" + shift + ")");
    };

    Record* pasted = nullptr;
    if (snap.kind == "work") {
        ClipboardSnapshot::WorkCopy copy{snap.sec, {}};
        // The keys are dropped here as well, so the result does not depend on how the snapshot was
        // filled.
        drop_macro_keys(copy.sec);
        auto& w = insert_after(target_cut->works, make_work(copy, target_cut), after);
        shift_work(w);
        pasted = &w;
    } else if (snap.kind == "cut") {
        // Works inside the cut keep their macro keys, unlike a work pasted on its own.
        auto& c = insert_after(target_bar->cuts, make_cut({snap.sec, snap.works}, target_bar), after);
        for (auto& w : c.works) shift_work(*w);
        pasted = &c;
    } else {
        auto sec = std::make_shared<Section>(snap.sec);
        sec->values.set("BUid", _uid());
        auto bar = std::make_unique<BarRec>(std::move(sec));
        for (const auto& cut : snap.cuts) bar->cuts.push_back(make_cut(cut, bar.get()));
        // The bar is complete with its cuts and works before it is inserted. Its BNo is still the
        // copied one until the text is next built.
        auto& b = insert_after(job.bars, std::move(bar), after);
        for (auto& c : b.cuts) {
            for (auto& w : c->works) shift_work(*w);
        }
        pasted = &b;
    }
    invalidate();
    dirty = true;
    return *pasted;
}

// Erasing from the owner's list destroys the record and all it owns, so `rec` and references to
// its children must not be used afterwards. A serial id is the way to ask later, as JbxJob::find
// gives null once the record is gone.
void Document::delete_(Record& rec) {
    if (auto* w = dynamic_cast<WorkRec*>(&rec)) {
        auto& list = w->cut->works;
        const std::size_t at = index_in(list, w);
        // A record that its parent does not list is refused before anything changes.
        if (at == list.size()) throw WrongKind("silinemez");
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (auto* c = dynamic_cast<CutRec*>(&rec)) {
        auto& list = c->bar->cuts;
        const std::size_t at = index_in(list, c);
        if (at == list.size()) throw WrongKind("silinemez");
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (auto* b = dynamic_cast<BarRec*>(&rec)) {
        const std::size_t at = index_in(job.bars, b);
        if (at == job.bars.size()) throw WrongKind("silinemez");
        job.bars.erase(job.bars.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        // Reached for the job record, which every job must keep.
        throw WrongKind("silinemez");
    }
    // Runs after the erase, so it walks only the records that are left.
    invalidate();
    dirty = true;
}

}  // namespace kelvio
