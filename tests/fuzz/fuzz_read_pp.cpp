// libFuzzer target: the post-processor container reader and writer. A file
// is refused only with an invalid-value or permission failure (a sealed file
// without its password); a file that reads is written as a container and
// reads back with the same scripts, flag, trailing bytes and version (a null
// version as "1.1.0"), and a second write gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/machine/ppfile.hpp"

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
