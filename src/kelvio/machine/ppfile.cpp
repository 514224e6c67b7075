/*
 * Turns post-processor files of three forms, sealed vault, Qt container and plain script text,
 * into a PPFile and writes them back. Reading tests the bytes for the seal first, then the file
 * name, then the first bytes of the content. The PPFile keeps in password and binary_container
 * which form it came from, and writing chooses the output form from these two and the target's
 * extension. Version, customer switch and PP settings are parsed again from the first script's
 * lines on each call, so an edited script is seen at once; a PPFile holding just the public
 * metadata answers the first two from there.
 */
#include "kelvio/machine/ppfile.hpp"

#include <nlohmann/json.hpp>

#include <system_error>
#include <unordered_map>

#include "kelvio/base/codec.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace fs = std::filesystem;

namespace {

// The length that marks a null text, as opposed to length 0 for an empty one. It is odd, so
// read_qstring has to test for it before it refuses odd lengths.
constexpr std::uint32_t QT_NULL = 0xFFFFFFFFu;

// The file name is lowered but the suffix is compared as given, so callers pass the suffix in
// lower case.
bool ends_with_ci(const fs::path& p, std::string_view suffix) {
    const std::string name = text::ascii_lower(utf8_of(p.filename()));
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_script_name(const fs::path& p) { return ends_with_ci(p, ".qs") || ends_with_ci(p, ".js"); }

// `from` must not be empty: the search would hit at `pos` again and again and the loop would not
// end. Text already put in is not searched again, which is why "\n" can be replaced by "\r\n".
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// Every line end (LF) as CR LF. A CR before it is text of the script (the
// reader turned a CR CR LF into CR LF), so it stays and the file reads back
// the same.
std::string to_crlf(std::string_view s) { return replace_all(s, "\n", "\r\n"); }

// The caller makes sure that four bytes stand at `pos`. The cast to unsigned char keeps a byte of
// 0x80 or more from being sign-extended over the higher bits.
std::uint32_t read_be32(std::string_view data, std::size_t pos) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[pos + i]);
    return v;
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A Qt data-stream text; nullopt for the null text.
std::optional<std::string> read_qstring(std::string_view data, std::size_t& pos) {
    // `pos` stays within the data, so the subtraction cannot wrap below zero; the same holds for
    // the length test further down, which compares with the bytes left instead of adding to `pos`.
    if (data.size() - pos < 4) throw InvalidValue("Eksik Qt QString uzunluğu");
    const std::uint32_t len = read_be32(data, pos);
    pos += 4;
    if (len == QT_NULL) return std::nullopt;
    if (len % 2 != 0 || len > data.size() - pos) throw InvalidValue("Bozuk Qt QString alanı");
    auto decoded = text::decode_utf16(data.substr(pos, len), true);
    if (!decoded) throw InvalidValue("Qt QString metni UTF-16 olarak çözülemedi.");
    pos += len;
    return decoded;
}

// The length counts bytes, not characters: "abc" is written as 6 and then six bytes. The null
// marker is not written here, so a null text that was read goes out as an empty one.
void put_qstring(std::string& out, std::string_view utf8) {
    const std::string bytes = text::encode_utf16(utf8, true);
    if (bytes.size() >= QT_NULL) throw InvalidValue("Betik metni .PP kabı için çok uzun.");
    put_be32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

// Where each script name stands in pp.scripts, so that a file with very many
// scripts is still read in linear time.
using ScriptIndex = std::unordered_map<std::string, std::size_t>;

// A repeated name replaces the earlier text at the earlier place.
void store_script(PPFile& pp, ScriptIndex& index, std::string name, std::string text) {
    // The candidate position is the place a new script would take. try_emplace copies the name
    // into the index, so it can still be moved into pp.scripts afterwards. The names a, b, a give
    // two scripts: a with the third text, then b.
    const auto [it, fresh] = index.try_emplace(name, pp.scripts.size());
    if (fresh)
        pp.scripts.emplace_back(std::move(name), std::move(text));
    else
        pp.scripts[it->second].second = std::move(text);
}

// Decodes by byte order mark first, then by trial. UTF-8 is tried before cp1254 because wrong
// UTF-8 is recognised as such, while cp1254 gives a meaning to nearly every byte: the two UTF-8
// bytes of one Turkish letter would pass there as two characters.
std::string decode_script_bytes(std::string_view bytes) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    std::optional<std::string> text;
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        text = text::decode_utf16(bytes.substr(2), starts("\xFE\xFF"));
        if (!text) throw InvalidValue("Betik metni UTF-16 olarak çözülemedi.");
    } else {
        const std::string_view body = starts("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
        text = text::decode(body, text::Encoding::Utf8);
        if (!text) text = text::decode(bytes, text::Encoding::Cp1254);
        if (!text) throw InvalidValue("Betik metni çözülemedi: UTF-8 veya cp1254 değil.");
    }
    return with_lf_line_ends(*text);
}

[[noreturn]] void bad_sealed_content() { throw InvalidValue("Korumalı PP içeriği bozuk."); }

// Each key may be missing, and then the field keeps the default of PPFile; a key with the wrong
// kind of value refuses the whole payload. The keys are the ones write_pp puts in.
void fill_from_payload(PPFile& pp, const std::string& payload) {
    const json::Json j = json::parse(payload, "korumalı PP içeriği");
    if (!j.is_object()) bad_sealed_content();
    if (auto it = j.find("container_version"); it != j.end()) {
        if (!it->is_string()) bad_sealed_content();
        pp.container_version = it->get<std::string>();
    }
    if (auto it = j.find("container_flag"); it != j.end()) {
        // The range is tested on the 64-bit value before the cast narrows it. An unsigned number
        // too large for int64 turns negative in get and is refused by the first comparison.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 0xFFFFFFFFll)
            bad_sealed_content();
        pp.container_flag = static_cast<std::uint32_t>(it->get<std::int64_t>());
    }
    if (auto it = j.find("scripts"); it != j.end()) {
        if (!it->is_object()) bad_sealed_content();
        ScriptIndex index;
        // The first script stored becomes the main script, so the order in which items() yields
        // the names decides which one that is.
        for (const auto& [name, body] : it->items()) {
            if (!body.is_string()) bad_sealed_content();
            store_script(pp, index, name, body.get<std::string>());
        }
    }
    if (auto it = j.find("trailing_data"); it != j.end()) {
        if (!it->is_string()) bad_sealed_content();
        // The trailing bytes may have any value, which a JSON string cannot hold, so they travel
        // as base64.
        pp.trailing_data = codec::base64_decode(it->get<std::string>());
    }
}

// Fields in order: version text, flag, script count, then a name and a body text for each script;
// what is left is trailing data. write_pp puts them out in the same order, so the two change
// together.
void read_container(PPFile& pp, std::string_view data) {
    std::size_t pos = 0;
    pp.container_version = read_qstring(data, pos).value_or("");
    if (data.size() - pos < 8) throw InvalidValue("Eksik .PP başlığı");
    pp.container_flag = read_be32(data, pos);
    const std::uint32_t count = read_be32(data, pos + 4);
    pos += 8;
    ScriptIndex index;
    // Nothing is reserved for `count`. A count larger than the data holds ends in the exception of
    // read_qstring at the first missing length.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name = read_qstring(data, pos).value_or("");
        std::string body = read_qstring(data, pos).value_or("");
        // A nameless script is named after its position, the first one in a file "script0.qs".
        // With the empty name kept, store_script would merge several nameless scripts into one.
        if (name.empty()) name = "script" + std::to_string(pp.scripts.size()) + ".qs";
        // Lone CRs are left as they are, unlike in with_lf_line_ends, so that to_crlf can restore
        // the body as it was read.
        store_script(pp, index, std::move(name), replace_all(body, "\r\n", "\n"));
    }
    pp.trailing_data = std::string(data.substr(pos));
}

// The text between the quotes of `version = "..."`, when the line is one.
std::optional<std::string> version_of(std::string_view line) {
    std::string_view s = text::lstrip(line);
    // The word is matched in lower case only. A longer word fails at the next test: "version2 =
    // ..." leaves "2 = ..." where the equals sign must stand.
    if (!s.starts_with("version")) return std::nullopt;
    s = text::lstrip(s.substr(7));
    if (!s.starts_with('=')) return std::nullopt;
    s = text::lstrip(s.substr(1));
    if (!s.starts_with('"')) return std::nullopt;
    const std::size_t close = s.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text::strip(s.substr(1, close - 1)));
}

// The value of `dostek = true|false|1|0 ;`, when the line is one.
std::optional<bool> dostek_of(std::string_view line) {
    std::string_view s = text::lstrip(line);
    // The name and the words true and false are matched without regard to ASCII case, unlike
    // "version" above.
    if (!text::starts_with_ci_ascii(s, "dostek")) return std::nullopt;
    s = text::lstrip(s.substr(6));
    if (!s.starts_with('=')) return std::nullopt;
    s = text::lstrip(s.substr(1));
    bool value = false;
    if (text::starts_with_ci_ascii(s, "true")) {
        value = true;
        s.remove_prefix(4);
    } else if (text::starts_with_ci_ascii(s, "false")) {
        s.remove_prefix(5);
    } else if (s.starts_with('1') || s.starts_with('0')) {
        value = s.front() == '1';
        s.remove_prefix(1);
    } else {
        return std::nullopt;
    }
    // The semicolon also marks the end of the value: `dostek = 10;` leaves "0;" after the 1 and
    // does not count as the switch.
    s = text::lstrip(s);
    if (!s.starts_with(';')) return std::nullopt;
    return value;
}

// The lines of a script text (LF line ends).
std::vector<std::string_view> lines_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The comparison includes the end, so an empty text gives one empty line and "a\n" gives "a"
    // and "". The views point into `s`, whose text must outlive them.
    while (pos <= s.size()) {
        const std::size_t end = s.find('\n', pos);
        if (end == std::string_view::npos) {
            out.push_back(s.substr(pos));
            break;
        }
        out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A container begins with the length of its version text, which is far below
// 65536, or with the null-text marker when it has no version at all.
bool looks_like_container(std::string_view data) {
    // The length 2 is given because a literal taken as a C string would end at its first zero
    // byte, and the empty text that remained would match any file.
    return data.starts_with(std::string_view("\0\0", 2)) || data.starts_with("\xFF\xFF\xFF\xFF");
}

// True for what read_pp_metadata returns for a sealed file, and also for an opened sealed file
// that holds no scripts. There is no script text to search then, so the public metadata answers.
bool metadata_only(const PPFile& pp) { return pp.protected_info.has_value() && pp.scripts.empty(); }

}  // namespace

// ---------------------------------------------------------------- PPFile

std::string PPFile::main_script() const { return scripts.empty() ? std::string() : scripts.front().second; }

std::string PPFile::main_name() const { return scripts.empty() ? std::string() : scripts.front().first; }

std::string PPFile::script_version() const {
    if (metadata_only(*this)) return protected_info->version;
    // The copy is kept in a local because lines_of returns views into it; a temporary would be
    // gone before the loop reads them. The first line that matches wins.
    const std::string script = main_script();
    for (std::string_view line : lines_of(script))
        if (auto v = version_of(line)) return *v;
    return {};
}

bool PPFile::dostek_mode() const {
    if (metadata_only(*this)) return protected_info->dostek;
    const std::string script = main_script();
    for (std::string_view line : lines_of(script))
        if (auto v = dostek_of(line)) return *v;
    return false;
}

// Collects lines of the form PP.PPname=value; from the main script. `PP.PPMode="A";` gives the key
// PPMode and the value A. The equals sign must follow the name directly, and a line without a
// semicolon is passed over.
std::map<std::string, std::string> PPFile::pp_settings() const {
    std::map<std::string, std::string> out;
    const std::string script = main_script();
    for (std::string_view line : lines_of(script)) {
        std::string_view s = text::lstrip(line);
        if (!s.starts_with("PP.PP")) continue;
        s.remove_prefix(3);
        std::size_t pos = 2;
        while (pos < s.size()) {
            std::size_t next = pos;
            // Names are walked by code point, not by byte, so letters outside ASCII belong to the
            // name too.
            const char32_t cp = text::next_cp(s, next);
            if (cp != U'_' && !text::is_letter(cp) && !text::is_decimal_digit(cp)) break;
            pos = next;
        }
        if (pos >= s.size() || s[pos] != '=') continue;
        const std::string_view rest = s.substr(pos + 1);
        const std::size_t semi = rest.find(';');
        if (semi == std::string_view::npos) continue;
        std::string_view value = text::strip(rest.substr(0, semi));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        // A repeated name keeps the value of its last line, whereas script_version and dostek_mode
        // take the first match.
        out[std::string(s.substr(0, pos))] = std::string(value);
    }
    return out;
}

// ---------------------------------------------------------------- reading

std::string read_script_text(const fs::path& path) { return decode_script_bytes(read_bytes(path)); }

// CR LF pairs go first; with lone CRs first, each pair would end up as two line ends. "a\r\nb\rc"
// becomes "a\nb\nc".
std::string with_lf_line_ends(std::string_view text) {
    return replace_all(replace_all(text, "\r\n", "\n"), "\r", "\n");
}

PPFile read_pp(const fs::path& path, const Secret& password) {
    const std::string data = read_bytes(path);
    PPFile pp;
    pp.path = path;
    // The bytes decide before the name does, so a sealed file is opened as one even when it is
    // called .qs or .js.
    if (ppvault::is_locked(data)) {
        const std::string payload = ppvault::unseal(data, password);
        // Read after unseal has succeeded: the metadata is part of the associated data, so at this
        // point it is known to be what was sealed.
        pp.protected_info = ppvault::metadata(data);
        fill_from_payload(pp, payload);
        pp.password = password;
        return pp;
    }
    // A script name wins over the content, so a .js file is read as text whatever its first bytes
    // are. Under another name, text without a container start becomes a single script called
    // "script.qs".
    if (is_script_name(path) || !looks_like_container(data)) {
        pp.binary_container = false;
        const std::string name = is_script_name(path) ? utf8_of(path.filename()) : std::string("script.qs");
        pp.scripts.emplace_back(name, decode_script_bytes(data));
        return pp;
    }
    read_container(pp, data);
    return pp;
}

// For a sealed file the result carries neither scripts nor password. It serves to ask for the
// version and the switch, not to be written back.
PPFile read_pp_metadata(const fs::path& path) {
    const std::string data = read_bytes(path);
    if (!ppvault::is_locked(data)) return read_pp(path);
    PPFile pp;
    pp.path = path;
    pp.protected_info = ppvault::metadata(data);
    return pp;
}

// ---------------------------------------------------------------- writing

fs::path write_pp(const PPFile& pp, const fs::path& path) {
    const fs::path target = path.empty() ? pp.path : path;
    if (target.empty()) throw InvalidValue("Hedef dosya seçilmedi");

    // A password outranks the target's extension and binary_container: the result is sealed
    // whatever the target is called.
    if (!pp.password.empty()) {
        json::Json scripts = json::Json::object();
        for (const auto& [name, body] : pp.scripts) scripts[name] = body;
        json::Json j = json::Json::object();
        j["container_version"] = pp.container_version;
        j["container_flag"] = pp.container_flag;
        j["scripts"] = std::move(scripts);
        j["trailing_data"] = codec::base64_encode(pp.trailing_data);
        ppvault::VaultInfo info;
        info.version = pp.script_version();
        // When the main script has no version line, the version from the earlier metadata is
        // carried over instead of being lost.
        if (info.version.empty() && pp.protected_info) info.version = pp.protected_info->version;
        info.dostek = pp.dostek_mode();
        // Sealing throws on a short password or an overlong version text, and it runs before any
        // file is written.
        const std::string sealed = ppvault::seal(json::dump(j), info, pp.password);
        // Through a symbolic link to the file it names; the link stays.
        const fs::path file = final_target(target);
        // The new content goes into a neighbour file first, so the old file stays whole until the
        // rename, which stays within one folder.
        fs::path fresh = file;
        fresh += ".new";
        write_file_durable(fresh, sealed);
        std::error_code ec;
        fs::rename(fresh, file, ec);
        if (ec) throw_file_error(target, errno_of(ec), "yazılamadı");
        return target;
    }

    // A file that was read as text stays text, of which the main script is written, unless the
    // target is a .pp; then it becomes a container with the default version and flag filled in.
    if (!pp.binary_container && !ends_with_ci(target, ".pp")) {
        write_file_durable(target, with_lf_line_ends(pp.main_script()));
        return target;
    }

    std::string out;
    put_qstring(out, pp.container_version.empty() ? std::string("1.1.0") : pp.container_version);
    put_be32(out, pp.container_flag);
    put_be32(out, static_cast<std::uint32_t>(pp.scripts.size()));
    for (const auto& [name, body] : pp.scripts) {
        put_qstring(out, name);
        put_qstring(out, to_crlf(body));
    }
    out.append(pp.trailing_data);
    write_file_durable(target, out);
    return target;
}

// Reads with an empty password, so a sealed PP is refused by unseal. The first script is written;
// a container without scripts gives an empty file.
fs::path extract_script(const fs::path& pp_path, const fs::path& out_path) {
    const PPFile pp = read_pp(pp_path);
    const std::string body = with_lf_line_ends(pp.main_script());
    // The name is made from the PP's beside it: a link found under it was
    // not made by the user for this file, and is not written through.
#ifdef _WIN32
    write_file_durable(out_path, replace_all(body, "\n", "\r\n"), {.refuse_links = true});
#else
    write_file_durable(out_path, body, {.refuse_links = true});
#endif
    return out_path;
}

}  // namespace kelvio
