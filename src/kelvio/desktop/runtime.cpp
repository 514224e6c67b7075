/*
 * Gets a desktop process ready to start and reports a start that failed. install_root_of tells
 * whether an executable sits in an installation; prepare checks the Tcl and Tk script folders,
 * publishes their paths as environment variables and puts the machine data in place. configure_tk
 * must run after prepare: it takes those two variables, loads the Tcl library and proves with a
 * throwaway interpreter that the scripts start. Errors leave these steps as exceptions, which
 * startup_failure turns into a log, an optional second report, a message box and an exit status.
 */
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/platform/wide.hpp"

#include <cxxabi.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "kelvio/platform/shell.hpp"

namespace fs = std::filesystem;

namespace kelvio::runtime {

namespace {

// The error code overload turns a missing or unreadable path into false instead of an exception,
// so callers can probe for files freely.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// substr stops at the end of the input, so bytes shorter than the magic, or none, compare unequal
// rather than throw. Only the prefix is looked at, not what follows it.
bool starts_with_magic(std::string_view bytes) { return bytes.substr(0, VAULT_MAGIC.size()) == VAULT_MAGIC; }

// Normalising is purely textual: "." and ".." are folded without resolving symbolic links. When
// the absolute form cannot be found the path comes back as it was given.
fs::path make_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs.lexically_normal();
}

std::string type_name(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. On a
    // nonzero status the mangled name is used, so a report still names some type.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    std::string text = status == 0 && name ? std::string(name.get()) : std::string(mangled);
    // A failure raised with std::throw_with_nested is shown as its own kind.
    const std::string wrapper = "std::_Nested_exception<";
    // Keeps what stands between the wrapper and the closing bracket: "std::_Nested_exception<X>"
    // has 25 characters, the wrapper 23, so 25 - 23 - 1 leaves the one character "X".
    if (text.starts_with(wrapper) && text.ends_with(">")) text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
    return text;
}

// Appends the outermost failure first, then follows the chain of nested causes by recursion, one
// level for each. rethrow_if_nested does nothing when there is no cause, which ends the chain.
void trace_into(std::string& out, const std::exception& e) {
    out += type_name(e) + ": " + e.what() + "\n";
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        out += "\nBu hatanın nedeni:\n";
        trace_into(out, inner);
    } catch (...) {
        // A cause that is not a std::exception carries no text to add.
    }
}

// A report goes through the one writer: a FIFO or a device under its name
// is refused instead of opened (a blocked open would keep the failing start
// from ever ending), another account's link is not written through, and a
// half-written report never stands in for the last one.
void write_utf8(const fs::path& path, const std::string& text) { write_file_durable(path, text); }

// Built from compile-time macros, so it describes the build, for example "C++ 202002" for a C++20
// build, followed by the parts the compiler and library define.
std::string runtime_version() {
    std::string v = "C++ " + std::to_string(__cplusplus);
#ifdef __VERSION__
    v += ", derleyici ";
    v += __VERSION__;
#endif
#ifdef _GLIBCXX_RELEASE
    v += ", libstdc++ " + std::to_string(_GLIBCXX_RELEASE);
#endif
    return v;
}

}  // namespace

#ifdef _WIN32

namespace {

using kelvio::platform::wide;

// Sets (or, with an empty value, removes) a variable of the process and of
// the C runtime's copy of the environment.
void set_env(const char* name, const std::string& value) { _wputenv_s(wide(name).c_str(), wide(value).c_str()); }

// A new file that must not exist yet; false when it does.
bool create_new(const fs::path& target, const std::string& bytes) {
    // CREATE_NEW makes the existence test and the creation one step, so of two processes racing
    // here only one gets a handle.
    HANDLE h = CreateFileW(target.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return false;
        // throw_file_error is given errno values on the other platform too, so the Windows code is
        // reduced to one of two errno values here.
        throw_file_error(target, e == ERROR_ACCESS_DENIED ? EACCES : EIO, "yazılamadı");
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD n = 0;
        ok = WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) != FALSE;
        done += n;
    }
    // The flush is skipped once a write has failed, but CloseHandle stands first in the next
    // expression so that it runs either way and the handle is not leaked.
    ok = ok && FlushFileBuffers(h) != FALSE;
    ok = CloseHandle(h) != FALSE && ok;
    if (!ok) throw_file_error(target, EIO, "yazılamadı");
    return true;
}

}  // namespace

fs::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // The returned length leaves out the terminator, so a result equal to the buffer size
        // means the path was cut. The buffer then doubles, 260 to 520 and so on, until the path
        // fits; zero is a failure and gives an empty path.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

#else

namespace {

// An empty value removes the variable, the same contract as the Windows variant; configure_tk
// relies on it to clear the two library variables.
void set_env(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

// A new file that must not exist yet; false when it does.
bool create_new(const fs::path& target, const std::string& seed) {
    // O_EXCL makes the call fail with EEXIST if anything already has the name, even a dangling
    // symbolic link, so an existing entry is never opened or truncated.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw_file_error(target, errno, "yazılamadı");
    }
    std::size_t done = 0;
    while (done < seed.size()) {
        // write may take fewer bytes than asked: if 4 of 10 are accepted, the next round starts at
        // offset 4 with 6 left. An interrupted call is repeated with the same offset.
        const ssize_t n = ::write(fd, seed.data() + done, seed.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because close may overwrite it, and the message must carry the
            // cause of the failed write.
            const int e = errno;
            ::close(fd);
            throw_file_error(target, e, "yazılamadı");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        throw_file_error(target, e, "yazılamadı");
    }
    if (::close(fd) != 0) throw_file_error(target, errno, "yazılamadı");
    return true;
}

}  // namespace

fs::path executable_path() {
    std::error_code ec;
    // The link names the running program itself, whatever the current folder or argv[0]. If it
    // cannot be read, the empty path tells callers that the location is unknown.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

#endif

std::optional<fs::path> install_root_of(const fs::path& executable) {
    // An empty path is how executable_path reports failure, so it counts as no installation.
    if (executable.empty()) return std::nullopt;
    const fs::path folder = make_absolute(executable).parent_path();
    // The folder counts as an installation only if the marker is a regular file directly beside
    // the executable; parent folders are not searched.
    if (is_file(folder / INSTALL_MARKER)) return folder;
    return std::nullopt;
}

// Returns the absolute install root once both script folders and the machine data have passed
// their checks. It can be run again: existing data with the right prefix is kept untouched, and
// the seed is not even read.
fs::path prepare(const fs::path& install_root_in, const fs::path& resource_root_in) {
    const fs::path install_root = make_absolute(install_root_in);
    const fs::path resource_root = make_absolute(resource_root_in);

    struct Library {
        const char* variable;
        const char* folder;
        const char* script;
    };
    for (const Library& lib : {Library{"TCL_LIBRARY", "_tcl_data", "init.tcl"},
                               Library{"TK_LIBRARY", "_tk_data", "tk.tcl"}}) {
        const fs::path folder = resource_root / lib.folder;
        // One known script stands for the whole folder. The variable is set only after this test,
        // so a missing folder is reported by name here rather than later by Tcl.
        if (!is_file(folder / lib.script))
            throw NotFound("Uygulama çalışma dosyası eksik: " + marks::data(std::string(lib.folder) + "/" + lib.script) +
                           ". Setup'ı yeniden kurun.");
        set_env(lib.variable, utf8_of(folder));
    }

    const fs::path target = install_root / "data" / "admin.dat";
    std::error_code ec;
    // An error while probing also reads as "not there". That cannot lead to an overwrite, because
    // create_new refuses an existing name.
    if (fs::exists(target, ec)) {
        if (!starts_with_magic(read_file(target)))
            throw InvalidValue("Mevcut korumalı makine verisi doğrulanamadı. Dosya değiştirilmedi.");
        return install_root;
    }

    const std::string seed = read_file(resource_root / "data" / "admin.dat");
    // The seed is checked before any folder or file is made, so a bad seed leaves the install root
    // unchanged.
    if (!starts_with_magic(seed)) throw InvalidValue("Yerleşik makine verisi doğrulanamadı.");
    fs::create_directories(target.parent_path());

    // create_new returns false when another process made the file after the check above. That file
    // is then accepted if it has the magic, and otherwise left alone and reported.
    if (!create_new(target, seed) && !starts_with_magic(read_file(target)))
        throw InvalidValue("Korumalı makine verisi hazırlanamadı. Mevcut dosya değiştirilmedi.");
    return install_root;
}

namespace {

// The few entry points of the Tcl library used once at start-up.
struct TclApi {
    using Interp = struct TclInterpOpaque;
    // These signatures must match the C functions exactly: bind_symbol casts a raw address to the
    // field's type, and the compiler cannot check it.
    void (*find_executable)(const char*);
    Interp* (*create_interp)();
    const char* (*set_var2)(Interp*, const char*, const char*, const char*, int);
    int (*init)(Interp*);
    const char* (*get_string_result)(Interp*);
    void (*delete_interp)(Interp*);
};

void* tcl_library_handle = nullptr;  // kept loaded for the life of the process

// Throws when the variable is missing, which is what happens if prepare has not run. Backslashes
// become forward slashes, which Tcl accepts in paths on Windows and does not treat as escapes.
std::string take_env(const char* name) {
#ifdef _WIN32
    // Read in UTF-16: the narrow copy is in the ANSI code page.
    const wchar_t* w = _wgetenv(platform::wide(name).c_str());
    const std::optional<std::string> v = w ? std::optional<std::string>(platform::narrow(w)) : std::nullopt;
#else
    const char* c = std::getenv(name);
    const std::optional<std::string> v = c ? std::optional<std::string>(c) : std::nullopt;
#endif
    if (!v)
        throw Error(std::string("Arayüz çalışma ortamı hazırlanmadı: ") + name + " tanımlı değil.");
    std::string value(*v);
    std::replace(value.begin(), value.end(), '\\', '/');
    return value;
}

#ifdef _WIN32
constexpr const char* TCL_LIBRARY_FILE = "tcl86.dll";

void* load_library(const std::string& file) {
    void* handle = reinterpret_cast<void*>(LoadLibraryW(wide(file).c_str()));
    if (handle == nullptr)
        throw Error("Arayüz çalışma kitaplığı yüklenemedi: " + file + " (Windows hata kodu " +
                    std::to_string(GetLastError()) + ")");
    return handle;
}

void* find_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
constexpr const char* TCL_LIBRARY_FILE = "libtcl8.6.so";

void* load_library(const std::string& file) {
    // RTLD_NOW makes unresolved symbols fail here, where the cause can be reported, and
    // RTLD_GLOBAL offers Tcl's symbols to libraries loaded later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw Error("Arayüz çalışma kitaplığı yüklenemedi: " + std::string(why != nullptr ? why : file));
    }
    return handle;
}

void* find_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }
#endif

// T is deduced from the field passed as slot, so each pointer gets its own type. A missing symbol
// throws with its name before anything is called through the table.
template <class T>
void bind_symbol(void* handle, T& slot, const char* name) {
    void* sym = find_symbol(handle, name);
    if (sym == nullptr) throw Error(std::string("Arayüz çalışma kitaplığı eksik: ") + name);
    slot = reinterpret_cast<T>(sym);
}

}  // namespace

void configure_tk(const fs::path& resource_root) {
    // Both values are copied before either variable is removed, so a missing one throws with the
    // environment still as it was. From here on the local copies carry the paths.
    const std::string tcl_path = take_env("TCL_LIBRARY");
    const std::string tk_path = take_env("TK_LIBRARY");
    set_env("TCL_LIBRARY", "");
    set_env("TK_LIBRARY", "");

    const fs::path own = resource_root / TCL_LIBRARY_FILE;
    // A library shipped in the resource folder is loaded by its full path and wins; otherwise the
    // bare name leaves the choice to the system loader's search.
    void* handle = load_library(is_file(own) ? utf8_of(own) : std::string(TCL_LIBRARY_FILE));
    tcl_library_handle = handle;

    TclApi api{};
    bind_symbol(handle, api.find_executable, "Tcl_FindExecutable");
    bind_symbol(handle, api.create_interp, "Tcl_CreateInterp");
    bind_symbol(handle, api.set_var2, "Tcl_SetVar2");
    bind_symbol(handle, api.init, "Tcl_Init");
    bind_symbol(handle, api.get_string_result, "Tcl_GetStringResult");
    bind_symbol(handle, api.delete_interp, "Tcl_DeleteInterp");

    constexpr int GLOBAL_ONLY = 1;
    // Tcl requires this call before the first interpreter is created, since it sets up the library
    // and its encodings.
    api.find_executable(utf8_of(executable_path()).c_str());
    TclApi::Interp* interp = api.create_interp();
    if (interp == nullptr) throw Error("Arayüz çalışma ortamı oluşturulamadı.");
    std::string failure;
    // Tcl mirrors writes to its global env array into the process environment, so the two
    // variables cleared above come back, now with forward slashes, for interpreters created later.
    api.set_var2(interp, "env", "TCL_LIBRARY", tcl_path.c_str(), GLOBAL_ONLY);
    api.set_var2(interp, "env", "TK_LIBRARY", tk_path.c_str(), GLOBAL_ONLY);
    // Tcl_Init looks at this variable first when it searches for init.tcl, so the checked folder
    // is used. The null second name means a plain variable, not an array element.
    api.set_var2(interp, "tcl_library", nullptr, tcl_path.c_str(), GLOBAL_ONLY);
    if (api.init(interp) != 0) {
        // The result string belongs to the interpreter, so it is copied into failure before
        // delete_interp, and the throw waits until after the interpreter is gone.
        const char* result = api.get_string_result(interp);
        failure = "Arayüz çalışma dosyaları başlatılamadı: " +
                  marks::data(text::decode_replace(result != nullptr ? result : "", text::Encoding::Utf8));
    }
    api.delete_interp(interp);
    if (!failure.empty()) throw Error(failure);
}

fs::path startup_log_path() { return platform::user_kelvio_folder() / "logs" / "startup-last.log"; }

std::string failure_trace(const std::exception& failure) {
    std::string out;
    trace_into(out, failure);
    return out;
}

// Reports as far as it can and returns 1 whatever happens to the log or the second report; a
// failed report must not hide the failure that caused it.
int startup_failure(const std::exception& failure, const std::vector<std::string>& args, bool interactive,
                    const BoxTexts& box_texts) {
    const std::string trace = failure_trace(failure);
    std::optional<std::string> report_path;
    try {
        const fs::path report = startup_log_path();
        fs::create_directories(report.parent_path());
        write_utf8(report, std::string(REPORT_HEAD) + "\n" + platform::os_description() + "\n" + runtime_version() +
                               "\n\n" + trace);
        // Set only after the write has succeeded, so the box never points to a log that was not
        // written.
        report_path = utf8_of(report);
    } catch (...) {
        report_path.reset();
    }
    // Needs exactly the option and one path. That file gets the trace alone, without the heading
    // and version lines, and is written whether or not the log was.
    if (args.size() == 2 && args[0] == "--setup-check") {
        try {
            write_utf8(path_from_utf8(args[1]), trace);
        } catch (...) {
            // This is the last report of a failed start: the exit status and
            // the box still tell, and there is nowhere left to report to.
        }
    }
    if (interactive) {
        // Each text goes through the caller's box_texts if there is one; if that is empty or
        // throws, the marked text is shown plain.
        auto shown = [&](const std::string& marked) {
            try {
                if (box_texts) return box_texts(marked);
            } catch (...) {
                // The box still tells, in Turkish.
            }
            return marks::plain(marked);
        };
        std::string text = shown("Kelvio başlatılamadı.") + "\n\n" + shown(marked_message(failure));
        // The path is appended outside shown, so it reaches the box exactly as it is.
        if (report_path) text += "\n\n" + shown("Ayrıntı dosyası:") + "\n" + *report_path;
        platform::error_box(shown("Kelvio · Açılış kontrolü"), text);
    }
    return 1;
}

}  // namespace kelvio::runtime
