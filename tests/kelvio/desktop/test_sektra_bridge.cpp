// The CAD editor hand-off: session files, the editor's private copy, the
// answers to the editor's requests, and the flow with a stand-in editor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/platform/process.hpp"
#include "kelvio/sections/cad.hpp"
#include "support/common.hpp"
#include "support/dxf.hpp"
#include "support/env.hpp"

namespace kelvio {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test::ScopedEnv;

// Opens in binary mode, so the bytes land exactly as given and "\n" stays one byte. The parent
// folder has to exist already, and an existing file is truncated. Tests use it to set a scene,
// apart from the writers they check.
void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The contour runs counter-clockwise from the origin, and its first point is repeated at the end
// to mark it closed. Width and height are set by hand because nothing here derives them from the
// loop.
ProfileSection rect_section(double w, double h) {
    ProfileSection s;
    s.loops.push_back({{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}});
    s.width = w;
    s.height = h;
    return s;
}

// Two lines that cannot form a contour: the first ends at (40, 0) and the second starts at (40,
// 5), which leaves a gap of 5, and the other two sides are absent. The drawing itself is well
// formed, so an export of it fails for want of a closed contour and not for bad syntax.
std::string open_lines_dxf() {
    CadDocument doc;
    CadEntity a;
    a.kind = "LINE";
    a.points = {{0, 0}, {40, 0}};
    CadEntity b = a;
    b.points = {{40, 5}, {40, 60}};
    doc.entities = {a, b};
    return write_cad_dxf(doc);
}

TEST(SektraFiles, AtomicJsonWritesOneLineThroughTmp) {
    test::TempDir dir;
    const fs::path p = dir.path() / "session.json";
    // The target exists beforehand, so the test covers replacing a file as well as creating one.
    write(p, "old");
    // The ordered JSON type keeps keys in the order they are added, which is what allows the
    // comparison with a fixed text below. That text also pins the space after each colon and
    // comma, 1.0 written with its decimal, letters kept as UTF-8 and no newline at the end.
    Json data = Json::object();
    data["schema"] = 1;
    data["ident"] = "ÇELİK 60";
    data["list"] = Json::array({1.0, "x"});
    atomic_json(p, data);
    EXPECT_EQ(read_file(p), "{\"schema\": 1, \"ident\": \"ÇELİK 60\", \"list\": [1.0, \"x\"]}");
    EXPECT_FALSE(fs::exists(dir.path() / "session.tmp"));
}

TEST(SektraFiles, CadSizeTextDropsTrailingZeros) {
    // The sizes are rounded to six decimals before the zeros go: 70.0000004 becomes 70.000000 and
    // then "70", while 0.1234567 rounds up to "0.123457". A value that rounds to nothing, such as
    // 1e-9, gives a bare "0" with no exponent.
    const std::pair<double, const char*> cases[] = {
        {48.0, "48"}, {60.125, "60.125"}, {70.0000004, "70"}, {0.1234567, "0.123457"}, {1e-9, "0"}};
    for (const auto& [v, want] : cases) EXPECT_EQ(cad_size_text(v), want) << v;
}

TEST(SektraFiles, EditorExecutableIsAPrivateCopyByDigest) {
    test::TempDir dir;
    const fs::path kelvio = dir.path() / "Kelvio";
    const fs::path missing = dir.path() / "none" / "Sektra.exe";
    const fs::path installed = dir.path() / "sektra" / "Sektra.exe";
    // With no candidate present the look-up throws. Below, the same missing path stands first in
    // the list and is passed over in favour of the installed one.
    EXPECT_EQ(test::failure_of<NotFound>([&] { editor_executable({missing}, kelvio); }), EDITOR_NOT_FOUND);

    fs::create_directories(installed.parent_path());
    write(installed, "editor v1");
    // The SHA-256 of the installed file as 64 hex digits names the copy's folder, so the path
    // follows from the content alone.
    const std::string digest = file_sha256(installed);
    ASSERT_EQ(digest.size(), 64u);
    const fs::path target = editor_executable({missing, installed}, kelvio);
    EXPECT_EQ(target, kelvio / "cad-bin" / digest / "Sektra.exe");
    EXPECT_EQ(read_file(target), "editor v1");

    // A damaged copy is replaced; a new installation gets a folder of its own.
    write(target, "tampered");
    // The folder name still carries the digest of "editor v1" while the file in it no longer has
    // that content. Finding the file there is therefore not enough: its bytes have to be checked
    // before the path is handed out again.
    EXPECT_EQ(editor_executable({installed}, kelvio), target);
    EXPECT_EQ(read_file(target), "editor v1");
    write(installed, "editor v2");
    const fs::path second = editor_executable({installed}, kelvio);
    EXPECT_NE(second, target);
    EXPECT_EQ(read_file(second), "editor v2");
    // This is the folder of the first version, which has been through both a first copy and a
    // repair, so a leftover of either would show up here.
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(e.path().filename(), "Sektra.exe");  // no temporary file left behind
}

TEST(SektraFiles, SectionDrawingGivesBackTheDrawingsOrientation) {
    ProfileSection s = rect_section(48, 70);
    s.loops.push_back({{10, 10}, {20, 10}, {20, 20}});  // not closed: written open
    s.opens.push_back({{5, 5}, {5, 65}});
    const std::string dxf = section_dxf(s);
    EXPECT_NE(dxf.find("LWPOLYLINE\r\n"), std::string::npos);
    // The first line feed must directly follow a carriage return. With one found above, its index
    // is at least 1, so the loop below can look at i - 1 without leaving the string.
    EXPECT_EQ(dxf.find('\n'), dxf.find("\r\n") + 1);
    for (std::size_t i = dxf.find('\n'); i != std::string::npos; i = dxf.find('\n', i + 1))
        ASSERT_EQ(dxf[i - 1], '\r');
    EXPECT_TRUE(dxf.ends_with("EOF\r\n"));

    const CadDocument doc = _cad_from_bytes(dxf, "x.dxf");
    // Loops are written first and open lines after them: two loops and one open line give entities
    // 0, 1 and 2. The checks below index by that order, so a wrong count has to end the test here.
    ASSERT_EQ(doc.entities.size(), 3u);
    EXPECT_TRUE(doc.entities[0].closed);
    EXPECT_EQ(doc.entities[0].points.size(), 4u);  // repeated last point left out
    EXPECT_FALSE(doc.entities[1].closed);
    EXPECT_EQ(doc.entities[1].points.size(), 3u);
    EXPECT_FALSE(doc.entities[2].closed);
    // (Y, Z) is drawn at (width - Y, Z).
    EXPECT_DOUBLE_EQ(doc.entities[1].points[0].x, 38.0);
    // With a width of 48, the loop point (10, 10) lands at x = 48 - 10 = 38, and the end of the
    // open line (5, 65) at x = 48 - 5 = 43. The height is not mirrored and stays 65.
    EXPECT_DOUBLE_EQ(doc.entities[2].points[1].x, 43.0);
    EXPECT_DOUBLE_EQ(doc.entities[2].points[1].y, 65.0);

    // An asymmetric section comes back the same through the section reader.
    ProfileSection l;
    // An L shape is needed because a rectangle looks the same when mirrored, so a missing or
    // doubled mirroring would go unnoticed with it.
    l.loops.push_back({{0, 0}, {48, 0}, {48, 10}, {10, 10}, {10, 70}, {0, 70}, {0, 0}});
    l.width = 48;
    l.height = 70;
    const ProfileSection back = _section_from_bytes(section_dxf(l), "l.dxf");
    EXPECT_DOUBLE_EQ(back.width, 48.0);
    EXPECT_DOUBLE_EQ(back.height, 70.0);
    ASSERT_EQ(back.loops.size(), 1u);
    // The foot is 48 x 10 and the leg above it 10 x 60, together 1080. The absolute value keeps
    // the check independent of the direction in which the reader returns the loop.
    EXPECT_NEAR(std::abs(area(back.loops[0])), 48 * 10 + 10 * 60, 1e-6);
    bool has_corner = false;
    // The top inner corner of the leg tells the two orientations apart: it sits at (10, 70) when
    // the mirroring is undone on reading, and would sit at (38, 70) if it were not.
    for (const Point2& p : back.loops[0]) has_corner |= std::abs(p.x - 10) < 1e-9 && std::abs(p.y - 70) < 1e-9;
    EXPECT_TRUE(has_corner);
}

// ---------------------------------------------------------------- session

class SektraSession : public ::testing::Test {
protected:
    // Must stay declared before the environment override: members are initialised in declaration
    // order, and the override takes its value from this folder's path.
    test::TempDir tmp;
    ScopedEnv local{"LOCALAPPDATA", utf8_of(tmp.path())};
    // The second item has a non-ASCII code and an empty description, and the manifest has to carry
    // both through.
    std::vector<CadProfileItem> items{{"K60", "Kasa 60"}, {"Ç-1", ""}};
};

TEST_F(SektraSession, ManifestInUniqueFolderUnderTheUserFolder) {
    // No folder is passed, so each session makes its own below LOCALAPPDATA, which the fixture
    // points into the test folder. Two sessions made one after the other must share neither folder
    // nor token.
    CadSession a(items, "K60");
    CadSession b(items);
    EXPECT_EQ(a.directory.parent_path(), tmp.path() / "Kelvio" / "cad-sessions");
    EXPECT_TRUE(utf8_of(a.directory.filename()).starts_with("session-"));
    EXPECT_NE(a.directory, b.directory);
    EXPECT_EQ(a.manifest, a.directory / "session.json");
    EXPECT_TRUE(is_request_id(a.token));
    EXPECT_NE(a.token, b.token);
    EXPECT_FALSE(a.process);
    // The whole text is compared, so key order and spacing count too. The input is empty because
    // this session was given neither a section nor an original file.
    EXPECT_EQ(read_file(a.manifest),
              "{\"schema\": 1, \"token\": \"" + a.token +
                  "\", \"ident\": \"K60\", \"input\": \"\", \"profiles\": [{\"ident\": \"K60\", "
                  "\"description\": \"Kasa 60\"}, {\"ident\": \"Ç-1\", \"description\": \"\"}]}");

    // The manifest is rewritten with the new list in place of the old one, not added to it. The
    // token has to survive the rewrite, since requests are checked against it.
    a.update_profiles({{"X", "y"}});
    const Json m = json::parse(read_file(a.manifest));
    // The library's plain dump() puts no spaces after colons and commas, unlike the file's own
    // layout, hence the tighter text expected here.
    EXPECT_EQ(m["profiles"].dump(), "[{\"ident\":\"X\",\"description\":\"y\"}]");
    EXPECT_EQ(m["token"], a.token);

    a.focus();
    const Json f1 = json::parse(read_file(a.directory / "focus.json"));
    a.focus();
    const Json f2 = json::parse(read_file(a.directory / "focus.json"));
    EXPECT_EQ(f1["token"], a.token);
    EXPECT_TRUE(is_request_id(f1["id"].get<std::string>()));
    // The focus file keeps its name from call to call, so a fresh id is what tells a second
    // request from the first.
    EXPECT_NE(f1["id"], f2["id"]);
}

TEST_F(SektraSession, InputIsTheOriginalFileElseTheSectionsDrawing) {
    const fs::path original = tmp.path() / "orig.dxf";
    write(original, kelvio::test::rect_dxf(30, 40));
    // Both sources are given and their sizes differ on purpose: 30 x 40 in the file, 48 x 70 in
    // the section. The bytes found in input.dxf show that the original file wins.
    CadSession copy(items, "K60", rect_section(48, 70), tmp.path() / "s1", original);
    EXPECT_EQ(copy.data()["input"], utf8_of(tmp.path() / "s1" / "input.dxf"));
    EXPECT_EQ(read_file(tmp.path() / "s1" / "input.dxf"), kelvio::test::rect_dxf(30, 40));

    CadSession drawn(items, "K60", rect_section(48, 70), tmp.path() / "s2");
    EXPECT_EQ(read_file(tmp.path() / "s2" / "input.dxf"), section_dxf(rect_section(48, 70)));

    CadSession none(items, "", std::nullopt, tmp.path() / "s3");
    EXPECT_EQ(none.data()["input"], "");
    EXPECT_FALSE(fs::exists(tmp.path() / "s3" / "input.dxf"));

    // An original that was named but does not exist fails the construction; it does not fall back
    // to drawing the section. The wording of the message is left open here.
    EXPECT_NE(test::failure_of<NotFound>(
                  [&] { CadSession(items, "K60", std::nullopt, tmp.path() / "s4", tmp.path() / "gone.dxf"); }),
              "no failure");
}

// ---------------------------------------------------------------- requests

class SektraRequests : public SektraSession {
protected:
    // The folder is fixed instead of generated, so tests can plant files in it by name. It needs
    // the items and the environment of the base fixture, which are ready by the time this runs.
    void SetUp() override { session = std::make_unique<CadSession>(items, "", std::nullopt, tmp.path() / "s"); }

    // Drops a request file into the session folder the way the editor would. An empty tok stands
    // for the session's own token, so a wrong token can be tried but an empty one cannot. The id
    // goes into both the name and the body; tests that need the two to differ write the file
    // directly.
    std::string request(const std::string& id, const Json& payload, std::string tok = {}) {
        Json r = Json::object();
        r["token"] = tok.empty() ? session->token : tok;
        r["id"] = id;
        r["payload"] = payload;
        const std::string text = json::dump(r);
        write(dir() / ("request-" + id + ".json"), text);
        return text;
    }
    Json response(const std::string& id) { return json::parse(read_file(dir() / ("response-" + id + ".json"))); }
    const fs::path& dir() const { return session->directory; }
    static Json payload(const std::string& action, const std::string& ident) {
        Json p = Json::object();
        p["action"] = action;
        p["ident"] = ident;
        return p;
    }
    // Runs one round with recording callbacks and returns the number of requests answered,
    // refusals included. Three codes steer the answers: NONE has no section, SILENT is imported
    // without reporting a size, and OWN has a drawing file of its own. The recorded lists let a
    // test prove that a refused request never reached a callback.
    std::size_t receive() {
        return session->receive(
            [&](const std::string& ident) -> std::optional<ProfileSection> {
                // Recorded before the code is looked at, so a request for NONE is noted as well.
                opened.push_back(ident);
                if (ident == "NONE") return std::nullopt;
                return rect_section(48, 70);
            },
            [&](const std::string& ident, const fs::path& src, const ProfileSection& s) -> std::optional<CadSize> {
                imported.push_back(ident + "|" + utf8_of(src.filename()));
                if (ident == "SILENT") return std::nullopt;
                return CadSize{s.width, s.height};
            },
            [&](const std::string& ident) -> std::optional<fs::path> {
                if (ident == "OWN") return tmp.path() / "own.dxf";
                return std::nullopt;
            });
    }

    std::unique_ptr<CadSession> session;
    std::vector<std::string> opened;
    std::vector<std::string> imported;
};

// Request ids are 32 lower-case hex digits. These two differ in the first digit, and the tests
// expect ID1 to be handled before ID2.
constexpr const char* ID1 = "0123456789abcdef0123456789abcdef";
constexpr const char* ID2 = "1123456789abcdef0123456789abcdef";
constexpr const char* EXPORT_NAME = "export-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.dxf";

TEST_F(SektraRequests, OpenAnswersTheOwnFileOrAGeneratedDrawing) {
    write(tmp.path() / "own.dxf", kelvio::test::rect_dxf(1, 2));
    // The blanks around the code are trimmed before the callbacks see it, so "OWN" is what gets
    // recorded and looked up.
    request(ID1, payload("open", "  OWN "));
    request(ID2, payload("open", "K60"));
    EXPECT_EQ(receive(), 2u);
    // The section is asked for even when the profile has a drawing file of its own, so OWN appears
    // in this list too.
    EXPECT_EQ(opened, (std::vector<std::string>{"OWN", "K60"}));
    const Json r1 = response(ID1);
    // The answer names a copy inside the session folder, called after the request id, and not the
    // profile's own file. The editor thus works on a drawing that belongs to this one request.
    EXPECT_EQ(json::dump(r1), "{\"ok\": true, \"path\": \"" + utf8_of(dir() / ("profile-" + std::string(ID1) + ".dxf")) + "\"}");
    EXPECT_EQ(read_file(path_from_utf8(r1["path"].get<std::string>())), kelvio::test::rect_dxf(1, 2));
    EXPECT_EQ(read_file(path_from_utf8(response(ID2)["path"].get<std::string>())), section_dxf(rect_section(48, 70)));
    // Answered requests are not read again.
    EXPECT_EQ(receive(), 0u);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(fs::exists(dir() / ("response-" + std::string(ID1) + ".tmp")));
}

TEST_F(SektraRequests, ExportImportsAClosedSection) {
    write(dir() / EXPORT_NAME, kelvio::test::rect_dxf(48, 70));
    Json p = payload("export", "K60");
    p["file"] = EXPORT_NAME;
    request(ID1, p);
    Json q = p;
    // The second request names the same drawing, so importing it once must leave the file in
    // place. Its callback returns no size, and the answer then carries no width or height.
    q["ident"] = "SILENT";
    request(ID2, q);
    receive();
    EXPECT_EQ(json::dump(response(ID1)), "{\"ok\": true, \"width\": 48.0, \"height\": 70.0}");
    EXPECT_EQ(json::dump(response(ID2)), "{\"ok\": true}");
    EXPECT_EQ(imported, (std::vector<std::string>{std::string("K60|") + EXPORT_NAME, std::string("SILENT|") + EXPORT_NAME}));
}

TEST_F(SektraRequests, BadRequestsAreAnsweredWithTheirMessage) {
    write(dir() / EXPORT_NAME, open_lines_dxf());
    // The name is well formed and the target is a plain file in the same folder, so the link
    // itself is the one thing to object to. If it were followed, the open lines behind it would
    // give the message about the closed contour instead.
    fs::create_symlink(dir() / EXPORT_NAME, dir() / "export-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.dxf");
    struct Case {
        const char* name;
        std::function<Json()> payload;
        std::string token;
        std::string error;
    };
    auto with_file = [](const char* action, const char* file) {
        Json p = payload(action, "K60");
        p["file"] = file;
        return p;
    };
    // One character above the limit; a code of 128 is accepted in a later test.
    const std::string long_ident(129, 'A');
    // An empty token means the session's own. The tab in "K\t60" sits inside the code, where
    // trimming does not reach it. The "folder" case is a valid name behind "../", so a check of
    // the last path part alone would let it pass. For a missing key the answer is the key's name
    // in single quotes.
    const Case cases[] = {
        {"token", [] { return payload("open", "K60"); }, "ffffffffffffffffffffffffffffffff",
         std::string(SESSION_NOT_VERIFIED)},
        {"empty ident", [] { return payload("open", "   "); }, "", std::string(BAD_PROFILE_CODE)},
        {"long ident", [&] { return payload("open", long_ident); }, "", std::string(BAD_PROFILE_CODE)},
        {"control", [] { return payload("open", "K\t60"); }, "", std::string(BAD_PROFILE_CODE)},
        {"missing ident", [] { return Json{{"action", "open"}}; }, "", std::string(BAD_PROFILE_CODE)},
        {"no section", [] { return payload("open", "NONE"); }, "", std::string(NO_READABLE_SECTION)},
        {"bad name", [&] { return with_file("export", "export-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA.dxf"); }, "",
         std::string(BAD_DRAWING_NAME)},
        {"folder", [&] { return with_file("export", "../export-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.dxf"); }, "",
         std::string(BAD_DRAWING_NAME)},
        {"no file", [] { return payload("export", "K60"); }, "", std::string(BAD_DRAWING_NAME)},
        {"symlink", [&] { return with_file("export", "export-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.dxf"); }, "",
         std::string(BAD_DRAWING_FILE)},
        {"open lines", [&] { return with_file("export", EXPORT_NAME); }, "", std::string(NO_CLOSED_CONTOUR)},
        {"action", [] { return payload("draw", "K60"); }, "", std::string(UNKNOWN_COMMAND)},
        {"no action", [] { return Json{{"ident", "K60"}}; }, "", "'action'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        char id[33];
        // Gives 32 lower-case hex digits, for n = 1 thirty-one zeros and a 1, and the buffer has
        // one more byte for the terminator. Each case needs an id of its own, because a request
        // that has its answer is not read again.
        std::snprintf(id, sizeof id, "%032x", ++n);
        request(id, c.payload(), c.token);
        receive();
        const Json r = response(id);
        EXPECT_EQ(json::dump(r), json::dump(Json{{"ok", false}, {"error", c.error}})) << c.name;
    }
    // Several cases are exports, yet none got as far as the import callback.
    EXPECT_TRUE(imported.empty());

    // A request whose id in the file differs from its name, or without payload.
    write(dir() / ("request-" + std::string(ID1) + ".json"),
          json::dump(Json{{"token", session->token}, {"id", ID2}, {"payload", payload("open", "K60")}}));
    // The body starts with a UTF-8 byte order mark. The answer complains about the missing
    // payload, which shows that the mark was skipped and that token and id had already passed.
    write(dir() / ("request-" + std::string(ID2) + ".json"),
          "\xEF\xBB\xBF" + json::dump(Json{{"token", session->token}, {"id", ID2}}));
    receive();
    // The answer goes under the id in the file name, not the one in the body, so the request that
    // was read is the one that gets answered.
    EXPECT_EQ(response(ID1)["error"], SESSION_NOT_VERIFIED);
    EXPECT_EQ(response(ID2)["error"], "'payload'");
}

// A FIFO (or anything else that is not a plain file) in place of a request
// or of the drawing an export names is refused at once: reading it would
// hold the window's thread up for good.
TEST_F(SektraRequests, FilesThatAreNotPlainAreRefusedWithoutWaiting) {
    const std::string fifo_export = "export-cccccccccccccccccccccccccccccccc.dxf";
    ASSERT_EQ(::mkfifo((dir() / fifo_export).c_str(), 0600), 0);
    Json p = payload("export", "K60");
    p["file"] = fifo_export;
    request(ID1, p);
    const fs::path fifo_request = dir() / ("request-" + std::string(ID2) + ".json");
    ASSERT_EQ(::mkfifo(fifo_request.c_str(), 0600), 0);
    // a link to a well-formed request elsewhere is not read either
    const std::string id3 = "2123456789abcdef0123456789abcdef";
    // Token, id and payload are all valid here. Were the link followed, the request would succeed
    // and "K60" would appear among the opened codes.
    write(tmp.path() / "elsewhere.json",
          json::dump(Json{{"token", session->token}, {"id", id3}, {"payload", payload("open", "K60")}}));
    const fs::path linked_request = dir() / ("request-" + id3 + ".json");
    fs::create_symlink(tmp.path() / "elsewhere.json", linked_request);

    EXPECT_EQ(receive(), 3u);
    EXPECT_EQ(json::dump(response(ID1)), json::dump(Json{{"ok", false}, {"error", BAD_DRAWING_FILE}}));
    EXPECT_EQ(json::dump(response(ID2)),
              json::dump(Json{{"ok", false},
                              {"error", "Dosya okunamadı: " + utf8_of(fifo_request) + " (normal bir dosya değil)"}}));
    EXPECT_EQ(json::dump(response(id3)),
              json::dump(Json{{"ok", false},
                              {"error", "Dosya okunamadı: " + utf8_of(linked_request) + " (normal bir dosya değil)"}}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(imported.empty());
}

TEST_F(SektraRequests, LinksPlantedInTheFolderAreNeverWrittenThrough) {
    // Any program of the user may plant links in the session folder; none of
    // them may make the program overwrite their targets.
    const fs::path victims = tmp.path() / "victims";
    fs::create_directories(victims);
    // Each victim holds its own name as content, so the loop at the end can tell which one was
    // changed. Creating the link fails if the name is taken, which is why the manifest and the
    // focus file are removed before their names are planted.
    auto plant = [&](const std::string& name) {
        const fs::path victim = victims / (name + ".txt");
        write(victim, "victim " + name);
        fs::create_symlink(victim, dir() / name);
    };
    write(tmp.path() / "own.dxf", kelvio::test::rect_dxf(1, 2));
    const std::string id3 = "2123456789abcdef0123456789abcdef";
    const std::string id4 = "3123456789abcdef0123456789abcdef";
    for (const std::string& name :
         {"profile-" + std::string(ID1) + ".dxf", "profile-" + id3 + ".dxf", "response-" + std::string(ID2) + ".tmp",
          "response-" + id4 + ".tmp", "profile-" + id4 + ".tmp", std::string("session.tmp"), std::string("focus.tmp")})
        plant(name);

    // In place of a drawing the link is refused; beside an answer or a
    // manifest it is left alone and the file is written under its own name.
    request(ID1, payload("open", "K60"));
    // An unknown action, so that an error answer is also written while a link occupies its
    // temporary name. ID1 covers a generated drawing, id3 a copied file, and id4 a success with
    // both temporary names taken.
    request(ID2, payload("draw", "K60"));
    request(id3, payload("open", "OWN"));
    request(id4, payload("open", "K60"));
    EXPECT_EQ(receive(), 4u);
    EXPECT_EQ(json::dump(response(ID1)), json::dump(Json{{"ok", false}, {"error", BAD_DRAWING_FILE}}));
    EXPECT_EQ(json::dump(response(ID2)), json::dump(Json{{"ok", false}, {"error", UNKNOWN_COMMAND}}));
    EXPECT_EQ(json::dump(response(id3)), json::dump(Json{{"ok", false}, {"error", BAD_DRAWING_FILE}}));
    EXPECT_EQ(response(id4)["ok"], true);
    EXPECT_EQ(read_file(dir() / ("profile-" + id4 + ".dxf")), section_dxf(rect_section(48, 70)));
    session->update_profiles({{"X", "y"}});
    session->focus();
    EXPECT_EQ(json::parse(read_file(session->manifest))["profiles"][0]["ident"], "X");
    EXPECT_EQ(json::parse(read_file(dir() / "focus.json"))["token"], session->token);

    // A link in place of the manifest or the focus file is refused too.
    fs::remove(session->manifest);
    fs::remove(dir() / "focus.json");
    plant("session.json");
    plant("focus.json");
    EXPECT_EQ(test::failure_of<InvalidValue>([&] { session->update_profiles({}); }), SESSION_NOT_VERIFIED);
    EXPECT_EQ(test::failure_of<InvalidValue>([&] { session->focus(); }), SESSION_NOT_VERIFIED);

    // Dropping ".txt" from a victim's name gives back the planted name: "session.tmp.txt" becomes
    // "session.tmp".
    for (const auto& e : fs::directory_iterator(victims))
        EXPECT_EQ(read_file(e.path()), "victim " + utf8_of(e.path().stem())) << e.path();
    for (const auto& e : fs::directory_iterator(dir())) {
        // The status of the link itself is needed. Following it would make a planted link look
        // like a plain file, and the two checks below could not tell it from a real leftover.
        const bool planted = fs::is_symlink(e.symlink_status());
        EXPECT_TRUE(planted || e.path().extension() != ".tmp") << e.path();  // no temporary file left
        EXPECT_TRUE(planted || fs::is_regular_file(e.symlink_status())) << e.path();
    }
}

TEST_F(SektraSession, LinkInPlaceOfTheInputDrawingIsRefused) {
    const fs::path victim = tmp.path() / "victim.txt";
    const fs::path original = tmp.path() / "orig.dxf";
    write(original, kelvio::test::rect_dxf(30, 40));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy of the original" : "drawing of the section");
        write(victim, "victim");
        const fs::path folder = tmp.path() / (copy ? "s-copy" : "s-drawn");
        fs::create_directories(folder);
        fs::create_symlink(victim, folder / "input.dxf");
        // The manifest's temporary name is taken as well, so the victim would also change if the
        // manifest were written through it.
        fs::create_symlink(victim, folder / "session.tmp");
        EXPECT_EQ(test::failure_of<InvalidValue>([&] {
                      CadSession(items, "K60", rect_section(48, 70), folder,
                                 copy ? std::optional<fs::path>(original) : std::nullopt);
                  }),
                  BAD_DRAWING_FILE);
        EXPECT_EQ(read_file(victim), "victim");
        // A refused drawing leaves no manifest behind, so there is no session for an editor to
        // open.
        EXPECT_FALSE(fs::exists(folder / "session.json"));
    }
}

TEST_F(SektraRequests, MalformedNamesAreIgnoredAndIdentsOf128Pass) {
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    request(upper, payload("open", "K60"));
    write(dir() / "request-short.json", "{}");
    request(ID1, payload("open", std::string(128, 'A')));
    write(dir() / ("request-" + std::string(ID2) + ".json"), "{not json");
    // The two ill-formed names are passed over without any answer. Broken JSON under a well-formed
    // name does count, because its id is known and an error can be sent back.
    EXPECT_EQ(receive(), 2u);
    EXPECT_FALSE(fs::exists(dir() / ("response-" + upper + ".json")));
    EXPECT_FALSE(fs::exists(dir() / "response-short.json"));
    EXPECT_EQ(response(ID1)["ok"], true);
    EXPECT_EQ(response(ID2)["ok"], false);
}

// ---------------------------------------------------------------- the flow

// Timers of the hand-off on a queue that the test runs by hand.
struct Timers {
    std::deque<std::function<void()>> due;
    // The delay is dropped and callbacks run in the order they were queued, so the tests do not
    // depend on the real intervals.
    void after(int, std::function<void()> fn) { due.push_back(std::move(fn)); }
    // Runs rounds until the queue is empty; false after the time limit.
    bool run(std::chrono::seconds limit = std::chrono::seconds(20)) {
        // The limit is checked between callbacks; one that blocks is not cut short.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!due.empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // Taken off the queue before it runs, because it may call after() and append the next
            // round.
            auto fn = std::move(due.front());
            due.pop_front();
            fn();
            // Gives the child process or the launch some time between rounds; without the pause
            // the loop would spin while waiting for them.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

class SektraFlow : public SektraSession {
protected:
    // Ports without a launch, which each test sets for itself. The callbacks hold a pointer to the
    // fixture, so a hand-off made from them must not outlive it.
    CadHandoffPorts ports() {
        CadHandoffPorts p;
        p.profile_items = [this] { return items; };
        p.section = [](const std::string&) -> std::optional<ProfileSection> { return rect_section(48, 70); };
        p.original = [](const std::string&) -> std::optional<fs::path> { return std::nullopt; };
        p.import = [this](const std::string& ident, const fs::path&, const ProfileSection& s) -> std::optional<CadSize> {
            imports.push_back(ident);
            return CadSize{s.width, s.height};
        };
        p.error_box = [this](const std::string& title, const std::string& text) {
            boxes.push_back(title + ": " + text);
        };
        p.after = [this](int ms, std::function<void()> fn) { timers.after(ms, std::move(fn)); };
        return p;
    }
    Timers timers;
    std::vector<std::string> imports;
    std::vector<std::string> boxes;
};

#ifdef KELVIO_SEKTRA_STANDIN
TEST_F(SektraFlow, StandInEditorExportsAndTheLastRoundAnswersIt) {
    CadHandoffPorts p = ports();
    int launches = 0;
    p.launch = [&](CadSession& s) {
        ++launches;
        // The script has to be in the session folder before the editor starts. It waits for a
        // focus request before exporting, which keeps the editor running until the second open
        // below has been made.
        write(s.directory / "standin-script.txt", "wait-focus\nexport K60\n");
        return s.launch(KELVIO_SEKTRA_STANDIN);
    };
    CadHandoff handoff(p);
    handoff.open("K60");
    ASSERT_TRUE(handoff.active());
    // Copied as a value, because files in the folder are read after the hand-off has ended.
    const fs::path dir = handoff.session()->directory;
    EXPECT_EQ(read_file(dir / "input.dxf"), section_dxf(rect_section(48, 70)));
    // A second open while the editor runs only asks it to come to the front.
    handoff.open("OTHER");
    EXPECT_TRUE(fs::exists(dir / "focus.json"));
    EXPECT_EQ(handoff.session()->directory, dir);
    // True means that the queue ran dry, so the hand-off has stopped scheduling further rounds by
    // itself.
    ASSERT_TRUE(timers.run());
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(handoff.active());
    EXPECT_EQ(imports, std::vector<std::string>{"K60"});
    EXPECT_TRUE(boxes.empty());
    const std::string log = read_file(dir / "standin-log.txt");
    EXPECT_EQ(log, "focus\n{\"ok\": true, \"width\": 48.0, \"height\": 70.0}\n");
}

TEST_F(SektraFlow, PrivateCopyOfTheInstalledEditorIsStarted) {
    // Through the real look-up: the development run's .buildtools copy.
    CadSession s(items, "K60", std::nullopt, tmp.path() / "s");
    auto proc = s.launch();
    ASSERT_TRUE(proc);
    const auto code = proc->wait_for(std::chrono::seconds(20));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(fs::exists(tmp.path() / "Kelvio" / "cad-bin"));
}

TEST_F(SektraFlow, StandInCheckModesOfTheSelfTest) {
    const fs::path in = tmp.path() / "cad-input.dxf";
    write(in, kelvio::test::rect_dxf(48, 70));
    auto check = platform::start_process(KELVIO_SEKTRA_STANDIN,
                                         {"--kelvio-check", utf8_of(in), utf8_of(tmp.path() / "cad-output.dxf"),
                                          utf8_of(tmp.path() / "cad-result.json")});
    // The wait gives an optional exit code. If the time runs out it is empty and does not equal 0,
    // so a hanging program fails here too, before its result files are read.
    ASSERT_EQ(check->wait_for(std::chrono::seconds(20)), 0);
    EXPECT_EQ(json::parse(read_file(tmp.path() / "cad-result.json"))["ok"], true);
    const ProfileSection back = read_dxf(tmp.path() / "cad-output.dxf");
    EXPECT_NEAR(back.width, 48, 1e-6);
    EXPECT_NEAR(back.height, 70, 1e-6);

    // The section that came back from the first check becomes the input of this session, so the
    // second mode starts from a drawing that has already made the round trip.
    CadSession s({}, "CAD_CHECK", back, tmp.path() / "s");
    auto ui = platform::start_process(KELVIO_SEKTRA_STANDIN, {"--kelvio-session", utf8_of(s.manifest),
                                                              "--kelvio-ui-check", utf8_of(tmp.path() / "cad-ui.json")});
    ASSERT_EQ(ui->wait_for(std::chrono::seconds(20)), 0);
    EXPECT_GT(json::parse(read_file(tmp.path() / "cad-ui.json"))["count"].get<int>(), 0);
}
#endif

TEST_F(SektraFlow, OpenWhileTheLaunchRunsOnlyFocuses) {
    CadHandoffPorts p = ports();
    // Locked before the hand-off opens, so the launch blocks inside its callback. This relies on
    // the launch running on another thread: on this one, the callback would try to lock a mutex
    // that its own thread holds.
    std::mutex gate;
    gate.lock();
    int launches = 0;
    p.launch = [&](CadSession&) -> std::shared_ptr<platform::ChildProcess> {
        ++launches;
        std::lock_guard<std::mutex> wait(gate);  // held until the test lets the launch end
        throw NotFound(std::string(EDITOR_NOT_FOUND));
    };
    CadHandoff handoff(p);
    handoff.open("");
    const fs::path dir = handoff.session()->directory;
    handoff.open("K60");  // no process handle yet: counts as running
    EXPECT_TRUE(fs::exists(dir / "focus.json"));
    EXPECT_EQ(handoff.session()->directory, dir);
    // Has to come before the timers run; with the gate still shut the launch could not end and the
    // run would stop at its time limit.
    gate.unlock();
    ASSERT_TRUE(timers.run());
    EXPECT_EQ(launches, 1);
    // The single box is that of the failed launch. The second open added neither a launch nor a
    // message.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(SektraFlow, LaunchAndPrepareFailuresShowTheDxfBox) {
    CadHandoffPorts p = ports();
    p.launch = [](CadSession&) -> std::shared_ptr<platform::ChildProcess> {
        throw NotFound(std::string(EDITOR_NOT_FOUND));
    };
    {
        CadHandoff handoff(p);
        handoff.open("");
        ASSERT_TRUE(timers.run());
        EXPECT_FALSE(handoff.active());
        EXPECT_EQ(boxes, std::vector<std::string>{"DXF çiz: " + std::string(EDITOR_NOT_FOUND)});
    }
    boxes.clear();
    // Now the preparation fails, before any launch: the profile names a drawing that does not
    // exist.
    p.original = [this](const std::string&) -> std::optional<fs::path> { return tmp.path() / "gone.dxf"; };
    CadHandoff handoff(p);
    handoff.open("K60");
    // Checked without running the timers, since a failed preparation is reported within open()
    // itself and leaves nothing scheduled.
    EXPECT_FALSE(handoff.active());
    EXPECT_TRUE(timers.due.empty());
    ASSERT_EQ(boxes.size(), 1u);
    // The box has a prefix of its own for preparation failures, which the launch failure above
    // lacks. Just the start is compared, so the rest of the message stays open.
    EXPECT_TRUE(boxes[0].starts_with("DXF çiz: Çizim hazırlanamadı: Dosya bulunamadı")) << boxes[0];
}

TEST_F(SektraFlow, PlantedInputLinkStopsThePreparation) {
    const fs::path folder = tmp.path() / "planted";
    fs::create_directories(folder);
    write(tmp.path() / "victim.txt", "victim");
    fs::create_symlink(tmp.path() / "victim.txt", folder / "input.dxf");
    CadHandoffPorts p = ports();
    // Fixes the session folder in advance. A generated one has a new name each time, so no link
    // could be planted in it before the open.
    p.session_folder = [&]() -> std::optional<fs::path> { return folder; };
    int launches = 0;
    p.launch = [&](CadSession&) -> std::shared_ptr<platform::ChildProcess> {
        ++launches;
        return nullptr;
    };
    CadHandoff handoff(p);
    handoff.open("K60");
    EXPECT_FALSE(handoff.active());
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"DXF çiz: Çizim hazırlanamadı: " + std::string(BAD_DRAWING_FILE)});
    EXPECT_EQ(read_file(tmp.path() / "victim.txt"), "victim");
}

TEST(SektraProcess, ArgumentsReachTheProgramAsTheyAre) {
    test::TempDir tmp;
    // The script writes to the relative name args.txt while this path is absolute, so finding the
    // output here also shows that the child ran in the folder passed as the last argument.
    const fs::path out = tmp.path() / "args.txt";
    // /bin/sh is the program here, the script one argument: the words after
    // it arrive untouched, quotes and semicolons included.
    auto p = platform::start_process("/bin/sh", {"-c", "printf '%s\\n' \"$@\" > args.txt", "sh", "a b", "x;rm -rf y", "$(id)"},
                                     tmp.path());
    const auto code = p->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // The shell takes the first word after the script, "sh", as its $0, so it is not printed. "a
    // b" stays on one line and "$(id)" is not expanded, so the words were neither split nor
    // evaluated on the way.
    EXPECT_EQ(read_file(out), "a b\nx;rm -rf y\n$(id)\n");
    EXPECT_FALSE(p->running());
    // A program that does not exist is reported by the start itself, not by an exit code later on.
    EXPECT_NE(test::failure_of<IoError>([&] { platform::start_process(tmp.path() / "missing", {}); }), "no failure");
}

}  // namespace
}  // namespace kelvio
