// The post-processor script editor: loading, sealed saves with their .bak
// copies, script switching, import and export, and the unsaved-changes
// question.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/editors.hpp"
#include "kelvio/errors.hpp"
#include "kelvio/fileio.hpp"
#include "kelvio/ppfile.hpp"
#include "kelvio/ppvault.hpp"
#include "kelvio/test_support.hpp"
#include "kelvio/textnum.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;
using tk::FakePrompter;

namespace {

// One password both seals the sample posts and opens the editor, so a load succeeds unless a test
// seals its file with another one.
const char* const ADMIN = "yonetici-parola-2026";

// The text area of the window, as the editor sees it.
struct FakeArea : ScriptArea {
    std::string content;
    std::string path;
    std::vector<std::string> names;
    std::string current;
    int cleared = 0;
    std::string text() const override { return content; }
    // Typing is imitated by assigning content directly and then calling the editor's
    // _text_modified(). This method is the editor's own way in and signals no edit back.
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

class PostEditorTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the iteration setting is in
    // force before a test seals or opens anything. gtest builds a new fixture for each test, so no
    // file, prompt or text carries over.
    crypto::ScopedKdfIterations fast{2};
    kelvio::test::TempDir tmp{"kelvio-posteditor"};
    FakePrompter prompter;
    FakeArea area;

    fs::path dir() const { return tmp.path(); }

    // A sealed post with two scripts.
    fs::path sealed_post(const std::string& name = "MX.PP") {
        // main.qs stands first, so it is the script shown after a load and the one that scripts[0]
        // means in the tests below.
        PPFile pp;
        pp.container_version = "1.1.0";
        pp.scripts = {{"main.qs", "version = \"1.0\";\ndostek = false;\n"}, {"lib.js", "function f() {}\n"}};
        pp.password = Secret(ADMIN);
        return write_pp(pp, dir() / name);
    }
    // The body is written as it is given, without a seal, so a test can supply CRLF line ends, a
    // byte order mark or broken UTF-16.
    fs::path text_file(const std::string& name, const std::string& body) {
        write_file_durable(dir() / name, body);
        return dir() / name;
    }
    PostEditor editor() { return PostEditor(Secret(ADMIN), prompter, area); }
    // Reads the file from disk again, so a check shows what was really sealed and not what the
    // editor holds in memory.
    static PPFile reopen(const fs::path& p) { return read_pp(p, Secret(ADMIN)); }
};

TEST_F(PostEditorTest, AnEmptyPasswordIsRefusedBeforeAnythingIsBuilt) {
    // The constructor itself throws, so no editor object comes to exist.
    EXPECT_EQ(kelvio::test::failure_of<PermissionDenied>([&] { PostEditor e(Secret(), prompter, area); }),
              "PP düzenleyici için yönetici girişi gerekiyor.");
}

TEST_F(PostEditorTest, LoadFillsTheScriptListAndPathLine) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    // The placeholder stands until a post is loaded. After that the line joins the path, the
    // container version read from the file and the number of scripts.
    EXPECT_EQ(e.path_line(), "Post-processor (.PP) dosyası seçilmedi");
    ASSERT_TRUE(e.load_file(p));
    EXPECT_FALSE(e.imported_plaintext());
    EXPECT_EQ(area.names, (std::vector<std::string>{"main.qs", "lib.js"}));
    EXPECT_EQ(area.current, "main.qs");
    EXPECT_EQ(area.content, "version = \"1.0\";\ndostek = false;\n");
    EXPECT_EQ(area.path, p.string() + "   ·   1.1.0   ·   2 script");
    EXPECT_FALSE(e.dirty());

    // A plain script text carries no seal and shows "metin".
    const fs::path qs = text_file("post.qs", "var a = 1;\r\n");
    // The editor has no unsaved edit here, so loading over the open post replaces it. The CRLF of
    // the file becomes a single LF in the area.
    ASSERT_TRUE(e.load_file(qs));
    EXPECT_TRUE(e.imported_plaintext());
    EXPECT_EQ(area.path, qs.string() + "   ·   metin   ·   1 script");
    EXPECT_EQ(area.content, "var a = 1;\n");
}

TEST_F(PostEditorTest, AFailedLoadKeepsWhatTheEditorHad) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    // Another password's seal, and a missing file.
    PPFile other = reopen(p);
    // The content stays the same and just the password differs, so the seal is the one thing that
    // can make this load fail.
    other.password = Secret("baska-bir-parola-99");
    const fs::path foreign = write_pp(other, dir() / "foreign.PP");
    for (const fs::path& bad : {foreign, dir() / "missing.PP"}) {
        // Emptied in each round, so that calls[0] below is this round's message and not the one
        // from the file before.
        prompter.calls.clear();
        EXPECT_FALSE(e.load_file(bad));
        ASSERT_EQ(prompter.of_kind("error").size(), 1u) << bad;
        EXPECT_EQ(prompter.calls[0].title, "PP açılamadı");
        EXPECT_FALSE(prompter.calls[0].text.empty());
        // The first post is still open, so a load must have read the new file completely before it
        // replaces anything.
        EXPECT_EQ(e.pp()->path, p);
    }
}

TEST_F(PostEditorTest, SaveSealsInPlaceAndKeepsThePreviousFileAsBak) {
    const fs::path p = sealed_post();
    // The sealed bytes are kept for comparison with the .bak, which has to be a byte copy and not
    // the same scripts sealed again.
    const std::string original = read_file(p);
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    area.content = "version = \"2.0\";\ndostek = true;\n";
    // Stands for the window's edit signal, and is what makes the editor dirty before the save.
    e._text_modified();
    EXPECT_TRUE(e.dirty());
    e.save();
    EXPECT_FALSE(e.dirty());
    EXPECT_EQ(e.result(), p);
    EXPECT_EQ(area.path, p.string() + "   ·   kaydedildi (yedek: .bak)");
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
    // One earlier version is kept: the .bak now holds the 2.0 file, and the bytes from before the
    // first save are gone.
    EXPECT_EQ(read_file(dir() / "MX.PP.bak"), first);
    EXPECT_EQ(reopen(p).scripts[0].second, "// version 3.0\n");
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
    // The folder has a child, so it cannot be removed as an empty one to make room for the copy.
    const std::string before = read_file(p);
    e.save();
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "PP kaydedilemedi");
    EXPECT_TRUE(e.dirty());
    EXPECT_FALSE(e.result().has_value());
    // The copy failed and the post still has its old bytes, so the copy has to be made before the
    // post is written. The edit also stays dirty, so the user can try again.
    EXPECT_EQ(read_file(p), before);
}

TEST_F(PostEditorTest, APlainScriptIsFirstSavedAsASealedPost) {
    const fs::path qs = text_file("kesim.qs", "// version 4.2\nvar x;\n");
    PostEditor e = editor();
    // Open with no post: Kaydet runs the open dialog first, then leads to Farklı kaydet.
    const fs::path target = dir() / "kesim.PP";
    // Answers are handed out in the order they are queued: the first goes to the open dialog, the
    // second to the save dialog.
    prompter.answer(std::optional<fs::path>(qs)).answer(std::optional<fs::path>(target));
    e.save();
    auto saves = prompter.of_kind("save_file");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].title, "Kelvio PP farklı kaydet");
    // The proposed name is the script's stem with .PP, so kesim.qs gives kesim.PP. Inside the
    // sealed post the script keeps its own name.
    EXPECT_EQ(saves[0].text, "kesim.PP");
    EXPECT_EQ(prompter.of_kind("open_file")[0].title, "Kelvio post dosyasını aç");
    ASSERT_TRUE(ppvault::is_locked(read_file(target)));
    EXPECT_EQ(reopen(target).scripts, (std::vector<std::pair<std::string, std::string>>{
                                          {"kesim.qs", "// version 4.2\nvar x;\n"}}));
    EXPECT_FALSE(fs::exists(dir() / "kesim.PP.bak"));  // Save As makes no copy
    EXPECT_FALSE(e.imported_plaintext());
    EXPECT_EQ(area.path, target.string());
    EXPECT_EQ(e.result(), target);
    // From then on Kaydet writes in place and keeps the previous version.
    const std::string first = read_file(target);
    // Nothing was edited since the last save, yet Kaydet still writes and makes the copy.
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
    // The switch must store the area's text in main.qs before it shows lib.js, or "main edited"
    // would be lost.
    e.select_script("lib.js");
    EXPECT_EQ(area.content, "function f() {}\n");
    EXPECT_TRUE(e.dirty());
    // No _text_modified() follows this edit. The switch back must therefore take the text from the
    // area itself and not rely on the signal.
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
    // The extension is matched without regard to case, since .JS is taken as a script. The import
    // drops the byte order mark and turns CRLF into LF.
    e.open_file();
    EXPECT_EQ(area.content, "a;\nb;");
    EXPECT_TRUE(e.dirty());
    EXPECT_EQ(e.pp()->path, p);
    EXPECT_EQ(area.path, p.string() + " · yeni.JS içe alındı; kaydetmek için Kaydet");
    // The new text is in the post in memory at once, before any save, and main.qs keeps its place
    // in the list.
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
    // Whitespace alone counts as empty, just like a file of no bytes. The third file has the
    // UTF-16 mark and one more byte, which is half a code unit and cannot be decoded.
    const Case cases[] = {
        {"empty.qs", "", "Komut dosyası boş."},
        {"blank.qs", " \r\n\t\n", "Komut dosyası boş."},
        {"bad16.qs", std::string("\xFF\xFE\x41", 3), ""},
    };
    for (const auto& c : cases) {
        prompter.calls.clear();
        e.import_script(text_file(c.name, c.bytes));
        ASSERT_EQ(prompter.calls.size(), 1u) << c.name;
        EXPECT_EQ(prompter.calls[0].title, "Komut dosyası alınamadı");
        if (*c.message) {
            EXPECT_EQ(prompter.calls[0].text, c.message);
        }
        // A refused import leaves the script and the dirty state alone, which is why all cases can
        // share one editor.
        EXPECT_FALSE(e.dirty());
        EXPECT_EQ(e.pp()->scripts[0].second, "version = \"1.0\";\ndostek = false;\n");
    }
    // A cancelled dialog stops silently.
    prompter.calls.clear();
    prompter.answer(std::optional<fs::path>());
    e.import_script();
    // The one call is the open dialog itself, so no error message follows a cancel.
    EXPECT_EQ(prompter.calls.size(), 1u);
}

TEST_F(PostEditorTest, ImportWithNoPostOpensTheScriptAsAPost) {
    PostEditor e = editor();
    e.import_script(text_file("solo.qs", "x = 1;\n"));
    ASSERT_TRUE(e.pp().has_value());
    EXPECT_TRUE(e.imported_plaintext());
    // Dirty without any typing, so closing now would ask about unsaved changes.
    EXPECT_TRUE(e.dirty());
    EXPECT_EQ(area.current, "solo.qs");
}

TEST_F(PostEditorTest, ExportProposesTheScriptStemWithQs) {
    const fs::path p = sealed_post();
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(p));
    area.content = "édition\r\nligne";
    e._text_modified();
    const fs::path out = dir() / "out.qs";
    prompter.answer(std::optional<fs::path>(out));
    e.export_script();
    // An empty path is a cancelled dialog. This answer serves the second export, for lib.js.
    prompter.answer(std::optional<fs::path>());
    e.select_script("lib.js");
    e.export_script();
    auto saves = prompter.of_kind("save_file");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].title, "İç scripti dışa aktar");
    EXPECT_EQ(saves[0].text, "main.qs");
    EXPECT_EQ(saves[1].text, "lib.qs");
    // The text is written with LF line ends and no byte order mark, and goes to the chosen path,
    // not to the proposed name.
    EXPECT_EQ(read_file(out), "édition\nligne");
    EXPECT_TRUE(e.dirty());  // an export is no save
    EXPECT_EQ(prompter.calls.size(), 2u);

    // With no script shown, "post.qs" is proposed.
    PPFile empty;
    empty.container_version = "1.1.0";
    const fs::path bare = write_pp(empty, dir() / "bare.PP");
    // A second prompter and area keep this editor's dialogs apart from the two counted above.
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
        // No value is Cancel, false is No and true is Yes.
        std::optional<bool> answer;
        bool may_close;
        bool saved;
    };
    // Yes has to come last: all three cases share one file, and once "edited" is saved the checks
    // for an unsaved edit would fail.
    for (const Case c : {Case{std::nullopt, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        FakePrompter pr;
        FakeArea ar;
        PostEditor e(Secret(ADMIN), pr, ar);
        ASSERT_TRUE(e.load_file(p));
        // close() answers whether the window may close and does not end the editor, so the same
        // object can be edited and asked again.
        EXPECT_TRUE(e.close());  // unchanged: no question
        EXPECT_TRUE(pr.calls.empty());
        ar.content = "edited";
        e._text_modified();
        pr.answer(c.answer);
        EXPECT_EQ(e.close(), c.may_close);
        ASSERT_EQ(pr.of_kind("yes_no_cancel").size(), 1u);
        EXPECT_EQ(pr.calls[0].title, "Kaydedilmemiş PP değişikliği");
        EXPECT_EQ(pr.calls[0].text, "Açık betikte kaydedilmemiş değişiklik var. Kaydedilsin mi?");
        EXPECT_EQ(reopen(p).scripts[0].second == "edited", c.saved);
    }
}

TEST_F(PostEditorTest, ClosingAPlainPostWithYesAndACancelledSaveStaysOpen) {
    PostEditor e = editor();
    ASSERT_TRUE(e.load_file(text_file("plain.qs", "a\n")));
    area.content = "b\n";
    e._text_modified();
    // A plain post has no sealed file to write to, so Yes leads to the Save As dialog. The second
    // answer cancels that one, and the close must then be refused with the edit kept.
    prompter.answer(std::optional<bool>(true)).answer(std::optional<fs::path>());
    EXPECT_FALSE(e.close());
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
    EXPECT_TRUE(e.dirty());
}

}  // namespace
