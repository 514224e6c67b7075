#pragma once
// Folder trees read whole, for the tests that compare what a run left on disk.
#include <filesystem>
#include <map>
#include <string>

#include "kelvio/base/fileio.hpp"

namespace kelvio::test {

// Every entry under a folder, by its path relative to it: a file's bytes, or
// "<folder>".
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = utf8_of(std::filesystem::relative(e.path(), root));
        files[rel] = e.is_regular_file() ? read_file(e.path()) : std::string("<folder>");
    }
    return files;
}

// The entries in which two trees differ ("+name" for one only in b), for a
// short failure report; "" when they are the same.
inline std::string differing(const std::map<std::string, std::string>& a,
                             const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [k, v] : a)
        if (!b.contains(k) || b.at(k) != v) names += " " + k;
    for (const auto& [k, v] : b)
        if (!a.contains(k)) names += " +" + k;
    return names;
}

}  // namespace kelvio::test
