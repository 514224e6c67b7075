#pragma once
// The sectioned key-value text of job, template and machine files.
//
//   :SECTION
//   Key = value
//
// Its values are texts; the evaluator (expression.hpp) reads their numbers.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/value_map.hpp"

namespace kelvio {

// The text encodings of a key-value file: "utf-8" when its bytes are valid
// UTF-8, else "cp1254" (see text::ENCODINGS).
inline constexpr const auto& ENCODINGS = text::ENCODINGS;

// One section of a file.
struct Section {
    std::string name;   // upper case; "_ROOT" for key lines before the first header
    ValueMap values;    // key -> value text, in key order
    int line = 0;       // 1-based header line (first key line for _ROOT); 0 in memory

    Section() = default;
    explicit Section(std::string name_, ValueMap values_ = {}, int line_ = 0)
        : name(std::move(name_)), values(std::move(values_)), line(line_) {}

    std::string get(std::string_view key, std::string_view def = {}) const {
        return values.get(key, def);
    }
    bool contains(std::string_view key) const { return values.contains(key); }
    // The keys in key order.
    std::vector<std::string> order() const { return values.keys(); }
    // For debugging: "Section(NAME, line 12, 5 keys)".
    std::string repr() const;
};

// Reads a file (a built-in resource path or a file on disk), removes a leading
// UTF-8 byte order mark and decodes it as UTF-8 or cp1254
// (text::decode_file); a byte that cp1254 leaves undefined is read as U+FFFD
// and, when `warnings` is given, named there by its line.
// Failures of reading pass on (NotFound, PermissionDenied, IoError).
std::string read_text(const std::string& path, std::vector<std::string>* warnings = nullptr);
std::string read_text(const std::filesystem::path& path, std::vector<std::string>* warnings = nullptr);

// The sections of a text in file order; sections sharing a name stay separate.
std::vector<Section> parse(std::string_view text);
std::vector<Section> parse_file(const std::string& path);
std::vector<Section> parse_file(const std::filesystem::path& path);

// Takes the sections of a text one by one, in file order, each as soon as it
// is complete: a reader that builds its own objects from them never holds
// the whole list.
class SectionSink {
public:
    virtual void take(Section&& section) = 0;

protected:
    ~SectionSink() = default;
};
// What parse gives, handed to the sink section by section.
void parse_into(std::string_view text, SectionSink& sink);
void parse_file_into(const std::string& path, SectionSink& sink, std::vector<std::string>* warnings = nullptr);

}  // namespace kelvio
