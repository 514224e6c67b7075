/*
 * Resolves a post name, an optional plug-in file and the package state to one PostClass, a record
 * whose make function builds post-processor instances. pick chooses the source: the built-in
 * class, the name table, or a shared library opened through load_post_plugin. The built-in record
 * and the table are function-local statics, built on first use, and pick hands out copies of their
 * records. A plug-in's make function and the posts it creates share ownership of the library
 * handle, so its code stays loaded while one of them lives.
 */
#include "kelvio/nc/posts/registry.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <system_error>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "kelvio/nc/posts/plugin.hpp"
#ifdef _WIN32
#include "kelvio/platform/data_protection.hpp"
#endif

namespace fs = std::filesystem;

namespace kelvio {

namespace {

const char* const INSTALLED_ONLY_BUILTIN = "Kurulu sürüm yalnızca yerleşik post işlemcisini kullanır.";
const char* const ONE_POST_CLASS = "Özel post içinde adı Post ile biten tek bir sınıf olmalı.";

PostClass make_builtin() {
    PostClass cls;
    cls.class_name = "MX340_70Post";
    // A throwaway instance with an empty output folder is built just to ask for its display name,
    // so that text is not repeated here.
    cls.name = MX340_70Post(std::string()).name();
    cls.builtin = true;
    cls.make = [](const std::string& out_dir, const std::string& sysdate, bool dostek) {
        return std::make_shared<MX340_70Post>(out_dir, sysdate, dostek);
    };
    return cls;
}

#ifdef _WIN32
// The flag makes Windows look for the plug-in's own dependencies in the plug-in's folder instead
// of the program's. It is defined for absolute paths only.
void* open_library(const fs::path& path) {
    return reinterpret_cast<void*>(LoadLibraryExW(path.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
void* library_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
// RTLD_NOW resolves undefined functions at load time, so a missing one fails here and not in the
// middle of a conversion. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries
// loaded later.
void* open_library(const fs::path& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void close_library(void* handle) { ::dlclose(handle); }
void* library_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }
#endif

// The handle of a loaded plug-in; unloads it when the last user is gone.
struct Library {
    void* handle = nullptr;
    explicit Library(void* h) : handle(h) {}
    // Not copyable: two owners of one handle would unload it twice. Sharing goes through
    // shared_ptr<Library>.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle) close_library(handle);
    }
};

bool ends_with_post(const char* name) {
    if (!name) return false;
    const std::string_view n(name);
    // At least one character must precede the suffix: "Post" has 4 and fails, "APost" has 5 and
    // passes. Case counts, so "Mypost" fails.
    return n.size() > 4 && n.ends_with("Post");
}

}  // namespace

const PostClass& builtin_post() {
    static const PostClass cls = make_builtin();
    return cls;
}

// Keys must be lower case, because pick lowers the requested name before it searches.
const std::map<std::string, PostClass>& POSTS() {
    static const std::map<std::string, PostClass> posts = {{"mx340_70", builtin_post()}};
    return posts;
}

fs::path expand_user_path(const std::string& path) {
    std::string p = path;
    // Another user's home is not expanded: "~ali/x" keeps its tilde and is taken as a relative
    // path.
    if (p == "~" || p.starts_with("~/")) {
        std::string home;
#ifdef _WIN32
        home = utf8_of(platform::home_folder());
#else
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
#endif
        // Cutting just the tilde keeps the slash: with home "/home/u", "~/a.so" becomes
        // "/home/u/a.so". With no home known the tilde stays.
        if (!home.empty()) p = home + p.substr(1);
    }
    const fs::path fp = path_from_utf8(p);
    std::error_code ec;
    fs::path abs = fs::absolute(fp, ec);
    return ec ? fp : abs;
}

PostClass load_post_plugin(const fs::path& path) {
    const std::string shown = marks::data(utf8_of(path));
    // An absolute path: the loader opens exactly this file and searches nothing.
    void* raw = open_library(path);
    if (!raw) throw InvalidValue("Post-processor yüklenemedi: " + shown);
    // From here on the handle has an owner, so each throw below also unloads the library.
    auto library = std::make_shared<Library>(raw);

    auto entry = reinterpret_cast<KelvioPostPluginEntry>(library_symbol(raw, KELVIO_POST_PLUGIN_ENTRY));
    if (!entry) throw InvalidValue(ONE_POST_CLASS);

    KelvioPostPlugin plugin{};
    std::vector<char> message(2048, '\0');
    const int rc = entry(&plugin, message.data(), message.size());
    // The last byte is forced to zero so that the buffer ends as a C string even if the plug-in
    // filled all 2048 bytes.
    message.back() = '\0';
    if (rc != 0) {
        const std::string text(message.data());
        throw InvalidValue(text.empty() ? "Post-processor yüklenemedi: " + shown : text);
    }
    // The version must match before the factory table is read.
    if (plugin.abi != POST_PLUGIN_ABI) throw InvalidValue("Post-processor yüklenemedi: " + shown);

    const KelvioPostFactory* found = nullptr;
    int posts = 0;
    // A null table counts as an empty one and ends in the error for a wrong number of classes.
    for (std::size_t i = 0; plugin.factories && i < plugin.count; ++i) {
        if (ends_with_post(plugin.factories[i].class_name)) {
            found = &plugin.factories[i];
            ++posts;
        }
    }
    // The count is tested first: found is null when there were no matches, and the short circuit
    // keeps it from being dereferenced.
    if (posts != 1 || !found->create || !found->destroy) throw InvalidValue(ONE_POST_CLASS);

    PostClass cls;
    cls.class_name = found->class_name;
    cls.name = found->name ? found->name : found->class_name;
    cls.builtin = false;
    // Copied by value so that the closure does not point into the plug-in's table. The function
    // pointers inside still need the library, which is captured with it.
    const KelvioPostFactory factory = *found;
    cls.make = [library, factory](const std::string& out_dir, const std::string& sysdate, bool) {
        std::vector<char> error(2048, '\0');
        PostProcessor* post = factory.create(out_dir.c_str(), sysdate.c_str(), error.data(), error.size());
        error.back() = '\0';
        if (!post) {
            const std::string text(error.data());
            throw InvalidValue(text.empty() ? std::string("Post-processor oluşturulamadı.") : text);
        }
        // The post's code lives in the library: keep it loaded until the post is gone.
        return std::shared_ptr<PostProcessor>(post, [library, destroy = factory.destroy](PostProcessor* p) {
            // The plug-in destroys what it created, since its allocator may differ from the
            // program's. The captured library reference is released only after this call has
            // returned.
            destroy(p);
        });
    };
    return cls;
}

PostClass pick(std::string_view name, const MachineSetup& setup, const std::string& post_file,
               std::optional<bool> package_active) {
    (void)setup;  // "auto" looks at the machine ident and the PP name; both give the built-in post.
    std::string key = text::lower(name);
    // An empty name means the same as "auto".
    if (key.empty()) key = "auto";
    const bool active = package_active ? *package_active : machine_store::enabled();

    if (active) {
        // A plug-in file or another name is refused, not silently replaced by the built-in post.
        // "MX340_70" passes because the key is already lower case.
        if (!post_file.empty() || (key != "auto" && key != "mx340_70"))
            throw PermissionDenied(INSTALLED_ONLY_BUILTIN);
        return builtin_post();
    }
    // A file takes precedence over the name, which is then not checked at all: an unknown name
    // together with a valid file loads the file.
    if (!post_file.empty()) {
        const fs::path path = expand_user_path(post_file);
        std::error_code ec;
        // With the error code overload, a path that cannot be examined counts as not found instead
        // of throwing a filesystem error.
        if (!fs::is_regular_file(path, ec)) throw NotFound("Özel post-processor bulunamadı: " + marks::data(utf8_of(path)));
        return load_post_plugin(path);
    }
    if (key != "auto") {
        const auto& posts = POSTS();
        auto it = posts.find(key);
        if (it == posts.end()) {
            std::string names;
            for (const auto& [n, cls] : posts) {
                if (!names.empty()) names += ", ";
                names += n;
            }
            throw InvalidValue("Bilinmeyen post: " + marks::data(key) + ". Mevcut: " + marks::data(names));
        }
        return it->second;
    }
    return builtin_post();
}

}  // namespace kelvio
