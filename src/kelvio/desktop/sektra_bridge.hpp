#pragma once
// The hand-off of profile sections to the external 2D CAD editor Sektra.
//
// The program and the editor talk only through files in a private session
// folder: the program writes `session.json` (the manifest), `input.dxf` and
// `focus.json`; the editor writes `request-<id>.json` files (and the drawings
// they name), and the program answers each with `response-<id>.json`. The
// editor runs from a private per-user copy of the installed executable.
//
// CadSession is the file protocol of one session; CadHandoff is the flow the
// main window drives (one session at a time, launched on a worker thread and
// answered on the toolkit thread by a 500 ms poll).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelvio/sections/dxf.hpp"

namespace kelvio {

namespace platform {
class ChildProcess;
}

inline constexpr std::string_view EDITOR_NOT_FOUND =
    "Sektra çizim modülü bulunamadı. Güncel Kelvio setup'ını yeniden kurun.";
inline constexpr std::string_view SESSION_NOT_VERIFIED = "Çizim oturumu doğrulanamadı.";
inline constexpr std::string_view BAD_PROFILE_CODE = "Geçerli bir profil kodu yazın (en fazla 128 karakter).";
inline constexpr std::string_view NO_READABLE_SECTION = "Bu profil için okunabilir bir kesit bulunamadı.";
inline constexpr std::string_view BAD_DRAWING_NAME = "Çizim dosyasının adı geçersiz.";
inline constexpr std::string_view BAD_DRAWING_FILE = "Çizim dosyası geçersiz.";
inline constexpr std::string_view NO_CLOSED_CONTOUR =
    "Profil kesiti en az bir kapalı kontur içermeli. Açık uçları CAD'de birleştirin.";
inline constexpr std::string_view UNKNOWN_COMMAND = "Bilinmeyen çizim komutu.";
// Title and prefix of the main window's error boxes of the hand-off.
inline constexpr std::string_view CAD_TITLE = "DXF çiz";
inline constexpr std::string_view CAD_PREPARE_FAILED = "Çizim hazırlanamadı: ";
// Milliseconds between two rounds of answering requests.
inline constexpr int CAD_POLL_MS = 500;

// Writes `data` as one-line JSON to a fresh name beside `path` (its
// extension replaced by ".<random>.tmp", created exclusively, never through
// a link), then renames that over `path` (no fsync: session files are
// scratch files). Every file of a session folder is written this way; a
// link or any other non-plain file under the name is refused
// (SESSION_NOT_VERIFIED here, BAD_DRAWING_FILE for the drawings).
void atomic_json(const std::filesystem::path& path, const nlohmann::ordered_json& data);

// Where the installed editor may be, in the order they are tried: the
// resource folder's sektra/Sektra.exe in an installed copy, then the source
// tree's .buildtools/sektra/Sektra.exe.
std::vector<std::filesystem::path> editor_candidates();
// The private per-user copy of the first candidate that is a file:
// <kelvio_folder>/cad-bin/<sha256>/Sektra.exe, copied there (through a
// temporary file and a rename) when missing or different. NotFound with
// EDITOR_NOT_FOUND when no candidate is a file.
std::filesystem::path editor_executable(const std::vector<std::filesystem::path>& candidates,
                                        const std::filesystem::path& kelvio_folder);
// The same with editor_candidates() and the user's Kelvio folder.
std::filesystem::path editor_executable();

// SHA-256 of a file's bytes, 64 lower-case hex digits.
std::string file_sha256(const std::filesystem::path& path);
// `n` random bytes as 2n lower-case hex digits.
std::string random_hex(std::size_t n_bytes);

// The section as a DXF drawing (CR LF line ends): one polyline per closed
// loop, then one per open piece, each point (Y, Z) drawn at (width - Y, Z).
std::string section_dxf(const ProfileSection& section);

struct CadProfileItem {
    std::string ident;
    std::string description;
};

// Sizes of a section imported from the editor.
struct CadSize {
    double width = 0.0;
    double height = 0.0;
};

// The callbacks that answer the editor's requests.
using CadOpenProfile = std::function<std::optional<ProfileSection>(const std::string& ident)>;
using CadImportProfile = std::function<std::optional<CadSize>(
    const std::string& ident, const std::filesystem::path& source, const ProfileSection& section)>;
using CadOpenSource = std::function<std::optional<std::filesystem::path>(const std::string& ident)>;

class CadSession {
public:
    // Creates the session folder (a new "session-*" folder under
    // <user Kelvio folder>/cad-sessions unless `directory` is given), writes
    // input.dxf (a copy of `input_path`, else the section's drawing) when
    // either is given, and the manifest. Failures reach the caller.
    explicit CadSession(std::vector<CadProfileItem> profiles, std::string ident = {},
                        std::optional<ProfileSection> section = std::nullopt,
                        std::optional<std::filesystem::path> directory = std::nullopt,
                        std::optional<std::filesystem::path> input_path = std::nullopt);
    ~CadSession();
    CadSession(const CadSession&) = delete;
    CadSession& operator=(const CadSession&) = delete;

    std::filesystem::path directory;
    std::string token;
    std::filesystem::path manifest;  // directory / "session.json"
    // The editor process; empty before the launch.
    std::shared_ptr<platform::ChildProcess> process;
    // The manifest as held in memory.
    const nlohmann::ordered_json& data() const;

    // Replaces the manifest's profile list and rewrites session.json.
    void update_profiles(const std::vector<CadProfileItem>& profiles);
    // Writes focus.json with the token and a new random id.
    void focus();
    // Starts the private copy (editor_executable()) with
    // `--kelvio-session <manifest>` in the copy's folder; keeps and returns it.
    std::shared_ptr<platform::ChildProcess> launch();
    // The same with a given executable (tests, the self-test).
    std::shared_ptr<platform::ChildProcess> launch(const std::filesystem::path& executable);
    // Answers every unanswered request-<id>.json of the folder, in name
    // order; each gets exactly one response. Returns how many were answered.
    std::size_t receive(const CadOpenProfile& open_profile, const CadImportProfile& import_profile,
                        const CadOpenSource& open_source = {});

private:
    void write_manifest() const;
    std::unique_ptr<nlohmann::ordered_json> data_;
};

// True for exactly 32 characters of 0-9 and a-f.
bool is_request_id(std::string_view id);

// Copies an exported drawing to <kelvio_folder>/profiles/<32 hex>.dxf (the
// folder created as needed) and returns the copy's path.
std::filesystem::path store_cad_drawing(const std::filesystem::path& source,
                                        const std::filesystem::path& kelvio_folder);
// A size as the bars get it from an import: 6 decimals, trailing zeros and a
// trailing point removed ("48", "60.125").
std::string cad_size_text(double value);

// The main window's side of the hand-off, without a window: what it needs
// from the main window comes in through these callbacks.
struct CadHandoffPorts {
    std::function<std::vector<CadProfileItem>()> profile_items;
    CadOpenSource original;      // the profile's own DXF file, or nothing
    CadOpenProfile section;      // the profile's section, or nothing
    CadImportProfile import;     // stores an exported section
    std::function<void(const std::string& title, const std::string& text)> error_box;
    // Runs `fn` once on the toolkit thread after `ms` milliseconds.
    std::function<void(int ms, std::function<void()> fn)> after;
    // Starts the editor for a session; default CadSession::launch().
    std::function<std::shared_ptr<platform::ChildProcess>(CadSession&)> launch;
    // Where new session folders go; default: a new folder under the user's
    // cad-sessions folder.
    std::function<std::optional<std::filesystem::path>()> session_folder;
};

class CadHandoff {
public:
    explicit CadHandoff(CadHandoffPorts ports);
    // Waits for a launch still running on the worker.
    ~CadHandoff();
    CadHandoff(const CadHandoff&) = delete;
    CadHandoff& operator=(const CadHandoff&) = delete;

    // Brings a running editor to the front, else prepares a session for the
    // ident (the caller resolves the default ident), launches the editor on a
    // worker thread and starts the poll. Failures show the "DXF çiz" box.
    void open(const std::string& ident);
    // One round of the poll; schedules the next one while it goes on.
    void poll();
    // The current session, or null.
    CadSession* session() const { return session_.get(); }
    // Sends a new profile list to the current session, if any (write failures
    // are ignored: the editor keeps the old list).
    void update_profiles(const std::vector<CadProfileItem>& profiles);
    // True while a session is known (its editor may be running).
    bool active() const { return session_ != nullptr; }

private:
    struct Status {
        std::mutex mu;
        bool started = false;
        std::optional<std::string> error;
    };
    void join_worker();
    void schedule_poll();

    CadHandoffPorts ports_;
    std::shared_ptr<CadSession> session_;
    std::shared_ptr<Status> status_;
    std::thread worker_;
    std::uint64_t generation_ = 0;  // of the session the scheduled poll belongs to
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvio
