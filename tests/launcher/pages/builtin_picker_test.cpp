// The built-in file browser: where it starts, what it lists and in which
// order, its pattern rule, the confirm rules of open, save and folder picks,
// and the order of reset and callback when it finishes.
#include "launcher/pages/builtin_picker.h"

#include "pages_fixture.h"

namespace {

// Drives the browser through its one global state, g_picker: open() fills it from a request, the
// tests read or edit its buffers, and listing, matching and confirming work on what it holds.
// builtin_picker_finish ends a request and passes the path, or null for a cancel, to on_done,
// which adds it to answers as text. Besides g_picker, the remembered last folders and two
// environment variables outlive a test, so the fixture resets them.
class Browser : public PagesTest {
protected:
    // The start folder depends on the environment and on folders remembered from earlier picks;
    // both are cleared so that the order of the tests does not matter. HOME is saved because one
    // test points it elsewhere.
    void SetUp() override {
        PagesTest::SetUp();
        const char* home = std::getenv("HOME");
        saved_home = home ? home : "";
        unsetenv("DORVIK_APPIMAGE_PATH");
        builtin_picker_forget_last_folders();
    }
    // The request is ended first, while the fixture still exists, because its callback writes to
    // answers through this. It also runs when a test has already finished its pick.
    void TearDown() override {
        builtin_picker_finish(nullptr);
        setenv("HOME", saved_home.c_str(), 1);
        unsetenv("DORVIK_APPIMAGE_PATH");
        PagesTest::TearDown();
    }
    void open(PickKind kind, const std::string& start, std::vector<std::string> patterns = {},
              const char* label = "") {
        PickRequest r;
        r.kind = kind;
        r.start_path = start;
        r.patterns = std::move(patterns);
        r.filter_label = label;
        // Null becomes "(null)", so a cancel can be told from no answer at all.
        r.on_done = [this](const char* p) { answers.push_back(p ? p : "(null)"); };
        open_builtin_picker(m.get(), std::move(r));
    }
    std::vector<std::string> answers;
    std::string saved_home;
};

// The candidates drop out one by one: the start path, the folder of media_path, the AppImage's
// folder, the settings file's folder and last the working folder. No pick here is finished with a
// path, so no remembered folder gets in the way.
TEST_F(Browser, StartsAtTheFirstUsableCandidate) {
    const std::string game = file("games/game.cue");
    open(PickKind::Open, game);
    EXPECT_EQ(std::string(g_picker.folder), (root / "games").string());
    EXPECT_EQ(std::string(g_picker.file), game);
    EXPECT_TRUE(g_picker.focus_file);
    // A folder pick given a file starts in the folder around it and leaves the file field empty.
    open(PickKind::Folder, game);
    EXPECT_EQ(std::string(g_picker.folder), (root / "games").string());
    EXPECT_STREQ(g_picker.file, "");
    EXPECT_STREQ(g_picker.title, "Select folder");

    LauncherModel& lm = model();
    const std::string rom = file("roms/rom.cue");
    // Written to the model after model() returns it; open() passes the same model on through m.
    std::snprintf(lm.media_path, sizeof lm.media_path, "%s", rom.c_str());
    open(PickKind::Save, "");
    EXPECT_EQ(std::string(g_picker.folder), (root / "roms").string()) << "the game file";
    EXPECT_STREQ(g_picker.title, "Save file");
    // A pick of another kind of file starts in the disc's folder with the
    // file field empty.
    open(PickKind::Open, "", {"*.psxmod"});
    EXPECT_EQ(std::string(g_picker.folder), (root / "roms").string());
    EXPECT_STREQ(g_picker.file, "");
    open(PickKind::Open, "", {"*.cue"});
    EXPECT_EQ(std::string(g_picker.file), rom) << "a disc pick starts with the disc";
    lm.media_path[0] = '\0';
    const std::string app = file("app/Quelvaron.AppImage");
    setenv("DORVIK_APPIMAGE_PATH", app.c_str(), 1);
    open(PickKind::Open, "");
    EXPECT_EQ(std::string(g_picker.folder), (root / "app").string()) << "the AppImage's folder";
    unsetenv("DORVIK_APPIMAGE_PATH");
    // Then the game's folder (its settings file's), never the home folder.
    fs::create_directories(root / "home");
    // The home folder exists and HOME points to it, so the check below shows it is passed over
    // rather than merely missing.
    setenv("HOME", (root / "home").string().c_str(), 1);
    const std::string settings = file("program/config.ini");
    // info keeps a pointer into settings, so it is set back to null before that string goes away.
    info.settings_file_path = settings.c_str();
    // The new settings path counts only once the model is made again. lm is not used after this.
    model();
    open(PickKind::Open, "");
    EXPECT_EQ(std::string(g_picker.folder), (root / "program").string()) << "the game's folder";
    info.settings_file_path = nullptr;
    model();
    open(PickKind::Open, "");
    EXPECT_EQ(std::string(g_picker.folder), fs::current_path().string()) << "the working folder";
}

// A pick opens again where the last pick of its kind (its title) ended,
// not in the game's folder, and the folder shown has no ".." in it.
TEST_F(Browser, ReopensWhereTheLastPickOfItsKindEndedWithACleanPath) {
    LauncherModel& lm = model();
    const std::string rom = file("roms/rom.cue");
    std::snprintf(lm.media_path, sizeof lm.media_path, "%s", rom.c_str());
    const std::string package = file("downloads/mod.psxmod");
    // open() sets no title, and the title is what a remembered folder is filed under, so these
    // picks need their own helper.
    auto titled = [&](const char* title, const std::string& start) {
        PickRequest r;
        r.title = title;
        r.start_path = start;
        r.on_done = [this](const char* p) { answers.push_back(p ? p : "(null)"); };
        open_builtin_picker(m.get(), std::move(r));
    };
    titled("Install Mod Package", "");
    EXPECT_EQ(std::string(g_picker.folder), (root / "roms").string()) << "first: the game file's folder";
    // Ending with a path is what records its folder: the next pick with this title starts in
    // downloads although media_path still points to roms.
    builtin_picker_finish(package.c_str());
    titled("Install Mod Package", "");
    EXPECT_EQ(std::string(g_picker.folder), (root / "downloads").string());
    builtin_picker_finish(nullptr);
    titled("Select memory card image", "");
    EXPECT_EQ(std::string(g_picker.folder), (root / "roms").string()) << "another kind of pick";
    builtin_picker_finish(nullptr);
    // An explicit start path comes before media_path, and roms/../downloads is shown as downloads
    // in both the folder and the file field.
    titled("Select memory card image", (root / "roms" / ".." / "downloads" / "mod.psxmod").string());
    EXPECT_EQ(std::string(g_picker.folder), (root / "downloads").string());
    EXPECT_EQ(std::string(g_picker.file), package);
}

TEST_F(Browser, ListsFoldersFirstThenMatchingFilesByLoweredName) {
    // Files and folders are made in another order than expected below, and notes.txt is there to
    // be filtered out.
    for (const char* n : {"b.cue", "A.cue", "notes.txt"}) file(std::string("F/") + n);
    fs::create_directories(root / "F" / "zeta");
    fs::create_directories(root / "F" / "Alpha");
    open(PickKind::Open, (root / "F").string(), {"*.cue"});
    // Tells a folder that could not be read from one with nothing to list.
    bool opened = false;
    std::vector<std::string> rows;
    // The list takes its kind and patterns from g_picker, so open() has to come first.
    for (const PickerEntry& e : builtin_picker_list(g_picker.folder, &opened))
        rows.push_back((e.is_dir ? "[Folder] " : "") + fs::path(e.path).filename().string());
    EXPECT_TRUE(opened);
    EXPECT_EQ(rows, (std::vector<std::string>{"[Folder] Alpha", "[Folder] zeta", "A.cue", "b.cue"}));
    open(PickKind::Folder, (root / "F").string());
    // A folder pick leaves files out: of the five entries only Alpha and zeta remain.
    EXPECT_EQ(builtin_picker_list(g_picker.folder, &opened).size(), 2u);
    builtin_picker_list((root / "missing").string().c_str(), &opened);
    EXPECT_FALSE(opened);
}

// Case is ignored. After a leading star the rest must end the name, so "*.bin" refuses
// game.bin.bak and "*.bin.gz" accepts x.BIN.gz. Without a star the whole name must match, and a
// question mark stands for itself, so "a?.txt" refuses ab.txt. An empty list accepts any name.
TEST_F(Browser, PatternRule) {
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool ok;
    } cases[] = {
        {{"*.cue"}, "/d/Game.CUE", true},       {{"*.bin"}, "/d/game.bin.bak", false},
        {{"readme.txt"}, "/d/README.TXT", true}, {{"readme.txt"}, "/d/readme.txt.old", false},
        {{"*.bin.gz"}, "/d/x.BIN.gz", true},    {{}, "/d/anything", true},
        {{"*"}, "/d/x", true},                  {{"a?.txt"}, "/d/ab.txt", false},
        {{""}, "/d/x.y", true},
    };
    for (const Case& c : cases) {
        // The patterns live in g_picker, so each case opens a new request over the last one.
        open(PickKind::Open, root.string(), c.patterns);
        EXPECT_EQ(builtin_picker_matches(c.name), c.ok) << c.name;
    }
}

TEST_F(Browser, SaveConfirmNamesTheProblemAndArmsOverwrite) {
    const std::string folder = (root / "F").string();
    fs::create_directories(folder);
    open(PickKind::Save, folder, {"*.mcd"});
    std::string out;
    EXPECT_FALSE(builtin_picker_confirm(&out));
    EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
    // A relative name is taken from the folder shown, so this means F/missing, which does not
    // exist.
    std::snprintf(g_picker.file, sizeof g_picker.file, "missing/card.mcd");
    EXPECT_FALSE(builtin_picker_confirm(&out));
    EXPECT_STREQ(g_picker.message, "That folder does not exist.");
    std::snprintf(g_picker.file, sizeof g_picker.file, "card.mcd");
    ASSERT_TRUE(builtin_picker_confirm(&out));
    EXPECT_EQ(out, (root / "F" / "card.mcd").string());
    file("F/card.mcd");
    // With the file in place the first confirm only warns and arms the overwrite; the second, with
    // the name unchanged, returns the path.
    EXPECT_FALSE(builtin_picker_confirm(&out));
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(g_picker.overwrite_armed);
    ASSERT_TRUE(builtin_picker_confirm(&out));
    EXPECT_EQ(out, (root / "F" / "card.mcd").string());
}

TEST_F(Browser, OpenAndFolderConfirmsRefuseWhatIsNotThere) {
    const std::string txt = file("F/readme.txt");
    // The file exists but does not match the pattern. The message names the filter label if there
    // is one, and the next pick shows the wording without it.
    open(PickKind::Open, txt, {"*.cue"}, "Disc images");
    std::string out;
    EXPECT_FALSE(builtin_picker_confirm(&out));
    EXPECT_STREQ(g_picker.message, "Select an existing file matching: Disc images");
    open(PickKind::Open, txt, {"*.cue"});
    EXPECT_FALSE(builtin_picker_confirm(&out));
    EXPECT_STREQ(g_picker.message, "Select an existing file of the right type.");
    open(PickKind::Folder, root.string());
    // Written straight into the buffer, because opening on a missing folder would fall back to
    // another start folder.
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (root / "gone").string().c_str());
    EXPECT_FALSE(builtin_picker_confirm(&out));
    EXPECT_STREQ(g_picker.message, "Open an existing folder first.");
}

TEST_F(Browser, FinishResetsBeforeTheCallbackAndASecondOpenDropsTheFirst) {
    open(PickKind::Open, root.string());
    open(PickKind::Open, root.string());  // the first request is dropped unanswered
    builtin_picker_finish(nullptr);
    // One answer for two opens: the dropped request's callback never ran.
    EXPECT_EQ(answers, (std::vector<std::string>{"(null)"}));
    EXPECT_FALSE(g_picker.open);
    // A callback may start the next pick: it finds the browser closed and reset.
    PickRequest first;
    // Runs inside builtin_picker_finish. If the reset came after the callback, it would wipe the
    // pick started here and the checks for "Second" would fail.
    first.on_done = [this](const char* p) {
        EXPECT_FALSE(g_picker.open);
        PickRequest next;
        next.title = "Second";
        // This pick has no callback and stays open until TearDown ends it.
        open_builtin_picker(nullptr, std::move(next));
        answers.push_back(p);
    };
    open_builtin_picker(nullptr, std::move(first));
    builtin_picker_finish("/x/a.cue");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Second");
}

TEST_F(Browser, AnUnreadableFolderSaysSoWithoutReplacingAMessage) {
    open_imgui();
    open(PickKind::Open, root.string());
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (root / "gone").string().c_str());
    frame([&] { draw_builtin_rom_picker_contents(nullptr, theme, false); });
    EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
    // The folder is read again in each frame, so without this rule the next draw would replace a
    // more useful message at once.
    builtin_picker_set_message("That path is too long to use. Choose a shorter one.");
    frame([&] { draw_builtin_rom_picker_contents(nullptr, theme, false); });
    EXPECT_STREQ(g_picker.message, "That path is too long to use. Choose a shorter one.");
}

TEST_F(Browser, ClickingTheButtonsAnswersTheRequest) {
    open_imgui();
    const std::string game = file("F/game.cue");
    open(PickKind::Open, game, {"*.cue"});
    g_picker.focus_file = false;  // a focused text field holds the keyboard
    const auto texts = frame([&] { draw_builtin_rom_picker_contents(nullptr, theme, false); });
    EXPECT_TRUE(texts.count("Use selected file"));
    // The first frame draws the button for activate to find, and the frame after it handles the
    // press: confirm, finish, callback.
    ASSERT_TRUE(activate("##host", "Use selected file"));
    frame([&] { draw_builtin_rom_picker_contents(nullptr, theme, false); });
    EXPECT_EQ(answers, (std::vector<std::string>{game}));
    EXPECT_FALSE(g_picker.open);
}

}  // namespace
