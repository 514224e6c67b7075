#pragma once
// Where a bar's profile section comes from, and whether the bar's size agrees
// with it. The main window owns one SectionResolver and forwards its section
// and size commands to it; everything else in the program asks `section_for`.
//
// A section is looked for in this order: the DXF file that the profile
// library names for the bar's profile, a file named after the profile in the
// configured DXF folder, the outside data folder. Results (failures too) are
// cached per file version and transform, and per outside ident, machine and
// transform, so the views can ask on every refresh.
//
// No Tk here: the resolver reaches the window through the prompter and a set
// of plain callbacks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/sections/profile_library.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/sections/dxf.hpp"
#include "kelvio/sections/nortv.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

using ProfileSectionPtr = std::shared_ptr<const ProfileSection>;

// A DXF file for a bar with the transform to read it with.
struct DxfRef {
    std::filesystem::path path;
    std::int64_t rotation = 0;
    bool mirror = false;
    bool operator==(const DxfRef&) const = default;
};

// What the profile library window is opened with.
struct ProfileWindowRequest {
    std::vector<BarRec*> bars;               // the job's bars
    std::string select_ident;                // the current bar's ident, or empty
    std::vector<OutsideProfile> outside;     // the outside folder's profiles
    SalvernaData* reader = nullptr;          // null when the folder is not available
};

// Where the resolver reads its inputs. Every getter is asked anew each time,
// so a changed setting or a reloaded machine is seen at once.
struct SectionInputs {
    std::function<std::string()> dxf_dir;          // setting `dxf_dir`
    std::function<SalvernaData*()> outside;        // the reader `nrv`, or null
    std::function<std::string()> machine_ident;    // the set-up's ident, or empty
    // The profile library (find_profile and upsert_profile of the store).
    std::function<std::optional<ProfileRecord>(std::string_view ident)> find_profile;
    std::function<void(const ProfileRecord&)> upsert_profile;
};

// The inputs' library pair over one store.
void use_store(SectionInputs& inputs, const ProfileStore& store);

// How the resolver reaches the rest of the main window. Unset callbacks are
// skipped.
struct SectionHooks {
    std::function<BarRec*()> current_bar;
    // The WHeight of the material surface under a work, or nothing.
    std::function<std::optional<double>(WorkRec&)> dxf_surface;
    // Seats a work's Z on its surface when allowed.
    std::function<void(WorkRec&, bool force)> auto_z;
    std::function<void()> refresh_tree_labels;
    std::function<void()> update_views;
    std::function<void()> fit_3d;
    std::function<void()> refresh_status;
    // Selects the present selection again.
    std::function<void()> reselect;
    // Opens the profile library window; the chosen profile, or nothing.
    std::function<std::optional<ProfileRecord>(const ProfileWindowRequest&)> open_profiles;
    // Called after the profile library window closes: hands the renewed list
    // to the external CAD editor when its hand-off was started in this run.
    std::function<void()> profiles_changed;
};

// A bar size in the stored form: three decimals, then trailing zeros and a
// trailing point dropped ("60", "59.95").
std::string stored_size(double value);

// The bar extra panel's texts for one bar.
struct BarExtraTexts {
    std::string source;                  // the source line after its label
    std::optional<std::string> warning;  // the size warning button, when sizes differ
};

// Columns of the panel's action buttons for a row `row_width` pixels wide.
int bar_extra_columns(int row_width, const std::vector<int>& requested_widths);

class SectionResolver {
public:
    SectionResolver(Document& doc, tk::Prompter& prompter, SectionInputs inputs, SectionHooks hooks);

    // ---- resolution
    ProfileSectionPtr section_for(const BarRec& bar);
    // Where the bar's section came from, or the empty text.
    std::string section_source(const BarRec& bar) const;
    // The last failure to get the bar ident's section, or the empty text.
    std::string section_message(std::string_view ident) const;
    std::optional<DxfRef> _find_dxf(const BarRec& bar) const;
    // Empties the section cache.
    void clear_cache();

    // ---- sizes
    // (section width, section height) when the bar differs from its section
    // by more than 0.05 mm.
    std::optional<std::pair<double, double>> size_mismatch(const BarRec& bar);
    void sync_bar_to_dxf(BarRec& bar);
    // The size question after a job was opened.
    void _check_sizes();

    // ---- the bar extra panel
    BarExtraTexts bar_extra_texts(const BarRec& bar);

    // ---- commands
    void assign_dxf();
    void remove_dxf();
    void show_profiles();

    // The job's bar with this record id, or null once it is gone.
    BarRec* bar_by_id(std::uint64_t id) const;

    // Entries in the cache (for tests and diagnostics).
    std::size_t cache_size() const { return cache_.size(); }

private:
    // (kind, path or ident, modification time, machine, rotation, mirror);
    // kind 0 is a DXF file, 1 the outside data folder.
    using Key = std::tuple<int, std::string, std::int64_t, std::string, std::int64_t, bool>;
    struct Entry {
        ProfileSectionPtr section;   // null: the source failed
        std::string failure;  // the failure text of a failed read
    };

    ProfileSectionPtr _outside_section(const std::string& ident);
    std::optional<ProfileRecord> _find_profile(std::string_view ident) const;
    void _call(const std::function<void()>& fn) const;
    // Writes a profile to the library; false when the write failed (the
    // command then ends without a message).
    bool _store_profile(const ProfileRecord& record) const;

    Document& doc_;
    tk::Prompter& prompter_;
    SectionInputs in_;
    SectionHooks hooks_;

    std::map<Key, Entry> cache_;                   // _dxf_cache
    std::map<std::string, std::string> msg_;       // _dxf_msg
    std::map<std::string, std::string> src_;       // _sec_src
};

}  // namespace kelvio::app
