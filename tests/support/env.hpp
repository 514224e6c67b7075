#pragma once
// An environment variable set or cleared for one scope, on every platform.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvio::test {

class ScopedEnv {
public:
    // `value` is UTF-8 text; none clears the variable.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(get(name)) { set(name_, value); }
    ~ScopedEnv() { set(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#ifdef _WIN32
    // The program reads its environment in UTF-16: the value is set there
    // (converted through a path, which knows UTF-8 and UTF-16).
    static std::wstring wide(const std::string& s) {
        return std::filesystem::path(std::u8string(s.begin(), s.end())).wstring();
    }
    static std::optional<std::string> get(const std::string& name) {
        const wchar_t* v = _wgetenv(wide(name).c_str());
        if (!v) return std::nullopt;
        const std::u8string s = std::filesystem::path(std::wstring(v)).u8string();
        return std::string(s.begin(), s.end());
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        // An empty value removes the variable, for the C runtime and the process alike.
        _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
    }
#else
    static std::optional<std::string> get(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
#endif
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kelvio::test
