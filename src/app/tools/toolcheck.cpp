/*
 * Builds the review of the enabled operations and turns it into the texts of the review's tables.
 * operation_report walks the enabled cuts, takes or computes the previews of each cut and lets an
 * Engine inspect the tools for each work; the outcome is one OperationReportRow per work.
 * ToolOverview keeps those rows, formats the operations table from them on demand, and show_row
 * fills the detail text and the tool lines of one row. The window ends through
 * continue_to_simulation or cancel, which differ only in the stored result. Rows point at the
 * job's records, so the job has to outlive them.
 */
#include "app/tools/toolcheck.hpp"

#include <algorithm>
#include <map>
#include <cstdint>
#include <limits>

#include "app/shell/i18n.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/toolmatch.hpp"
#include "kelvio/geometry/coordinates.hpp"
#include "kelvio/geometry/geometry.hpp"

namespace kelvio::app {

namespace {

const char* const NO_TOOL_MARK = "—";

std::string g(double v) { return text::format_g(v); }

std::string tool_name(const Tool& t) { return "T" + std::to_string(t.place) + " · " + i18n::data(t.ident); }

// A side outside the range of int becomes 0 instead of being narrowed. A plain cast to a 32-bit
// int could turn 4294967297 into 1 and so into a real face.
int side_as_int(std::int64_t side) {
    if (side < std::numeric_limits<int>::min() || side > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(side);
}

}  // namespace

namespace toolcheck {

std::string type_name(std::string_view code) {
    for (const TypeName& t : TYPE_NAMES)
        if (code == t.code) return t.name;
    return std::string(code);
}

// The same rule as the tool recommendations.
std::optional<double> required_size(WorkRec& work) { return kelvio::toolmatch::required_size(work); }

double face_angle(WorkRec& work) {
    // Face 7 is handled before the table because its angle comes from the work itself. A face that
    // SIDE_ANGLES does not list gives 0.
    const std::int64_t face = work.side();
    if (face == 7) return -work.num("WPAngleX");
    auto it = SIDE_ANGLES.find(side_as_int(face));
    return it == SIDE_ANGLES.end() ? 0.0 : it->second;
}

std::string work_xy(WorkRec& work) {
    // A work without a cut, or a cut without a bar, is measured with width 0 instead of following
    // a null pointer.
    const double width = work.cut && work.cut->bar ? work.cut->bar->f("BWidth") : 0.0;
    const double y = work_y_from_rear(side_as_int(work.side()), width, work.num("WY1"));
    return "X" + g(work.num("WX1")) + " / Y" + g(y);
}

}  // namespace toolcheck

SharedPreviews shared_previews(JbxJob& job, MachineSetup& setup, CutRec& cut) {
    SharedPreviews out;
    // The previews are moved out of the temporary result into shared constant objects, so rows and
    // later windows can hold the same preview without copying it.
    for (auto& [id, p] : preview_cut(job, &setup, cut, false))
        out.emplace(id, std::make_shared<const WorkPreview>(std::move(p)));
    return out;
}

CutPreviews previews_of(const std::vector<OperationReportRow>& rows) {
    CutPreviews out;
    for (const OperationReportRow& row : rows) {
        if (row.cut == nullptr) continue;
        // The cut gets its entry even when the row has no preview. operation_report then finds the
        // cut in `known` and does not compute it again just because its previews are missing.
        SharedPreviews& cut = out[row.cut->id()];
        if (row.work != nullptr && row.preview) cut.emplace(row.work->id(), row.preview);
    }
    return out;
}

std::vector<OperationReportRow> operation_report(JbxJob& job, MachineSetup& setup, const CutPreviews* known) {
    // One engine serves all the rows. The callback it is given ignores its text, so nothing passed
    // to it reaches the review.
    Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
    std::vector<OperationReportRow> rows;
    for_each_enabled_cut(job, [&](BarRec& bar, std::size_t b, CutRec& cut, std::size_t c) {
        const SharedPreviews* previews = nullptr;
        if (known != nullptr) {
            auto it = known->find(cut.id());
            if (it != known->end()) previews = &it->second;
        }
        // Declared outside the if because `previews` may point to it during the whole loop over
        // the works below.
        SharedPreviews computed;
        if (previews == nullptr) {
            computed = shared_previews(job, setup, cut);
            previews = &computed;
        }
        for (const auto& wp : cut.works) {
            WorkRec& work = *wp;
            // Disabled works are skipped here; for_each_enabled_cut is only relied on for bars and
            // cuts.
            if (work.disabled()) continue;
            OperationReportRow row;
            row.bar = &bar;
            row.cut = &cut;
            row.work = &work;
            // The lookup goes by record id. A work without an entry still gets a row, with a null
            // preview, and ends up not valid.
            auto found = previews->find(work.id());
            if (found != previews->end()) row.preview = found->second;
            row.part_label = "Parça " + std::to_string(c + 1) + "/" + std::to_string(bar.cuts.size());
            row.bar_label = "Bar " + std::to_string(b + 1);
            row.label = toolcheck::type_name(work.wtype());
            row.size = toolcheck::required_size(work);
            const std::vector<DepthRow> steps = work.depth_steps();
            // The first step sets the depth instead of being compared with the initial 0, so
            // depths that are all negative keep their own largest value. Steps of 5, 12 and 8 give
            // 12; -2 and -5 give -2.
            for (std::size_t i = 0; i < steps.size(); ++i)
                row.depth = i == 0 ? steps[i].D : std::max(row.depth, steps[i].D);
            const double theta = toolcheck::face_angle(work);
            // Tools are inspected only when the type has a size rule. Otherwise the single detail
            // entry carries no tool and names the unsupported type.
            if (row.size) {
                const ToolInspection insp = engine.inspect_tools(work, theta, *row.size, row.depth, steps);
                for (const auto& [tool, reason] : insp.details) {
                    if (tool)
                        row.tool_details.emplace_back(*tool, reason);
                    else
                        row.tool_details.emplace_back(std::nullopt, reason);
                }
            } else {
                row.tool_details.emplace_back(std::nullopt,
                                              "İşlem tipi '" + work.wtype() + "' desteklenmiyor");
            }
            if (row.preview) {
                // Validity comes from the preview and not from the inspection above: one placed
                // context is enough, and the first one names the chosen tool.
                if (!row.preview->contexts.empty()) {
                    row.chosen = row.preview->contexts.front()->tool;
                    row.valid = true;
                }
                row.problems = row.preview->warnings;
            } else {
                // Giving the missing preview a problem text makes show_row print it in place of
                // the normal description.
                row.problems = {"Önizleme oluşturulamadı"};
            }
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

// ---------------------------------------------------------------- presenter

ToolOverview::ToolOverview(JbxJob& job, MachineSetup& setup) : rows_(operation_report(job, setup)) { start(); }

ToolOverview::ToolOverview(std::vector<OperationReportRow> rows) : rows_(std::move(rows)) { start(); }

// Runs at the end of both constructors, so the details are filled before the view reads them.
// Without rows shown_ stays empty.
void ToolOverview::start() {
    if (rows_.empty())
        details_ = "Etkin işlem bulunamadı.";
    else
        show_row(0);
}

// The cells must keep the order of the view's operation columns. Without a chosen tool the tool,
// length and total cells show the mark, while position, face and depth are still filled.
ReviewLine ToolOverview::operation_line(std::size_t index, const OperationReportRow& row) {
    ReviewLine line;
    line.id = std::to_string(index);
    line.good = row.valid;
    const std::string face = std::to_string(row.work->side());
    std::string tool = NO_TOOL_MARK, lengths = NO_TOOL_MARK, total = NO_TOOL_MARK;
    if (row.chosen) {
        tool = tool_name(*row.chosen);
        lengths = g(row.chosen->length_cutting) + " / " + g(row.chosen->length_intrusion) + " mm";
        total = g(row.chosen->length_total) + " mm";
    }
    line.values = {row.bar_label + " · " + row.part_label,
                   row.label,
                   toolcheck::work_xy(*row.work),
                   face,
                   tool,
                   lengths,
                   total,
                   g(row.depth) + " mm",
                   row.valid ? "UYGUN" : "KAPALI · takım/işlem sorunu"};
    return line;
}

std::vector<ReviewLine> ToolOverview::operation_lines() const {
    std::vector<ReviewLine> out;
    out.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) out.push_back(operation_line(i, rows_[i]));
    return out;
}

std::string ToolOverview::footer_note() const {
    // Counts the rows that are not valid: with 5 rows of which 2 are valid, the note speaks of 3
    // operations.
    const auto closed = std::count_if(rows_.begin(), rows_.end(), [](const auto& r) { return !r.valid; });
    if (closed > 0)
        return i18n::counted(static_cast<long long>(closed), "işlem") +
               " uygun takım/işleme yolu bulamadı; bu işlemler NC'de kapalı kalacak.";
    return "Tüm etkin işlemler için uygun takım bulundu.";
}

void ToolOverview::show_row(std::size_t index) {
    if (index >= rows_.size()) return;
    shown_ = index;
    const OperationReportRow& row = rows_[index];
    // Problems take the place of the description, one per line; the size and depth sentence
    // appears only for a row without any.
    if (!row.problems.empty()) {
        std::string text;
        for (std::size_t i = 0; i < row.problems.size(); ++i) {
            if (i > 0) text += "\n";
            text += row.problems[i];
        }
        details_ = text;
    } else {
        const std::string size = row.size ? g(*row.size) : std::string(NO_TOOL_MARK);
        details_ = row.label + " · " + toolcheck::work_xy(*row.work) +
                   " (üst/alt: arkadan; diğer yüzler: yerel) · yüz " + std::to_string(row.work->side()) +
                   " · istenen çap/genişlik " + size + " mm, işleme derinliği " + g(row.depth) + " mm.";
    }
    tool_lines_.clear();
    for (std::size_t i = 0; i < row.tool_details.size(); ++i) {
        const auto& [tool, reason] = row.tool_details[i];
        ReviewLine line;
        line.id = std::to_string(i);
        if (!tool) {
            line.values = {"Takım bulunamadı", NO_TOOL_MARK, NO_TOOL_MARK, NO_TOOL_MARK, reason};
            line.good = false;
        } else {
            // The chosen tool is recognised by its place number. Its last cell says that it was
            // chosen instead of giving the reason, but the colour below still follows the reason.
            const bool is_chosen = row.chosen && row.chosen->place == tool->place;
            line.values = {tool_name(*tool), "Ø" + g(tool->diameter) + " mm",
                           g(tool->length_cutting) + " / " + g(tool->length_intrusion) + " mm",
                           g(tool->length_total) + " mm", is_chosen ? "Seçilen takım" : reason};
            line.good = reason == "Uygun";
        }
        tool_lines_.push_back(std::move(line));
    }
}

void ToolOverview::continue_to_simulation() {
    // Set before on_close, because that call destroys the window and the result is read once the
    // window is gone.
    result_ = true;
    if (on_close) on_close();
}

// Leaves result_ as it is, which is false unless continue_to_simulation ran before.
void ToolOverview::cancel() {
    if (on_close) on_close();
}

}  // namespace kelvio::app
