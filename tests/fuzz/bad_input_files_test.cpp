// Broken and hostile files handed to every reader of outside input: each is
// refused with its message, without hanging, and left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/game_options.h"
#include "config/psx_exe.h"
#include "config/user_settings.h"
#include "host/input/binding_file.h"
#include "host/regional/regional_launch.h"
#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/execution/trace/data_shards_internal.h"
#include "setup/toolchain/zip_check.h"
#include "support/test_paths.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Fixtures in the source tree. Tests copy them out and hand the copy to the reader, so a reader
// that writes cannot change them.
const fs::path kBadFiles = fs::path(test_paths::source_dir) / "tests/fuzz/bad_files";

// Gives a test its own temporary folder, helpers that build one broken file in it, and snapshot(),
// which is compared before and after a reader runs.
class BadInputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the template has to be a writable string. It
        // creates the folder with access for its owner alone, which is why the permissions are
        // widened below.
        std::string tmpl = ::testing::TempDir() + "quelvaron-bad-input-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Open to every user: the unreadable cases run as another one.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The new name matters because messages and some readers go by it. copy_file throws when the
    // target exists, so the folder must not already hold a file of that name.
    fs::path copy_fixture(const char* name, const char* as) {
        const fs::path to = dir_ / as;
        fs::copy_file(kBadFiles / name, to);
        return to;
    }
    fs::path make_folder(const char* as) {
        fs::create_directory(dir_ / as);
        return dir_ / as;
    }
    // Nothing ever opens the other end, so a reader that does a plain blocking open for reading
    // would hang here. Refusing it takes a check of the file type or a non-blocking open.
    fs::path make_fifo(const char* as) {
        const fs::path p = dir_ / as;
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    // Just over the limit, and otherwise well-formed for its reader.
    fs::path make_oversized(const char* as, const std::string& head, char comment) {
        const fs::path p = dir_ / as;
        std::ofstream out(p, std::ios::binary);
        out << head;
        // One filler line is 80 bytes: the comment sign, 78 letters and the newline. The loop
        // stops at the first total above 1,048,576: a 37-byte head and 13,107 lines give 1,048,597
        // bytes. As the filler is comments, size is what is left to refuse.
        const std::string line = std::string(1, comment) + std::string(78, 'x') + "\n";
        for (size_t written = head.size(); written <= 1024 * 1024; written += line.size()) out << line;
        return p;
    }

    // Every entry with its type, size and content (only the size of a sparse
    // giant), to show a refusal wrote nothing.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> seen;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            // Takes the type of the entry itself, without following a link. For a folder or a FIFO
            // the type is all that is recorded, as opening a FIFO to read it would block.
            std::string state = std::to_string(int(e.symlink_status().type()));
            // Files of up to 4 MiB are compared by content. Above that the size has to do, so that
            // a sparse file of 256 MiB is not read into memory twice.
            if (e.is_regular_file() && e.file_size() > 4 * 1024 * 1024) {
                state += " " + std::to_string(e.file_size());
            } else if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                state += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
            // Keyed by path in a sorted map, so the order in which the folder is listed does not
            // affect the comparison.
            seen[e.path().string()] = state;
        }
        return seen;
    }

    fs::path dir_;
};

// The *_refusal functions give every reader one shape: path in, refusal text out. An accepted file
// gives text without the expected message, here an empty string, so the search for that message
// fails the test.
std::string game_toml_refusal(const fs::path& path) {
    try {
        QuelvaronV4::load_game_config(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// This loader reports through fields of its result instead of throwing. The file name is put in
// front here, so the expected texts read as whole sentences, such as "settings.toml is nested too
// deep".
std::string settings_refusal(const fs::path& path) {
    const QuelvaronV4::UserSettings s = QuelvaronV4::load_user_settings(path);
    return s.parse_error ? "settings.toml " + s.parse_problem : "";
}

// The parser returns success and fills in the error text, which is used only when it fails.
std::string exe_refusal(const fs::path& path) {
    std::string error;
    return Quelvaron::PS1ExeParser::parse_file(path, error) ? "" : error;
}

// What the user is told (resolution) and what the drive then gets (open).
std::string disc_refusal(const fs::path& path) {
    // Open gets the path that the resolution chose, not the one passed in. The resolution's
    // message alone is no refusal: if the drive opens the disc, the result is empty.
    const QuelvaronV4::DiscPathResolution r = QuelvaronV4::resolve_disc_path(path);
    PS1::ISOReader reader;
    ::testing::internal::CaptureStderr();
    const bool opened = reader.Open(r.mount_path.string());
    // Fetched on success too, because this call also ends the capture, and gtest allows one stderr
    // capture at a time.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    return opened ? "" : r.message + printed;
}

// Runs each file through its reader and checks three things: the expected message is there, it
// fits on one line, and the folder is the same as before.
TEST_F(BadInputFiles, EachIsRefusedWithItsMessageAndLeftUnchanged) {
    const std::string game_head = "[game]\nname = \"Big\"\nexe = \"game.exe\"\n";
    struct Case {
        const char* name;
        // Called when its turn comes, not when the table is built, because many cases use the same
        // file name in the same folder.
        std::function<fs::path()> make;
        std::function<std::string(const fs::path&)> refuse;
        const char* expected;  // part of the refusal text
    } cases[] = {
        {"game.toml arrays 10,000 deep", [&] { return copy_fixture("deep_arrays.toml", "game.toml"); },
         game_toml_refusal, "game.toml: nested deeper than 64 levels"},
        {"game.toml inline tables 4,000 deep",
         [&] { return copy_fixture("deep_inline_tables.toml", "game.toml"); }, game_toml_refusal,
         "game.toml: nested deeper than 64 levels"},
        {"game.toml key dotted 10,000 parts deep",
         [&] { return copy_fixture("deep_dotted_keys.toml", "game.toml"); }, game_toml_refusal,
         "game.toml: nested deeper than 64 levels"},
        {"game.toml string not UTF-8",
         [&] { return copy_fixture("literal_string_not_utf8.toml", "game.toml"); }, game_toml_refusal,
         "game.toml: not UTF-8 text"},
        {"game.toml over 1 MiB", [&] { return make_oversized("game.toml", game_head, '#'); },
         game_toml_refusal, "game.toml: cannot read: larger than 1 MiB"},
        {"game.toml is a folder", [&] { return make_folder("game.toml"); }, game_toml_refusal,
         "game.toml: cannot read: not a regular file"},
        {"game.toml is a FIFO", [&] { return make_fifo("game.toml"); }, game_toml_refusal,
         "game.toml: cannot read: not a regular file"},
        {"settings.toml nested deep", [&] { return copy_fixture("deep_arrays.toml", "settings.toml"); },
         settings_refusal, "settings.toml is nested too deep"},
        {"executable is a FIFO", [&] { return make_fifo("game.exe"); }, exe_refusal, "Failed to open file: "},
        {"executable is a folder", [&] { return make_folder("game.exe"); }, exe_refusal,
         "Failed to open file: "},
        {"image shorter than a sector", [&] { return copy_fixture("short.bin", "short.bin"); }, disc_refusal,
         "short.bin: the disc image holds no whole sector; not opened"},
        {"cue sheet is a FIFO", [&] { return make_fifo("disc.cue"); }, disc_refusal,
         "The cue sheet \"disc.cue\" could not be read (not a regular file)."},
        {"cue sheet over 1 MiB",
         [&] {
             // The track's file is put beside the sheet, so the refusal cannot be about a missing
             // disc.bin.
             copy_fixture("short.bin", "disc.bin");
             return make_oversized("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n", ';');
         },
         disc_refusal, "The cue sheet \"disc.cue\" is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.make();
        // Taken after the broken file is made and before the reader sees it, so any difference
        // later comes from the reader.
        const auto before = snapshot();
        std::string refusal = c.refuse(path);
        // Printed messages may end in a newline while exception texts may not. Dropping one at the
        // end lets the check below look for line breaks inside the message.
        if (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
        // A search rather than an equality, since messages may also carry the path of the
        // temporary folder, which changes from run to run.
        EXPECT_NE(refusal.find(c.expected), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << "one line: " << refusal;
        EXPECT_EQ(snapshot(), before);
        std::error_code ec;
        // Empties the folder but keeps it, so the next case can use the same name without
        // copy_file, mkfifo or the snapshot meeting leftovers.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
    }
}

// ---- every reader against the same five kinds of file ----
// (BIOS images have the same cases in tests/setup/bios_image_test.cpp, beside
// the setup library's stand-ins they need; overlay_captures.json, read by the
// Python shard compiler, in tools/codegen/tests/test_capture.py.)

std::string game_options_refusal(const fs::path& path) {
    // As with game.toml, the loader refuses by throwing, and the exception's text is the refusal.
    try {
        QuelvaronV4::load_game_options(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The catalogue is looked for beside the executable: a FIFO or folder under
// its name is no catalogue at all.
std::string catalogue_refusal(const fs::path& path) {
    std::string error;
    // Three outcomes are told apart: a catalogue that was found and refused gives its error, none
    // found gives "no catalogue", and one that was accepted gives an empty string.
    if (!QuelvaronV4::regional::load_for(path.parent_path() / "quelvaron", &error)) return error;
    return QuelvaronV4::regional::package_root().empty() ? "no catalogue" : "";
}

// A start with a catalogue that declares this executable reads the
// remembered disc.
std::string selection_refusal(const fs::path& path) {
    const fs::path self = path.parent_path() / "quelvaron";
    // argv needs writable characters, so the path is copied into a string that lives until the
    // call returns.
    std::string arg = self.string();
    char* argv[] = {arg.data()};
    ::testing::internal::CaptureStderr();
    const int rc = QuelvaronV4::regional::startup_for(self, 1, argv);
    // The return code goes in front, so an expected text such as "-1 Ignoring unreadable European
    // selection record" checks the code and the message together.
    return std::to_string(rc) + " " + ::testing::internal::GetCapturedStderr();
}

// input.ini and keybinds.ini are made when missing, config.ini only read.
std::string binding_refusal(const fs::path& path) {
    std::string text;
    // Set by the callback passed to read_or_create. The word is added after the printed text, so a
    // refused file that is also reported as created leaves any newline of the message in the
    // middle, where the one-line check finds it.
    bool created = false;
    ::testing::internal::CaptureStderr();
    if (path.filename() == "config.ini")
        psx::binding_file::read_existing(path.string(), &text);
    else
        psx::binding_file::read_or_create(path.string(), &text, [&] { created = true; });
    return ::testing::internal::GetCapturedStderr() + (created ? "created" : "");
}

std::string memcard_refusal(const fs::path& path) {
    // Holds the characters that the slot configuration points to, so it has to outlive the
    // memcard_init_slots call.
    const std::string own = path.string();
    const MemcardSlotConfig slots[2] = {{own.c_str(), 1}, {nullptr, 0}};
    ::testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, slots);
    std::string said = ::testing::internal::GetCapturedStderr();
    // The newline becomes a space so that the state can follow on the same line: a message ending
    // in "card 1 left empty" and an absent card give "card 1 left empty empty". Slot 0 here is
    // card 1 in the messages.
    if (!said.empty() && said.back() == '\n') said.back() = ' ';
    return said + (memcard_is_present(0) ? "present" : "empty");
}

// The checker fills in its own text when it says no, and that text is the refusal.
std::string zip_refusal(const fs::path& path) {
    std::string bad;
    return zip_members_stay_inside(path.string(), &bad) ? "" : bad;
}

std::string data_shard_refusal(const fs::path& path) {
    // The loader takes a folder and a key, not a file. The key has to agree with the first half of
    // the file name in the table below, 12345678_00000000.dss.
    const std::vector<data_shards::Shard*> shards = data_shards::load_key_files(path.parent_path().string(), 0x12345678u);
    // The shards come back as raw pointers and are freed here. The vector keeps its length, so
    // empty() below still tells whether any were loaded.
    for (data_shards::Shard* s : shards) delete s;
    return shards.empty() ? "no shard" : "";
}

std::string tape_refusal(const fs::path& path) {
    // Starts zeroed, and is freed whether or not the load worked.
    CdClockTape tape{};
    const int loaded = cd_tape_load(&tape, path.string().c_str());
    cd_tape_free(&tape);
    return loaded ? "" : "not loaded";
}

// The order is shared: it indexes kKindNames and the expected texts of every reader below. A new
// kind goes before kKinds, which is the count, and needs an entry in both and a case in the
// switch.
enum Kind { kDeep, kHuge, kFifo, kFolder, kUnreadable, kKinds };
const char* const kKindNames[kKinds] = {"nested 10,000 deep", "over its limit", "a FIFO", "a folder",
                                        "unreadable"};

// Crosses the readers with the five kinds of file. Each pair starts in an empty folder and passes
// the same three checks as the test above.
TEST_F(BadInputFiles, EveryReaderRefusesDeepHugeFifoFolderAndUnreadableFiles) {
    // A catalogue with one profile, whose backend is the file name that selection_refusal starts
    // under. It lets the start get as far as the remembered disc.
    const std::string regional_profile =
        "[[profile]]\nid = \"SLES-00001\"\nsha256 = \"" + std::string(64, 'e') +
        "\"\nsize = 1\nbackend = \"quelvaron\"\n";
    struct Reader {
        const char* file;
        // The over-limit file is one byte larger than this, so 1 << 20 is tested with 1,048,577
        // bytes. When a reader's limit changes, this has to change with it.
        uint64_t limit;  // the largest file the reader reads
        std::function<std::string(const fs::path&)> refuse;
        const char* expected[kKinds];  // part of the refusal; null: the kind does not apply
        std::function<void()> prepare;  // files the reader needs beside the one tested
    } readers[] = {
        {"game.toml", 1 << 20, game_toml_refusal,
         {"nested deeper than 64 levels", "cannot read: larger than 1 MiB", "cannot read: not a regular file",
          "cannot read: not a regular file", "cannot read: Permission denied"}},
        {"settings.toml", 1 << 20, settings_refusal,
         {"settings.toml is nested too deep", "settings.toml is too large (over 1 MiB)",
          "settings.toml is not a regular file", "settings.toml is not a regular file",
          "settings.toml is unreadable"}},
        {"game_options.toml", 1 << 20, game_options_refusal,
         {"nested deeper than 64 levels", "cannot read: larger than 1 MiB", "cannot read: not a regular file",
          "cannot read: not a regular file", "cannot read: Permission denied"}},
        {"regional-launch.toml", 1 << 20, catalogue_refusal,
         {"nested deeper than 64 levels", "cannot read: larger than 1 MiB", "no catalogue", "no catalogue",
          "cannot read: Permission denied"}},
        {"europe-selection.toml", 1 << 20, selection_refusal,
         {"-1 Ignoring unreadable European selection record", "-1 Ignoring unreadable European selection record",
          "-1 Ignoring unreadable European selection record", "-1 Ignoring unreadable European selection record",
          "-1 Ignoring unreadable European selection record"},
         [&] { std::ofstream(dir_ / "regional-launch.toml") << regional_profile; }},
        {"input.ini", 1 << 20, binding_refusal,
         {nullptr, "not read (larger than 1 MiB); its defaults stay", "not read (not a regular file)",
          "not read (not a regular file)", "not read (Permission denied)"}},
        {"keybinds.ini", 1 << 20, binding_refusal,
         {nullptr, "not read (larger than 1 MiB); its defaults stay", "not read (not a regular file)",
          "not read (not a regular file)", "not read (Permission denied)"}},
        {"config.ini", 1 << 20, binding_refusal,
         {nullptr, "not read (larger than 1 MiB); its defaults stay", "not read (not a regular file)",
          "not read (not a regular file)", "not read (Permission denied)"}},
        // The image is read, what follows it only up to the extension's limit.
        {"card1.mcd", uint64_t(kMemcardBytes) + kMemcardBlobMax, memcard_refusal,
         {nullptr, "card 1 is not saved this session", "(not a regular file); card 1 left empty",
          "(Is a directory); card 1 left empty", "(Permission denied); card 1 left empty"}},
        // Only its directory, at the end, is read: a file of zeros has none.
        {"toolchain.zip", 256ull << 20, zip_refusal,
         {nullptr, "the archive's directory cannot be read", "the archive cannot be opened",
          "the archive cannot be opened", "the archive cannot be opened"}},
        {"12345678_00000000.dss", 124 + 2 * (8ull * (0x800400 / 2 + 1) + 0x800400), data_shard_refusal,
         {nullptr, "no shard", "no shard", "no shard", "no shard"}},
        {"clock.tape", kTapeHeaderBytes + 4ull * kTapeMaxWords, tape_refusal,
         {nullptr, "not loaded", "not loaded", "not loaded", "not loaded"}},
    };
    for (const Reader& r : readers) {
        for (int kind = 0; kind < kKinds; ++kind) {
            // Skipped before anything is created, so there is nothing to clean up.
            if (!r.expected[kind]) continue;
            SCOPED_TRACE(std::string(r.file) + " " + kKindNames[kind]);
            // Runs again for each kind, because the cleanup at the end of the loop also removes
            // these files. It comes before the snapshot, so they count as part of the starting
            // state.
            if (r.prepare) r.prepare();
            const fs::path path = dir_ / r.file;
            switch (kind) {
                case kDeep:
                    fs::copy_file(kBadFiles / "deep_arrays.toml", path);
                    break;
                case kHuge:
                    // resize_file needs an existing file. The temporary stream is closed at the
                    // end of this statement, before the size is changed, and the rest of the file
                    // then reads as zeros.
                    std::ofstream(path, std::ios::binary).put('x');
                    fs::resize_file(path, r.limit + 1);  // sparse: costs no disk
                    break;
                case kFifo:
                    make_fifo(r.file);
                    break;
                case kFolder:
                    make_folder(r.file);
                    break;
                case kUnreadable:
                    // The content is valid TOML, so for the TOML readers the permissions are the
                    // one thing wrong. It is written first, as the mode set next would keep an
                    // ordinary user from opening the file.
                    std::ofstream(path, std::ios::binary) << "x = 1\n";
                    fs::permissions(path, fs::perms::none);
                    break;
            }
            const auto before = snapshot();
            std::string refusal;
            // Root can read a file whatever its mode, so this kind has to run as another user. The
            // object lives only in this block, which ends before the second snapshot and the
            // cleanup.
            if (kind == kUnreadable) {
                test_support::Unprivileged as_nobody;
                // GTEST_SKIP returns from the whole test body, not just this pair. TearDown then
                // removes what is still in the folder.
                if (!as_nobody.dropped()) GTEST_SKIP() << "no user but root to read as";
                refusal = r.refuse(path);
            } else {
                refusal = r.refuse(path);
            }
            // One newline at the end is allowed; any other is caught by the one-line check.
            if (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
            EXPECT_NE(refusal.find(r.expected[kind]), std::string::npos) << refusal;
            EXPECT_EQ(refusal.find('\n'), std::string::npos) << "one line: " << refusal;
            // Catches a reader that replaces the file with defaults, renames it, or leaves a new
            // file beside it.
            EXPECT_EQ(snapshot(), before);
            std::error_code ec;
            // Removing the file with no permissions works too, since deleting needs write access
            // to the folder, not to the file.
            for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
        }
    }
}

}  // namespace
