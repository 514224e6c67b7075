#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/sections/nortv.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) { return fs::path(KELVIO_TEST_DATA) / "nortv" / name; }

std::string cp1254(const std::string& utf8) { return text::encode(utf8, text::Encoding::Cp1254); }

// The index as separate blocks so that a deletion can be checked byte for byte.
const std::string HEAD = cp1254("// dış profil listesi\r\n:P_MSET\r\nPMIdent=MX_340_70\r\nPMRotation=90\r\n");
const std::string SEKIL = cp1254(
    ":PROFIL\r\nPIdent= ŞEKİL-1 \r\nPProvider=Alüminyum A.Ş.\r\nPComment=Kapı kasası\r\n"
    "PWidth=60,5\r\nPHeight=40\r\nPMaterial=AL\r\nPSurface=Eloksal\r\n"
    "PDXFFilename=Sub\\sekil1.dxf\r\nPDeActive=0\r\n"
    ":P_MSET\r\nPMIdent=MX_340_70\r\nPMRotation=0\r\n"
    ":P_MSET\r\nPMIdent=MX_340_70\r\nPMRotation=90\r\nPMMirror=1\r\nPMOffsetY=1,5\r\nPMOffsetZ=-2\r\n"
    ":P_MSET\r\nPMIdent=OTHER\r\nPMRotation=270.9\r\n");
const std::string P2_FIRST =
    ":PROFIL\r\nPIdent=P2\r\nPBarLength=6500\r\nPDXFFilename=missing.dxf\r\nPDeActive=1\r\n";
const std::string P2_SECOND = cp1254(":profil\r\n  pident = p2\r\nPComment=ikinci\r\nPWidth=abc\r\n");

class OutsideFolder : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvio-nortv-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "Profiles" / "Sub");
        fs::create_directories(root / "Temp");
        fs::copy_file(fixture("sekil1.dxf"), root / "Profiles" / "Sub" / "sekil1.dxf");
        fs::copy_file(fixture("P2.qk"), root / "Temp" / "P2.qk");
        write_index(HEAD + SEKIL + P2_FIRST + P2_SECOND);
    }
    void TearDown() override { fs::remove_all(root); }
    void write_index(const std::string& bytes) { write_file_durable(index(), bytes); }
    fs::path index() const { return root / "Profiles" / "index.qp"; }
    fs::path root;
};

}  // namespace

TEST_F(OutsideFolder, FindDataDirAndOk) {
    EXPECT_EQ(find_data_dir(utf8_of(root)), utf8_of(root));
    EXPECT_EQ(find_data_dir(utf8_of(root / "nope")), "");
    EXPECT_EQ(find_data_dir(""), "");
    EXPECT_TRUE(SalvernaData(root).ok());
    EXPECT_FALSE(SalvernaData(root / "nope").ok());
    EXPECT_FALSE(SalvernaData("").ok());
    EXPECT_TRUE(SalvernaData(root / "nope").profiles().empty());
    EXPECT_EQ(SalvernaData(root).temp_dir, root / "Temp");

    // A finder put in place answers every look-up until it is taken away.
    set_data_dir_finder([](const std::string&) { return std::string(); });
    EXPECT_EQ(find_data_dir(utf8_of(root)), "");
    set_data_dir_finder({});
    EXPECT_EQ(find_data_dir(utf8_of(root)), utf8_of(root));
}

TEST_F(OutsideFolder, ProfilesFromTheIndex) {
    SalvernaData d(root);
    const std::vector<OutsideProfile> ps = d.profiles();
    ASSERT_EQ(ps.size(), 3u);
    const OutsideProfile& s = ps[0];
    EXPECT_EQ(s.ident, "ŞEKİL-1");
    EXPECT_EQ(s.provider, "Alüminyum A.Ş.");
    EXPECT_EQ(s.description, "Kapı kasası");
    EXPECT_EQ(s.width, 60.5);
    EXPECT_EQ(s.height, 40);
    EXPECT_EQ(s.length, 6000);
    EXPECT_EQ(s.material, "AL");
    EXPECT_EQ(s.surface, "Eloksal");
    EXPECT_EQ(s.dxf, root / "Profiles" / "Sub" / "sekil1.dxf");
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.source, "Nortiva");
    ASSERT_EQ(s.msets.size(), 2u);  // the P_MSET before the first PROFIL is ignored
    EXPECT_EQ(s.msets.at("MX_340_70"), (OutsideMachineSet{90, true, 1.5, -2}));
    EXPECT_EQ(s.msets.at("OTHER").rot, 270);

    EXPECT_EQ(ps[1].length, 6500);
    EXPECT_FALSE(ps[1].active);
    EXPECT_TRUE(ps[1].msets.empty());
    EXPECT_EQ(ps[2].ident, "");  // keys are case-sensitive: "pident" is not PIdent
    EXPECT_EQ(ps[2].width, 0);   // unreadable number
    EXPECT_TRUE(ps[2].dxf.empty());

    EXPECT_EQ(d.profile("  şEKİL-1")->ident, "ŞEKİL-1");
    EXPECT_EQ(d.profile("p2")->length, 6500);
    EXPECT_FALSE(d.profile("P3").has_value());
}

TEST_F(OutsideFolder, CacheFollowsTimeAndSize) {
    SalvernaData d(root);
    ASSERT_EQ(d.profiles()[1].ident, "P2");
    const auto stamp = fs::last_write_time(index());
    // Same size, same time: the cached records stay.
    std::string changed = HEAD + SEKIL + P2_FIRST + P2_SECOND;
    changed.replace(changed.find("PIdent=P2"), 9, "PIdent=Q7");
    write_index(changed);
    fs::last_write_time(index(), stamp);
    EXPECT_EQ(d.profiles()[1].ident, "P2");
    // Same size, new time: read again.
    fs::last_write_time(index(), stamp + std::chrono::seconds(5));
    EXPECT_EQ(d.profiles()[1].ident, "Q7");
    fs::remove(index());
    EXPECT_TRUE(d.profiles().empty());
}

TEST_F(OutsideFolder, SectionsFromDrawingOrContour) {
    SalvernaData d(root);
    struct Case {
        const char* ident;
        const char* machine;
        double w, h;
    } cases[] = {
        {"ŞEKİL-1", "", 40, 20},          // no settings for the machine
        {"ŞEKİL-1", "MX_340_70", 20, 40}, // turned and mirrored
        {"ŞEKİL-1", "OTHER", 20, 40},
        {"P2", "MX_340_70", 50, 30},      // drawing missing: the contour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident + std::string(" ") + c.machine);
        const std::optional<ProfileSection> s = d.section(c.ident, c.machine);
        ASSERT_TRUE(s.has_value());
        EXPECT_NEAR(s->width, c.w, 1e-9);
        EXPECT_NEAR(s->height, c.h, 1e-9);
    }
    EXPECT_EQ(d.section("ŞEKİL-1")->source, "sekil1.dxf");
    EXPECT_FALSE(d.section("NONE").has_value());
    // A broken drawing falls back to the contour; no contour gives nothing.
    write_file_durable(root / "Profiles" / "Sub" / "sekil1.dxf", "0\nSECTION\n2\nENTITIES\n0\nEOF\n");
    EXPECT_FALSE(d.section("ŞEKİL-1").has_value());
    fs::copy_file(fixture("P2.qk"), root / "Temp" / u8"ŞEKİL-1.qk");
    EXPECT_EQ(d.section("ŞEKİL-1")->source, "ŞEKİL-1.qk");
}

TEST_F(OutsideFolder, ContourFiles) {
    SalvernaData d(root);
    const std::optional<ProfileSection> c = d.contour("P2");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->width, 50);
    EXPECT_EQ(c->height, 30);
    ASSERT_EQ(c->loops.size(), 2u);  // the two-point contour is left out
    EXPECT_EQ(c->loops[0].front(), (Point2{50, 0}));  // x 0 is the rear
    EXPECT_EQ(c->loops[0].size(), 5u);
    EXPECT_EQ(c->loops[0].back(), c->loops[0].front());
    EXPECT_EQ(c->loops[1].size(), 5u);  // already closed: no extra point
    EXPECT_TRUE(c->opens.empty());
    EXPECT_EQ(c->source, "P2.qk");
    // Identifiers are reduced to a plain file name before they reach a path.
    EXPECT_TRUE(d.contour("../Temp/P2").has_value());
    EXPECT_TRUE(d.contour("x\\..\\P2").has_value());
    for (const char* bad : {"", "..", ".", "../", "C:"}) EXPECT_FALSE(d.contour(bad).has_value()) << bad;
    EXPECT_EQ(_plain_name("a/b\\c"), "c");
    EXPECT_EQ(_stored_path("Sub\\x.dxf"), fs::path("Sub") / "x.dxf");
    EXPECT_THROW(SalvernaData::read_cc(fixture("bad.qk")), InvalidValue);
    fs::copy_file(fixture("bad.qk"), root / "Temp" / "BAD.qk");
    EXPECT_THROW(d.contour("BAD"), InvalidValue);
}

TEST_F(OutsideFolder, DeleteRemovesOnlyTheFirstBlock) {
    SalvernaData d(root);
    ASSERT_EQ(d.profiles().size(), 3u);
    const std::string original = read_file(index());
    EXPECT_FALSE(d.delete_profile("UNKNOWN"));
    EXPECT_EQ(read_file(index()), original);
    EXPECT_FALSE(fs::exists(root / "Profiles" / "index.qp.bak"));

    EXPECT_TRUE(d.delete_profile("p2"));
    EXPECT_EQ(read_file(index()), HEAD + SEKIL + P2_SECOND);
    EXPECT_EQ(read_file(root / "Profiles" / "index.qp.bak"), original);
    EXPECT_EQ(d.profiles().size(), 2u);

    // The Turkish ident matches in the index's own encoding; the .bak keeps
    // the first version.
    EXPECT_TRUE(d.delete_profile("şEKİL-1"));
    EXPECT_EQ(read_file(index()), HEAD + P2_SECOND);
    EXPECT_EQ(read_file(root / "Profiles" / "index.qp.bak"), original);
    EXPECT_EQ(d.profiles().size(), 1u);
    fs::remove(index());
    EXPECT_FALSE(d.delete_profile("P2"));
}

TEST_F(OutsideFolder, DeleteKeepsOtherBytesInAnyEncoding) {
    // 0x81 has no character in cp1252 or cp1254 and LF / CR LF are mixed: the
    // kept profiles must come back byte for byte.
    const std::string keep = ":PROFIL\nPIdent=A\nPComment=x\x81y\r\n";
    const std::string gone = ":PROFIL\r\nPIdent=B\n";
    const std::string tail = ":PROFIL\nPIdent=C";
    write_index("\xEF\xBB\xBF" + keep + gone + tail);
    SalvernaData d(root);
    EXPECT_TRUE(d.delete_profile("B"));
    EXPECT_EQ(read_file(index()), "\xEF\xBB\xBF" + keep + tail);
    EXPECT_TRUE(d.delete_profile("C"));
    EXPECT_EQ(read_file(index()), "\xEF\xBB\xBF" + keep);
    EXPECT_TRUE(d.delete_profile("A"));  // the first block: the byte order mark stays
    EXPECT_EQ(read_file(index()), "\xEF\xBB\xBF");
}
