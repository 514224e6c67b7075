// The post-processor script editor: loading, sealed saves with their .bak
// copies, script switching, import and export, and the unsaved-changes
// question.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/editors.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "support/common.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;
using tk::FakePrompter;

namespace {

// The fixture seals, opens and rereads its posts with this one password, so a post written under
// any other counts as foreign.
const char* const ADMIN = "yonetici-parola-2026";

// The text area of the window, as the editor sees it.
struct FakeArea : ScriptArea {
    std::string content;
    std::string path;
    std::vector<std::string> names;
    std::string current;
    // Goes up on set_text as well as on clear_modified, so a script shown through set_text counts
    // here without a separate clear.
    int cleared = 0;
    std::string text() const override { return content; }
    // Sends no change event back to the editor. Tests imitate typing by assigning content directly
    // and then calling _text_modified() themselves.
    void set_text(const std::string& t) override {
        content = t;
        ++cleared;
    }
    void clear_modified() override { ++cleared; }
    void show_path(const std::string& line) override { path = line; }
    void show_scripts(const std::vector<std::string>& n, const std::string& c) override {
        names = n;
        current = c;
    }
};

// Every test gets its own folder, prompter and text area. The editor works on the fixture's
// prompter and area themselves, so a test scripts the answers before an action and reads the
// recorded calls and shown text afterwards.
class PostEditorTest : public ::testing::Test {
protected:
    // Held as a member, so the low count of 2 covers the posts sealed by the helpers as well as
    // those the editor writes during the test.
    crypto::ScopedKdfIterations fast{2};
    kelvio::test::TempDir tmp{"kelvio-posteditor"};
    FakePrompter prompter;
    FakeArea area;

    fs::path dir() const { return tmp.path(); }

    // A sealed post with two scripts.
    fs::path sealed_post(const std::string& name = "MX.PP") {
        PPFile pp;
        // Shows up again as the middle part of the path line after a load.
        pp.container_version = "1.1.0";
        // The order matters: the first script is the one shown after a load. Its version and
        // dostek lines are also what the public metadata is drawn from when a post is saved.
        pp.scripts = {{"main.qs", "version = \"1.0\";\ndostek = false;\n"}, {"lib.js", "function f() {}\n"}};
        pp.password = Secret(ADMIN);
        return write_pp(pp, dir() / name);
    }
    // The body is taken as raw bytes, because callers pass CRLF line ends, UTF-16 with its mark
    // and a broken UTF-16 text.
    fs::path text_file(const std::string& name, const std::string& body) {
        write_file_durable(dir() / name, body);
        return dir() / name;
    }
    PostEditor editor() { return PostEditor(Secret(ADMIN), prompter, area); }
    // Reads the file back from disk, so a check made through it tests what was written and not
    // what the editor still holds in memory.
    static PPFile reopen(const fs::path& p) { return read_pp(p, Secret(ADMIN)); }
};

TEST_F(PostEditorTest, AnEmptyPasswordIsRefusedBeforeAnythingIsBuilt) {
    // failure_of hands back the message of the expected exception, so this one comparison checks
    // both the type and the text shown to the user.
    EXPECT_EQ(kelvio::test::failure_of<PermissionDenied>([&] { PostEditor e(Secret(), prompter, area); }),
              "PP düzenleyici için yönetici girişi gerekiyor.");
}

TEST_F(PostEditorTest, LoadFillsTheScriptListAndPathLine) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    // Before the first load the path line holds a placeholder in place of a path.
    EXPECT_EQ(e.path_line(), "Post-processor (.PP) dosyası seçilmedi");
    ASSERT_TRUE(e.load_file(p));
    EXPECT_FALSE(e.imported_plaintext());
    EXPECT_EQ(area.names, (std::vector<std::string>{"main.qs", "lib.js"}));
    EXPECT_EQ(area.current, "main.qs");
    EXPECT_EQ(area.content, "version = \"1.0\";\ndostek = false;\n");
    EXPECT_EQ(area.path, utf8_of(p) + "   ·   1.1.0   ·   2 script");
    EXPECT_FALSE(e.dirty());

    // A plain script text carries no seal and shows "metin".
    const fs::path qs = text_file("post.qs", "var a = 1;\r\n");
    ASSERT_TRUE(e.load_file(qs));
    EXPECT_TRUE(e.imported_plaintext());
    EXPECT_EQ(area.path, utf8_of(qs) + "   ·   metin   ·   1 script");
    // The file on disk has CRLF; loading turns it into bare LF, so the text area never sees a
    // carriage return from it.
    EXPECT_EQ(area.content, "var a = 1;\n");
}

TEST_F(PostEditorTest, AFailedLoadKeepsWhatTheEditorHad) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    // Another password's seal, and a missing file.
    PPFile other = reopen(p);
    // The scripts stay those of the good post. Only the password differs, so the refusal can come
    // from nothing but the seal.
    other.password = Secret("baska-bir-parola-99");
    const fs::path foreign = write_pp(other, dir() / "foreign.PP");
    for (const fs::path& bad : {foreign, dir() / "missing.PP"}) {
        // Without this, the second round would find the first round's error box and count two.
        prompter.calls.clear();
        EXPECT_FALSE(e.load_file(bad));
        ASSERT_EQ(prompter.of_kind("error").size(), 1u) << bad;
        EXPECT_EQ(prompter.calls[0].title, "PP açılamadı");
        EXPECT_FALSE(prompter.calls[0].text.empty());
        // The post loaded first is still the open one, so a failed load must not replace it before
        // the new file has been read completely.
        EXPECT_EQ(e.pp()->path, p);
    }
}

TEST_F(PostEditorTest, SaveSealsInPlaceAndKeepsThePreviousFileAsBak) {
    const fs::path p = sealed_post();
    // Taken as raw bytes before the editor touches the file, since the .bak has to match byte for
    // byte and not merely hold the same scripts.
    const std::string original = read_file(p);
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    area.content = "version = \"2.0\";\ndostek = true;\n";
    // Assigning content alone tells the editor nothing; this call is what marks it dirty.
    e._text_modified();
    EXPECT_TRUE(e.dirty());
    e.save();
    EXPECT_FALSE(e.dirty());
    // The result is the path of the saved post. It stays empty when a save fails, so a caller can
    // tell whether anything was written.
    EXPECT_EQ(e.result(), p);
    EXPECT_EQ(area.path, utf8_of(p) + "   ·   kaydedildi (yedek: .bak)");
    const std::string first = read_file(p);
    EXPECT_TRUE(ppvault::is_locked(first));
    EXPECT_EQ(read_file(dir() / "MX.PP.bak"), original);
    EXPECT_EQ(reopen(p).scripts[0].second, "version = \"2.0\";\ndostek = true;\n");
    // The public metadata is written anew from the scripts.
    EXPECT_EQ(ppvault::metadata(first), (ppvault::VaultInfo{"2.0", true}));

    // A second save replaces the .bak with the file as the first save left it.
    area.content = "// version 3.0\n";
    e._text_modified();
    e.save();
    EXPECT_EQ(read_file(dir() / "MX.PP.bak"), first);
    EXPECT_EQ(reopen(p).scripts[0].second, "// version 3.0\n");
    // A successful save opens no box; the path line is its only message.
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_FALSE(fs::exists(dir() / "MX.PP.new"));
}

TEST_F(PostEditorTest, AFailedSaveChangesNothing) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    area.content = "changed";
    e._text_modified();
    // The .bak name is taken by a folder, so the copy fails.
    fs::create_directories(dir() / "MX.PP.bak" / "x");
    const std::string before = read_file(p);
    e.save();
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "PP kaydedilemedi");
    // The edit must stay marked as unsaved, or a later close would drop it without asking.
    EXPECT_TRUE(e.dirty());
    EXPECT_FALSE(e.result().has_value());
    EXPECT_EQ(read_file(p), before);
}

TEST_F(PostEditorTest, APlainScriptIsFirstSavedAsASealedPost) {
    const fs::path qs = text_file("kesim.qs", "// version 4.2\nvar x;\n");
    PostEditor e = editor();
    // Open with no post: Kaydet runs the open dialog first, then leads to Farklı kaydet.
    const fs::path target = dir() / "kesim.PP";
    // The fake hands out its answers in the order they were queued: first the script for the open
    // dialog, then the target for the save dialog.
    prompter.answer(std::optional<fs::path>(qs)).answer(std::optional<fs::path>(target));
    e.save();
    auto saves = prompter.of_kind("save_file");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].title, "Kelvio PP farklı kaydet");
    // The proposed name is the script's stem with .PP in place of .qs.
    EXPECT_EQ(saves[0].text, "kesim.PP");
    EXPECT_EQ(prompter.of_kind("open_file")[0].title, "Kelvio post dosyasını aç");
    ASSERT_TRUE(ppvault::is_locked(read_file(target)));
    EXPECT_EQ(reopen(target).scripts, (std::vector<std::pair<std::string, std::string>>{
                                          {"kesim.qs", "// version 4.2\nvar x;\n"}}));
    EXPECT_FALSE(fs::exists(dir() / "kesim.PP.bak"));  // Save As makes no copy
    EXPECT_FALSE(e.imported_plaintext());
    EXPECT_EQ(area.path, utf8_of(target));
    EXPECT_EQ(e.result(), target);
    // From then on Kaydet writes in place and keeps the previous version.
    const std::string first = read_file(target);
    // Nothing was edited since the last save, yet the post is written again and the .bak is made.
    // Saving does not depend on the dirty state.
    e.save();
    EXPECT_EQ(read_file(dir() / "kesim.PP.bak"), first);
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
}

TEST_F(PostEditorTest, SwitchingScriptsKeepsEveryEditForOneSave) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    area.content = "main edited";
    e._text_modified();
    // Leaving a script has to store the text area's content in the post before the other script is
    // shown, or the edit would be lost here.
    e.select_script("lib.js");
    EXPECT_EQ(area.content, "function f() {}\n");
    EXPECT_TRUE(e.dirty());
    // There is no _text_modified() call this time, so the switch itself must pick up the area's
    // text and cannot rely on being told of the change.
    area.content = "lib edited";
    e.select_script("main.qs");
    EXPECT_EQ(area.content, "main edited");
    e.save();
    EXPECT_EQ(reopen(p).scripts, (std::vector<std::pair<std::string, std::string>>{{"main.qs", "main edited"},
                                                                                   {"lib.js", "lib edited"}}));
    // Switching alone does not make the editor dirty.
    e.select_script("lib.js");
    EXPECT_FALSE(e.dirty());
}

TEST_F(PostEditorTest, ImportReplacesTheCurrentScript) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    // "Aç…" on a .js file while a post is open imports it; UTF-16 with its mark.
    const fs::path js = text_file("yeni.JS", std::string("\xFF\xFE", 2) + text::encode_utf16("a;\r\nb;", false));
    prompter.answer(std::optional<fs::path>(js));
    e.open_file();
    EXPECT_EQ(area.content, "a;\nb;");
    EXPECT_TRUE(e.dirty());
    // The import changes a script within the open post. The post keeps its own path, so the next
    // save goes to the .PP and not to the imported file.
    EXPECT_EQ(e.pp()->path, p);
    EXPECT_EQ(area.path, utf8_of(p) + " · yeni.JS içe alındı; kaydetmek için Kaydet");
    // The post's own copy is replaced at once, not just the text on screen.
    EXPECT_EQ(e.pp()->scripts[0].second, "a;\nb;");
}

TEST_F(PostEditorTest, BlankOrUnreadableScriptsAreNotImported) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // empty: any text
    };
    // The three cases are a file of no bytes, one of nothing but blanks and line ends, and a
    // UTF-16 mark followed by a single byte, which is half a code unit and cannot be decoded.
    const Case cases[] = {
        {"empty.qs", "", "Komut dosyası boş."},
        {"blank.qs", " \r\n\t\n", "Komut dosyası boş."},
        {"bad16.qs", std::string("\xFF\xFE\x41", 3), ""},
    };
    for (const auto& c : cases) {
        prompter.calls.clear();
        // A path given here skips the open dialog, which is why the error box is the only call
        // recorded.
        e.import_script(text_file(c.name, c.bytes));
        ASSERT_EQ(prompter.calls.size(), 1u) << c.name;
        EXPECT_EQ(prompter.calls[0].title, "Komut dosyası alınamadı");
        // The decoding error's wording is left open; only its box and title are fixed.
        if (*c.message) {
            EXPECT_EQ(prompter.calls[0].text, c.message);
        }
        EXPECT_FALSE(e.dirty());
        EXPECT_EQ(e.pp()->scripts[0].second, "version = \"1.0\";\ndostek = false;\n");
    }
    // A cancelled dialog stops silently.
    prompter.calls.clear();
    prompter.answer(std::optional<fs::path>());
    e.import_script();
    // The one call is the open dialog itself, so no error box followed the cancel.
    EXPECT_EQ(prompter.calls.size(), 1u);
}

TEST_F(PostEditorTest, ImportWithNoPostOpensTheScriptAsAPost) {
    // Any file name: the script is named after the file.
    for (const char* name : {"solo.qs", "kurallar.txt"}) {
        // Each round has its own prompter, area and editor, because the second file would
        // otherwise be imported into the post that the first one opened.
        FakePrompter pr;
        FakeArea ar;
        PostEditor e(Secret(ADMIN), pr, ar);
        e.import_script(text_file(name, "x = 1;\n"));
        ASSERT_TRUE(e.pp().has_value());
        EXPECT_TRUE(e.imported_plaintext());
        // Nothing sealed holds this script yet, so the editor counts it as unsaved from the start.
        EXPECT_TRUE(e.dirty());
        EXPECT_EQ(ar.current, name);
        EXPECT_EQ(ar.content, "x = 1;\n");
        EXPECT_EQ(ar.path, utf8_of(dir() / name) + "   ·   metin   ·   1 script");
    }
}

TEST_F(PostEditorTest, ExportProposesTheScriptStemWithQs) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    // CRLF and a non-ASCII letter: the export has to write LF line ends and UTF-8.
    area.content = "édition\r\nligne";
    e._text_modified();
    const fs::path out = dir() / "out.qs";
    prompter.answer(std::optional<fs::path>(out));
    e.export_script();
    prompter.answer(std::optional<fs::path>());
    e.select_script("lib.js");
    e.export_script();
    auto saves = prompter.of_kind("save_file");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].title, "İç scripti dışa aktar");
    EXPECT_EQ(saves[0].text, "main.qs");
    // The script's own extension is replaced, so lib.js is offered as lib.qs.
    EXPECT_EQ(saves[1].text, "lib.qs");
    EXPECT_EQ(read_file(out), "édition\nligne");
    EXPECT_TRUE(e.dirty());  // an export is no save
    // Both calls are the save dialogs. Neither the finished export nor the cancelled one shows a
    // further box.
    EXPECT_EQ(prompter.calls.size(), 2u);

    // With no script shown, "post.qs" is proposed.
    PPFile empty;
    // The post holds no scripts at all, so there is no stem to build a name from.
    empty.container_version = "1.1.0";
    const fs::path bare = write_pp(empty, dir() / "bare.PP");
    FakePrompter p2;
    FakeArea a2;
    PostEditor e2(Secret(ADMIN), p2, a2);
    ASSERT_TRUE(e2.load_file(bare));
    p2.answer(std::optional<fs::path>());
    e2.export_script();
    EXPECT_EQ(p2.of_kind("save_file")[0].text, "post.qs");
}

TEST_F(PostEditorTest, UnsavedChangesQuestion) {
    const fs::path p = sealed_post();
    struct Case {
        std::optional<bool> answer;
        bool may_close;
        bool saved;
    };
    // The cases stand for Cancel, No and Yes. Yes has to come last: all rounds share one file, and
    // once it holds "edited" the earlier two would wrongly look saved.
    for (const Case c : {Case{std::nullopt, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        FakePrompter pr;
        FakeArea ar;
        PostEditor e(Secret(ADMIN), pr, ar);
        ASSERT_TRUE(e.load_file(p));
        EXPECT_TRUE(e.close());  // unchanged: no question
        EXPECT_TRUE(pr.calls.empty());
        ar.content = "edited";
        e._text_modified();
        // Queued only after the first close(), which asks nothing and so must use up no answer.
        pr.answer(c.answer);
        EXPECT_EQ(e.close(), c.may_close);
        ASSERT_EQ(pr.of_kind("yes_no_cancel").size(), 1u);
        EXPECT_EQ(pr.calls[0].title, "Kaydedilmemiş PP değişikliği");
        EXPECT_EQ(pr.calls[0].text, "Açık betikte kaydedilmemiş değişiklik var. Kaydedilsin mi?");
        // Compares a comparison with the expected flag, so the Cancel and No rounds also prove
        // that the file was left alone.
        EXPECT_EQ(reopen(p).scripts[0].second == "edited", c.saved);
    }
}

// Yes on a plain post leads to the save dialog, since there is no sealed file to write to.
// Cancelling it means nothing was saved, so close() must refuse, or the edit would be lost.
TEST_F(PostEditorTest, ClosingAPlainPostWithYesAndACancelledSaveStaysOpen) {
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(text_file("plain.qs", "a\n")));
    area.content = "b\n";
    e._text_modified();
    prompter.answer(std::optional<bool>(true)).answer(std::optional<fs::path>());
    EXPECT_FALSE(e.close());
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
    EXPECT_TRUE(e.dirty());
}

}  // namespace

// ==================================================== profile section editor

namespace {

using tk::FakeScheduler;

// A 10 × 5 rectangle, an open piece and the canvas that maps them at 40 px/mm
// with the box's corner (0, 5) at (35, 35).
ProfileSection rect_section() {
    ProfileSection s;
    // A loop repeats its first point at the end: four corners, five entries. An open piece does
    // not, and this difference decides how points are counted, moved and deleted below.
    s.loops = {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}};
    s.opens = {{{2, 1}, {8, 1}}};
    s.width = 10;
    s.height = 5;
    s.source = "rect.dxf";
    return s;
}

class ProfileCadTest : public ::testing::Test {
protected:
    kelvio::test::TempDir tmp{"kelvio-profilecad"};
    FakePrompter prompter;
    FakeScheduler scheduler;

    std::unique_ptr<ProfileCad> make(const ProfileSection& s = rect_section(), std::string path = {}) {
        auto cad = std::make_unique<ProfileCad>(s, std::move(path), prompter, scheduler);
        // With a margin of 35 px on each side, (470 - 70) / 10 and (270 - 70) / 5 both give 40
        // px/mm, so the rectangle fills the room exactly in both directions.
        cad->set_canvas_size(470, 270);
        return cad;
    }
    // Screen position of a section point on the 470 × 270 canvas.
    static tk::Point at(double y, double z) { return {35 + 40 * y, 35 + (5 - z) * 40}; }
};

TEST(ProfileDxfText, LoopsThenPiecesAsLwpolylines) {
    ProfileSection s = rect_section();
    s.loops.push_back({{1, 1}, {2, 1}, {1, 1}});     // two distinct points: skipped
    s.opens.push_back({{3, 3}});                      // one point: skipped
    s.opens.push_back({{0.5, 4}, {9.5, 4}, {0.5, 4.000000001}});  // a piece keeps its end
    // The horizontal axis is mirrored as width minus value, so 0 becomes 10 and the piece from 2
    // to 8 runs from 8 to 2. The loop drops its repeated point and is closed by flag 70 = 1,
    // leaving 4 vertices; pieces have flag 0. The third piece ends a billionth off its start,
    // which prints alike, but it still counts 3 points. $INSUNITS 4 means millimetres.
    const std::string expected =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nLWPOLYLINE\n100\nAcDbEntity\n8\n0\n100\nAcDbPolyline\n90\n4\n70\n1\n"
        "10\n10.000000\n20\n0.000000\n10\n0.000000\n20\n0.000000\n10\n0.000000\n20\n5.000000\n"
        "10\n10.000000\n20\n5.000000\n"
        "0\nLWPOLYLINE\n100\nAcDbEntity\n8\n0\n100\nAcDbPolyline\n90\n2\n70\n0\n"
        "10\n8.000000\n20\n1.000000\n10\n2.000000\n20\n1.000000\n"
        "0\nLWPOLYLINE\n100\nAcDbEntity\n8\n0\n100\nAcDbPolyline\n90\n3\n70\n0\n"
        "10\n9.500000\n20\n4.000000\n10\n0.500000\n20\n4.000000\n10\n9.500000\n20\n4.000000\n"
        "0\nENDSEC\n0\nEOF\n";
    EXPECT_EQ(profile_to_dxf_text(s), expected);
}

TEST_F(ProfileCadTest, ViewMapsTheBoxCentredAndClampsPointsBack) {
    auto cad = make();
    EXPECT_DOUBLE_EQ(cad->scale(), 40.0);
    const tk::Point p = cad->to_screen({10, 0});
    EXPECT_DOUBLE_EQ(p.x, 435);
    EXPECT_DOUBLE_EQ(p.y, 235);
    // Back from pixels: (135 - 35) / 40 = 2.5 and 5 - (75 - 35) / 40 = 4. The next two points lie
    // outside the canvas and come back as the nearest corner of the box.
    EXPECT_EQ(cad->from_screen(135, 75), (Point2{2.5, 4}));
    EXPECT_EQ(cad->from_screen(-100, 900), (Point2{0, 0}));
    EXPECT_EQ(cad->from_screen(900, -100), (Point2{10, 5}));
    // A canvas below 100 px keeps the mapping at the 100 ms fit; "Sığdır"
    // uses the new size.
    cad->set_canvas_size(90, 400);
    scheduler.advance(100);
    EXPECT_DOUBLE_EQ(cad->scale(), 40.0);
    cad->set_canvas_size(170, 400);
    EXPECT_DOUBLE_EQ(cad->scale(), 40.0);
    cad->fit();
    // The tighter direction decides: (170 - 70) / 10 = 10 against (400 - 70) / 5 = 66. The new
    // size alone had left the scale at 40.
    EXPECT_DOUBLE_EQ(cad->scale(), 10.0);
}

TEST_F(ProfileCadTest, DraggingTheFirstPointKeepsTheLoopClosed) {
    auto cad = make();
    const tk::Point p = at(0, 0);
    // 5 px off in both directions is about 7.1 px from the vertex.
    cad->press(p.x + 5, p.y - 5);  // within 12 px
    // The flag tells a loop from an open piece; then come the contour's index and the point's
    // index. The closing point lies at the same spot, but the first one is reported.
    ASSERT_EQ(cad->selected(), (VertexRef{true, 0, 0}));
    cad->drag(at(1, 1).x, at(1, 1).y);
    // The vertex goes to the pointer's position itself; the offset of the press is not carried
    // along, so it ends exactly on (2, 1).
    cad->drag(at(2, 1).x, at(2, 1).y);
    cad->release();
    EXPECT_EQ(cad->undo_depth(), 1u);  // one step per drag
    EXPECT_TRUE(cad->dirty());
    const PointList& loop = cad->loops()[0];
    EXPECT_EQ(loop.front(), (Point2{2, 1}));
    // The first and the closing point have to move together, or the drag would tear the loop open.
    EXPECT_EQ(loop.back(), (Point2{2, 1}));
    // Points dragged out of the box stay on its edge.
    cad->press(at(10, 5).x, at(10, 5).y);
    cad->drag(2000, -2000);
    cad->release();
    EXPECT_EQ(cad->loops()[0][2], (Point2{10, 5}));
    cad->undo();
    cad->undo();
    EXPECT_EQ(cad->loops(), rect_section().loops);
    // A selection is kept as indices, which need not fit the restored contours, so it does not
    // outlive an undo.
    EXPECT_FALSE(cad->selected().has_value());
    // A press far from every vertex selects nothing, and a drag then does nothing.
    cad->press(at(5, 2.5).x, at(5, 2.5).y);
    EXPECT_FALSE(cad->selected().has_value());
    cad->drag(0, 0);
    // The undo step belongs to a drag that has a vertex to move; an empty one must not add a step
    // that changes nothing.
    EXPECT_EQ(cad->undo_depth(), 0u);
}

TEST_F(ProfileCadTest, AddModeInsertsOnTheNearestSegment) {
    auto cad = make();
    cad->set_mode("add");
    EXPECT_EQ(cad->hint(), "Çizgiye tıklayın: o segmente yeni köşe eklenir.");
    // 20 px below the bottom edge is too far; nothing happens.
    cad->press(at(5, 0).x, at(5, 0).y + 20);
    EXPECT_EQ(cad->loops()[0].size(), 5u);
    // A miss leaves the add mode on, so the user can click again; only a successful insertion goes
    // back to select.
    EXPECT_EQ(cad->mode(), "add");
    EXPECT_EQ(cad->undo_depth(), 0u);
    // 10 px below it: a vertex at the projected point after the segment's first point.
    cad->press(at(5, 0).x, at(5, 0).y + 10);
    ASSERT_EQ(cad->loops()[0].size(), 6u);
    // The press was at (5, -0.25), since 10 px are 0.25 mm, and its foot on the bottom edge is (5,
    // 0). The new vertex takes index 1, between the edge's two ends.
    EXPECT_EQ(cad->loops()[0][1], (Point2{5, 0}));
    EXPECT_EQ(cad->selected(), (VertexRef{true, 0, 1}));
    EXPECT_EQ(cad->mode(), "select");
    EXPECT_EQ(cad->undo_depth(), 1u);
    // The open piece is reached as well.
    cad->set_mode("add");
    cad->press(at(4, 1).x, at(4, 1).y - 3);
    EXPECT_EQ(cad->opens()[0], (PointList{{2, 1}, {4, 1}, {8, 1}}));
}

TEST_F(ProfileCadTest, DeletingStopsAtTheSmallestContours) {
    struct Case {
        PointList pts;
        bool closed;
        bool refused;
    };
    // The smallest loop has three distinct points, which is four entries with the closing one; the
    // smallest open piece has two points. At that size the deletion is refused.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 5}, {0, 0}}, true, true},            // three distinct points
        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, true, false},   // four
        {{{0, 0}, {10, 5}}, false, true},
        {{{0, 0}, {5, 5}, {10, 0}}, false, false},
    };
    for (const auto& c : cases) {
        ProfileSection s;
        s.width = 10;
        s.height = 5;
        (c.closed ? s.loops : s.opens).push_back(c.pts);
        FakePrompter pr;
        FakeScheduler sch;
        ProfileCad cad(s, {}, pr, sch);
        cad.set_canvas_size(470, 270);
        // Each contour starts at (0, 0). For the loops this is the hardest point to delete,
        // because the closing entry repeats it.
        cad.press(at(0, 0).x, at(0, 0).y);
        ASSERT_TRUE(cad.selected().has_value());
        cad.delete_vertex();
        const PointList& now = c.closed ? cad.loops()[0] : cad.opens()[0];
        if (c.refused) {
            ASSERT_EQ(pr.calls.size(), 1u);
            EXPECT_EQ(pr.calls[0].kind, "warning");
            EXPECT_EQ(pr.calls[0].title, "CAD");
            EXPECT_EQ(pr.calls[0].text, "Bu konturda daha fazla nokta silinemez.");
            // After a refusal the contour must be untouched, the closing point included.
            EXPECT_EQ(now, c.pts);
        } else {
            EXPECT_TRUE(pr.calls.empty());
            EXPECT_EQ(now.size(), c.pts.size() - 1);
            if (c.closed) {
                // With the old first point gone, the next one becomes the start and is repeated at
                // the end: five entries become (10, 0), (10, 5), (0, 5), (10, 0).
                EXPECT_EQ(now.front(), (Point2{10, 0}));
                EXPECT_EQ(now.back(), now.front());
            }
            EXPECT_FALSE(cad.selected().has_value());
        }
    }
}

TEST_F(ProfileCadTest, UndoKeepsTheLastFortySteps) {
    auto cad = make();
    // The first round moves the corner by 1 px, or 0.025 mm. The later ones still catch it from 1
    // px away and drop it where it already is, yet each drag counts as a step.
    for (int i = 0; i < 41; ++i) {
        cad->press(at(10, 0).x, at(10, 0).y);
        cad->drag(at(10, 0).x - 1, at(10, 0).y);
        cad->release();
    }
    EXPECT_EQ(cad->undo_depth(), 40u);
    // More undos than steps: the last five find nothing to take back and must do no harm.
    for (int i = 0; i < 45; ++i) cad->undo();
    // The oldest state is gone: the point stays one step in.
    EXPECT_NEAR(cad->loops()[0][1].x, 10 - 1.0 / 40, 1e-12);
}

TEST_F(ProfileCadTest, TheSectionIsShiftedToItsNewBox) {
    auto cad = make();
    // Nothing moved: the section comes back as given.
    EXPECT_EQ(cad->section().loops, rect_section().loops);
    // Both left corners move in by 1 mm, so the box now starts at 1. The right corners still reach
    // from 0 to 5 and keep the height.
    for (auto [from, to] : {std::pair{at(0, 0), at(1, 0.5)}, std::pair{at(0, 5), at(1, 4)}}) {
        cad->press(from.x, from.y);
        cad->drag(to.x, to.y);
        cad->release();
    }
    const ProfileSection s = cad->section();
    EXPECT_EQ(s.width, 9);
    EXPECT_EQ(s.height, 5);
    // Every point loses the box's new left edge of 1, so (1, 0.5) becomes (0, 0.5) and (10, 0)
    // becomes (9, 0). The open piece is shifted by the same amount and keeps its place within the
    // profile.
    EXPECT_EQ(s.loops[0], (PointList{{0, 0.5}, {9, 0}, {9, 5}, {0, 4}, {0, 0.5}}));
    EXPECT_EQ(s.opens[0], (PointList{{1, 1}, {7, 1}}));
    EXPECT_EQ(s.source, "rect.dxf");
    // With no points at all the given size stays.
    ProfileSection empty;
    empty.width = 7;
    empty.height = 3;
    ProfileCad none(empty, {}, prompter, scheduler);
    EXPECT_EQ(none.section().width, 7);
    EXPECT_EQ(none.section().height, 3);
    EXPECT_TRUE(none.section().loops.empty());
}

TEST_F(ProfileCadTest, SaveProposesANameAndWritesTheSection) {
    const fs::path src = tmp.path() / "K100.dxf";
    // No such file is created; the path only serves to propose a name.
    auto cad = make(rect_section(), utf8_of(src));
    prompter.answer(std::optional<fs::path>());  // cancelled: not saved
    EXPECT_FALSE(cad->save_dxf());
    const fs::path out = tmp.path() / "out.dxf";
    prompter.answer(std::optional<fs::path>(out));
    ASSERT_TRUE(cad->save_dxf());
    prompter.answer(std::optional<fs::path>());
    cad->save_dxf();
    auto saves = prompter.of_kind("save_file");
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].title, "Düzenlenmiş profili DXF olarak kaydet");
    EXPECT_EQ(saves[0].text, "K100_edited.dxf");
    EXPECT_EQ(saves[2].text, "out.dxf");  // after a first save, the current file
    // The section was not edited, so the file must equal the text made from the original.
    EXPECT_EQ(read_file(out), profile_to_dxf_text(rect_section()));
    EXPECT_EQ(cad->path(), utf8_of(out));
    EXPECT_EQ(cad->hint(), "Kaydedildi: " + utf8_of(out) + "  ·  Konturlar DXF'e çoklu çizgi olarak yazıldı.");

    FakePrompter pr;
    ProfileCad bare(rect_section(), {}, pr, scheduler);
    // The folders do not exist, so the write fails after the dialog has been answered.
    pr.answer(std::optional<fs::path>(tmp.path() / "no" / "such" / "dir.dxf"));
    EXPECT_FALSE(bare.save_dxf());
    EXPECT_EQ(pr.calls[0].text, "profile_edited.dxf");
    ASSERT_EQ(pr.of_kind("error").size(), 1u);
    EXPECT_EQ(pr.of_kind("error")[0].title, "DXF kaydet");
    // A failed save must not take over the chosen path, or the section would pass for one stored
    // there.
    EXPECT_EQ(bare.path(), "");
}

TEST_F(ProfileCadTest, ApplyAsksToSaveUnlessUnchangedWithAPath) {
    int closed = 0;
    // A section with a path, unchanged: applied at once.
    auto cad = make(rect_section(), utf8_of(tmp.path() / "K.dxf"));
    cad->on_close = [&] { ++closed; };
    EXPECT_TRUE(cad->apply());
    EXPECT_TRUE(prompter.calls.empty());
    ASSERT_TRUE(cad->result().has_value());
    // The result pairs the path with the section; the path comes first.
    EXPECT_EQ(cad->result()->first, utf8_of(tmp.path() / "K.dxf"));
    EXPECT_EQ(closed, 1);

    // Without a path: No keeps the window, a cancelled save too, a save applies.
    auto bare = make();
    bare->on_close = [&] { ++closed; };
    // Answers the question whether to save first. No does not mean applying without a file: the
    // window stays open and no result is set.
    prompter.answer(false);
    EXPECT_FALSE(bare->apply());
    prompter.answer(true).answer(std::optional<fs::path>());
    EXPECT_FALSE(bare->apply());
    EXPECT_FALSE(bare->result().has_value());
    const fs::path out = tmp.path() / "new.dxf";
    prompter.answer(true).answer(std::optional<fs::path>(out));
    EXPECT_TRUE(bare->apply());
    EXPECT_EQ(prompter.of_kind("yes_no")[0].title, "CAM'e uygula");
    EXPECT_EQ(prompter.of_kind("yes_no")[0].text, "Son düzenlemeyi yeni bir DXF dosyasına kaydedelim mi?");
    // The path in the result is that of the file just saved, although the section was opened
    // without one.
    EXPECT_EQ(bare->result()->first, utf8_of(out));
    EXPECT_TRUE(fs::exists(out));
    // The two refused attempts did not call on_close; only the two successful ones did.
    EXPECT_EQ(closed, 2);

    // Cancel closes without an answer.
    auto other = make();
    other->on_close = [&] { ++closed; };
    other->cancel();
    EXPECT_EQ(closed, 3);
    EXPECT_FALSE(other->result().has_value());
}

TEST_F(ProfileCadTest, DrawingShowsContoursVerticesAndTheSize) {
    auto cad = make();
    // Selects the lower right corner, so that the drawing has one marked vertex.
    cad->press(at(10, 0).x, at(10, 0).y);
    const tk::DrawList dl = cad->draw();
    auto lines = dl.of_kind(tk::ItemKind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->option("-fill"), theme::section_editor::LOOP);
    EXPECT_EQ(lines[1]->option("-fill"), theme::section_editor::OPEN_PIECE);
    EXPECT_EQ(lines[0]->option("-joinstyle"), "round");
    // Five points of two coordinates each: the line is drawn through the repeated closing point.
    EXPECT_EQ(lines[0]->coords.size(), 10u);
    // Four loop vertices (no dot for the closing point) and two of the piece.
    EXPECT_EQ(dl.tagged("vertex").size(), 5u);
    auto sel = dl.tagged("selected");
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0]->option("-fill"), theme::section_editor::VERTEX_SELECTED);
    // A square of 10 px around the corner's screen position (435, 235).
    EXPECT_EQ(sel[0]->coords, (std::vector<double>{430, 230, 440, 240}));
    auto caption = dl.tagged("caption");
    ASSERT_EQ(caption.size(), 1u);
    EXPECT_EQ(caption[0]->option("-text"), "Profil kesiti   10.000 × 5.000 mm");
    EXPECT_EQ(caption[0]->option("-fill"), theme::section_editor::CAPTION);
}

}  // namespace
