// libFuzzer target: tool shares. Arbitrary bytes (also behind the magic) are
// refused with an invalid-value or permission failure; tool bytes exported
// and imported come back whole; a share with any byte changed after the
// magic does not open. The key derivation runs with one iteration here (the
// test seam of the crypto layer); shares of the program use the full count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/toolshare.hpp"

namespace {

using namespace kelvio;

const Secret& password() {
    static const Secret pw("fuzz-share-password");
    return pw;
}

void refused(std::string_view bytes) {
    fuzz::must_refuse([&] { (void)toolshare::import_tools(bytes, password()); }, __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const crypto::ScopedKdfIterations cheap(1);
    const std::string_view in = fuzz::bytes_of(data, size);
    refused(in);
    refused(std::string(toolshare::MAGIC) + std::string(in));

    std::string share;
    try {
        share = toolshare::export_tools(in, password());
    } catch (const InvalidValue&) {
        FUZZ_CHECK(in.empty() || in.size() > toolshare::MAX_SIZE);
        return 0;
    }
    FUZZ_CHECK(share.size() == toolshare::MAGIC.size() + 44 + in.size());
    FUZZ_CHECK(toolshare::import_tools(share, password()) == in);
    std::string changed = share;
    const std::size_t at = toolshare::MAGIC.size() + (size * 7919u) % (changed.size() - toolshare::MAGIC.size());
    changed[at] = static_cast<char>(changed[at] ^ (1 + size % 255));
    refused(changed);
    try {
        (void)toolshare::import_tools(share, Secret("another-password-1"));
        fuzz::property_failed("a share opened with another password", __FILE__, __LINE__);
    } catch (const PermissionDenied&) {
    }
    return 0;
}
