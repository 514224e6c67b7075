#pragma once
// Shared helpers of the libFuzzer targets: a private scratch folder for the
// readers that take a path, and a property check that stops the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kelvio/base/errors.hpp"

namespace kelvio::fuzz {

// The bytes of one input.
inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A scratch folder of this process (in memory where /dev/shm exists),
// removed at exit.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string templ = base + "/kelvio-fuzz-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return std::filesystem::path(templ);
    }();
    return dir;
}

// Writes the bytes to a file of the scratch folder and returns its path.
inline std::filesystem::path put_file(const std::string& name, std::string_view bytes) {
    const std::filesystem::path p = scratch() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
    return p;
}

inline std::string get_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A property that must hold for every input: a violation is a finding.
[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "property violated at %s:%d: %s\n", file, line, what);
    std::abort();
}

// Opening bytes that must not open: `open` may only refuse, with an
// invalid-value or a permission failure.
template <class Open>
void must_refuse(Open open, const char* file, int line) {
    try {
        open();
    } catch (const InvalidValue&) {
        return;
    } catch (const PermissionDenied&) {
        return;
    }
    property_failed("bytes that must not open opened", file, line);
}

}  // namespace kelvio::fuzz

#define FUZZ_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : ::kelvio::fuzz::property_failed(#cond, __FILE__, __LINE__))
