#pragma once
// The interface of a user post-processor plug-in (--post-file).
//
// A plug-in is a shared library built against these headers. It exports one
// C entry, KELVIO_POST_PLUGIN_ENTRY, that describes its post classes; exactly
// one of them must have a class name ending in "Post". The program calls the
// entry once after loading the library; a non-zero answer is a failure of the
// plug-in's initialisation, and its message reaches the caller. The layout
// below is version POST_PLUGIN_ABI; a plug-in of another version is refused.
//
// Nothing may throw across these C functions: create catches every failure
// and reports it through its message buffer. post_factory<T> builds such a
// factory for a class T constructible from (out_dir, sysdate).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "kelvio/engine/post.hpp"

#define KELVIO_POST_PLUGIN_ENTRY "kelvio_post_plugin_v1"

extern "C" {

struct KelvioPostFactory {
    const char* class_name;  // e.g. "CutListPost"
    const char* name;        // display name, logged and reported
    // One post for one conversion, writing under out_dir. Null on failure,
    // with a UTF-8 message in `error` (always terminated).
    kelvio::PostProcessor* (*create)(const char* out_dir, const char* sysdate, char* error,
                                     std::size_t error_size);
    void (*destroy)(kelvio::PostProcessor* post);
};

struct KelvioPostPlugin {
    std::uint32_t abi;  // POST_PLUGIN_ABI
    std::size_t count;
    const KelvioPostFactory* factories;
};

// 0 when `plugin` was filled; otherwise a UTF-8 message in `error`.
typedef int (*KelvioPostPluginEntry)(KelvioPostPlugin* plugin, char* error, std::size_t error_size);
}

namespace kelvio {

inline constexpr std::uint32_t POST_PLUGIN_ABI = 1;

namespace plugin_detail {
inline void put_message(char* error, std::size_t size, const char* text) {
    if (!error || size == 0) return;
    std::strncpy(error, text, size - 1);
    error[size - 1] = '\0';
}

template <class Post>
PostProcessor* create(const char* out_dir, const char* sysdate, char* error, std::size_t size) {
    try {
        return new Post(std::string(out_dir ? out_dir : ""), std::string(sysdate ? sysdate : ""));
    } catch (const std::exception& e) {
        put_message(error, size, e.what());
    } catch (...) {
        put_message(error, size, "Post-processor oluşturulamadı");
    }
    return nullptr;
}

inline void destroy(PostProcessor* post) { delete post; }
}  // namespace plugin_detail

template <class Post>
constexpr KelvioPostFactory post_factory(const char* class_name, const char* name) {
    return KelvioPostFactory{class_name, name, &plugin_detail::create<Post>, &plugin_detail::destroy};
}

}  // namespace kelvio
