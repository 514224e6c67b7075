// libFuzzer target: sealed post-processor files. Arbitrary bytes (also behind
// the magic) are refused with an invalid-value or permission failure and
// never open; a payload sealed and unsealed comes back whole with its public
// metadata; a sealed file with any byte changed does not open; a sealed
// container payload reads as a .PP and is written and read back the same.
// The key derivation runs with one iteration here (the test seam of the
// crypto layer); files of the program use the full count.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"

namespace {

using namespace kelvio;

const Secret& password() {
    static const Secret pw("fuzz-password-1234");
    return pw;
}

// Bytes that must not open: only the two refusals are allowed.
void refused(std::string_view bytes) {
    (void)ppvault::is_locked(bytes);
    try {
        (void)ppvault::metadata(bytes);
    } catch (const InvalidValue&) {
    }
    fuzz::must_refuse([&] { (void)ppvault::unseal(bytes, password()); }, __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const crypto::ScopedKdfIterations cheap(1);
    const std::string_view in = fuzz::bytes_of(data, size);
    refused(in);
    refused(std::string(ppvault::MAGIC) + std::string(in));

    // The input as a payload, with a version taken from its start.
    ppvault::VaultInfo info;
    info.version = text::decode_utf8_ignore(in.substr(0, in.size() % 97));
    info.dostek = size % 2 == 1;
    std::string sealed;
    try {
        sealed = ppvault::seal(in, info, password());
    } catch (const InvalidValue&) {
        return 0;  // metadata too long for the layout
    }
    FUZZ_CHECK(ppvault::is_locked(sealed));
    FUZZ_CHECK(ppvault::metadata(sealed) == info);
    FUZZ_CHECK(ppvault::unseal(sealed, password()) == in);
    if (!sealed.empty()) {
        std::string changed = sealed;
        const std::size_t at = (size * 7919u) % changed.size();
        changed[at] = static_cast<char>(changed[at] ^ (1 + size % 255));
        refused(changed);
    }

    // The sealed payload read as a post-processor container.
    const auto path = fuzz::put_file("sealed.PP", sealed);
    PPFile pp;
    try {
        pp = read_pp(path, password());
    } catch (const InvalidValue&) {
        return 0;
    }
    FUZZ_CHECK(pp.protected_info && *pp.protected_info == info);
    (void)pp.script_version();
    (void)pp.dostek_mode();
    const std::filesystem::path out = fuzz::scratch() / "out.PP";
    write_pp(pp, out);
    const PPFile back = read_pp(out, password());
    FUZZ_CHECK(back.scripts == pp.scripts);
    FUZZ_CHECK(back.container_version == pp.container_version);
    FUZZ_CHECK(back.container_flag == pp.container_flag);
    FUZZ_CHECK(back.trailing_data == pp.trailing_data);
    return 0;
}
