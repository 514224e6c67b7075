/*
 * Runs a Tcl interpreter, with or without Tk, behind C++ handles that own what they register in
 * it. Calls go out as lists of words, through a process-wide filter when one is set, and events
 * come back through C functions that find their C++ record by the pointer given to Tcl. An
 * exception may not cross Tcl's C frames: a command stashes it under its message, and the calling
 * side rethrows it or the background error command reports it. Handles can be dropped after the
 * interpreter has ended, because they check a shared alive flag or, for timers, a record already
 * cancelled.
 */
#include "tk/interp.hpp"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

#ifdef USE_TCL_STUBS
#include <dlfcn.h>
#endif

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

#ifndef TCL_SIZE_MAX
using Tcl_Size = int;
#endif

namespace kelvio::tk {

namespace {

// One filter serves every interpreter of the process. As a local static it exists from its first
// use, whatever the order of static initialisation.
CallFilter& call_filter() {
    static CallFilter filter;
    return filter;
}

// Used until another handler is set, and again by report when the handler in use throws itself.
void default_error_handler(std::exception_ptr e) {
    std::fprintf(stderr, "Kelvio: %s\n", failure_message(e, "Bilinmeyen hata").c_str());
}

// Tcl holds this record as the command's client data. Either command_delete frees it or, when a
// call is still running, the last CallGuard does.
struct CmdRec {
    Interp* ip;
    Callback fn;
    int running = 0;       // calls in progress (a callback may re-enter)
    bool deleted = false;  // the command went while a call was running
};

// Keeps a command's record, and so its callable, alive until the outermost
// call returns, even when the callback deletes its own command (a button
// that destroys its window).
class CallGuard {
public:
    explicit CallGuard(CmdRec* rec) : rec_(rec) { ++rec_->running; }
    ~CallGuard() {
        // In a nested call the count goes to 2. If the inner one deletes the command, it leaves
        // with the count at 1 and frees nothing; the outer one brings it to 0 and frees the
        // record.
        if (--rec_->running == 0 && rec_->deleted) delete rec_;
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    CmdRec* rec_;
};

int command_trampoline(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    auto* rec = static_cast<CmdRec*>(cd);
    // Stands outside the try block, so the record is still there for the handlers below, which use
    // rec->ip.
    CallGuard guard(rec);
    try {
        Args args;
        args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
        // Word 0 is the command's own name and is not passed on.
        for (int i = 1; i < objc; ++i) {
            Tcl_Size len = 0;
            const char* s = Tcl_GetStringFromObj(objv[i], &len);
            args.emplace_back(s, static_cast<std::size_t>(len));
        }
        std::string result = rec->fn(args);
        Tcl_SetObjResult(ip, Tcl_NewStringObj(result.data(), static_cast<Tcl_Size>(result.size())));
        return TCL_OK;
    } catch (const Break&) {
        // In a Tk binding this code stops the remaining scripts for the event.
        return TCL_BREAK;
    } catch (const std::exception& e) {
        std::string msg = e.what();
        // The message is both the key of the stash and the Tcl result, so the caller can find the
        // exception by the text it gets back. A script that changes the text on its way loses that
        // link, and a TclError comes out instead.
        rec->ip->stash_error(msg, std::current_exception());
        Tcl_SetObjResult(ip, Tcl_NewStringObj(msg.data(), static_cast<Tcl_Size>(msg.size())));
        return TCL_ERROR;
    } catch (...) {
        std::string msg = "Bilinmeyen hata";
        rec->ip->stash_error(msg, std::current_exception());
        Tcl_SetObjResult(ip, Tcl_NewStringObj(msg.data(), static_cast<Tcl_Size>(msg.size())));
        return TCL_ERROR;
    }
}

// Tcl calls this whenever the command goes: by name, by replacement or with the interpreter.
void command_delete(ClientData cd) {
    auto* rec = static_cast<CmdRec*>(cd);
    if (rec->running > 0) {
        rec->deleted = true;  // the running call's guard deletes it
    } else {
        delete rec;
    }
}

Tk_Window window_of(Tcl_Interp* ip, const std::string& path) {
    Tk_Window main = Tk_MainWindow(ip);
    if (main == nullptr) return nullptr;
    Tk_Window w = Tk_NameToWindow(ip, path.c_str(), main);
    // A failed lookup leaves a message in the interpreter's result; it is wiped so that a mere
    // question has no trace there.
    if (w == nullptr) Tcl_ResetResult(ip);
    return w;
}

// Made by window_command and freed by the handler below when the window goes, so it needs no other
// owner.
struct WindowCommandWatch {
    Tcl_Interp* ip;
    std::string name;
};

void window_command_destroyed(ClientData cd, XEvent* ev) {
    // StructureNotifyMask also brings moves, resizes and mappings, which must not remove the
    // command.
    if (ev->type != DestroyNotify) return;
    auto* w = static_cast<WindowCommandWatch*>(cd);
    Tcl_DeleteCommand(w->ip, w->name.c_str());
    delete w;
}

}  // namespace

// An empty filter switches filtering off, and calls then go straight to call_raw.
void set_call_filter(CallFilter filter) { call_filter() = std::move(filter); }

namespace detail {

// `pending` is true only while Tcl has the call queued with this record's address, and `window` is
// set only while an event handler carries that address. Both must be cleared before the record is
// freed. `ip` becomes null when the interpreter ends.
struct TimerRec {
    Interp* ip = nullptr;
    bool idle = false;
    bool pending = false;
    Tcl_TimerToken token = nullptr;
    Tk_Window window = nullptr;
    std::function<void()> fn;
};

}  // namespace detail

namespace {

void timer_unwatch(detail::TimerRec* r);

void timer_fire(ClientData cd) {
    auto* r = static_cast<detail::TimerRec*>(cd);
    Interp* ip = r->ip;
    if (ip == nullptr || !r->pending) return;
    // Cleared before the callback runs, so that cancelling its own Timer from inside does not
    // reach for a token Tcl has already used up.
    r->pending = false;
    r->token = nullptr;
    timer_unwatch(r);
    // Keep the record and the callable alive even if the callback drops its Timer.
    auto fn = std::move(r->fn);
    r->fn = nullptr;
    try {
        // From here on only the locals are used, as the callback may have let go of the record.
        fn();
    } catch (...) {
        // Tcl's event loop called this function, so the exception has to end here.
        ip->report(std::current_exception());
    }
}

// Takes a pending call off Tcl's queue; nothing when it is not pending.
void timer_unschedule(detail::TimerRec* r) {
    if (!r->pending) return;
    if (r->idle) {
        // Idle calls have no token; Tcl finds them by the pair of function and data, so both must
        // be the same as when scheduling.
        Tcl_CancelIdleCall(timer_fire, r);
    } else {
        Tcl_DeleteTimerHandler(r->token);
    }
    r->pending = false;
    r->token = nullptr;
}

void timer_window_event(ClientData cd, XEvent* ev) {
    if (ev->type != DestroyNotify) return;
    auto* r = static_cast<detail::TimerRec*>(cd);
    r->window = nullptr;  // Tk drops its handlers with the window
    // A call tied to a window never runs once the window is gone, and dropping the callable frees
    // what it captured.
    if (r->pending) {
        timer_unschedule(r);
        r->fn = nullptr;
    }
}

void timer_unwatch(detail::TimerRec* r) {
    if (r->window != nullptr) {
        Tk_DeleteEventHandler(r->window, StructureNotifyMask, timer_window_event, r);
        r->window = nullptr;
    }
}

// May be called again, also after the call has fired: by then neither the queue nor the window
// holds the record, and both steps do nothing.
void timer_cancel(detail::TimerRec* r) {
    timer_unschedule(r);
    timer_unwatch(r);
    r->fn = nullptr;
}

}  // namespace

// ------------------------------------------------------------------ OwnedName

namespace detail {

// Keeps a share of the interpreter's alive flag, so it can later learn that the interpreter is
// gone without touching it.
OwnedName::OwnedName(Interp& ip, std::string name, Drop drop)
    : ip_(&ip), alive_(ip.alive()), name_(std::move(name)), drop_(drop) {}

OwnedName::OwnedName(OwnedName&& o) noexcept
    : ip_(o.ip_), alive_(std::move(o.alive_)), name_(std::move(o.name_)), drop_(o.drop_) {
    // A null ip_ makes reset of the moved-from object do nothing, so the name is dropped once, by
    // its new owner.
    o.ip_ = nullptr;
}

OwnedName& OwnedName::operator=(OwnedName&& o) noexcept {
    if (this != &o) {
        // Drops the name held so far before taking over the other; without the check for
        // self-assignment it would drop the very name it should keep.
        reset();
        ip_ = o.ip_;
        alive_ = std::move(o.alive_);
        name_ = std::move(o.name_);
        drop_ = o.drop_;
        o.ip_ = nullptr;
    }
    return *this;
}

void OwnedName::reset() {
    // The alive flag is read before *ip_ is touched, since the pointer may lead to an interpreter
    // that has ended.
    if (ip_ != nullptr && alive_ && *alive_ && !name_.empty() && drop_ != nullptr) drop_(*ip_, name_);
    ip_ = nullptr;
    alive_.reset();
    name_.clear();
}

}  // namespace detail

// ------------------------------------------------------------------ Command

Command::Command(Interp* ip, std::string name)
    : owned_(*ip, std::move(name),
             [](Interp& in, const std::string& n) { Tcl_DeleteCommand(in.raw(), n.c_str()); }) {}

// ------------------------------------------------------------------ Timer

Timer::Timer(Timer&&) noexcept = default;
Timer& Timer::operator=(Timer&&) noexcept = default;
Timer::~Timer() = default;

void Timer::cancel() { rec_.reset(); }

namespace detail {
void CancelTimer::operator()(TimerRec& rec) const noexcept { timer_cancel(&rec); }
}  // namespace detail

// False for an empty Timer, and after the call has fired, was cancelled or went with its window.
bool Timer::pending() const { return rec_ && rec_->pending; }

// ------------------------------------------------------------------ Var

namespace detail {

// Lives on the heap because the trace stores its address; moving the Var moves only the pointer
// and leaves that address valid.
struct VarState {
    Interp* ip = nullptr;
    std::shared_ptr<const bool> alive;
    std::string name;
    std::function<void(const std::string&)> on_write;
    bool traced = false;
};

}  // namespace detail

namespace {

// Tcl takes a returned text as the reason to fail the write, so null is returned even when the
// handler throws; the exception goes to report.
char* var_trace(ClientData cd, Tcl_Interp* ip, const char*, const char*, int flags) {
    auto* st = static_cast<detail::VarState*>(cd);
    if ((flags & TCL_INTERP_DESTROYED) != 0) return nullptr;
    if ((flags & TCL_TRACE_WRITES) != 0 && st->on_write) {
        try {
            const char* v = Tcl_GetVar2(ip, st->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
            st->on_write(v != nullptr ? std::string(v) : std::string());
        } catch (...) {
            st->ip->report(std::current_exception());
        }
    }
    return nullptr;
}

void var_untrace(detail::VarState* st) {
    if (st->traced) {
        // Tcl removes a trace only when flags, function and data equal those it was set with.
        Tcl_UntraceVar2(st->ip->raw(), st->name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES,
                        var_trace, st);
        st->traced = false;
    }
}

}  // namespace

Var::Var(Interp& ip, std::string_view initial) : st_(std::make_unique<detail::VarState>()) {
    st_->ip = &ip;
    st_->alive = ip.alive();
    // The name lies in the ::kelvio namespace, which the Interp constructor creates before
    // anything can ask for a variable.
    st_->name = ip.unique_name("::kelvio::v");
    set(initial);
}

Var::Var(Var&&) noexcept = default;
Var& Var::operator=(Var&&) noexcept = default;
Var::~Var() = default;

namespace detail {
// A variable whose interpreter went first went with it.
void UnsetVar::operator()(VarState& st) const noexcept {
    if (!*st.alive) return;
    // The trace carries the address of this state and must be off before the state goes.
    var_untrace(&st);
    Tcl_UnsetVar2(st.ip->raw(), st.name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}
}  // namespace detail

const std::string& Var::name() const { return st_->name; }

// A variable that does not exist reads as an empty string.
std::string Var::get() const {
    const char* v = Tcl_GetVar2(st_->ip->raw(), st_->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    return v != nullptr ? std::string(v) : std::string();
}

void Var::set(std::string_view value) {
    Tcl_Obj* o = Tcl_NewStringObj(value.data(), static_cast<Tcl_Size>(value.size()));
    // Holding a reference across the call means the object is freed exactly once below, whether or
    // not the variable took it.
    Tcl_IncrRefCount(o);
    // Fires the write trace like a write from a widget does, so a handler given to on_write also
    // hears of values set from C++.
    Tcl_Obj* r = Tcl_SetVar2Ex(st_->ip->raw(), st_->name.c_str(), nullptr, o, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    Tcl_DecrRefCount(o);
    if (r == nullptr) throw TclError(Tcl_GetStringResult(st_->ip->raw()));
}

bool Var::get_bool() const {
    std::string v = get();
    int b = 0;
    // Takes the words Tcl knows, such as "yes", "on" or "1"; anything else, the empty string
    // included, counts as false. The null interpreter keeps a failed reading from leaving a
    // message.
    if (Tcl_GetBoolean(nullptr, v.c_str(), &b) != TCL_OK) return false;
    return b != 0;
}

void Var::on_write(std::function<void(const std::string&)> fn) {
    st_->on_write = std::move(fn);
    // A second call only exchanges the handler. Another trace would call it twice for each write.
    // An empty handler leaves the trace in place, where it does nothing.
    if (!st_->traced) {
        Tcl_TraceVar2(st_->ip->raw(), st_->name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, var_trace,
                      st_.get());
        st_->traced = true;
    }
}

// ------------------------------------------------------------------ VarWatch

namespace detail {

// Watches a variable it does not own: dropping the watch removes the trace and leaves the variable
// as it is.
struct WatchState {
    Interp* ip = nullptr;
    std::shared_ptr<const bool> alive;
    std::string name;
    VarWatch::Fn fn;
};

}  // namespace detail

namespace {

// Shared by setting and removing the trace, because Tcl compares the flags when it looks for the
// one to remove.
constexpr int WATCHED = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

char* watch_trace(ClientData cd, Tcl_Interp* ip, const char*, const char*, int flags) {
    auto* st = static_cast<detail::WatchState*>(cd);
    // With the interpreter on its way out there is no variable left to read and no trace to set
    // again.
    if ((flags & TCL_INTERP_DESTROYED) != 0) return nullptr;
    try {
        if ((flags & TCL_TRACE_UNSETS) != 0) {
            // Tcl drops the traces of a variable that goes: the watch takes
            // it up again for when it comes back.
            if ((flags & TCL_TRACE_DESTROYED) != 0)
                Tcl_TraceVar2(ip, st->name.c_str(), nullptr, WATCHED, watch_trace, st);
            // Called after the trace is back in place, so the watch goes on even if the callback
            // throws.
            st->fn(std::nullopt);
        } else {
            const char* v = Tcl_GetVar2(ip, st->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
            st->fn(std::string(v != nullptr ? v : ""));
        }
    } catch (...) {
        st->ip->report(std::current_exception());
    }
    return nullptr;
}

}  // namespace

VarWatch::VarWatch(Interp& ip, std::string name, Fn fn) : st_(std::make_unique<detail::WatchState>()) {
    st_->ip = &ip;
    st_->alive = ip.alive();
    st_->name = std::move(name);
    st_->fn = std::move(fn);
    // The variable need not exist yet; Tcl keeps the trace for its first write. The callback is
    // not told the present value, which value() gives.
    Tcl_TraceVar2(ip.raw(), st_->name.c_str(), nullptr, WATCHED, watch_trace, st_.get());
}

VarWatch::VarWatch(VarWatch&&) noexcept = default;
VarWatch& VarWatch::operator=(VarWatch&&) noexcept = default;
VarWatch::~VarWatch() = default;

namespace detail {
void Unwatch::operator()(WatchState& st) const noexcept {
    if (!*st.alive) return;
    Tcl_UntraceVar2(st.ip->raw(), st.name.c_str(), nullptr, WATCHED, watch_trace, &st);
}
}  // namespace detail

const std::string& VarWatch::name() const { return st_->name; }

std::optional<std::string> VarWatch::value() const {
    const char* v = Tcl_GetVar2(st_->ip->raw(), st_->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    // Tells a missing variable from an empty one, as the callback does with nullopt.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// ------------------------------------------------------------------ Image

Image::Image(Interp& ip, std::string name)
    : owned_(ip, std::move(name), [](Interp& in, const std::string& n) {
          try {
              in.call_raw({"image", "delete", n});
          } catch (...) {
              // Runs in a destructor: an image Tk has let go already needs no delete.
          }
      }) {}

// Asked of Tk each time, so the answer follows an image whose content has changed. An answer that
// is no integer makes to_int throw.
int Image::width() const { return to_int(owned_.interp()->call_raw({"image", "width", name()})); }
int Image::height() const { return to_int(owned_.interp()->call_raw({"image", "height", name()})); }

// ------------------------------------------------------------------ Loading

namespace {

#ifdef USE_TCL_STUBS
// This build calls Tcl and Tk through their stubs tables and loads the
// libraries when the first interpreter starts, so that a run without a
// window (a conversion) neither loads nor maps them and the X libraries below
// them. The few entries needed before a stubs table exists are looked up by
// name. The libraries stay loaded for the life of the process.
using CreateInterpProc = Tcl_Interp* (*)();
using FindExecutableProc = void (*)(const char*);
using ResultProc = const char* (*)(Tcl_Interp*);
using DeleteInterpProc = void (*)(Tcl_Interp*);
using TkInitProc = int (*)(Tcl_Interp*);

// The library's handle; empty with the loader's reason in `why`.
void* load_library(const char* name, std::string& why) {
    // Global, as a linked library is: the packages Tcl loads later see its symbols.
    void* handle = ::dlopen(name, RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) {
        // dlerror may have nothing to say, and a std::string cannot be built from null, so the
        // library's name steps in.
        const char* reason = ::dlerror();
        why = std::string("kitaplık yüklenemedi: ") + (reason != nullptr ? reason : name);
    }
    return handle;
}

template <class Proc>
Proc find_proc(void* handle, const char* name, std::string& why) {
    void* sym = ::dlsym(handle, name);
    // Keeps the first missing name only. The callers look up all their entries and then test the
    // one failure text.
    if (sym == nullptr && why.empty()) why = std::string("kitaplıkta eksik: ") + name;
    return reinterpret_cast<Proc>(sym);
}

// The pointers may be called only while `failure` is empty.
struct TclLibrary {
    std::string failure;  // empty once loaded
    CreateInterpProc create_interp = nullptr;
    ResultProc result = nullptr;
    DeleteInterpProc delete_interp = nullptr;
};

const TclLibrary& tcl_library() {
    // Loading happens once, at the first call, and its outcome is kept: after a failure later
    // calls get the same reason without another try.
    static const TclLibrary lib = [] {
        TclLibrary l;
        void* handle = load_library(KELVIO_TCL_SONAME, l.failure);
        if (handle == nullptr) return l;
        const auto find_executable = find_proc<FindExecutableProc>(handle, "Tcl_FindExecutable", l.failure);
        l.create_interp = find_proc<CreateInterpProc>(handle, "Tcl_CreateInterp", l.failure);
        l.result = find_proc<ResultProc>(handle, "Tcl_GetStringResult", l.failure);
        l.delete_interp = find_proc<DeleteInterpProc>(handle, "Tcl_DeleteInterp", l.failure);
        // Tcl wants this before the first interpreter is made.
        if (l.failure.empty()) find_executable(nullptr);
        return l;
    }();
    return lib;
}

struct TkLibrary {
    std::string failure;  // empty once loaded
    TkInitProc init = nullptr;
};

// Kept apart from the Tcl library so that an interpreter without Tk does not load Tk.
const TkLibrary& tk_library() {
    static const TkLibrary lib = [] {
        TkLibrary l;
        if (void* handle = load_library(KELVIO_TK_SONAME, l.failure)) l.init = find_proc<TkInitProc>(handle, "Tk_Init", l.failure);
        return l;
    }();
    return lib;
}
#endif

// A new interpreter whose stubs table this code calls through.
Tcl_Interp* create_interp() {
#ifdef USE_TCL_STUBS
    const TclLibrary& lib = tcl_library();
    if (!lib.failure.empty()) throw TclError("Tcl başlatılamadı: " + marks::data(lib.failure));
    Tcl_Interp* ip = lib.create_interp();
    if (ip == nullptr) throw TclError("Tcl başlatılamadı.");
    // Fills the table that all the plain Tcl_ calls in this build go through. Up to here, and also
    // when it fails, only the entries looked up by name can be used, hence lib.result and
    // lib.delete_interp below.
    if (Tcl_InitStubs(ip, TCL_VERSION, 0) == nullptr) {
        std::string msg = std::string("Tcl başlatılamadı: ") + marks::data(lib.result(ip));
        lib.delete_interp(ip);
        throw TclError(msg);
    }
    return ip;
#else
    static std::once_flag once;
    // Must come before the first interpreter of the process, and is needed once however many
    // follow.
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
    return Tcl_CreateInterp();
#endif
}

// Starts Tk in the interpreter; the failure's text, empty on success.
std::string init_tk(Tcl_Interp* ip) {
#ifdef USE_TCL_STUBS
    const TkLibrary& lib = tk_library();
    if (!lib.failure.empty()) return lib.failure;
    // Tk's table can be had only after Tk has started in the interpreter, so the order of the two
    // calls matters. Either one leaves its reason in the interpreter's result.
    if (lib.init(ip) != TCL_OK || Tk_InitStubs(ip, TK_VERSION, 0) == nullptr) return Tcl_GetStringResult(ip);
    return {};
#else
    if (Tk_Init(ip) != TCL_OK) return Tcl_GetStringResult(ip);
    return {};
#endif
}

}  // namespace

// ------------------------------------------------------------------ Interp

Interp::Interp(bool with_tk) : on_error_(default_error_handler) {
    ip_ = create_interp();
    if (Tcl_Init(ip_) != TCL_OK) {
        std::string msg = std::string("Tcl başlatılamadı: ") + marks::data(Tcl_GetStringResult(ip_));
        // The destructor does not run for an object whose constructor throws, so the interpreter
        // is deleted here, after its message has been copied.
        Tcl_DeleteInterp(ip_);
        ip_ = nullptr;
        throw TclError(msg);
    }
    // Comes first because the generated names and the background error command below lie in this
    // namespace.
    eval("namespace eval ::kelvio {}");
    if (with_tk) {
        if (const std::string failure = init_tk(ip_); !failure.empty()) {
            std::string msg = "Tk başlatılamadı: " + marks::data(failure);
            Tcl_DeleteInterp(ip_);
            ip_ = nullptr;
            throw TclError(msg);
        }
        // Set only after success, as the destructor and the window lookups rely on it to know that
        // Tk is there.
        tk_ = true;
        call_raw({"wm", "withdraw", "."});
    }
    // Background errors (failures inside bindings and other event scripts)
    // reach the C++ error handler instead of Tk's dialog.
    bgerror_ = command("::kelvio::bgerror", [this](const Args& a) -> std::string {
        std::string msg = a.empty() ? std::string() : a[0];
        // An error from a C++ callback is reported as the original exception; one that arose in
        // Tcl itself has no stashed entry and is wrapped.
        std::exception_ptr e = take_error(msg);
        if (!e) e = std::make_exception_ptr(TclError(msg));
        report(e);
        return {};
    });
    // The empty path stands for this interpreter itself. Tcl adds the message and the return
    // options to the command, so the message is a[0] above.
    call_raw({"interp", "bgerror", "", "::kelvio::bgerror"});
}

Interp::~Interp() {
    if (ip_ == nullptr) return;
    // Cancelled before the windows go, so that no scheduled call runs during the teardown. A Timer
    // may still hold its record, which then has neither a queue entry, a window nor an
    // interpreter.
    for (auto& [raw, rec] : timers_) {
        timer_cancel(rec.get());
        rec->ip = nullptr;
    }
    timers_.clear();
    if (tk_) {
        // Destroy the windows while every command and trace is still there.
        try {
            call_raw({"destroy", "."});
        } catch (...) {
            // The interpreter ends next: a window that fails to go now goes with it.
        }
    }
    // The layers' state after the windows it follows, the last made first.
    while (!attached_.empty()) attached_.pop_back();
    // Reset while the alive flag is still true, as otherwise the handle would skip deleting its
    // command.
    bgerror_.reset();
    *alive_ = false;
    Tcl_Interp* ip = ip_;
    // Deleting the interpreter frees the callables of the commands still left. Handles they
    // captured see the alive flag already false and keep away from the interpreter.
    Tcl_DeleteInterp(ip);
    ip_ = nullptr;
}

std::string Interp::call(std::initializer_list<std::string_view> words) {
    std::vector<std::string> w;
    w.reserve(words.size());
    for (auto s : words) w.emplace_back(s);
    return call(std::move(w));
}

std::string Interp::call(std::vector<std::string> words) {
    CallFilter& f = call_filter();
    if (!f) return call_raw(words);
    // The filter gets the words and a way to carry on; what it returns is the result of the call,
    // and the command runs only if it calls that continuation.
    return f(*this, words, [this](const std::vector<std::string>& w) { return call_raw(w); });
}

// Each word reaches Tcl as it is, without parsing: blanks, $ or brackets in a value need no
// quoting. No words give an empty result and no evaluation.
std::string Interp::call_raw(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const auto& w : words) {
        Tcl_Obj* o = Tcl_NewStringObj(w.data(), static_cast<Tcl_Size>(w.size()));
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    // A command may delete the interpreter; this keeps its memory until the result has been read.
    Tcl_Preserve(ip_);
    int rc = Tcl_EvalObjv(ip_, static_cast<Tcl_Size>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    std::string result = Tcl_GetStringResult(ip_);
    Tcl_Release(ip_);
    // Only an error throws. Other codes, such as the one for break, return the result like a
    // success.
    if (rc == TCL_ERROR) {
        if (std::exception_ptr e = take_error(result)) std::rethrow_exception(e);
        throw TclError(result);
    }
    return result;
}

// Unlike call_raw this parses its text as a script, so blanks, $ and brackets in a value spliced
// into it take effect.
std::string Interp::eval(std::string_view script) {
    int rc = Tcl_EvalEx(ip_, script.data(), static_cast<Tcl_Size>(script.size()), TCL_EVAL_GLOBAL);
    std::string result = Tcl_GetStringResult(ip_);
    if (rc == TCL_ERROR) {
        if (std::exception_ptr e = take_error(result)) std::rethrow_exception(e);
        throw TclError(result);
    }
    return result;
}

std::vector<std::string> Interp::split_list(std::string_view list) const {
    Tcl_Obj* o = Tcl_NewStringObj(list.data(), static_cast<Tcl_Size>(list.size()));
    Tcl_IncrRefCount(o);
    Tcl_Size n = 0;
    Tcl_Obj** elems = nullptr;
    std::vector<std::string> out;
    // The elements belong to the list object, so they are copied before its reference is given
    // back. A text that is no list, such as one with an unmatched brace, throws.
    if (Tcl_ListObjGetElements(ip_, o, &n, &elems) != TCL_OK) {
        std::string msg = Tcl_GetStringResult(ip_);
        Tcl_DecrRefCount(o);
        throw TclError(msg);
    }
    for (Tcl_Size i = 0; i < n; ++i) out.emplace_back(Tcl_GetString(elems[i]));
    Tcl_DecrRefCount(o);
    return out;
}

// The reverse of split_list, with Tcl doing the quoting: {"a b", "c"} becomes "{a b} c".
std::string Interp::make_list(const std::vector<std::string>& items) const {
    Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(l);
    for (const auto& s : items) {
        Tcl_ListObjAppendElement(nullptr, l, Tcl_NewStringObj(s.data(), static_cast<Tcl_Size>(s.size())));
    }
    std::string out = Tcl_GetString(l);
    Tcl_DecrRefCount(l);
    return out;
}

Command Interp::command(Callback fn) { return command(unique_name("::kelvio::cb"), std::move(fn)); }

Command Interp::command(std::string name, Callback fn) {
    // From the next line on Tcl owns the record and frees it through command_delete. A name
    // already in use replaces that command, whose own record goes the same way.
    auto* rec = new CmdRec{this, std::move(fn)};
    Tcl_CreateObjCommand(ip_, name.c_str(), command_trampoline, rec, command_delete);
    return Command(this, std::move(name));
}

std::string Interp::window_command(const std::string& window, Callback fn) {
    Tk_Window w = window_of(ip_, window);
    // Checked before anything is made, so a wrong path leaves no command behind.
    if (w == nullptr) throw TclError("bad window path name \"" + window + "\"");
    std::string name = unique_name("::kelvio::wcb");
    auto* rec = new CmdRec{this, std::move(fn)};
    Tcl_CreateObjCommand(ip_, name.c_str(), command_trampoline, rec, command_delete);
    auto* watch = new WindowCommandWatch{ip_, name};
    // Ties the command's life to the window: the caller gets only a name and has nothing to
    // release.
    Tk_CreateEventHandler(w, StructureNotifyMask, window_command_destroyed, watch);
    return name;
}

Timer Interp::after(int ms, std::function<void()> fn, const std::string& window) {
    return schedule(false, ms, std::move(fn), window);
}

Timer Interp::idle(std::function<void()> fn, const std::string& window) {
    return schedule(true, 0, std::move(fn), window);
}

Timer Interp::schedule(bool is_idle, int ms, std::function<void()> fn, const std::string& window) {
    // Drop records of timers that have fired or been cancelled.
    for (auto it = timers_.begin(); it != timers_.end();) {
        // A count of 1 means that only the map still holds the record. A record that a Timer can
        // still ask about stays.
        if (!it->second->pending && it->second.use_count() == 1) {
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    auto rec = std::make_shared<detail::TimerRec>();
    rec->ip = this;
    rec->idle = is_idle;
    rec->fn = std::move(fn);
    if (!window.empty()) {
        Tk_Window w = tk_ ? window_of(ip_, window) : nullptr;
        // Returns before anything is registered with Tcl or Tk, so the record simply goes.
        if (w == nullptr) return Timer();  // no such window: nothing to run
        rec->window = w;
        Tk_CreateEventHandler(w, StructureNotifyMask, timer_window_event, rec.get());
    }
    rec->pending = true;
    if (is_idle) {
        Tcl_DoWhenIdle(timer_fire, rec.get());
    } else {
        rec->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_fire, rec.get());
    }
    // Tcl and Tk hold bare pointers to the record; the map's share keeps it in memory for them.
    timers_.emplace(rec.get(), rec);
    return Timer(rec);
}

// Counts calls tied to exactly this window, not those of its children or those given no window.
std::size_t Interp::pending_for(const std::string& window) const {
    Tk_Window w = tk_ ? window_of(ip_, window) : nullptr;
    if (w == nullptr) return 0;
    std::size_t n = 0;
    for (const auto& [rec, held] : timers_)
        if (rec->pending && rec->window == w) ++n;
    return n;
}

// Handles all waiting events, so callbacks can run, and windows can go, before it returns. The
// idletasks form below runs only idle calls.
void Interp::update() { call_raw({"update"}); }
void Interp::update_idle() { call_raw({"update", "idletasks"}); }

// Without waiting it returns false at once when nothing is ready.
bool Interp::do_one_event(bool wait) { return Tcl_DoOneEvent(wait ? TCL_ALL_EVENTS : TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0; }

bool Interp::exists(const std::string& window) {
    // The winfo command exists only once Tk has started.
    if (!tk_) return false;
    return call_raw({"winfo", "exists", window}) == "1";
}

void Interp::set_error_handler(ErrorHandler handler) {
    // An empty handler brings back the default, so report can call on_error_ without a check.
    on_error_ = handler ? std::move(handler) : ErrorHandler(default_error_handler);
}

// C callbacks rely on nothing escaping from here. If the handler throws, the error it was given is
// still printed.
void Interp::report(std::exception_ptr e) noexcept {
    try {
        on_error_(e);
    } catch (...) {
        default_error_handler(e);
    }
}

std::string Interp::unique_name(std::string_view prefix) {
    // One counter serves all prefixes, so a command and a variable made in turn might end in 1 and
    // 2.
    return std::string(prefix) + std::to_string(++serial_);
}

void Interp::stash_error(std::string message, std::exception_ptr e) {
    // An error that a script catches is never taken out again; the limit of 16 keeps such entries
    // from piling up, the oldest going first.
    if (stashed_.size() >= 16) stashed_.erase(stashed_.begin());
    stashed_.emplace_back(std::move(message), std::move(e));
}

std::exception_ptr Interp::take_error(const std::string& message) {
    // Searches from the newest, since equal messages may be stashed and the latest belongs to the
    // failure at hand.
    for (auto it = stashed_.rbegin(); it != stashed_.rend(); ++it) {
        if (it->first == message) {
            std::exception_ptr e = it->second;
            // The base of a reverse iterator is one element further on, so one step ahead is taken
            // first: for the last element, `it` has end() as its base and std::next(it) the
            // element itself.
            stashed_.erase(std::next(it).base());
            return e;
        }
    }
    return nullptr;
}

std::string num(double x) { return text::format_repr(x); }
std::string num(long long x) { return std::to_string(x); }

namespace {

// The whole answer read as one number of type T, white space around and a
// plus allowed as Tcl writes them.
template <class T>
std::optional<T> number_of(std::string_view answer) {
    const auto first = std::find_if_not(answer.begin(), answer.end(), is_toolkit_space);
    if (first == answer.end()) return std::nullopt;
    // The base of the reverse search lies just past the last character that is not a space. So "
    // +12 " is cut to "+12" here, loses its plus below and gives 12.
    answer = std::string_view(first, std::find_if_not(answer.rbegin(), answer.rend(), is_toolkit_space).base());
    // from_chars takes a minus but no plus.
    if (answer.size() > 1 && answer.front() == '+' && answer[1] != '-') answer.remove_prefix(1);
    T value{};
    const char* end = answer.data() + answer.size();
    const auto [stop, failure] = std::from_chars(answer.data(), end, value);
    // Reading must use up the whole text, so "12px" is refused, as is a number too large for T. A
    // lone "+" and "+-5" fail too, because their plus is left in place.
    if (failure != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> whole_number(std::string_view answer) { return number_of<int>(answer); }

std::optional<double> real_number(std::string_view answer) {
    const auto value = number_of<double>(answer);
    // from_chars also reads "inf" and "nan", which are of no use as a size or a position.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Goes through int, so the largest value accepted is the largest int.
std::optional<std::size_t> natural_number(std::string_view answer) {
    const auto value = whole_number(answer);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// For answers that must be a number; where a miss is to be expected, whole_number gives nullopt
// instead of throwing.
int to_int(std::string_view answer) {
    if (const auto value = whole_number(answer)) return *value;
    throw TclError("Tk'nin yanıtı bir tam sayı değil: \"" + std::string(answer) + "\"");
}

}  // namespace kelvio::tk
