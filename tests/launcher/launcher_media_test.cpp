// Choosing and judging the game media: the host's disc check for the disc
// profile, digests against fingerprints and known dumps for cartridges, the
// texts the pages show, and matching a file to a disc slot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/rom_patch.h"

namespace fs = std::filesystem;

namespace {

// What the fake disc check replies and how often it was asked. A result of 0 means the host gave
// no answer; otherwise the model goes by `answer`.
struct DiscHost {
    int calls = 0;
    DorvikLauncherCDiscVerify answer{};
    int result = 1;
};
// The callback takes no context pointer, so its state has to live outside the fixture.
DiscHost s_host;

// The path is ignored: a test decides the outcome through s_host, and the bytes of its .cue files
// play no part.
int fake_disc_check(const char*, DorvikLauncherCDiscVerify* r) {
    ++s_host.calls;
    *r = s_host.answer;
    return s_host.result;
}

// Gives each test an empty directory, a disc-profile game info and one model at a time. A test
// fills in `info` first and then calls model(), because building the model already judges any
// media passed to it.
class Media : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/quelvaron-media-XXXXXX";
        root = mkdtemp(pattern);
        // s_host outlives the fixture, so the call count and answer of the previous test have to
        // be cleared here.
        s_host = DiscHost{};
        info.system_name = "PLAYSTATION";
        info.title = "Test Game";
        info.media_noun = "Disc";
        info.verify_disc = fake_disc_check;
    }
    void TearDown() override { fs::remove_all(root); }

    // A second call destroys the model before it, so references from an earlier call must not be
    // used afterwards. The model is given the address of `info`, and no settings record.
    LauncherModel& model(const char* media = nullptr) {
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), nullptr, &info, media);
        return *m;
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes = {'x'}) {
        const fs::path p = root / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary: it closes at the end of this statement, so the bytes are on
        // disk before the path is returned. Opening it truncates, so writing a name again replaces
        // the old content.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string headline() {
        char buf[64];
        launcher_model_rom_headline(m.get(), buf, sizeof buf);
        return buf;
    }

    fs::path root;
    DorvikLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Media, EmptyPathClearsWithoutAskingTheHost) {
    LauncherModel& lm = model();
    // The string from file() lives until the call ends, so the model has to keep its own copy of
    // the path; later checks read media_path.
    launcher_model_set_rom(&lm, file("game.cue").c_str());
    ASSERT_EQ(s_host.calls, 1);
    launcher_model_set_rom(&lm, "");
    // Still one call: clearing is settled inside the model, and the texts below go back to their
    // empty forms.
    EXPECT_EQ(s_host.calls, 1);
    EXPECT_STREQ(lm.media_size_text, "--");
    EXPECT_STREQ(lm.media_file_name, "(none)");
    EXPECT_EQ(headline(), "No Disc loaded");
    EXPECT_EQ(lm.disc_status, 0);
    EXPECT_STREQ(lm.disc_serial, "");
}

TEST_F(Media, LockedMediaIgnoresAnotherFileAndRejudgesTheSame) {
    const std::string game = file("game.cue");
    info.media_locked = 1;
    LauncherModel& lm = model(game.c_str());
    // The media passed at construction is judged once, lock or no lock, so the counts below start
    // from 1.
    EXPECT_EQ(s_host.calls, 1);
    launcher_model_set_rom(&lm, file("other.cue").c_str());
    EXPECT_STREQ(lm.media_path, game.c_str());
    // The refused file is not even shown to the host: the path and the count both stay as they
    // were.
    EXPECT_EQ(s_host.calls, 1);
    launcher_model_set_rom(&lm, game.c_str());
    EXPECT_EQ(s_host.calls, 2);
    // Source and destination are the same memory here. Clearing media_path before reading the
    // argument would lose the path, and the last check would fail.
    launcher_model_set_rom(&lm, lm.media_path);  // its own buffer
    EXPECT_EQ(s_host.calls, 3);
    EXPECT_STREQ(lm.media_path, game.c_str());
}

TEST_F(Media, HostAnswers) {
    const std::string game = file("game.cue");
    LauncherModel& lm = model();
    // No answer: the build's own serial, accepted.
    s_host.result = 0;
    launcher_model_set_rom(&lm, game.c_str());
    EXPECT_EQ(lm.disc_status, 1);
    // Only the length is checked, because the serial comes from the build and not from this test;
    // ten characters is the form of "SLES-01234".
    EXPECT_EQ(std::strlen(lm.disc_serial), 10u);
    EXPECT_STREQ(lm.disc_region, "NTSC-U");
    // A refusal of another disc.
    s_host.result = 1;
    // The serial found and the serial expected both go into the note, so each needs its own text
    // for the sentence below to prove their order.
    std::strcpy(s_host.answer.serial, "SLES-01234");
    std::strcpy(s_host.answer.expected, "SCUS-94163");
    s_host.answer.verdict = 3;
    s_host.answer.serial_state = 2;
    launcher_model_set_rom(&lm, game.c_str());
    EXPECT_EQ(launcher_model_disc_serial_refused(&lm), 1);
    EXPECT_EQ(launcher_model_disc_serial_ok(&lm), 0);
    char note[256];
    int32_t revealable = 0;
    EXPECT_STREQ(launcher_model_disc_note(&lm, note, sizeof note, &revealable),
                 "This disc is SLES-01234. This build needs SCUS-94163.");
    EXPECT_EQ(revealable, 1);
    // Reveals on two frames, then again for a new note.
    std::vector<int32_t> reveals;
    // The call is a poll that counts down: two frames answer 1, the third 0. Asking once more than
    // the note reveals proves that it stops.
    for (int i = 0; i < 3; ++i) reveals.push_back(launcher_model_disc_note_reveal(&lm));
    // Emptying the serial changes the note's wording to the one checked next, and that new wording
    // starts the reveal again.
    lm.disc_serial[0] = '\0';
    reveals.push_back(launcher_model_disc_note_reveal(&lm));
    EXPECT_EQ(reveals, (std::vector<int32_t>{1, 1, 0, 1}));
    EXPECT_STREQ(
        launcher_model_disc_note(&lm, note, sizeof note, nullptr),
        "No serial was found on this disc. This build needs SCUS-94163. For a disc of your own, set "
        "[game] id in game.toml to a name its first sectors hold, such as its volume name or its boot "
        "file's name.");
    // A verified disc with a warning shows the host's note (a disc without
    // its audio tracks).
    s_host.answer = {};
    // The answer was cleared first, so the serials and serial_state of the refusal cannot leak
    // into this note.
    s_host.answer.verdict = 2;
    std::strcpy(s_host.answer.note, "\"game.bin\" has no cue sheet beside it");
    launcher_model_set_rom(&lm, game.c_str());
    EXPECT_STREQ(launcher_model_disc_note(&lm, note, sizeof note, nullptr),
                 "\"game.bin\" has no cue sheet beside it");
    // A hand-off to another executable closes the launcher.
    s_host.answer = {};
    s_host.answer.handoff = 1;
    launcher_model_set_rom(&lm, game.c_str());
    // The hand-off is kept as a flag and also raises exit_request, so the code that watches for an
    // exit needs no separate check of the host's answer.
    EXPECT_EQ(lm.handoff, 1);
    EXPECT_EQ(lm.exit_request, 2);
}

TEST_F(Media, SetupRefusalNeedsTheSameDiscAgain) {
    const std::string game = file("game.cue");
    s_host.answer.verdict = 3;
    LauncherModel& lm = model(game.c_str());
    // The flag is set after the model was built, so only the judgements that follow can see it.
    lm.setup_refused = 1;
    launcher_model_set_rom(&lm, game.c_str());
    EXPECT_EQ(launcher_model_disc_refused_by_setup(&lm), 1);
    launcher_model_set_rom(&lm, file("other.cue").c_str());
    // The host gives verdict 3 for this file too. The setup refusal is tied to the disc it was
    // made for, not to the verdict, so another path drops it.
    EXPECT_EQ(launcher_model_disc_refused_by_setup(&lm), 0);
}

TEST_F(Media, SlotMatching) {
    const std::string one = file("Set/Game (Disc 1).cue");
    const std::string two = file("Set/Game (Disc 2).cue");
    // Neither default path has to exist as spelled here. Slot 1 differs from its file in capitals
    // and extension, slot 2 in slash direction.
    const std::string one_default = (root / "set" / "GAME (DISC 1).bin").string();
    std::string two_default = (root / "Set" / "Game (Disc 2).cue").string();
    for (char& c : two_default)
        if (c == '/') c = '\\';
    // The records hold bare pointers into the two strings, so those strings must stay alive and
    // unchanged while the model is in use.
    DorvikLauncherCDisc discs[2] = {{1, nullptr, one_default.c_str()}, {2, nullptr, two_default.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    LauncherModel& lm = model();
    // Capitals and slash direction differ: the key still matches slot 2.
    launcher_model_set_rom(&lm, two.c_str());
    // disc_selected is a zero-based slot index while DiscNumber is the number from the disc's
    // record: slot 1 holds disc 2.
    EXPECT_EQ(lm.disc_selected, 1);
    EXPECT_EQ(lm.settings.DiscNumber, 2);
    // Same stem only ("game (disc 1)"), unique: slot 1.
    launcher_model_set_rom(&lm, file("elsewhere/game (disc 1).iso").c_str());
    EXPECT_EQ(lm.disc_selected, 0);
    // A file recognised as belonging to a slot selects it without being stored as that slot's own
    // path.
    EXPECT_STREQ(lm.disc_slot_path[0], "");
    // Two slots with one stem: stored in the current slot.
    discs[1].default_path = "/x/game (disc 1).cue";
    // The array was changed after the model was built, and the model is expected to see the new
    // default path: it reads the host's records rather than a copy made at the start.
    launcher_model_set_rom(&lm, one.c_str());
    const std::string third = file("third/Game (Disc 1).img");
    launcher_model_set_rom(&lm, third.c_str());
    EXPECT_EQ(lm.disc_selected, 0);
    // The stem "game (disc 1)" now fits both slots, so it cannot choose between them. The
    // selection stays at slot 0, and this time the path is stored there.
    EXPECT_STREQ(lm.disc_slot_path[0], third.c_str());
}

TEST_F(Media, SiblingDiscSearch) {
    const std::string one = file("Game (Disc 1).cue");
    // The default paths name no files in the directory, so at the start neither slot has a disc of
    // its own.
    DorvikLauncherCDisc discs[2] = {{1, nullptr, "a.cue"}, {2, "Second", "b.cue"}};
    info.discs = discs;
    info.disc_count = 2;
    LauncherModel& lm = model();
    launcher_model_set_disc_path(&lm, 0, one.c_str());
    // The return value is the number of slots filled. The search looks at the disk on each call,
    // which is why the same call succeeds once the second file is written.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&lm), 0);  // no "(Disc 2)" file yet
    const std::string two = file("Game (Disc 2).cue");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&lm), 1);
    EXPECT_STREQ(launcher_model_disc_path(&lm, 1), two.c_str());
    // A null label falls back to the disc number, while a given label is used as it is.
    EXPECT_STREQ(launcher_model_disc_label(&lm, 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(&lm, 1), "Second");
    EXPECT_STREQ(launcher_model_disc_suggested_name(&lm, 1), "b.cue");
    EXPECT_EQ(launcher_model_discs_ready_count(&lm), 2);

    // "Disc 10" is another number; "CD1" in folder and file both change,
    // keeping their capitals.
    file("Game (Disc 20).cue");
    // Changing only the first digit of "10" would give "20", and that file exists as a decoy.
    // "Game (Disc 2).cue" is still there too, so the whole number 10 must be read and neither file
    // taken.
    launcher_model_set_disc_path(&lm, 0, file("Game (Disc 10).cue").c_str());
    // The earlier search filled this slot; it has to be emptied, or a result of 0 would prove
    // nothing.
    launcher_model_set_disc_path(&lm, 1, "");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&lm), 0);
    // Both marks have to change together: from "Rip CD1/game-Cd1.bin", replacing only the folder's
    // or only the file's number leads to a path that does not exist.
    const std::string cd2 = file("Rip CD2/game-Cd2.bin");
    launcher_model_set_disc_path(&lm, 0, file("Rip CD1/game-Cd1.bin").c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&lm), 1);
    EXPECT_STREQ(launcher_model_disc_path(&lm, 1), cd2.c_str());
}

TEST_F(Media, StartChoiceAndDiscs) {
    const std::string one = file("one.cue"), two = file("two.cue");
    DorvikLauncherCDisc discs[2] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    info.offers_start_from = 1;
    LauncherModel& lm = model(one.c_str());
    // More entries than the model keeps. The first three carry the cases below and the rest stay
    // zeroed, there only to pass the limit.
    std::vector<LauncherStartEntry> entries(60);
    entries[0].kind = 1;
    entries[0].slot = 3;
    entries[0].disc = 2;
    entries[1].kind = 2;
    entries[1].slot = -1;
    std::strcpy(entries[1].path, "/replays/a.psxrpl");
    // A state entry whose slot is -1 can be selected but has nothing to load; the end of the test
    // relies on it.
    entries[2].kind = 1;
    entries[2].slot = -1;
    const LauncherStartStats stats{1, 2, 3, 4};
    launcher_model_set_start_entries(&lm, entries.data(), 60, &stats);
    // The list is cut at 48 without an error, so valid indices run from 0 to 47.
    EXPECT_EQ(launcher_model_start_count(&lm), 48);
    EXPECT_EQ(lm.start_stats.replays_dropped, 4);

    // Re-selecting the selected slot judges nothing again.
    const int calls = s_host.calls;
    launcher_model_select_disc(&lm, 0);
    EXPECT_EQ(s_host.calls, calls);

    // A state of disc 2 selects slot 2 and judges its file.
    lm.settings.RecordReplay = 1;
    launcher_model_select_start(&lm, 0);
    EXPECT_EQ(lm.disc_selected, 1);
    EXPECT_STREQ(lm.media_path, two.c_str());
    EXPECT_EQ(launcher_model_start_selected(&lm), 0);
    EXPECT_EQ(lm.settings.RecordReplay, 0);
    int32_t slot = 0;
    // Starts non-null so that the check for nullptr proves the call wrote it.
    const char* path = "x";
    // The return value tells which output counts: 1 for the slot of a saved state, 2 for the path
    // of a replay, 0 for a plain power-on.
    EXPECT_EQ(launcher_model_start_handover(&lm, &slot, &path), 1);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(path, nullptr);
    // Disc 1 drops the disc-2 state: power-on.
    launcher_model_select_disc(&lm, 0);
    // The chosen state belongs to disc 2 and cannot start on disc 1, so changing the disc takes
    // the choice back instead of keeping a pair that does not fit.
    EXPECT_EQ(launcher_model_start_selected(&lm), -1);
    EXPECT_EQ(launcher_model_start_handover(&lm, &slot, &path), 0);
    // A replay leaves the disc as it is.
    launcher_model_select_start(&lm, 1);
    EXPECT_EQ(lm.disc_selected, 0);
    EXPECT_EQ(launcher_model_start_handover(&lm, &slot, &path), 2);
    EXPECT_STREQ(path, "/replays/a.psxrpl");
    // A state without a slot hands over nothing.
    launcher_model_select_start(&lm, 2);
    // The path output may be null. The slot is still written, as -1, although nothing is handed
    // over.
    EXPECT_EQ(launcher_model_start_handover(&lm, &slot, nullptr), 0);
    EXPECT_EQ(slot, -1);
    // Index 48 is the first one past the kept entries, so it clears the choice instead of reading
    // beyond the list.
    launcher_model_select_start(&lm, 48);
    EXPECT_EQ(launcher_model_start_selected(&lm), -1);
}

// The same fixture for a cartridge system. Without a disc check, the verdict comes from the file's
// own digests and the lists in `info`.
class Cartridge : public Media {
protected:
    void SetUp() override {
        // The base version has to run first: it makes the directory and fills `info`, and the
        // lines after it replace the disc values.
        Media::SetUp();
        info.system_name = "SUPER NINTENDO";
        info.media_noun = "ROM";
        info.verify_disc = nullptr;
    }
};

TEST_F(Cartridge, HeaderSkippedAndSizeShown) {
    // 1,049,088 is 1,048,576 + 512: one megabyte of ROM behind a 512-byte header.
    std::vector<uint8_t> rom(1049088);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7);
    // Computed without the first 512 bytes. If the model included them in its digest, the hex text
    // and the verdict below would both fail; if it counted them in the size, the file would not be
    // an even megabyte.
    const uint32_t crc = dorvikui_crc32_compute(rom.data() + 512, rom.size() - 512);
    info.expected_crc32 = crc;
    info.has_expected_crc32 = 1;
    LauncherModel& lm = model(file("game.sfc", rom).c_str());
    EXPECT_STREQ(lm.media_size_text, "1.00 MB (8 Mbit)");
    // Eight hex digits and the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", crc);
    EXPECT_STREQ(lm.media_crc32_hex, hex);
    EXPECT_EQ(lm.media_verdict, LAUNCHER_VERDICT_VERIFIED);
    EXPECT_EQ(launcher_model_rom_verified(&lm), 1);
    EXPECT_EQ(headline(), "ROM verified");
}

TEST_F(Cartridge, Verdicts) {
    // A fingerprint that no content in the table has, so wherever fingerprints are on, the file
    // misses them.
    static const char* const sha1[] = {"0000000000000000000000000000000000000000"};
    const std::vector<uint8_t> content = {'r', 'o', 'm'};
    uint8_t d[20];
    // Twenty digest bytes give forty hex digits, plus the terminating zero.
    char rom_sha1[41];
    dorvikui_sha1_compute(content.data(), content.size(), d);
    dorvikui_sha1_hex(d, rom_sha1);
    // The refused dump lists its SHA-1 in capitals while the accepted one uses the form
    // dorvikui_sha1_hex writes, so both spellings must match.
    std::string upper(rom_sha1);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first record is the refused dump that the file matches, with its own remark. The second
    // is accepted but does not match: it supplies the name and digest of what the game needs.
    const DorvikLauncherCKnownDump bad_dump[] = {{"Game (Beta)", nullptr, upper.c_str(), nullptr, 0, "Betas crash."},
                                                 {"Game (USA)", "aa", nullptr, nullptr, 1, nullptr}};
    const DorvikLauncherCKnownDump good_dump[] = {{"Game (USA)", nullptr, rom_sha1, nullptr, 1, nullptr}};
    // The rows fix which rule wins. An archive is named before fingerprints matter, an accepted
    // dump outweighs a fingerprint that does not match, and a refused dump is named instead of
    // being called unknown. With nothing to compare against, the file is merely not verified.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool fingerprints;
        const DorvikLauncherCKnownDump* dumps;
        int32_t dump_count;
        int32_t verdict;
        const char* message;
    } cases[] = {
        {"gzip with fingerprints", {0x1F, 0x8B, 8}, true, nullptr, 0, LAUNCHER_VERDICT_ARCHIVE,
         "This is a gzip archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        {"nothing listed", content, false, nullptr, 0, LAUNCHER_VERDICT_NOT_VERIFIED, ""},
        {"accepted dump without fingerprints", content, false, good_dump, 1, LAUNCHER_VERDICT_VERIFIED, ""},
        {"accepted dump rescues a mismatch", content, true, good_dump, 1, LAUNCHER_VERDICT_VERIFIED, ""},
        {"refused dump", content, true, bad_dump, 2, LAUNCHER_VERDICT_WRONG,
         "This is Game (Beta). Test Game needs Game (USA) (SHA-256 aa). Betas crash."},
        {"unknown", {'z'}, true, nullptr, 0, LAUNCHER_VERDICT_UNKNOWN,
         "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
         "dump. Test Game needs the ROM it was built from (SHA-1 0000000000000000000000000000000000000000)."},
        {"empty", {}, false, nullptr, 0, LAUNCHER_VERDICT_UNREADABLE, "This file is empty."},
    };
    for (const Case& c : cases) {
        // These have to be set before model() is called, because the file is judged while the
        // model is built.
        info.expected_sha1 = sha1;
        info.has_expected_sha1 = c.fingerprints ? 1 : 0;
        info.known_dumps = c.dumps;
        info.known_dump_count = c.dump_count;
        // Each turn overwrites the same file, so a verdict can come only from the new bytes and
        // the new lists.
        LauncherModel& lm = model(file("game.sfc", c.bytes).c_str());
        EXPECT_EQ(lm.media_verdict, c.verdict) << c.name;
        EXPECT_STREQ(lm.media_message, c.message) << c.name;
    }
    info.has_expected_sha1 = 0;
    info.known_dumps = nullptr;
    LauncherModel& lm = model((root / "gone.sfc").c_str());
    // The path of a missing file is given twice, once at construction and once here, and has to
    // stay unreadable rather than count as no media.
    launcher_model_set_rom(&lm, (root / "gone.sfc").c_str());
    EXPECT_EQ(lm.media_verdict, LAUNCHER_VERDICT_UNREADABLE);
    EXPECT_EQ(headline(), "ROM unreadable");
}

TEST_F(Cartridge, Report) {
    // One record has a name and a CRC32, the other only a SHA-1. The report joins them with "or",
    // calls the nameless one "the supported ROM" and prints whichever digest each has.
    const DorvikLauncherCKnownDump dumps[] = {{"Game (USA)", nullptr, nullptr, "1234ABCD", 1, nullptr},
                                              {nullptr, nullptr, "ff", nullptr, 1, nullptr}};
    info.known_dumps = dumps;
    info.known_dump_count = 2;
    LauncherModel& lm = model(file("game.sfc", {'q'}).c_str());
    char report[1024];
    const int32_t n = launcher_model_rom_report(&lm, report, sizeof report);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(report)));
    const std::string r = report;
    // rfind with position 0 can match only at the very start, so this tests a prefix. The path
    // after "File: " changes with each temporary directory and is left out.
    EXPECT_EQ(r.rfind("Test Game: ROM not recognized\nFile: ", 0), 0u) << r;
    EXPECT_NE(r.find("\nCRC32: "), std::string::npos);
    EXPECT_NE(r.find("\nRequired: Game (USA) (CRC32 1234ABCD) or the supported ROM (SHA-1 ff)\n"), std::string::npos)
        << r;
    // With no room at all the length is 0, not the length the full text would have had.
    EXPECT_EQ(launcher_model_rom_report(&lm, report, 0), 0);
}

}  // namespace
