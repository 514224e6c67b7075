/*
 * Turns the section text of a job into a tree of records, makes new jobs from a template, and
 * writes a job back as text. Loading hands the sections one at a time to a builder, which hangs
 * each under the last bar or cut and at the end matches the simulation tail to the works by their
 * WUid. New jobs and sections are copies of prototypes kept in one template cache, shared by all
 * documents and filled on first use. Saving builds the text, encodes it and writes the file, and
 * only then updates the document's path and dirty flag.
 */
#include "kelvio/job/doc.hpp"

#include <openssl/rand.h>

#include <cmath>
#include <map>
#include <unordered_map>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/base/version.hpp"

namespace kelvio {

// ---------------------------------------------------------------- reading

JbxJob::JbxJob() : job(std::make_unique<JobRec>(std::make_shared<Section>("JOB"))) {}

// Walks the tree depth first, so the cost grows with the number of records. Id 0 is answered with
// null before the walk.
const Record* JbxJob::find(std::uint64_t id) const {
    if (id == 0) return nullptr;
    if (job && job->id() == id) return job.get();
    for (const auto& bar : bars) {
        if (bar->id() == id) return bar.get();
        for (const auto& cut : bar->cuts) {
            if (cut->id() == id) return cut.get();
            for (const auto& work : cut->works)
                if (work->id() == id) return work.get();
        }
    }
    return nullptr;
}

// The cast only takes back the const added here, as this overload runs on a job that is not const.
Record* JbxJob::find(std::uint64_t id) { return const_cast<Record*>(std::as_const(*this).find(id)); }

namespace {

std::string line_tag(int line) { return "Satır " + std::to_string(line) + ": "; }

}  // namespace

namespace {

// Builds the job tree from the sections in file order, one at a time.
class JobBuilder final : public SectionSink {
public:
    explicit JobBuilder(std::string path) { out_.path = std::move(path); }

    // `name` is a view into s.name, so no branch may read it once the section has been moved.
    // Sections with a name not listed here are dropped without a warning.
    void take(Section&& s) override {
        const std::string_view name = s.name;
        if (in_simulation_) {
            if (name == "SIMUWORK") {
                simuworks_.push_back(std::move(s));
            } else if (name == "BAR" || name == "CUT" || name == "WORK") {
                // Records after the simulation tail are not read; say so, since
                // saving the job would drop them.
                out_.warnings.push_back(line_tag(s.line) + "SIMULATION sonrasındaki " + marks::data(s.name) + " okunmadı");
            }
            return;
        }
        // The flag is never cleared, so from here to the end of the input only SIMUWORK sections
        // are kept.
        if (name == "SIMULATION") {
            in_simulation_ = true;
        } else if (name == "OPTIONS") {
            for (const auto& [k, v] : s.values) out_.options.set(k, v);
        } else if (name == "JOB") {
            // A later JOB section replaces an earlier one. The bars are held beside the job
            // record, not under it, so they are not affected.
            out_.job = std::make_unique<JobRec>(std::make_shared<Section>(std::move(s)));
        } else if (name == "BAR") {
            out_.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>(std::move(s))));
            bar_ = out_.bars.back().get();
            // Without this reset, a WORK that follows a BAR with no CUT between them would land in
            // the last cut of the previous bar.
            cut_ = nullptr;
        } else if (name == "CUT") {
            if (!bar_) {
                out_.warnings.push_back(line_tag(s.line) + "BAR olmadan CUT bulundu, atlandı");
                return;
            }
            // The cut gets a plain pointer to its bar. The bar is a heap object owned through a
            // unique_ptr, so the pointer still holds when the list grows or the whole job is moved
            // out.
            bar_->cuts.push_back(std::make_unique<CutRec>(std::make_shared<Section>(std::move(s)), bar_));
            cut_ = bar_->cuts.back().get();
        } else if (name == "WORK") {
            if (!cut_) {
                out_.warnings.push_back(line_tag(s.line) + "CUT olmadan WORK bulundu, atlandı");
                return;
            }
            cut_->works.push_back(std::make_unique<WorkRec>(std::make_shared<Section>(std::move(s)), cut_));
        }
    }

    // The load warnings, which the reading of the file begins.
    std::vector<std::string>* warnings() { return &out_.warnings; }

    // The job, with the simulation order of the tail put on its works.
    JbxJob finish() {
        // without a JOB section the job keeps the empty JOB section made with it
        if (!simuworks_.empty()) {
            // Works with no WUid or an empty one are left out, so a tail entry with an empty id
            // matches nothing. When two works share a WUid, the later one in file order gets the
            // simulation order.
            std::unordered_map<std::string, WorkRec*> by_uid;
            for (const auto& b : out_.bars) {
                for (const auto& c : b->cuts) {
                    for (const auto& w : c->works) {
                        const std::string* uid = w->raw().find("WUid");
                        if (uid && !uid->empty()) by_uid[*uid] = w.get();
                    }
                }
            }
            for (const Section& sw : simuworks_) {
                std::string uid = sw.get("WpWUid0");
                if (uid.empty()) uid = sw.get("WUid");
                const auto it = by_uid.find(uid);
                if (it == by_uid.end()) continue;
                const auto x = text::parse_decimal(sw.get("WX1", "0"));
                const auto order = text::parse_decimal(sw.get("WSimuOrderNo", "0"));
                // An entry with an unreadable or non-finite number is skipped. A NaN position
                // would break the ordering of the map it is stored in.
                if (!x || !order || !std::isfinite(*x) || !std::isfinite(*order)) continue;
                // The position is rounded to three decimals, so 100.0004 is stored under 100. A
                // work can hold several entries, one for each position; a later entry at the same
                // rounded position replaces the earlier one.
                it->second->simu_order[text::round_to(*x, 3)] = trunc_whole(*order);
            }
        }
        // This empties the builder, so finish can be called only once.
        return std::move(out_);
    }

private:
    JbxJob out_;
    bool in_simulation_ = false;
    BarRec* bar_ = nullptr;
    CutRec* cut_ = nullptr;
    std::vector<Section> simuworks_;
};

}  // namespace

JbxJob jbx_from_sections(std::vector<Section> sections, std::string path) {
    JobBuilder builder(std::move(path));
    for (Section& s : sections) builder.take(std::move(s));
    return builder.finish();
}

JbxJob load_jbx(const std::string& path) {
    // The records are made as the sections are read: the file's sections are
    // never all held at once beside the records.
    JobBuilder builder(path);
    parse_file_into(path, builder, builder.warnings());
    return builder.finish();
}
JbxJob load_jbx(const std::filesystem::path& path) { return load_jbx(utf8_of(path)); }

// ---------------------------------------------------------------- template

namespace {

struct Template {
    std::filesystem::path path = std::filesystem::path(source_root()) / "templates" / "template.jbx";
    bool loaded = false;
    std::map<std::string, Section, std::less<>> prototypes;  // first section of each name
};

Template& the_template() {
    static Template t;
    return t;
}

// The returned reference points into the cache and is valid until set_template_path clears it;
// callers copy what they keep.
const Section& prototype(std::string_view name) {
    Template& t = the_template();
    if (!t.loaded) {
        // The map is filled locally first. If reading the template throws, the cache stays
        // unloaded and the next call tries again.
        std::map<std::string, Section, std::less<>> protos;
        for (Section& s : parse_file(t.path)) {
            if (protos.find(s.name) == protos.end()) {
                // The key is copied out first because the section that holds the name is moved in
                // the same call.
                std::string key = s.name;
                protos.emplace(std::move(key), std::move(s));
            }
        }
        t.prototypes = std::move(protos);
        t.loaded = true;
    }
    const auto it = t.prototypes.find(name);
    if (it == t.prototypes.end()) {
        throw MissingKey("İş şablonunda " + std::string(name) + " bölümü yok: " + marks::data(utf8_of(t.path)));
    }
    return it->second;
}

}  // namespace

std::filesystem::path template_path() { return the_template().path; }

// Documents made earlier hold their own copies of the prototypes, so only sections made from now
// on come from the new file.
void set_template_path(const std::filesystem::path& path) {
    Template& t = the_template();
    t.path = path;
    t.loaded = false;
    t.prototypes.clear();
}

// A NaN fails the comparison and so takes the round-trip form, as the infinities do.
FieldValue::FieldValue(double v) : text(std::fabs(v) < 1e15 ? text::format_g(v) : text::format_repr(v)) {}

// ---------------------------------------------------------------- Document

Document Document::open(const std::string& path) {
    Document d;
    d.job = load_jbx(path);
    d.path = path;
    return d;
}

Document Document::open(const std::filesystem::path& path) { return open(utf8_of(path)); }

// The path stays empty, so the first save must be given a target.
Document Document::new_(std::string_view ident) {
    Document d;
    const Section& opts = prototype("OPTIONS");
    SectionPtr job = d._new_section("JOB", {{"JIdentNo", FieldValue(ident)}, {"JUid", _uid()}});
    d.job.options = opts.values;
    d.options_order = opts.values.keys();
    d.job.job = std::make_unique<JobRec>(std::move(job));
    return d;
}

// The values are set in list order, so the last one wins when a key comes twice. The add functions
// rely on this to let `extra` override their defaults.
SectionPtr Document::_new_section(std::string_view name, const FieldValues& values) {
    auto sec = std::make_shared<Section>(prototype(name));
    // The copied line number belongs to the template, not to the job.
    sec->line = 0;
    for (const auto& [key, value] : values) sec->values.set(key, value.text);
    return sec;
}

std::string Document::_uid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw Error("Rastgele kimlik üretilemedi");
    // Only the marker bits are forced: a byte 0xFF becomes 0x4F here and 0xBF on the next line.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "{";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += HEX[b[i] >> 4];
        out += HEX[b[i] & 0x0F];
    }
    out += '}';
    return out;
}

namespace {

constexpr std::string_view EOL = "\r\n";

void add_line(std::string& out, std::string_view line) {
    out += line;
    out += EOL;
}

// A blank line is written as one space and the line end, not as an empty line.
void add_blank(std::string& out) { add_line(out, " "); }

void add_record(std::string& out, const Record& rec, std::size_t width) {
    for (const auto& [key, value] : rec.raw()) {
        out += text::ljust(key, width);
        out += "= ";
        out += value;
        out += EOL;
    }
}

// Finds either of two names anywhere in the value, in any letter case. to_text then writes
// OActToolset without its value, while job.options keeps the text.
bool foreign_toolset(const std::string& value) {
    const std::string folded = text::casefold(value);
    return folded.find("nortiva") != std::string::npos || folded.find("salverna") != std::string::npos;
}

}  // namespace

std::string Document::to_text() {
    std::string out;
    add_blank(out);
    add_line(out, "// Kelvio JBX");
    add_blank(out);
    add_line(out, ":OPTIONS");

    auto option_line = [&](const std::string& key, const std::string& value) {
        out += text::ljust(key, 32);
        out += " = ";
        if (!(key == "OActToolset" && foreign_toolset(value))) out += value;
        out += ' ';
        out += EOL;
    };
    // A listed key that the options no longer hold is skipped.
    if (options_order) {
        for (const std::string& key : *options_order) {
            if (const std::string* v = job.options.find(key)) option_line(key, *v);
        }
    } else {
        for (const auto& [key, value] : job.options) option_line(key, value);
    }

    add_blank(out);
    add_line(out, ":JOB");
    add_blank(out);
    add_record(out, *job.job, 17);
    add_blank(out);
    add_blank(out);

    for (std::size_t bi = 0; bi < job.bars.size(); ++bi) {
        BarRec& bar = *job.bars[bi];
        // The number is the place in the list, from 0 and counting disabled bars: once the first
        // of three bars is deleted, the others are written as 0 and 1. A bar without the key does
        // not get one.
        if (bar.sec->contains("BNo")) bar.sec->values.set("BNo", std::to_string(bi));
        add_blank(out);
        add_line(out, ":BAR");
        add_blank(out);
        add_record(out, bar, 16);
        add_blank(out);
        for (std::size_t ci = 0; ci < bar.cuts.size(); ++ci) {
            CutRec& cut = *bar.cuts[ci];
            if (cut.sec->contains("CNo")) cut.sec->values.set("CNo", std::to_string(ci));
            add_blank(out);
            add_line(out, ":CUT");
            add_blank(out);
            add_record(out, cut, 18);
            add_blank(out);
            for (const auto& work : cut.works) {
                add_blank(out);
                add_line(out, ":WORK");
                add_record(out, *work, 14);
            }
        }
    }
    add_blank(out);
    add_blank(out);
    return out;
}

std::string Document::save(const std::string& target, std::string* replaced) {
    const std::string p = target.empty() ? path : target;
    if (p.empty()) throw InvalidValue("Dosya yolu yok");
    std::string lost;
    const std::string bytes = text::encode(to_text(), text::Encoding::Cp1254, &lost);
    write_file_durable(path_from_utf8(p), bytes);
    // Handed over only after the write, so a failed save leaves the caller's string as it was.
    if (replaced != nullptr) *replaced = std::move(lost);
    path = p;
    job.path = p;
    dirty = false;
    return p;
}

}  // namespace kelvio
