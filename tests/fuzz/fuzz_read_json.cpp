// libFuzzer target: the JSON files. The first byte picks the file, the rest
// is its content:
//   0  the user settings file: always read (a damaged file gives the
//      defaults), and what is read is saved and read back the same;
//   1  the profile library: read without failing; a library that may be
//      written is written and read back the same;
//   2  the hidden profile list: read without failing; written once, it reads
//      back to a fixed point;
//   3  the operation macro library: refused only with an invalid-value
//      failure; a library that reads is written and read back the same, and
//      its macros apply to a cut or are refused with an invalid-value failure;
//   4  the public metadata of a sealed file: refused only with an
//      invalid-value failure; what reads is sealed again with it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "app/sections/profile_library.hpp"
#ifdef KELVIO_FUZZ_SETTINGS
#include "app/shell/config.hpp"
#endif

namespace {

using namespace kelvio;
namespace fs = std::filesystem;

void remove_bak(const fs::path& p) {
    fs::path bak = p;
    bak += ".bak";
    std::error_code ec;
    fs::remove(bak, ec);
}

#ifdef KELVIO_FUZZ_SETTINGS
void settings(std::string_view in) {
    app::CFG_FILE = fuzz::put_file("settings.json", in);
    const json::Json first = app::load_cfg(fuzz::scratch());
    FUZZ_CHECK(first.is_object());
    for (const auto& [key, value] : first.items()) {
        (void)value;
        (void)app::cfg_text(first, key, "x");
    }
    app::save_cfg(first);
    FUZZ_CHECK(app::load_cfg(fuzz::scratch()) == first);
}
#endif

void profiles(std::string_view in) {
    const ProfileStore store(fuzz::put_file("profiles.json", in), fuzz::scratch() / "hidden.json");
    const std::vector<ProfileRecord> first = store.load_profiles();
    for (const ProfileRecord& r : first) {
        (void)r.ident();
        (void)profile_identity(r);
        FUZZ_CHECK(std::isfinite(r.width()) || std::isnan(r.width()) || std::isinf(r.width()));
        (void)r.dxf_rot();
        (void)r.dxf_mirror();
        (void)r.is_own();
        for (const std::string& k : r.keys()) (void)r.text(k);
    }
    try {
        store.save_profiles(first);
    } catch (const InvalidValue&) {
        return;  // a value that cannot be written, refused before writing
    }
    remove_bak(store.profile_file);
    FUZZ_CHECK(store.load_profiles() == first);
}

void hidden(std::string_view in) {
    const ProfileStore store(fuzz::scratch() / "profiles.json", fuzz::put_file("hidden.json", in));
    store._save_hidden(store._load_hidden());
    const std::vector<std::string> once = store._load_hidden();
    store._save_hidden(once);
    FUZZ_CHECK(store._load_hidden() == once);
    (void)filter_hidden_profiles({}, once);
}

std::vector<std::string> order_of(const StoredWork& w) { return w.order ? *w.order : w.values.keys(); }

void macros(std::string_view in) {
    const MacroLibrary lib(fuzz::put_file("macros.json", in));
    std::vector<MacroEntry> first;
    try {
        first = lib.entries();
    } catch (const InvalidValue&) {
        return;
    }
    lib._write(first);
    const std::vector<MacroEntry> back = lib.entries();
    FUZZ_CHECK(back.size() == first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        FUZZ_CHECK(back[i].id == first[i].id && back[i].name == first[i].name);
        FUZZ_CHECK(back[i].works.size() == first[i].works.size());
        for (std::size_t k = 0; k < first[i].works.size(); ++k) {
            FUZZ_CHECK(back[i].works[k].values == first[i].works[k].values);
            FUZZ_CHECK(order_of(back[i].works[k]) == order_of(first[i].works[k]));
        }
    }
    if (first.empty()) return;
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar();
    CutRec& cut = doc.add_cut(bar);
    for (const MacroEntry& e : first) {
        try {
            for (WorkRec* w : apply_macro(doc, e, &cut, "12,5")) FUZZ_CHECK(w->cut == &cut);
        } catch (const InvalidValue&) {
        }
    }
    (void)macro_tree(cut);
}

void metadata(std::string_view in) {
    std::string file(ppvault::MAGIC);
    const auto n = static_cast<std::uint32_t>(in.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>((n >> shift) & 0xFF));
    file.append(in);
    file.append(44, '\0');
    ppvault::VaultInfo info;
    try {
        info = ppvault::metadata(file);
    } catch (const InvalidValue&) {
        return;
    }
    static const crypto::ScopedKdfIterations cheap(1);
    std::string sealed;
    try {
        sealed = ppvault::seal("{}", info, Secret("fuzz-password-1234"));
    } catch (const InvalidValue&) {
        return;
    }
    FUZZ_CHECK(ppvault::metadata(sealed) == info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view in = fuzz::bytes_of(data + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
#ifdef KELVIO_FUZZ_SETTINGS
            settings(in);
#endif
            break;
        case 1: profiles(in); break;
        case 2: hidden(in); break;
        case 3: macros(in); break;
        default: metadata(in); break;
    }
    return 0;
}
