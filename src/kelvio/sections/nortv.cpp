/*
 * Answers questions about the profiles of one data folder and turns their drawings or contour
 * files into sections. profiles() parses the index and keeps the result until the file's time or
 * size changes; profile() searches that list, and section() takes the drawing path and machine
 * settings from the record found, with contour() and read_cc() as the second source.
 * delete_profile() edits the raw bytes of the index rather than the parsed records, so it must
 * drop the cache after writing. The folder look-up is separate and can be replaced for the whole
 * process.
 */
#include "kelvio/sections/nortv.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/kvfile.hpp"

namespace kelvio {

namespace fs = std::filesystem;

namespace {

// A plain number with a decimal comma allowed; `def` when missing or unreadable.
double index_number(const Section& s, std::string_view key, double def) {
    std::string v(text::strip(s.get(key)));
    // A lone comma counts as the decimal sign only when there is no point: "12,5" becomes "12.5",
    // while "1,234.5" and "1,2,3" reach the parser unchanged.
    if (std::count(v.begin(), v.end(), ',') == 1 && v.find('.') == std::string::npos)
        std::replace(v.begin(), v.end(), ',', '.');
    const std::optional<double> n = text::parse_decimal(v);
    // Infinity and NaN also give the default, so the records hold finite numbers only.
    if (!n || !std::isfinite(*n)) return def;
    return *n;
}

std::string index_text(const Section& s, std::string_view key) {
    return std::string(text::strip(s.get(key)));
}

bool same_ident(std::string_view a, std::string_view b) {
    return text::casefold(text::strip(a)) == text::casefold(text::strip(b));
}

// The count runs from the file clock's own epoch, so it is good only for comparing with another
// result of this function. A failed query throws.
std::int64_t file_mtime_ns(const fs::path& p) {
    const auto t = fs::last_write_time(p);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The error_code form makes a failed query, such as a denied folder, read as "not there" instead
// of throwing.
bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

}  // namespace

fs::path _stored_path(std::string_view t) {
    std::string s(t);
#ifndef _WIN32
    // Outside Windows a backslash is an ordinary character, so "a\b.dxf" would otherwise name one
    // file instead of b.dxf in folder a.
    std::replace(s.begin(), s.end(), '\\', '/');
#endif
    return path_from_utf8(s);
}

// The cut comes before the checks: "x\P100" gives "P100", "a/" and "../.." give the empty text,
// and so does "P:1". contour() relies on this to stay inside the Temp folder.
std::string _plain_name(std::string_view ident) {
    std::string_view s = text::strip(ident);
    const std::size_t cut = s.find_last_of("/\\");
    if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
    // A drive prefix such as "C:" is no file name either.
    if (s.empty() || s == "." || s == ".." || s.find(':') != std::string_view::npos ||
        s.find('\0') != std::string_view::npos)
        return "";
    return std::string(s);
}

namespace {
DataDirFinder& data_dir_finder() {
    // Built on first use, so a finder can be set even during static initialisation. It starts
    // empty, which selects the built-in look-up.
    static DataDirFinder finder;
    return finder;
}
}  // namespace

void set_data_dir_finder(DataDirFinder finder) { data_dir_finder() = std::move(finder); }

std::string find_data_dir(const std::string& configured) {
    // The finder's answer is returned as it is, without a check that the folder exists.
    if (const DataDirFinder& finder = data_dir_finder()) return finder(configured);
    if (!configured.empty() && exists_quiet(path_from_utf8(configured))) return configured;
    for (std::string_view d : DEFAULT_DIRS)
        if (exists_quiet(path_from_utf8(d))) return std::string(d);
    return "";
}

// The subfolders are built from the member `dir`, not from the moved-out parameter, so `dir` must
// stay declared first. An empty folder leaves them relative; ok() is false then.
SalvernaData::SalvernaData(fs::path data_dir)
    : dir(std::move(data_dir)), profiles_dir(dir / "Profiles"), temp_dir(dir / "Temp") {}

bool SalvernaData::ok() const {
    std::error_code ec;
    return !dir.empty() && fs::is_directory(dir, ec);
}

fs::path SalvernaData::index_path() const { return profiles_dir / "index.qp"; }

std::vector<OutsideProfile> SalvernaData::profiles() {
    const fs::path idx = index_path();
    if (!exists_quiet(idx)) return {};
    // Time and size are taken before parsing. If the index is rewritten meanwhile, the cache
    // carries the old stamp and the next call parses again.
    const std::int64_t mtime = file_mtime_ns(idx);
    const std::uintmax_t size = fs::file_size(idx);
    if (cache_ && cache_->mtime_ns == mtime && cache_->size == size) return cache_->records;

    std::vector<OutsideProfile> records;
    for (const Section& s : parse_file(idx)) {
        if (s.name == "PROFIL") {
            OutsideProfile r;
            r.ident = index_text(s, "PIdent");
            r.provider = index_text(s, "PProvider");
            r.description = index_text(s, "PComment");
            r.width = index_number(s, "PWidth", 0.0);
            r.height = index_number(s, "PHeight", 0.0);
            r.length = index_number(s, "PBarLength", 6000.0);
            r.material = index_text(s, "PMaterial");
            r.surface = index_text(s, "PSurface");
            const std::string file = index_text(s, "PDXFFilename");
            // Left empty when no file is named: joining an empty name would give the Profiles
            // folder itself, which exists and would pass the test in section(). An absolute stored
            // path replaces the folder.
            if (!file.empty()) r.dxf = profiles_dir / _stored_path(file);
            // The stored flag is inverted, so a missing or unreadable value means active.
            r.active = index_number(s, "PDeActive", 0.0) == 0.0;
            records.push_back(std::move(r));
        } else if (s.name == "P_MSET" && !records.empty()) {
            OutsideMachineSet m;
            const double rot = std::trunc(index_number(s, "PMRotation", 0.0));
            // Whole degrees, cut toward zero: 90.7 becomes 90. Converting a double beyond the
            // 64-bit range is undefined, so such values become 0.
            m.rot = std::fabs(rot) < 9e18 ? static_cast<std::int64_t>(rot) : 0;
            m.mirror = index_number(s, "PMMirror", 0.0) != 0.0;
            m.offset_y = index_number(s, "PMOffsetY", 0.0);
            m.offset_z = index_number(s, "PMOffsetZ", 0.0);
            // A repeated machine ident overwrites the earlier settings. A missing one is stored
            // under the empty text, which is the machine section() looks up by default.
            records.back().msets[index_text(s, "PMIdent")] = m;
        }
    }
    cache_ = Cache{mtime, size, records};
    return records;
}

std::optional<OutsideProfile> SalvernaData::profile(std::string_view ident) {
    // Moving out of the record is allowed because profiles() returns a copy; the cached records
    // stay whole.
    for (OutsideProfile& r : profiles())
        if (same_ident(r.ident, ident)) return std::move(r);
    return std::nullopt;
}

bool SalvernaData::delete_profile(std::string_view ident) {
    const fs::path idx = index_path();
    if (!exists_quiet(idx)) return false;
    const std::string bytes = read_file(idx);
    // Lines are inspected in the encoding the index is read with; the bytes
    // of every kept line stay exactly as they were.
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const text::Encoding enc = text::file_encoding(body);
    struct Line {
        std::size_t begin, end;  // byte range including the line feed
    };
    std::vector<Line> lines;
    // Every byte falls into exactly one line, and a last line without a line feed ends at the
    // file's end, so cutting at line starts loses nothing.
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t lf = bytes.find('\n', pos);
        const std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
        lines.push_back({pos, end});
        pos = end;
    }
    auto line_text = [&](const Line& l) {
        std::string_view raw(bytes.data() + l.begin, l.end - l.begin);
        if (l.begin == 0 && raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
        return text::decode_replace(raw, enc);
    };
    // Blocks start at every ":PROFIL" line; the lines before the first form
    // the leading block, which holds no profile.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (text::upper(text::strip(line_text(lines[i]))) == ":PROFIL") starts.push_back(i);
    for (std::size_t b = 0; b < starts.size(); ++b) {
        const std::size_t from = starts[b];
        // A block reaches to the next ":PROFIL" line or the file's end, so the machine settings
        // that follow a profile go with it.
        const std::size_t to = b + 1 < starts.size() ? starts[b + 1] : lines.size();
        std::string block_ident;
        for (std::size_t i = from; i < to; ++i) {
            const std::string t = line_text(lines[i]);
            const std::size_t eq = t.find('=');
            if (eq == std::string::npos) continue;
            // The first PIdent line decides. The value is all that follows the first equals sign,
            // so an ident may contain one itself.
            if (text::casefold(text::strip(std::string_view(t).substr(0, eq))) ==
                text::casefold("PIdent")) {
                block_ident = std::string(text::strip(std::string_view(t).substr(eq + 1)));
                break;
            }
        }
        if (!same_ident(block_ident, ident)) continue;
        // A byte order mark belongs to the file, not to its first block.
        const std::size_t keep_from =
            from == 0 && std::string_view(bytes).starts_with("\xEF\xBB\xBF") ? 3 : lines[from].begin;
        // With blocks starting at bytes 10 and 25, removing the first keeps bytes 0 to 9 and
        // everything from 25 on.
        std::string out = bytes.substr(0, keep_from);
        if (to < lines.size()) out += bytes.substr(lines[to].begin);
        // The backup comes first: if it throws, the index has not been touched yet.
        backup_first_version(idx);
        write_file_durable(idx, out);
        cache_.reset();
        return true;
    }
    return false;
}

std::optional<ProfileSection> SalvernaData::contour(std::string_view ident) {
    const std::string name = _plain_name(ident);
    if (name.empty()) return std::nullopt;
    const std::string file = name + ".qk";
    const fs::path p = temp_dir / path_from_utf8(file);
    // A missing file is no contour, but one that exists and holds a bad number throws from
    // read_cc().
    if (!exists_quiet(p)) return std::nullopt;
    return read_cc(p);
}

std::optional<ProfileSection> SalvernaData::section(std::string_view ident,
                                                    std::string_view machine) {
    if (const std::optional<OutsideProfile> r = profile(ident);
        r && !r->dxf.empty() && exists_quiet(r->dxf)) {
        OutsideMachineSet m;
        // The machine ident must match exactly, unlike the profile ident. An unknown machine reads
        // the drawing unrotated and unmirrored; the offsets are not applied here.
        if (auto it = r->msets.find(std::string(machine)); it != r->msets.end()) m = it->second;
        try {
            return read_dxf(r->dxf, static_cast<double>(m.rot), m.mirror);
        } catch (const std::exception&) {
            // An unreadable drawing falls back to the contour.
        }
    }
    return contour(ident);
}

namespace {

// Where char is signed, a Latin-1 byte such as 0xA0 would be negative without the cast.
bool cc_space(char c) { return text::is_space(static_cast<unsigned char>(c)); }

bool cc_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

double cc_number(std::string_view s) {
    const std::optional<double> n = text::parse_decimal(s);
    if (!n || !std::isfinite(*n))
        throw InvalidValue("Kontur dosyasında geçersiz sayı: '" +
                           marks::data(text::excerpt(text::decode_replace(s, text::Encoding::Latin1))) + "'");
    return *n;
}

// Every "POS = ( x , y" of a contour part, in order. The text is Latin-1, so
// each byte is one character.
PointList cc_points(std::string_view part) {
    PointList pts;
    std::size_t pos = 0;
    while ((pos = part.find("POS", pos)) != std::string_view::npos) {
        std::size_t i = pos + 3;
        // Moved on before anything is checked, so a malformed entry resumes the search behind its
        // "POS" and the loop always advances.
        pos += 3;
        auto skip = [&] {
            while (i < part.size() && cc_space(part[i])) ++i;
        };
        auto expect = [&](char c) {
            skip();
            if (i >= part.size() || part[i] != c) return false;
            ++i;
            return true;
        };
        auto number = [&](std::string_view& out) {
            skip();
            const std::size_t b = i;
            while (i < part.size() && cc_number_char(part[i])) ++i;
            out = part.substr(b, i - b);
            return i > b;
        };
        std::string_view xs, ys;
        // A wrong shape such as "POS = (3;4)" is skipped, whereas the right shape with an
        // unreadable number throws in cc_number(). The closing bracket is not required.
        if (!expect('=') || !expect('(') || !number(xs) || !expect(',') || !number(ys)) continue;
        pts.push_back({cc_number(xs), cc_number(ys)});
        pos = i;
    }
    return pts;
}

}  // namespace

std::optional<ProfileSection> SalvernaData::read_cc(const fs::path& path) {
    const std::string bytes = read_bytes(path);
    constexpr std::string_view MARK = ":KONTUR";
    std::vector<PointList> loops;
    std::size_t total = 0;
    std::size_t at = bytes.find(MARK);
    while (at != std::string::npos) {
        const std::size_t begin = at + MARK.size();
        const std::size_t next = bytes.find(MARK, begin);
        const std::string_view part = std::string_view(bytes).substr(
            begin, next == std::string::npos ? std::string::npos : next - begin);
        PointList pts = cc_points(part);
        // Counted over all parts, including those too short to be kept, so many small contours
        // meet the same limit as one large one.
        total += pts.size();
        if (total > DXF_MAX_POINTS)
            throw InvalidValue("Kontur dosyası çok fazla nokta içeriyor (en fazla " +
                               marks::counted(static_cast<long long>(DXF_MAX_POINTS), "nokta") + ")");
        if (pts.size() >= 3) {
            // area() adds no closing edge, so the first point has to be repeated at the end.
            if (!(pts.back() == pts.front())) pts.push_back(pts.front());
            loops.push_back(std::move(pts));
        }
        at = next;
    }
    // Without points the box would still be infinite and give no usable size.
    if (loops.empty()) return std::nullopt;
    PointBox ex;
    ex.add(loops);
    const double w = ex.x1 - ex.x0;
    const double h = ex.y1 - ex.y0;
    std::vector<std::pair<double, PointList>> kept;
    for (PointList& l : loops) {
        // Mirrors across the width, so the right edge becomes the front face: with x from 10 to 50
        // the width is 40, and 50 maps to 0, 10 to 40. This reverses the winding, hence the
        // absolute area below.
        for (Point2& p : l) p = {w - (p.x - ex.x0), p.y - ex.y0};
        const double a = std::fabs(area(l));
        if (a > 0.000001) kept.emplace_back(a, std::move(l));
    }
    // Largest first, as ProfileSection requires; loops of equal area keep their file order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    ProfileSection s;
    for (auto& [a, l] : kept) s.loops.push_back(std::move(l));
    (void)_nesting_depths(s.loops, DXF_MAX_WORK);  // refuses contours too tangled to use
    s.width = w;
    s.height = h;
    s.source = utf8_of(path.filename());
    return s;
}

}  // namespace kelvio
