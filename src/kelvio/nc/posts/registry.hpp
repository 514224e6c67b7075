#pragma once
// Post-processor selection: the registered posts, user plug-ins, and pick.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelvio/engine/post.hpp"

namespace kelvio {

struct MachineSetup;

// A post-processor class: what a conversion needs to make one instance.
struct PostClass {
    std::string class_name;  // "MX340_70Post", or the plug-in's class name
    std::string name;        // the post's display name
    // The built-in post (and posts derived from it) take the customer-mode
    // flag; any other post is made from the output folder and date alone.
    bool builtin = false;
    std::function<std::shared_ptr<PostProcessor>(const std::string& out_dir, const std::string& sysdate,
                                                 bool dostek)>
        make;
};

// Registered posts by name: "mx340_70" -> the built-in MX340_70Post.
const std::map<std::string, PostClass>& POSTS();
// The built-in post class.
const PostClass& builtin_post();

// Loads the plug-in at `path` (already absolute) and returns its one post
// class. Not loadable: InvalidValue "Post-processor yüklenemedi: <path>";
// initialisation failed: InvalidValue with the plug-in's message; not exactly
// one class named "...Post": InvalidValue. On any failure the library is
// unloaded again. A loaded plug-in stays loaded while its class or one of
// its posts lives.
PostClass load_post_plugin(const std::filesystem::path& path);

// The post class of a conversion (see the converter's rules): the built-in
// post while the built-in machine package is active, a plug-in file, a
// registered name, or "auto". `package_active` defaults to the state of the
// process's machine package.
PostClass pick(std::string_view name, const MachineSetup& setup, const std::string& post_file = "",
               std::optional<bool> package_active = std::nullopt);

// "~" or "~/..." at the start means the user's home folder; then absolute.
std::filesystem::path expand_user_path(const std::string& path);

}  // namespace kelvio
