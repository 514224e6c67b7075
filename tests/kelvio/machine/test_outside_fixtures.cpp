// Files made by an independent program (tests/data/crypto/make_fixtures.py:
// layouts built by hand, Python's PBKDF2 and python3-cryptography's
// AES-256-GCM, the real iteration count) opened by ours: a wrong key
// derivation, iteration count, associated data or byte layout on our side
// fails here even when our own writer and reader agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "kelvio/machine/toolshare.hpp"
#include "support/common.hpp"

using namespace kelvio;
using namespace kelvio::machine_store;
using kelvio::toolshare::import_tools;
namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) { return fs::path(KELVIO_TEST_DATA) / "crypto" / name; }

using Scripts = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(OutsideFixtures, SealedPostProcessorFile) {
    ASSERT_EQ(crypto::kdf_iterations(), crypto::KDF_ITERATIONS);
    const fs::path p = fixture("sealed.PP");
    const PPFile meta = read_pp_metadata(p);
    EXPECT_EQ(meta.script_version(), "2.4");
    EXPECT_TRUE(meta.dostek_mode());
    const PPFile pp = read_pp(p, Secret("Yönetici parolası 2026"));
    EXPECT_EQ(pp.scripts, (Scripts{{"MX340_70.qs", "version = \"2.4\";\ndostek = true;\n// çğış\n"},
                                   {"lib.qs", "function f() {}\n"}}));
    EXPECT_EQ(pp.trailing_data, std::string("\0\xFF", 2));
    EXPECT_THROW(read_pp(p, Secret("Yönetici parolası 2025")), PermissionDenied);
}

TEST(OutsideFixtures, ToolShareAndOperatorPasswordRecord) {
    const std::string share = read_file(fixture("share.kelviotool"));
    EXPECT_EQ(import_tools(share, Secret("paylaşım parolası")),
              "// Tool file \xFE\r\n:TOOL\r\nTPlace = 1\r\nTIdent = 3mm freze\r\n");
    EXPECT_THROW(import_tools(share, Secret("paylaşım parolasi")), PermissionDenied);

    // The record as the store keeps it before data protection.
    const std::string record = read_file(fixture("tool-access.record"));
    ASSERT_EQ(record.size(), ACCESS_RECORD_SIZE);
    EXPECT_TRUE(record.starts_with(ACCESS_MAGIC));
    EXPECT_EQ(crypto::derive_key("operatör parolası", record.substr(ACCESS_MAGIC.size(), crypto::SALT_SIZE)).view(),
              record.substr(ACCESS_MAGIC.size() + crypto::SALT_SIZE));
}

TEST(OutsideFixtures, ContainerWithNonAsciiAndSurrogatePairNames) {
    const fs::path p = fixture("names.PP");
    const PPFile pp = read_pp(p);
    EXPECT_EQ(pp.container_version, "1.1.0");
    EXPECT_EQ(pp.scripts, (Scripts{{"MX340_70.qs", "version = \"3.1\";\n// Türkçe: çğıöşü İ\n"},
                                   {"İşlem_çğü.qs", "var a = 1;\n"},
                                   {"\U0001F527_araç_\U00020BB7.qs", "// \U0001F600 \U0001D11E\n"}}));
    EXPECT_EQ(pp.script_version(), "3.1");
    const kelvio::test::TempDir dir;
    write_pp(pp, dir.path() / "copy.PP");
    EXPECT_EQ(read_file(dir.path() / "copy.PP"), read_file(p));
}
