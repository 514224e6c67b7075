/*
 * Exchanges profile drawings with an external editor through JSON and DXF files in a session
 * folder, and drives that exchange from a polling loop. CadHandoff::open prepares a CadSession,
 * whose constructor writes the drawing and then the manifest, and starts the editor on a worker
 * thread. Poll rounds on the caller's thread read the launch result from a mutex-guarded Status,
 * then let CadSession::receive answer the requests through the callbacks. The token in the
 * manifest ties requests to their session, and an existing response file marks a request as
 * answered. A generation counter and a weak liveness pointer silence callbacks that outlive their
 * session or the hand-off.
 */
#include "kelvio/desktop/sektra_bridge.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/base/version.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "kelvio/platform/process.hpp"
#include "kelvio/sections/cad.hpp"

namespace kelvio {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view EDITOR_NAME = "Sektra.exe";
// Counted in code points, not bytes: 128 letters "ş" take 256 bytes in UTF-8 and still fit.
constexpr std::size_t MAX_IDENT_LENGTH = 128;

std::string hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xAF is negative and would give a negative index
        // after the shift. As unsigned it splits into 0x0a and 0x0f, giving "af".
        const auto b = static_cast<unsigned char>(c);
        out += DIGITS[b >> 4];
        out += DIGITS[b & 0x0f];
    }
    return out;
}

// A random version 4 UUID as 32 lower-case hex digits.
std::string uuid_hex() {
    std::string b = crypto::random_bytes(16);
    // The high half of byte 6 becomes the version and the top two bits of byte 8 the variant.
    // Random bytes 0xff and 0xff turn into 0x4f and 0xbf, so hex digit 13 is "4" and digit 17 is
    // one of 8, 9, a or b.
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
    return hex(b);
}

// Brings std::filesystem errors into the same errno-based file error that the descriptor calls
// report, so callers handle one kind of failure.
[[noreturn]] void fail_fs(const fs::path& path, const std::error_code& ec, std::string_view action) {
    throw_file_error(path, errno_of(ec), action);
}

void ensure_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error code decides, not the return value: create_directories returns false without an
    // error when the folder is already there.
    if (ec) fail_fs(folder, ec, "oluşturulamadı");
}

// A new file made for writing only: it fails when anything, a link
// included, already has the name.
#ifdef _WIN32
int open_new(const fs::path& p) {
    int fd = -1;
    return _wsopen_s(&fd, p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE) == 0
               ? fd
               : -1;
}
long write_some(int fd, const char* p, std::size_t n) {
    // _write takes an unsigned count and returns an int, so one call is capped at 1 GiB. The
    // caller loops over partial writes; 3 GiB needs at least three calls.
    return _write(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, std::size_t{1} << 30)));
}
int close_fd(int fd) { return _close(fd); }
#else
// O_CLOEXEC keeps the descriptor out of a program executed meanwhile, such as an editor being
// launched on the worker thread. The mode 0666 is narrowed by the process's umask.
int open_new(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); }
long write_some(int fd, const char* p, std::size_t n) { return static_cast<long>(::write(fd, p, n)); }
int close_fd(int fd) { return ::close(fd); }
#endif

// A file of the session folder, written so that a link planted there can
// never make us write elsewhere: anything but a plain file under the name is
// refused with `refusal`; the bytes go to a fresh name made exclusively
// beside it, which is renamed over the name (a rename replaces the name
// itself). No fsync: session files are scratch files.
void write_session_file(const fs::path& path, std::string_view bytes, std::string_view refusal) {
    std::error_code ec;
    // symlink_status looks at the name itself, not at a link's target, so even a link to a plain
    // file is refused. A missing name passes, as that is the normal first write.
    const fs::file_status st = fs::symlink_status(path, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) throw InvalidValue(std::string(refusal));
    fs::path tmp = path;
    // "session.json" is written as "session.<16 hex digits>.tmp". Staying in the same folder lets
    // the rename replace the name in one step, and the ".tmp" ending keeps half-written files out
    // of the ".json" scan in receive.
    tmp.replace_extension("." + random_hex(8) + ".tmp");
    const int fd = open_new(tmp);
    if (fd < 0) throw_file_error(tmp, errno, "yazılamadı");
    int err = 0;
    // Partial writes advance `done` and EINTR repeats the call. An error that leaves errno at 0 is
    // recorded as EIO, since `err` has to be nonzero to end the loop and prevent the rename.
    for (std::size_t done = 0; done < bytes.size() && err == 0;) {
        const long n = write_some(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            err = errno ? errno : EIO;
    }
    // Closing can report a write error that came late, so it is checked before the rename. An
    // earlier error is kept, as it is closer to the cause.
    if (close_fd(fd) != 0 && err == 0) err = errno;
    if (err == 0) {
        fs::rename(tmp, path, ec);
        err = errno_of(ec);
    }
    if (err != 0) {
        // The cause is already held in `err`, so the clean-up may overwrite `ec`. The error names
        // the final path, not the temporary one.
        fs::remove(tmp, ec);
        throw_file_error(path, err, "yazılamadı");
    }
}

// The bytes of `from` (a plain file, never a FIFO that would hold us up) as
// the file `to`, replacing it.
void copy_over(const fs::path& from, const fs::path& to) { write_file_durable(to, read_file(from)); }

// Upper-case digits are refused, so an id has a single spelling. Both request ids and the middle
// of export names go through this check.
bool is_hex32(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The member's text as the protocol reads it: a text as it is, nothing as
// the empty text, any other value in its JSON form.
std::string member_text(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return json::dump(*it);
}

Json profiles_json(const std::vector<CadProfileItem>& profiles) {
    // Starting from an explicit array makes an empty profile list "[]"; a default-constructed Json
    // would be written as null.
    Json list = Json::array();
    for (const CadProfileItem& p : profiles) {
        Json o = Json::object();
        o["ident"] = p.ident;
        o["description"] = p.description;
        list.push_back(std::move(o));
    }
    return list;
}

}  // namespace

// ------------------------------------------------------------------ files

void atomic_json(const fs::path& path, const Json& data) {
    write_session_file(path, json::dump(data), SESSION_NOT_VERIFIED);
}

std::string random_hex(std::size_t n_bytes) { return hex(crypto::random_bytes(n_bytes)); }

// Reads the whole file into memory and hashes it in one call. SHA-256 sets `len` to 32, which hex
// turns into 64 digits.
std::string file_sha256(const fs::path& path) {
    const std::string bytes = read_file(path);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw IoError("SHA-256 hesaplanamadı: " + marks::data(utf8_of(path)));
    return hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::vector<fs::path> editor_candidates() {
    std::vector<fs::path> out;
    const fs::path exe = runtime::executable_path();
    // Outside an installed copy there is no root, and the list holds only the source tree's path.
    if (const auto root = runtime::install_root_of(exe)) out.push_back(*root / "sektra" / EDITOR_NAME);
    out.push_back(fs::path(source_root()) / ".buildtools" / "sektra" / EDITOR_NAME);
    return out;
}

fs::path editor_executable(const std::vector<fs::path>& candidates, const fs::path& kelvio_folder) {
    std::optional<fs::path> found;
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) {
            found = c;
            break;
        }
    }
    if (!found) throw NotFound(std::string(EDITOR_NOT_FOUND));
    const std::string digest = file_sha256(*found);
    // The digest names the folder, so a changed editor gets a new folder and leaves the copy of
    // the earlier one alone, even while that one is running.
    const fs::path folder = kelvio_folder / "cad-bin" / digest;
    const fs::path target = folder / EDITOR_NAME;
    std::error_code ec;
    bool current = fs::is_regular_file(target, ec);
    if (current) {
        try {
            // The copy is hashed again on each call, so one whose bytes no longer match its folder
            // name is replaced. A copy that can't be read counts as outdated instead of ending the
            // launch.
            current = file_sha256(target) == digest;
        } catch (const Error&) {
            current = false;
        }
    }
    if (!current) {
        ensure_folder(folder);
        const fs::path tmp = folder / ("Sektra." + random_hex(16) + ".tmp");
        copy_over(*found, tmp);
        // The mode is set before the rename, so the final name doesn't appear first with the
        // temporary file's default mode.
        fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                        ec);
        fs::rename(tmp, target, ec);
        if (ec) {
            // A separate code for the clean-up keeps the rename's error in `ec` for the report
            // below.
            std::error_code ignored;
            fs::remove(tmp, ignored);
            fail_fs(target, ec, "yazılamadı");
        }
    }
    return target;
}

fs::path editor_executable() { return editor_executable(editor_candidates(), platform::user_kelvio_folder()); }

std::string section_dxf(const ProfileSection& section) {
    const std::string lf = write_cad_dxf(section_drawing(section, false));
    std::string out;
    out.reserve(lf.size() + lf.size() / 8);
    for (const char c : lf) {
        // Each line feed gets a carriage return in front: "0\nEOF\n" becomes "0\r\nEOF\r\n". The
        // input must have bare line feeds, otherwise the carriage returns would double.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool is_request_id(std::string_view id) { return is_hex32(id); }

fs::path store_cad_drawing(const fs::path& source, const fs::path& kelvio_folder) {
    const fs::path folder = kelvio_folder / "profiles";
    ensure_folder(folder);
    // A fresh random name for each call means that storing a drawing again adds a file and does
    // not replace one that an earlier call returned.
    const fs::path target = folder / (random_hex(16) + ".dxf");
    copy_over(source, target);
    return target;
}

std::string cad_size_text(double value) { return text::format_fixed_trimmed(value, 6); }

// ------------------------------------------------------------------ session

CadSession::CadSession(std::vector<CadProfileItem> profiles, std::string ident,
                       std::optional<ProfileSection> section, std::optional<fs::path> dir,
                       std::optional<fs::path> input_path)
    : data_(std::make_unique<Json>(Json::object())) {
    if (dir) {
        directory = *dir;
        ensure_folder(directory);
    } else {
        const fs::path base = platform::user_kelvio_folder() / "cad-sessions";
        ensure_folder(base);
        // create_directory returns false without an error when the folder exists, and only that
        // case is tried again with a new name. Any real error ends the loop at once, and the 102nd
        // taken name is reported as file_exists.
        for (int attempt = 0;; ++attempt) {
            const fs::path candidate = base / ("session-" + random_hex(6));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                directory = candidate;
                break;
            }
            if (ec || attempt > 100) fail_fs(candidate, ec ? ec : std::make_error_code(std::errc::file_exists),
                                             "oluşturulamadı");
        }
    }
    // receive compares each request's token with this one, so it must stay the same as the token
    // in the manifest for the life of the session.
    token = uuid_hex();
    manifest = directory / "session.json";
    Json& d = *data_;
    d["schema"] = 1;
    d["token"] = token;
    d["ident"] = ident;
    d["input"] = "";
    d["profiles"] = profiles_json(profiles);
    // A given file wins over the section and is copied byte for byte. The drawing is written
    // before the manifest, so a reader of session.json finds the file it names.
    if (input_path || section) {
        const fs::path input = directory / "input.dxf";
        write_session_file(input, input_path ? read_file(*input_path) : section_dxf(*section),
                           BAD_DRAWING_FILE);
        d["input"] = utf8_of(input);
    }
    write_manifest();
}

// Defined here because the header only forward-declares the JSON type, and unique_ptr needs the
// complete type to delete it.
CadSession::~CadSession() = default;

const Json& CadSession::data() const { return *data_; }

void CadSession::write_manifest() const { atomic_json(manifest, *data_); }

// The list in memory changes before the write. If the write throws, the file keeps the old list
// while data() already shows the new one.
void CadSession::update_profiles(const std::vector<CadProfileItem>& profiles) {
    (*data_)["profiles"] = profiles_json(profiles);
    write_manifest();
}

void CadSession::focus() {
    Json f = Json::object();
    f["token"] = token;
    // The token is the same in each call, so the new id is what makes one focus request differ
    // from the last.
    f["id"] = uuid_hex();
    atomic_json(directory / "focus.json", f);
}

std::shared_ptr<platform::ChildProcess> CadSession::launch() { return launch(editor_executable()); }

// `process` is set only once the start has succeeded. Through CadHandoff this runs on the worker,
// so the other thread may read `process` only after seeing `started` under the status mutex.
std::shared_ptr<platform::ChildProcess> CadSession::launch(const fs::path& executable) {
    std::shared_ptr<platform::ChildProcess> p =
        platform::start_process(executable, {"--kelvio-session", utf8_of(manifest)}, executable.parent_path());
    process = p;
    return p;
}

// Works in two passes: it collects the request names, then answers those without a response file.
// Nothing about answered requests is kept in memory; the folder is the record.
std::size_t CadSession::receive(const CadOpenProfile& open_profile, const CadImportProfile& import_profile,
                                const CadOpenSource& open_source) {
    std::vector<std::string> names;
    {
        std::error_code ec;
        fs::directory_iterator it(directory, ec);
        // An unreadable folder counts as having no requests, so the poll goes on and looks again
        // in the next round.
        if (ec) return 0;
        for (const fs::directory_entry& e : it) {
            const std::string name = utf8_of(e.path().filename());
            if (name.size() >= 13 && name.starts_with("request-") && name.ends_with(".json"))
                names.push_back(name);
        }
    }
    // The names are gathered first because answering adds files to the folder being listed.
    // Directory order is unspecified; sorting makes the order repeatable.
    std::sort(names.begin(), names.end());
    std::size_t answered = 0;
    for (const std::string& name : names) {
        // Cuts the 8 characters of "request-" and the 5 of ".json": a name of 45 characters leaves
        // an id of 32.
        const std::string id = name.substr(8, name.size() - 8 - 5);
        if (!is_request_id(id)) continue;
        const fs::path response = directory / ("response-" + id + ".json");
        std::error_code ec;
        // Anything under the response name, even a dangling link, counts as an answer.
        if (fs::exists(fs::symlink_status(response, ec))) continue;

        Json answer = Json::object();
        try {
            std::string bytes = read_file(directory / name, {.refuse_links = true});
            if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
            const Json req = json::parse(bytes, marks::data(name));
            if (!req.is_object()) throw InvalidValue(std::string(SESSION_NOT_VERIFIED));
            const auto tok = req.find("token");
            const auto rid = req.find("id");
            // The id inside the request must match the one in its file name, so a request copied
            // under another name is refused. The type checks come first because get<std::string>()
            // throws the library's own error on other types.
            if (tok == req.end() || !tok->is_string() || tok->get<std::string>() != token || rid == req.end() ||
                !rid->is_string() || rid->get<std::string>() != id)
                throw InvalidValue(std::string(SESSION_NOT_VERIFIED));
            const auto pay = req.find("payload");
            if (pay == req.end() || !pay->is_object()) throw MissingKey("'payload'");
            const Json& payload = *pay;
            const auto act = payload.find("action");
            if (act == payload.end()) throw MissingKey("'action'");
            // An ident sent as the number 120 is read as the text "120". Stripping comes before
            // the checks, so blanks alone count as empty.
            const std::string ident(text::strip(member_text(payload, "ident")));
            const bool control = std::any_of(ident.begin(), ident.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 32; });
            if (ident.empty() || text::cp_length(ident) > MAX_IDENT_LENGTH || control)
                throw InvalidValue(std::string(BAD_PROFILE_CODE));
            // An action that is not text becomes the empty text, matches neither command and ends
            // as UNKNOWN_COMMAND.
            const std::string action = act->is_string() ? act->get<std::string>() : std::string();
            Json result = Json::object();
            if (action == "open") {
                const std::optional<ProfileSection> section =
                    open_profile ? open_profile(ident) : std::optional<ProfileSection>();
                if (!section) throw NotFound(std::string(NO_READABLE_SECTION));
                const fs::path out = directory / ("profile-" + id + ".dxf");
                std::optional<fs::path> src;
                if (open_source) src = open_source(ident);
                // The profile's own file is preferred to a drawing made from its section, but a
                // readable section is required either way. A source path that isn't a plain file
                // falls back to the section.
                write_session_file(out,
                                   src && fs::is_regular_file(*src, ec) ? read_file(*src)
                                                                        : section_dxf(*section),
                                   BAD_DRAWING_FILE);
                result["path"] = utf8_of(out);
            } else if (action == "export") {
                const std::string file = member_text(payload, "file");
                // 7 characters of "export-", 32 hex digits and 4 of ".dxf" make 43. This fixed
                // shape leaves no room for a path separator, so the joined path names an entry of
                // the session folder itself.
                if (!(file.size() == 43 && file.starts_with("export-") && file.ends_with(".dxf") &&
                      is_hex32(std::string_view(file).substr(7, 32))))
                    throw InvalidValue(std::string(BAD_DRAWING_NAME));
                const fs::path drawing = directory / file;
                std::string drawn;
                try {
                    drawn = read_file(drawing, {.refuse_links = true});
                } catch (const WrongKind&) {
                    // a link, a FIFO or a device in place of the drawing
                    throw InvalidValue(std::string(BAD_DRAWING_FILE));
                }
                // Parses the bytes already read, so the checks below apply to exactly that
                // content.
                const ProfileSection section = _section_from_bytes(drawn, file);
                // Written as !(x > 0.0) so that NaN is refused as well; x <= 0.0 would be false
                // for NaN and let it through.
                if (section.loops.empty() || !(section.width > 0.0) || !(section.height > 0.0))
                    throw InvalidValue(std::string(NO_CLOSED_CONTOUR));
                if (import_profile) {
                    // When the callback returns no size, the answer is still ok but carries no
                    // width or height.
                    if (const std::optional<CadSize> size = import_profile(ident, drawing, section)) {
                        result["width"] = size->width;
                        result["height"] = size->height;
                    }
                }
            } else {
                throw InvalidValue(std::string(UNKNOWN_COMMAND));
            }
            answer["ok"] = true;
            for (auto it = result.begin(); it != result.end(); ++it) answer[it.key()] = it.value();
        } catch (const std::exception& e) {
            // Failures from the callbacks land here too, so one bad request gets its error text
            // and the following ones are still handled. Starting from a new object drops members
            // already filled in.
            answer = Json::object();
            answer["ok"] = false;
            answer["error"] = std::string(e.what());
        }
        // The response is written after the work is done. If this write fails, the next round
        // handles the request from the start, so the callbacks must cope with being called again
        // for it.
        try {
            atomic_json(response, answer);
            ++answered;
        } catch (const std::exception&) {
            // Not answered: the next round tries again.
        }
    }
    return answered;
}

// ------------------------------------------------------------------ hand-off flow

CadHandoff::CadHandoff(CadHandoffPorts ports) : ports_(std::move(ports)) {}

// `alive_` goes first, so a poll callback still waiting in the toolkit finds the object gone. The
// join must follow because destroying a joinable std::thread ends the program.
CadHandoff::~CadHandoff() {
    alive_.reset();
    join_worker();
}

// Does nothing without a thread or after an earlier join. Otherwise it blocks the calling thread
// until the launch has returned.
void CadHandoff::join_worker() {
    if (worker_.joinable()) worker_.join();
}

void CadHandoff::open(const std::string& ident) {
    auto show = [this](const std::string& text) {
        if (ports_.error_box) ports_.error_box(std::string(CAD_TITLE), text);
    };
    if (session_) {
        bool running = true;  // a session whose launch has not finished counts as running
        {
            // `status_` is set whenever `session_` is. Taking the lock and seeing `started` also
            // makes the worker's write to `process` visible here.
            std::lock_guard<std::mutex> lock(status_->mu);
            if (status_->error) running = false;
            else if (status_->started) running = session_->process && session_->process->running();
        }
        if (running) {
            try {
                session_->focus();
            } catch (const std::exception& e) {
                show(marked_message(e));
            }
            // Returns even when the focus request failed, so a second editor is not started beside
            // a running one.
            return;
        }
        session_.reset();
        join_worker();
    }
    std::shared_ptr<CadSession> session;
    // Everything is built in locals. If a callback or the constructor throws, `session_` stays
    // empty, no thread is started and the next open begins anew.
    try {
        std::optional<ProfileSection> section;
        std::optional<fs::path> input;
        if (!ident.empty()) {
            if (ports_.section) section = ports_.section(ident);
            if (ports_.original) input = ports_.original(ident);
        }
        std::optional<fs::path> folder;
        if (ports_.session_folder) folder = ports_.session_folder();
        std::vector<CadProfileItem> items;
        if (ports_.profile_items) items = ports_.profile_items();
        session = std::make_shared<CadSession>(std::move(items), ident, std::move(section), std::move(folder),
                                               std::move(input));
    } catch (const std::exception& e) {
        show(std::string(CAD_PREPARE_FAILED) + marked_message(e));
        return;
    }
    // Assigning to a std::thread that is still joinable would end the program.
    join_worker();
    // Outdates a poll still scheduled for an earlier session: one that captured 1 finds 2 here and
    // does nothing, so two poll chains don't run side by side.
    ++generation_;
    session_ = session;
    status_ = std::make_shared<Status>();
    auto launch = ports_.launch;
    // The worker holds its own references to the session, status and launch callback, and doesn't
    // touch `this`. The lock is taken only after the launch, so the polling thread doesn't wait
    // for a slow start. An exception leaving the thread function would end the program, hence the
    // catch-all.
    worker_ = std::thread([session, status = status_, launch] {
        try {
            if (launch)
                launch(*session);
            else
                session->launch();
            std::lock_guard<std::mutex> lock(status->mu);
            status->started = true;
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(status->mu);
            status->error = marked_message(e);
        } catch (...) {
            std::lock_guard<std::mutex> lock(status->mu);
            status->error = std::string(EDITOR_NOT_FOUND);
        }
    });
    schedule_poll();
}

void CadHandoff::schedule_poll() {
    // Without an `after` port nothing is scheduled, and rounds happen only when the caller runs
    // poll() itself.
    if (!ports_.after) return;
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    ports_.after(CAD_POLL_MS, [this, alive, generation] {
        // The liveness test has to come first: `this` may already be destroyed, and only a live
        // object's `generation_` may be read.
        if (alive.lock() && generation == generation_) poll();
    });
}

void CadHandoff::poll() {
    if (!session_) return;
    // This reference keeps the session alive through receive, even if a callback replaces or drops
    // `session_`.
    std::shared_ptr<CadSession> session = session_;
    bool started = false;
    std::optional<std::string> error;
    {
        // The result is copied out so that the error box and the callbacks run without the lock.
        // They may come back into open(), which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(status_->mu);
        started = status_->started;
        error = status_->error;
    }
    if (error) {
        // The session is dropped before the box is shown, so an open() made while it is up starts
        // a new session.
        session_.reset();
        join_worker();
        if (ports_.error_box) ports_.error_box(std::string(CAD_TITLE), *error);
        return;
    }
    if (started) {
        // Whether the editor had ended is read before this round's answers,
        // so requests written just before its exit still get one.
        const bool ended = !session->process || !session->process->running();
        session->receive(ports_.section, ports_.import, ports_.original);
        if (ended) {
            // A callback in receive may have opened another session; only the one this round
            // worked on is dropped. Returning without scheduling ends the poll chain.
            if (session_ == session) session_.reset();
            join_worker();
            return;
        }
    }
    // Reached while the launch is pending or the editor is running.
    schedule_poll();
}

void CadHandoff::update_profiles(const std::vector<CadProfileItem>& profiles) {
    if (!session_) return;
    try {
        session_->update_profiles(profiles);
    } catch (const std::exception&) {
        // The editor keeps the list it has.
    }
}

}  // namespace kelvio
