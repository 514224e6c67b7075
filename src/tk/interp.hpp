#pragma once
// Thin C++ binding over the Tcl/Tk C interface.
//
// Every Tcl command is run as a list of words through Tcl_EvalObjv, so text
// that comes from the user or from files is always one word and never parsed
// as script. C++ callbacks are Tcl commands behind an exception barrier: no
// C++ exception ever crosses a Tcl frame. Timers, idle calls, commands,
// variables and images are RAII objects.
//
// tcl.h and tk.h stay out of this header.
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"

struct Tcl_Interp;

namespace kelvio::tk {

// A Tcl command failed; the message is the interpreter's result.
class TclError : public Error {
public:
    using Error::Error;
};

// Thrown by a callback to end a binding script with "break".
struct Break {};

class Interp;

using Args = std::vector<std::string>;
using Callback = std::function<std::string(const Args&)>;

// Adapts void(const Args&) and void() callables to Callback.
template <class F>
Callback callback(F&& f) {
    if constexpr (std::is_invocable_r_v<std::string, F, const Args&>) {
        return Callback(std::forward<F>(f));
    } else if constexpr (std::is_invocable_v<F, const Args&>) {
        return [g = std::forward<F>(f)](const Args& a) -> std::string {
            g(a);
            return {};
        };
    } else if constexpr (std::is_invocable_r_v<std::string, F>) {
        return [g = std::forward<F>(f)](const Args&) -> std::string { return g(); };
    } else {
        return [g = std::forward<F>(f)](const Args&) -> std::string {
            g();
            return {};
        };
    }
}

// Runs a list of words through the interpreter without any filter.
using RunWords = std::function<std::string(const std::vector<std::string>&)>;

// A process-wide hook around every Interp::call: it may rewrite the words,
// must run them through `run` (at most once) and returns the result. The
// translation layer installs one.
using CallFilter = std::function<std::string(Interp&, std::vector<std::string>& words, const RunWords& run)>;
void set_call_filter(CallFilter filter);

// Handler for failures of callbacks that no C++ caller is waiting for
// (event bindings, timers, traces). The default writes the message to stderr.
using ErrorHandler = std::function<void(std::exception_ptr)>;

class Interp;

namespace detail {

// A name in an interpreter that one C++ object owns (a command, an image):
// given back through `drop` when the owner lets it go, unless the
// interpreter went first. Moving hands the name over.
class OwnedName {
public:
    using Drop = void (*)(Interp& ip, const std::string& name);
    OwnedName() = default;
    OwnedName(Interp& ip, std::string name, Drop drop);
    OwnedName(OwnedName&& o) noexcept;
    OwnedName& operator=(OwnedName&& o) noexcept;
    OwnedName(const OwnedName&) = delete;
    OwnedName& operator=(const OwnedName&) = delete;
    ~OwnedName() { reset(); }
    const std::string& name() const { return name_; }
    // The interpreter the name lives in; nullptr when held by nobody.
    Interp* interp() const { return ip_; }
    void reset();

private:
    Interp* ip_ = nullptr;
    std::shared_ptr<const bool> alive_;  // false once the interpreter is gone
    std::string name_;
    Drop drop_ = nullptr;
};

}  // namespace detail

// A Tcl command that runs a C++ callback; deleted when this object goes.
class Command {
public:
    Command() = default;
    const std::string& name() const { return owned_.name(); }
    void reset() { owned_.reset(); }

private:
    friend class Interp;
    Command(Interp* ip, std::string name);
    detail::OwnedName owned_;
};

namespace detail {
struct TimerRec;
struct VarState;
struct WatchState;

// One owner's hold on a record behind the smart pointer `P`: moving hands the
// hold over; assigning over it, reset() and the owner's end let it go through
// `Release`, once, so what the record holds in the interpreter goes with it.
template <class P, class Release>
class Held {
public:
    Held() = default;
    explicit Held(P p) : p_(std::move(p)) {}
    Held(Held&& o) noexcept : p_(std::move(o.p_)) {}
    Held& operator=(Held&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::move(o.p_);
        }
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    void reset() noexcept {
        if (!p_) return;
        Release{}(*p_);
        p_.reset();
    }
    explicit operator bool() const { return static_cast<bool>(p_); }
    auto* operator->() const { return p_.get(); }
    auto* get() const { return p_.get(); }

private:
    P p_;
};

struct CancelTimer {
    void operator()(TimerRec& rec) const noexcept;
};
struct UnsetVar {
    void operator()(VarState& st) const noexcept;
};
struct Unwatch {
    void operator()(WatchState& st) const noexcept;
};
// One key per kind of state an interpreter keeps for a layer over it.
template <class T>
inline constexpr char attached_key = 0;
}  // namespace detail

// Commands, timers, variables and images may outlive their interpreter:
// they then do nothing when they go.

// A pending timer or idle call; cancelled when this object goes, when cancel()
// is called, or when the window it is bound to is destroyed.
class Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept;
    Timer& operator=(Timer&&) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();
    void cancel();
    bool pending() const;

private:
    friend class Interp;
    explicit Timer(std::shared_ptr<detail::TimerRec> rec) : rec_(std::move(rec)) {}
    detail::Held<std::shared_ptr<detail::TimerRec>, detail::CancelTimer> rec_;
};

// A global Tcl variable with a unique name, for -textvariable and -variable
// options; unset when this object goes. on_write runs after every write.
class Var {
public:
    Var(Interp& ip, std::string_view initial = {});
    Var(Var&&) noexcept;
    Var& operator=(Var&&) noexcept;
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    ~Var();
    const std::string& name() const;
    std::string get() const;
    void set(std::string_view value);
    bool get_bool() const;  // Tcl boolean; false when unreadable
    void set_bool(bool value) { set(value ? "1" : "0"); }
    void on_write(std::function<void(const std::string&)> fn);

private:
    detail::Held<std::unique_ptr<detail::VarState>, detail::UnsetVar> st_;
};

// A watch on a global variable that someone else owns (the text variable a
// window gave its label): `fn` runs after every write with the value, and
// with none after an unset. The watch outlasts an unset and follows the
// variable when it is set again; it ends when this object goes, and the
// variable stays.
class VarWatch {
public:
    using Fn = std::function<void(const std::optional<std::string>&)>;
    VarWatch(Interp& ip, std::string name, Fn fn);
    VarWatch(VarWatch&&) noexcept;
    VarWatch& operator=(VarWatch&&) noexcept;
    VarWatch(const VarWatch&) = delete;
    VarWatch& operator=(const VarWatch&) = delete;
    ~VarWatch();
    const std::string& name() const;
    // The variable's value now, or none while it is not set.
    std::optional<std::string> value() const;

private:
    detail::Held<std::unique_ptr<detail::WatchState>, detail::Unwatch> st_;
};

// A Tk image; deleted when this object goes.
class Image {
public:
    Image() = default;
    Image(Interp& ip, std::string name);
    const std::string& name() const { return owned_.name(); }
    int width() const;
    int height() const;

private:
    detail::OwnedName owned_;
};

class Interp {
public:
    // A Tcl interpreter; with_tk also loads Tk (needs a display) and keeps
    // the main window withdrawn until the caller shows it.
    explicit Interp(bool with_tk = true);
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Tcl_Interp* raw() const { return ip_; }
    // Shared flag that turns false when this interpreter is deleted.
    std::shared_ptr<const bool> alive() const { return alive_; }
    bool has_tk() const { return tk_; }

    // Runs one command given as words. Failure: the exception a C++ callback
    // threw inside it, else TclError with the interpreter's message.
    std::string call(std::vector<std::string> words);
    std::string call(std::initializer_list<std::string_view> words);
    // The same without the process-wide call filter.
    std::string call_raw(const std::vector<std::string>& words);
    // Runs a constant script of our own (never built from outside text).
    std::string eval(std::string_view script);

    // Tcl list helpers.
    std::vector<std::string> split_list(std::string_view list) const;
    std::string make_list(const std::vector<std::string>& items) const;

    // C++ callbacks as Tcl commands.
    Command command(Callback fn);                        // unique name
    Command command(std::string name, Callback fn);      // given name
    // A command that lives as long as the Tk window `window`.
    std::string window_command(const std::string& window, Callback fn);

    // Timers and idle calls; with a window they are also cancelled when the
    // window is destroyed.
    Timer after(int ms, std::function<void()> fn, const std::string& window = {});
    Timer idle(std::function<void()> fn, const std::string& window = {});
    // How many timers and idle calls tied to `window` are still to run: a
    // window's own deferred work (a layout that waits for its size) is done
    // when this is 0.
    std::size_t pending_for(const std::string& window) const;

    // Event loop helpers.
    void update();       // process all pending events and idle calls
    void update_idle();  // idle calls only
    bool do_one_event(bool wait);
    bool exists(const std::string& window);

    void set_error_handler(ErrorHandler handler);
    // Passes a failure that no caller waits for to the error handler.
    void report(std::exception_ptr e) noexcept;

    // A fresh name "<prefix><n>", unique within this interpreter.
    std::string unique_name(std::string_view prefix);

    // What a layer over this binding keeps for this interpreter (the
    // translation layer's record of the widgets it relabels): made as T(*this)
    // on the first call for T; it ends after the windows and before the
    // interpreter, so its commands, variables and watches still go cleanly.
    template <class T>
    T& attached();

    // Internal: used by the callback trampolines.
    void stash_error(std::string message, std::exception_ptr e);
    std::exception_ptr take_error(const std::string& message);

private:
    friend class Timer;
    Timer schedule(bool idle, int ms, std::function<void()> fn, const std::string& window);

    Tcl_Interp* ip_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool tk_ = false;
    std::uint64_t serial_ = 0;
    ErrorHandler on_error_;
    std::vector<std::pair<std::string, std::exception_ptr>> stashed_;
    std::unordered_map<detail::TimerRec*, std::shared_ptr<detail::TimerRec>> timers_;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> attached_;  // in the order made
    Command bgerror_;
};

template <class T>
T& Interp::attached() {
    const void* key = &detail::attached_key<T>;
    for (const auto& [k, state] : attached_)
        if (k == key) return *static_cast<T*>(state.get());
    auto made = std::make_shared<T>(*this);
    T& ref = *made;
    attached_.emplace_back(key, std::move(made));
    return ref;
}

// Number as a Tcl word (shortest round-trip form, locale-independent).
std::string num(double x);
std::string num(long long x);
inline std::string num(int x) { return num(static_cast<long long>(x)); }

// The toolkit's white space, C's in the C locale (blank, tab, LF, VT, FF,
// CR): what Tcl skips around a number, and where Tk wraps a label's lines.
constexpr bool is_toolkit_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The whole number of a Tk answer (a size or place from winfo, a font
// metric, a column width, an event field, an index), read as Tcl writes one:
// white space around, a sign, decimal digits. Nothing for any other answer
// (an empty menu's index "none", an empty option, a number out of range).
std::optional<int> whole_number(std::string_view answer);
// The same where the answer can only be a whole number: a TclError naming
// the answer when it is not one.
int to_int(std::string_view answer);
// A number Tk answered that may have a fraction (a distance from "winfo
// fpixels", a canvas coordinate): nothing for any other answer or for a
// number without a finite value.
std::optional<double> real_number(std::string_view answer);
// A whole number from 0 that Tk answered (the selection of a list box, a
// row named by its index, an event's state): nothing for any other answer.
std::optional<std::size_t> natural_number(std::string_view answer);

}  // namespace kelvio::tk
