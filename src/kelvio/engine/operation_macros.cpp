/*
 * Keeps groups of machining works as reusable macros: it stores them in a JSON library, places
 * them on cuts, copies, pastes and moves them. A stored macro is a list of key and value texts;
 * placing one turns each into a section and gives all of them a fresh shared instance text, and
 * that text alone makes them a group when a cut is read back. Moves are planned and checked for
 * every member first and written afterwards. Library changes read the whole file, change the list
 * in memory and write it all back, so a file that fails any check is never rewritten.
 */
#include "kelvio/engine/operation_macros.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace kelvio {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view LIBRARY_FILE = "operation-macros.json";
// Keys a saved macro never stores.
constexpr std::string_view NOT_STORED[] = {"WUid", MACRO_INSTANCE, MACRO_BATCH_X, GROUP_OFFSETS[0],
                                           GROUP_OFFSETS[1]};

bool not_stored(std::string_view key) {
    for (auto k : NOT_STORED)
        if (k == key) return true;
    return false;
}

bool is_work_type(std::string_view code) {
    for (const auto& t : WORK_TYPES)
        if (code == t.code) return true;
    return false;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A random UUID in its 36-character lower-case form.
std::string new_uuid() {
    std::string u = Document::_uid();
    return u.substr(1, u.size() - 2);
}

// A number text with a decimal comma accepted, or nothing.
std::optional<double> number_text(std::string_view raw) {
    std::string t(text::strip(raw));
    const auto comma = t.find(',');
    // Only a lone comma in a text without a point becomes a decimal point: "12,5" reads as 12.5,
    // while "1,234.5" and "1,2,3" go to the parser with their commas.
    if (comma != std::string::npos && t.find(',', comma + 1) == std::string::npos &&
        t.find('.') == std::string::npos)
        t[comma] = '.';
    return text::parse_decimal(t);
}

std::string g12(double v) { return text::format_g(v, 12); }
std::string g15(double v) { return text::format_g(v, 15); }

// Checks of a stored work's keys, values and type (steps 2 and 3 of _work).
void check_stored(const StoredWork& w) {
    // Runs on loading, on saving and again in _work, so a clip that copy_macro filled without
    // checks meets the same rules before it becomes a section.
    for (const auto& [k, v] : w.values) {
        if (k.empty() || has_line_break(k) || k.find('=') != std::string::npos || has_line_break(v))
            throw InvalidValue("Makrodaki işlem alanları geçersiz.");
    }
    const std::string* type = w.values.find("WType");
    if (!type || !is_work_type(*type)) throw InvalidValue("Makroda desteklenmeyen işlem tipi var.");
}

// ---------------------------------------------------------------- JSON form
StoredWork stored_from_json(const Json& data) {
    if (!data.is_object() || !data.contains("values") || !data["values"].is_object())
        throw InvalidValue("Makrodaki işlem verisi okunamadı.");
    StoredWork w;
    for (const auto& [k, v] : data["values"].items()) {
        // A value with a line break is refused as it stands in the file (a
        // section would hold it as one line).
        if (!v.is_string() || has_line_break(v.get_ref<const std::string&>()))
            throw InvalidValue("Makrodaki işlem alanları geçersiz.");
        w.values.set(k, v.get<std::string>());
    }
    // Key and value rules and the type come before the order (as in _work).
    check_stored(w);
    // A missing order is allowed: it stays unset and _work then follows the order of the values.
    // Names in it that have no value are not refused, since _work skips them.
    if (data.contains("order")) {
        const Json& o = data["order"];
        if (!o.is_array()) throw InvalidValue("Makrodaki işlem sırası geçersiz.");
        std::vector<std::string> order;
        for (const auto& k : o) {
            if (!k.is_string()) throw InvalidValue("Makrodaki işlem sırası geçersiz.");
            order.push_back(k.get<std::string>());
        }
        w.order = std::move(order);
    }
    return w;
}

Json stored_to_json(const StoredWork& w) {
    Json values = Json::object();
    for (const auto& [k, v] : w.values) values[k] = v;
    Json order = Json::array();
    // The order is written as an array of its own because a JSON object does not promise the order
    // of its keys. Without a stored order, the present order of the values is written down.
    if (w.order) {
        for (const auto& k : *w.order) order.push_back(k);
    } else {
        for (const auto& [k, v] : w.values) order.push_back(k);
    }
    Json out = Json::object();
    out["values"] = std::move(values);
    out["order"] = std::move(order);
    return out;
}

// A work record's current values without the keys a macro never stores.
StoredWork stored_from_record(const WorkRec& rec) {
    StoredWork w;
    std::vector<std::string> order;
    // The skipped keys belong to one work or one placement, not to the macro. The macro name is
    // not among them and may be stored; macro_records sets the entry's name over it.
    for (const auto& [k, v] : rec.raw()) {
        if (not_stored(k)) continue;
        w.values.set(k, v);
        order.push_back(k);
    }
    w.order = std::move(order);
    return w;
}

// Compares addresses only and does not read the cut, so a copy of a cut or a cut of another
// document is not found.
bool in_document(const Document& doc, const CutRec* cut) {
    for (const auto& b : doc.job.bars)
        for (const auto& c : b->cuts)
            if (c.get() == cut) return true;
    return false;
}

// The frame and twist a move shifts a member in.
std::pair<Frame, double> member_frame(WorkRec& w) {
    const std::int64_t face = w.side();
    // Only side 7 with an explicit origin takes its frame and twist from the work plane; the other
    // cases below have a plain angle and a twist of 0.
    if (face == 7 && w.s(EXPLICIT_ORIGIN) == "1") {
        const BarRec* bar = w.cut->bar;
        WorkPlane plane = work_plane(w, bar->f("BWidth"), bar->f("BHeight"));
        return {plane.frame, plane.twist};
    }
    Frame frame;
    if (face == 7) {
        frame.theta = -w.num("WPAngleX");
    } else {
        auto it = SIDE_ANGLES.find(static_cast<int>(face));
        // A side missing from the table gets angle 0. plan_move refuses Y and Z moves for sides
        // other than 1, 2, 3, 6 and 7, whatever angle is found here.
        frame.theta = it == SIDE_ANGLES.end() ? 0.0 : it->second;
    }
    return {frame, 0.0};
}

// One planned write of a key, held back until the checks of all members have passed.
struct PendingSet {
    WorkRec* work;
    std::string key;
    std::string value;
};

// The moves of every member to the new position, checked, not yet applied.
std::vector<PendingSet> plan_move(const std::vector<WorkRec*>& works, Point3 current,
                                  Point3 target) {
    const double x = target.x - current.x;
    const double y = target.y - current.y;
    const double z = target.z - current.z;
    // Two finite positions can still differ by more than a double holds, so the difference is
    // checked and not just the input.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        throw InvalidValue("Makro konumu hesaplanamadı.");
    std::vector<PendingSet> sets;
    if (x == 0 && y == 0 && z == 0) return sets;
    for (WorkRec* w : works) {
        // One mirrored member blocks an X move of the whole group; a move in Y or Z alone is not
        // affected.
        if (x != 0 && w->num("WXMirror") != 0)
            throw InvalidValue("Makroyu X yönünde taşımadan önce işlemlerde X aynalamayı kapatın.");
        const std::int64_t face = w->side();
        const bool cardinal = face == 1 || face == 2 || face == 3 || face == 6 || face == 7;
        if ((y != 0 || z != 0) && !cardinal)
            throw InvalidValue("Bu makrodaki uç yüz işlemleri Y veya Z yönünde taşınamıyor.");
        const auto [frame, twist] = member_frame(*w);
        const Point3 ey = frame.ey();
        const Point3 n = frame.n();
        // The bar's Y counts against the frame's Y, hence the minus signs. For an ey with Y 1, Z 0
        // and a normal with Y 0, Z 1, a move of Y 5, Z 2 gives ly0 = -5 along the face and lz = 2
        // along the normal.
        const double ly0 = -y * ey.y + z * ey.z;
        const double lz = -y * n.y + z * n.z;
        // The shift is turned back by the twist into the axes WX1 and WY1 are given in, so on a
        // twisted plane a pure X move can change WY1 too.
        const Point2 local = rotate(x, ly0, -twist);
        const std::pair<std::string_view, double> shifts[] = {
            {"WX1", local.x}, {"WY1", local.y}, {"WHeight", lz}};
        const Env env = w->env();
        for (const auto& [key, delta] : shifts) {
            // Drops rounding noise, such as the 6e-17 a cosine of 90 degrees leaves, which would
            // otherwise hang a meaningless term on a formula.
            if (!(std::fabs(delta) > 1e-10)) continue;
            std::string expr = _shift(w->s(key), delta);
            // The new text is evaluated with the member's current variables before anything is
            // written, so a result that is not finite refuses the move for the whole group.
            const double v = evaluate(expr, env);
            if (!std::isfinite(v)) throw InvalidValue("Makro konumu hesaplanamadı.");
            sets.push_back({w, std::string(key), std::move(expr)});
        }
    }
    return sets;
}

void apply_move(Document& doc, const std::vector<WorkRec*>& works, const std::vector<PendingSet>& sets,
                Point3 target) {
    for (const auto& s : sets) doc.set(*s.work, s.key, s.value);
    // The offsets are the group's absolute Y and Z, not the step just made, and each member gets
    // the same pair. group_position reads them from the first member, so the position survives
    // when another member becomes the first.
    for (WorkRec* w : works) {
        doc.set(*w, GROUP_OFFSETS[0], g15(target.y));
        doc.set(*w, GROUP_OFFSETS[1], g15(target.z));
    }
}

// X comes from the first member's geometry, but Y and Z are the offsets apply_move stored and not
// measured from the works. An empty group stands at the zero point. Since a move applies target
// minus current, this reading is the base of every shift.
Point3 group_position(const std::vector<WorkRec*>& works) {
    if (works.empty()) return {};
    WorkRec& first = *works.front();
    Point3 p;
    p.x = first.num("WX1");
    if (first.side() == 7 && first.s(EXPLICIT_ORIGIN) == "1") {
        try {
            const BarRec* bar = first.cut->bar;
            WorkPlane plane = work_plane(first, bar->f("BWidth"), bar->f("BHeight"));
            const auto centers = plane.centers(first, first.cut->length());
            // With an explicit origin, X is the plane origin's X plus the u of the first centre;
            // without any centre it stays WX1.
            if (!centers.empty()) p.x = plane.origin().x + centers.front().u;
        } catch (const InvalidValue&) {
            // the plane cannot be made: X stays WX1
        }
    }
    p.y = first.num(GROUP_OFFSETS[0]);
    p.z = first.num(GROUP_OFFSETS[1]);
    return p;
}

}  // namespace

// ---------------------------------------------------------------- names
std::string name_key(std::string_view text) {
    const std::string folded = text::casefold(text::nfc(text));
    std::u32string out;
    for (char32_t cp : text::to_u32(folded)) {
        if (cp == U'\u0307') continue;
        out.push_back(cp == U'\u0131' ? U'i' : cp);
    }
    return text::from_u32(out);
}

std::string _name(std::string_view raw) {
    const std::string_view t = text::strip(raw);
    if (t.empty()) throw InvalidValue("Makro adı boş olamaz.");
    bool control = false;
    // Looking at bytes is enough: in UTF-8 the bytes of a multi-byte character are all 128 or
    // more, so a value under 32 is a real control character. The length limit below counts code
    // points instead, so accented letters count once.
    for (unsigned char c : t)
        if (c < 32) control = true;
    if (control || text::cp_length(t) > MACRO_NAME_MAX)
        throw InvalidValue("Makro adı tek satır ve en fazla 120 karakter olmalı.");
    return std::string(t);
}

Section _work(const StoredWork& data) {
    check_stored(data);
    Section sec("WORK");
    // Keys go in the stored order first, then the values that order does not name, so an
    // incomplete order loses nothing. Values A, B, C with the order C, X give C, A, B.
    if (data.order) {
        for (const auto& k : *data.order)
            if (const std::string* v = data.values.find(k)) sec.values.insert(k, *v);
    }
    for (const auto& [k, v] : data.values) sec.values.insert(k, v);
    return sec;
}

// Adds delta to a coordinate text and keeps a formula as a formula. "10,5" shifted by 2 becomes
// "12.5"; "W/2" shifted by 5 becomes "(W/2) + (5)". Shifting that by 3 folds the 5 into delta and
// gives "(W/2) + (8)", so repeated moves do not pile up terms, and shifting back by 8 returns
// plain "W/2".
std::string _shift(std::string_view raw, double delta) {
    std::string t(text::strip(raw));
    if (t.empty()) t = "0";
    // "(E) + (N)": fold the added term N into delta.
    static constexpr std::string_view JOIN = ") + (";
    if (t.size() > 2 && t.front() == '(' && t.back() == ')') {
        // The last join is taken, as the added term stands at the end. For "(W/2) + (5)" it is at
        // index 4, which leaves "5" as the term and "W/2" as the inner text.
        const auto at = t.rfind(JOIN);
        if (at != std::string::npos && at >= 1) {
            const std::string n = t.substr(at + JOIN.size(), t.size() - 1 - (at + JOIN.size()));
            // Only a term made of number characters is folded. In "(A) + (B)" the B is part of the
            // formula, so the text is wrapped whole: "((A) + (B)) + (5)".
            bool shape = !n.empty();
            for (std::size_t i = 0; i < n.size() && shape; ++i) {
                const char c = n[i];
                shape = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                        c == '-';
            }
            if (shape) {
                if (auto v = text::parse_decimal(n)) {
                    delta += *v;
                    t = t.substr(1, at - 1);
                }
            }
        }
    }
    // This also catches an inner text that was a number all along: "(10) + (5)" shifted by 1
    // arrives as 10 with delta 6 and gives "16".
    if (auto v = number_text(t)) return g15(*v + delta);
    if (delta == 0) return t;
    return "(" + t + ") + (" + g15(delta) + ")";
}

// ---------------------------------------------------------------- groups
std::pair<std::uint64_t, std::string> MacroGroup::key() const { return {cut_id, identity}; }

// The cut is looked up by id on each call and no pointer is kept, so a group held across edits
// gives nullptr once its cut has left the job. Id 0 means no cut.
CutRec* MacroGroup::cut(const JbxJob& job) const {
    if (cut_id == 0) return nullptr;
    for (const auto& bar : job.bars)
        for (const auto& c : bar->cuts)
            if (c->id() == cut_id) return c.get();
    return nullptr;
}

std::vector<WorkRec*> MacroGroup::works(const JbxJob& job) const {
    const CutRec* c = cut(job);
    return c != nullptr ? works(*c) : std::vector<WorkRec*>{};
}

// Members come in the order they have in the cut, not in that of work_ids. Deleted works drop out
// by themselves; works that join the instance later appear only after macro_tree builds the group
// again.
std::vector<WorkRec*> MacroGroup::works(const CutRec& in) const {
    std::vector<WorkRec*> out;
    if (in.id() != cut_id) return out;
    for (const auto& w : in.works)
        if (std::find(work_ids.begin(), work_ids.end(), w->id()) != work_ids.end()) out.push_back(w.get());
    return out;
}

std::string MacroGroup::name(const JbxJob& job) const {
    const auto members = works(job);
    const std::string n = members.empty() ? std::string() : members.front()->s(MACRO_NAME);
    return n.empty() ? std::string("Makro") : n;
}

// A group with no members left counts as disabled.
bool MacroGroup::disabled(const JbxJob& job) const {
    for (const WorkRec* w : works(job))
        if (!w->disabled()) return false;
    return true;
}

Point3 MacroGroup::position(const JbxJob& job) const { return group_position(works(job)); }

void MacroGroup::move(Document& doc, const std::array<std::string, 3>& values) const {
    double v[3];
    for (int i = 0; i < 3; ++i) {
        // All three fields are read before anything else happens, so one bad field leaves the
        // document as it was.
        auto n = number_text(values[static_cast<std::size_t>(i)]);
        if (!n) throw InvalidValue("X, Y ve Z için sayısal değer girin.");
        if (!std::isfinite(*n)) throw InvalidValue("X, Y ve Z sonlu sayılar olmalı.");
        v[i] = *n;
    }
    const Point3 target{v[0], v[1], v[2]};
    const std::vector<WorkRec*> members = works(doc.job);
    const Point3 current = group_position(members);
    const auto sets = plan_move(members, current, target);
    // With no difference plan_move returns no sets, but apply_move would still write the offsets;
    // returning here leaves the document untouched.
    if (target.x - current.x == 0 && target.y - current.y == 0 && target.z - current.z == 0) return;
    apply_move(doc, members, sets, target);
}

// Lists a cut's works with each macro group as one row, placed where its first member stands.
// Members need not be neighbours: the works A, m, B, m with m of one instance give the rows A,
// group of two, B.
std::vector<MacroRow> macro_tree(CutRec& cut) {
    std::vector<MacroRow> rows;
    std::vector<std::shared_ptr<MacroGroup>> groups;
    for (const auto& w : cut.works) {
        const std::string key = w->s(MACRO_INSTANCE);
        if (key.empty()) {
            rows.push_back({w.get(), nullptr});
            continue;
        }
        std::shared_ptr<MacroGroup> group;
        for (const auto& g : groups)
            if (g->identity == key) group = g;
        if (!group) {
            group = std::make_shared<MacroGroup>();
            group->cut_id = cut.id();
            group->identity = key;
            groups.push_back(group);
            rows.push_back({nullptr, group});
        }
        group->work_ids.push_back(w->id());
    }
    return rows;
}

// ---------------------------------------------------------------- library
fs::path library_path() { return platform::user_kelvio_folder() / LIBRARY_FILE; }

MacroLibrary::MacroLibrary(fs::path path) : path_(std::move(path)) {}

std::vector<MacroEntry> MacroLibrary::entries() const {
    std::error_code ec;
    // No file yet means an empty library, and the first save creates it.
    if (!fs::exists(path_, ec)) return {};
    std::string bytes = read_file(path_);
    // Some editors put a UTF-8 byte order mark first; it is not part of the JSON text.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    Json doc;
    try {
        // Thrown only to reach the catch below, so bad encoding and bad JSON end in the same
        // message.
        if (!text::is_valid_utf8(bytes)) throw InvalidValue("utf-8");
        doc = json::parse(bytes, marks::data("operation-macros.json"));
    } catch (const InvalidValue&) {
        throw InvalidValue("Makro kütüphanesi okunamadı. Dosya değiştirilmedi.");
    }
    if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_number() ||
        doc["version"] != 1 || !doc.contains("macros") || !doc["macros"].is_array())
        throw InvalidValue("Makro kütüphanesinin biçimi desteklenmiyor. Dosya değiştirilmedi.");
    std::vector<MacroEntry> out;
    std::set<std::string> ids, names;
    // One bad macro refuses the whole library instead of being skipped. Save, rename and delete
    // write back the list they got from here, so a skipped macro would be lost for good at the
    // next change.
    for (const Json& m : doc["macros"]) {
        if (!m.is_object() || !m.contains("id") || !m["id"].is_string() ||
            m["id"].get<std::string>().empty())
            throw InvalidValue("Makro kimliği okunamadı.");
        MacroEntry e;
        e.id = m["id"].get<std::string>();
        if (!m.contains("name") || !m["name"].is_string()) throw InvalidValue("Makro adı boş olamaz.");
        e.name = m["name"].get<std::string>();
        // Called only for its checks; the entry keeps the name exactly as the file has it.
        _name(e.name);
        // Ids are compared exactly but names by name_key, so two names differing only in case
        // count as duplicates.
        if (!ids.insert(e.id).second || !names.insert(name_key(e.name)).second)
            throw InvalidValue("Kütüphanede yinelenen makro var.");
        if (!m.contains("works") || !m["works"].is_array() || m["works"].empty())
            throw InvalidValue("Makronun işlem listesi boş veya okunamıyor.");
        for (const Json& w : m["works"]) e.works.push_back(stored_from_json(w));
        out.push_back(std::move(e));
    }
    return out;
}

void MacroLibrary::_write(const std::vector<MacroEntry>& macros) const {
    Json list = Json::array();
    for (const auto& e : macros) {
        Json m = Json::object();
        m["id"] = e.id;
        m["name"] = e.name;
        Json works = Json::array();
        for (const auto& w : e.works) works.push_back(stored_to_json(w));
        m["works"] = std::move(works);
        list.push_back(std::move(m));
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["macros"] = std::move(list);
    const fs::path folder = path_.parent_path();
    // A path without a folder part has nothing to create, and an empty path must not reach
    // create_directories.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw_file_error(folder, errno_of(ec), "oluşturulamadı");
    }
    write_file_durable(path_, json::dump(doc, 2));
}

MacroEntry MacroLibrary::save(std::string_view name, const std::vector<WorkRec*>& works,
                              std::string_view replace_id) {
    const std::string clean = _name(name);
    if (works.empty()) throw InvalidValue("Kaydetmek için en az bir işlem seçin.");
    for (const WorkRec* w : works)
        if (!w || w->cut != works.front()->cut) throw InvalidValue("Aynı kesime ait işlemleri seçin.");
    std::vector<MacroEntry> macros = entries();
    // The value macros.size() stands for "no entry to replace" and means appending further down.
    std::size_t replace_at = macros.size();
    if (!replace_id.empty()) {
        for (std::size_t i = 0; i < macros.size(); ++i)
            if (macros[i].id == replace_id) replace_at = i;
        if (replace_at == macros.size()) throw InvalidValue("Güncellenecek makro bulunamadı.");
    }
    const std::string key = name_key(clean);
    // The macro being replaced is left out, so it may keep its own name. Without a replace_id
    // nothing is left out, because entries refuses an empty id.
    for (const auto& m : macros)
        if (m.id != replace_id && name_key(m.name) == key)
            throw InvalidValue("Bu adla bir makro zaten var.");
    MacroEntry entry;
    entry.id = replace_id.empty() ? new_uuid() : std::string(replace_id);
    entry.name = clean;
    for (const WorkRec* w : works) {
        StoredWork s = stored_from_record(*w);
        // Checked before the write, so a work that the next load would refuse does not get into
        // the file.
        check_stored(s);
        entry.works.push_back(std::move(s));
    }
    // An update keeps the macro's place in the list as well as its id.
    if (replace_at < macros.size())
        macros[replace_at] = entry;
    else
        macros.push_back(entry);
    _write(macros);
    return entry;
}

void MacroLibrary::rename(std::string_view identity, std::string_view name) {
    const std::string clean = _name(name);
    std::vector<MacroEntry> macros = entries();
    const std::string key = name_key(clean);
    // The macro itself is left out, which allows changing only the case of its name. This runs
    // before the id is looked up, so a taken name is reported even when the id is unknown.
    for (const auto& m : macros)
        if (m.id != identity && name_key(m.name) == key)
            throw InvalidValue("Bu adla bir makro zaten var.");
    for (auto& m : macros) {
        if (m.id == identity) {
            m.name = clean;
            _write(macros);
            return;
        }
    }
    throw InvalidValue("Makro bulunamadı.");
}

void MacroLibrary::delete_(std::string_view identity) {
    std::vector<MacroEntry> macros = entries();
    for (auto it = macros.begin(); it != macros.end(); ++it) {
        if (it->id == identity) {
            macros.erase(it);
            _write(macros);
            // Erasing makes the iterator invalid, so the loop must not go on.
            return;
        }
    }
    throw InvalidValue("Makro bulunamadı.");
}

// ---------------------------------------------------------------- placing
std::vector<std::unique_ptr<WorkRec>> macro_records(const MacroEntry& entry, CutRec& target,
                                                    std::string_view batch_x_mm) {
    const double limit = parse_limit(batch_x_mm);
    // One instance for all records of this call is what makes them a group; a new one per call
    // keeps two placements of the same macro apart on one cut.
    const std::string instance = new_uuid();
    const std::string name = _name(entry.name);
    if (entry.works.empty()) throw InvalidValue("Makroda işlem bulunmuyor.");
    std::vector<std::unique_ptr<WorkRec>> out;
    for (const auto& stored : entry.works) {
        auto sec = std::make_shared<Section>(_work(stored));
        // Macro marks left in the stored values are cleared first, so only the marks of this
        // placement remain.
        for (auto k : MACRO_KEYS) sec->values.erase(k);
        sec->values.set("WUid", Document::_uid());
        sec->values.set(MACRO_NAME, name);
        sec->values.set(MACRO_INSTANCE, instance);
        // A window of 0 writes no key at all.
        if (limit > 0) sec->values.set(MACRO_BATCH_X, g12(limit));
        // The record points at its cut but is not in the cut's list yet; the caller owns it and
        // decides whether it is inserted.
        out.push_back(std::make_unique<WorkRec>(std::move(sec), &target));
    }
    return out;
}

std::vector<WorkRec*> apply_macro(Document& doc, const MacroEntry& entry, CutRec* target,
                                  std::string_view batch_x_mm) {
    if (!target || !in_document(doc, target))
        throw InvalidValue("Makroyu uygulamak için iş planından bir kesim seçin.");
    // All records are made before the cut is touched, so an entry that is refused leaves the cut
    // as it was.
    auto records = macro_records(entry, *target, batch_x_mm);
    std::vector<WorkRec*> out;
    for (auto& r : records) {
        // The pointer is taken before the move and stays good, since moving a unique_ptr does not
        // move the record it owns.
        out.push_back(r.get());
        target->works.push_back(std::move(r));
    }
    // The works went into the cut directly and not through a document call, so the document is
    // invalidated and marked changed by hand.
    doc.invalidate();
    doc.dirty = true;
    return out;
}

ClipboardSnapshot copy_macro(const MacroGroup& group, const JbxJob& job) {
    auto clip = std::make_shared<MacroClip>();
    clip->name = group.name(job);
    // The raw values are copied whole, unlike on saving, so the offsets and the window travel with
    // the clip. A group whose works are gone gives an empty clip, which paste_macro refuses.
    for (const WorkRec* w : group.works(job)) {
        StoredWork s;
        s.values = w->raw();
        s.order = w->raw().keys();
        clip->works.push_back(std::move(s));
    }
    ClipboardSnapshot snap;
    snap.kind = "macro";
    snap.macro = std::move(clip);
    return snap;
}

WorkRec& paste_macro(Document& doc, const ClipboardSnapshot& snapshot, CutRec& target,
                     const WorkRec* after, double shift_by) {
    const auto* clip = static_cast<const MacroClip*>(snapshot.macro.get());
    // The clip is read only after the kind has confirmed that the pointer holds a macro.
    if (snapshot.kind != "macro" || !clip) throw paste_refused(snapshot.kind);
    if (clip->works.empty()) throw InvalidValue("Makroda işlem bulunmuyor.");
    const std::string instance = new_uuid();
    std::vector<std::unique_ptr<WorkRec>> records;
    std::vector<WorkRec*> members;
    for (const auto& stored : clip->works) {
        auto sec = std::make_shared<Section>(_work(stored));
        // Only the instance and the uid are renewed; name, window and offsets stay those of the
        // copied group.
        sec->values.set(MACRO_INSTANCE, instance);
        sec->values.set("WUid", Document::_uid());
        records.push_back(std::make_unique<WorkRec>(std::move(sec), &target));
        members.push_back(records.back().get());
    }
    if (shift_by != 0) {
        // The records are not in the cut yet: shift their sections directly;
        // nothing is inserted when a check fails.
        const Point3 current = group_position(members);
        const Point3 to{current.x + shift_by, current.y, current.z};
        const auto sets = plan_move(members, current, to);
        for (const auto& s : sets) s.work->sec->values.set(s.key, s.value);
        // Does what apply_move does, but on the sections themselves. Each record is then
        // invalidated, because its values changed behind its back.
        for (WorkRec* w : members) {
            w->sec->values.set(GROUP_OFFSETS[0], g15(to.y));
            w->sec->values.set(GROUP_OFFSETS[1], g15(to.z));
            w->invalidate();
        }
    }
    // Without a work to follow, or when that work is not in this cut, the group goes to the end.
    auto at = target.works.end();
    if (after) {
        for (auto it = target.works.begin(); it != target.works.end(); ++it)
            if (it->get() == after) at = it + 1;
    }
    // Taken before the insert, which leaves the pointers in records empty; the work itself does
    // not move, so the reference stays valid to return.
    WorkRec& first = *records.front();
    target.works.insert(at, std::make_move_iterator(records.begin()),
                        std::make_move_iterator(records.end()));
    doc.invalidate();
    doc.dirty = true;
    return first;
}

std::string bind_selection(Document& doc, const std::vector<WorkRec*>& works, std::string_view name,
                           std::string_view batch_x_mm) {
    const std::string clean = _name(name);
    const double limit = parse_limit(batch_x_mm);
    const std::string instance = new_uuid();
    if (works.empty()) throw InvalidValue("Aynı kesime ait işlemleri seçin.");
    // Every member is checked before the first write, so a mixed selection changes nothing.
    for (const WorkRec* w : works)
        if (!w || w->cut != works.front()->cut) throw InvalidValue("Aynı kesime ait işlemleri seçin.");
    for (WorkRec* w : works) {
        // Old offsets would give a false Y and Z for the new group, so they are removed and its
        // position counts from where the works stand now. A work taken from another group leaves
        // it here, as its instance is overwritten.
        doc.unset(*w, GROUP_OFFSETS[0]);
        doc.unset(*w, GROUP_OFFSETS[1]);
        doc.set(*w, MACRO_NAME, clean);
        doc.set(*w, MACRO_INSTANCE, instance);
        // Unlike macro_records, a window of 0 is written too, which also replaces a window left
        // from an earlier binding.
        doc.set(*w, MACRO_BATCH_X, g12(limit));
    }
    return instance;
}

}  // namespace kelvio
