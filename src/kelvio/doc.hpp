#pragma once
// JBX job files: the reader, the writer and the job being edited.
//
// A JBX file is the section text of kvfile with the sections OPTIONS, JOB,
// BAR, CUT and WORK; the tree is given by the order of the sections (a CUT
// belongs to the last BAR, a WORK to the last CUT). A SIMULATION section opens
// a tail of SIMUWORK sections that give the works' simulation order.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/kvfile.hpp"
#include "kelvio/model.hpp"

namespace kelvio {

// A loaded job.
struct JbxJob {
    std::string path;                           // read from / last saved to; empty for a new job
    ValueMap options;                           // every OPTIONS section merged
    std::unique_ptr<JobRec> job;                // the JOB section
    std::vector<std::unique_ptr<BarRec>> bars;  // in file order
    std::vector<std::string> warnings;          // load warnings

    JbxJob();
};

// Reads a job file. Failures of reading pass on.
JbxJob load_jbx(const std::string& path);
JbxJob load_jbx(const std::filesystem::path& path);
// Builds the job tree from parsed sections (what load_jbx does after parsing).
JbxJob jbx_from_sections(std::vector<Section> sections, std::string path = {});

// The job template templates/template.jbx under the source root; its first
// section of each name is the prototype of new records of that kind. It is
// read on first use and kept for the run.
std::filesystem::path template_path();
// Points the template at another file and forgets the prototypes read so far.
void set_template_path(const std::filesystem::path& path);

// A value given to _new_section: a text, a whole number or a number.
struct FieldValue {
    std::string text;
    FieldValue(std::string t) : text(std::move(t)) {}
    FieldValue(const char* t) : text(t) {}
    FieldValue(std::string_view t) : text(t) {}
    FieldValue(int v) : text(std::to_string(v)) {}
    FieldValue(long v) : text(std::to_string(v)) {}
    FieldValue(long long v) : text(std::to_string(v)) {}
    FieldValue(unsigned long v) : text(std::to_string(v)) {}
    FieldValue(unsigned long long v) : text(std::to_string(v)) {}
    // %g form below 1e15 in magnitude, else the shortest round-trip form.
    FieldValue(double v);
};
using FieldValues = std::vector<std::pair<std::string, FieldValue>>;

// The job being edited: the job tree, its file path and an unsaved-changes flag.
// The editing operations (set, unset, add, copy, delete ...) build on this.
class Document {
public:
    // An empty job without options and bars (nothing read from the template).
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    // The job of a file; clean.
    static Document open(const std::string& path);
    static Document open(const std::filesystem::path& path);
    // A new job from the template: its options and a JOB record with
    // JIdentNo = ident and a new JUid; clean. ("new" is a keyword in C++.)
    static Document new_(std::string_view ident = "YENI_IS");

    // The JBX text of the job, CR LF line ends. Renumbers BNo and CNo.
    std::string to_text();
    // Writes to_text() as cp1254 (unencodable characters as "?") to `path`,
    // else to the document's path; returns the path written. The file is
    // replaced durably. Afterwards path and job.path are the path written and
    // the document is clean; on failure both stay as they were.
    std::string save(const std::string& path = {});

    // A copy of the template's prototype section `name` with the given values
    // set (present keys keep their place, new keys are appended).
    SectionPtr _new_section(std::string_view name, const FieldValues& values = {});
    // "{" + a random version 4 UUID, lower-case hex + "}".
    static std::string _uid();

    JbxJob job;
    std::string path;
    bool dirty = false;
    // The options key order of a new document (the template's OPTIONS order);
    // absent for an opened file.
    std::optional<std::vector<std::string>> options_order;
};

}  // namespace kelvio
