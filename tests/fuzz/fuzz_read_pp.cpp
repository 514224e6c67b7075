// libFuzzer target: the post-processor container reader and writer. A file
// is refused only with an invalid-value or permission failure (a sealed file
// without its password); a file that reads is written as a container and
// reads back with the same scripts, flag, trailing bytes and version (a null
// version as "1.1.0"), and a second write gives the same bytes; a container
// of distinct named scripts with CR LF line ends is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <optional>
#include <set>
#include <string_view>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/machine/ppfile.hpp"

namespace {

// Whether the bytes are a container that an unchanged save must give back
// byte for byte: a version that is neither null nor empty, distinct names that are neither
// null nor empty, texts that are not null and end every line with CR LF, and
// nothing else of the layout unusual. Read here from the layout alone.
bool reproducible_container(std::string_view b) {
    std::size_t pos = 0;
    auto be32 = [&](std::uint32_t& v) {
        if (b.size() - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[pos++]);
        return true;
    };
    // The UTF-16BE bytes of one text, or nullopt for null or a bad length.
    auto qstring = [&]() -> std::optional<std::string_view> {
        std::uint32_t len = 0;
        if (!be32(len) || len == 0xFFFFFFFFu || len % 2 != 0 || len > b.size() - pos) return std::nullopt;
        const std::string_view t = b.substr(pos, len);
        pos += len;
        return t;
    };
    const auto version = qstring();
    std::uint32_t flag = 0, count = 0;
    if (!version || version->empty() || !be32(flag) || !be32(count)) return false;
    std::set<std::string_view> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto name = qstring();
        const auto body = qstring();
        if (!name || name->empty() || !body || !names.insert(*name).second) return false;
        for (std::size_t k = 0; k + 1 < body->size(); k += 2)
            if (body->substr(k, 2) == std::string_view("\0\n", 2) &&
                (k < 2 || body->substr(k - 2, 2) != std::string_view("\0\r", 2)))
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvio;
    if (size == 0) return 0;
    // The first byte picks the file name: the reader goes by the extension.
    static const char* const names[] = {"fuzz.PP", "fuzz.qs", "fuzz.JS", "fuzz.txt"};
    const std::string name = names[data[0] % 4];
    const auto path = fuzz::put_file(name, fuzz::bytes_of(data + 1, size - 1));

    PPFile pp;
    try {
        const PPFile meta = read_pp_metadata(path);
        (void)meta.script_version();
        (void)meta.dostek_mode();
        pp = read_pp(path);
    } catch (const InvalidValue&) {
        return 0;
    } catch (const PermissionDenied&) {
        return 0;
    }
    (void)pp.script_version();
    (void)pp.dostek_mode();
    (void)pp.pp_settings();
    (void)pp.main_name();

    const std::filesystem::path out = fuzz::scratch() / "out.PP";
    try {
        write_pp(pp, out);
    } catch (const InvalidValue&) {
        return 0;  // a script too long for the container
    }
    const std::string first = fuzz::get_file(out);
    if (name == "fuzz.PP" && pp.binary_container && reproducible_container(fuzz::bytes_of(data + 1, size - 1)))
        FUZZ_CHECK(first == fuzz::bytes_of(data + 1, size - 1));
    const PPFile back = read_pp(out);
    FUZZ_CHECK(back.binary_container);
    FUZZ_CHECK(back.scripts == pp.scripts);
    FUZZ_CHECK(back.container_flag == pp.container_flag);
    FUZZ_CHECK(back.trailing_data == pp.trailing_data);
    FUZZ_CHECK(back.container_version == (pp.container_version.empty() ? "1.1.0" : pp.container_version));
    FUZZ_CHECK(back.script_version() == pp.script_version());
    FUZZ_CHECK(back.dostek_mode() == pp.dostek_mode());
    write_pp(back, out);
    FUZZ_CHECK(fuzz::get_file(out) == first);
    return 0;
}
