// The Start-from scan over fixture trees made here: state, thumbnail and
// replay headers, the current game, the newest 24, and header-only reads.
#include "launcher/platform/start_from.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/state/boot_state.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The build hash lies at byte 16, after the magic and three zero words, and the header is padded
// to 64 bytes. The magic can be replaced to make a file whose name is right but whose content is
// not.
Bytes state_header(uint32_t codegen, uint32_t magic = kBootStateMagic) {
    Bytes b;
    put32(b, magic);
    for (int i = 0; i < 3; ++i) put32(b, 0);
    put32(b, codegen);
    while (b.size() < 64) b.push_back(0);
    return b;
}

// Twelve header bytes and then four bytes per pixel, so a whole 4 by 2 image takes 44 bytes. With
// whole false the header still claims the full size but only four pixel bytes follow.
Bytes thumb(uint32_t w, uint32_t h, bool whole = true) {
    Bytes b = {'P', 'S', 'T', 'H'};
    put32(b, w);
    put32(b, h);
    b.resize(12 + (whole ? 4 * w * h : 4));
    return b;
}

// The stored size is that of the body without its padding. The padding is worked out from the
// whole buffer, which is right as long as entries start on a multiple of four.
void entry(Bytes& b, uint32_t tag, const Bytes& body) {
    put32(b, tag);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    while (b.size() % 4) b.push_back(0);
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The extension block is built first because its byte length has to precede it. Empty texts leave
// their entry out altogether, which is how a replay without a label is made. The thumbnail entry
// is always there: 2 by 1 pixels as two 16-bit numbers, followed by eight bytes of pixels.
Bytes replay(const std::string& label, const std::string& product = "", bool power_on = false) {
    Bytes ext;
    if (power_on) entry(ext, 0x306, {0, 0, 0, 0});
    if (!label.empty()) entry(ext, 0x80000305u, text(label));
    if (!product.empty()) entry(ext, 0x80000308u, text(product));
    Bytes thumb_body = {2, 0, 1, 0};
    thumb_body.resize(4 + 8);
    entry(ext, 0x80000304u, thumb_body);
    // The explicit length keeps the zero byte that belongs to the magic.
    Bytes b = text(std::string("PSXRTI3\0", 8));
    put32(b, 3);
    put32(b, 0);
    put32(b, 600);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(ext.size()));
    b.insert(b.end(), ext.begin(), ext.end());
    return b;
}

class StartScan : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/quelvaron-start-XXXXXX";
        root = mkdtemp(pattern);
        saves = root / "saves";
        fs::create_directories(saves / "scph1001");
        fs::create_directories(saves / "openbios");
        fs::create_directories(saves / "replays");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& p, const Bytes& b, time_t mtime = 1000) {
        // The stream is a temporary and is closed at the end of this statement. That matters
        // because a later flush would replace the modification time set below.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
        const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
        utimes(p.c_str(), times);
    }
    void hash_header(const std::string& body) {
        std::ofstream(root / "overlay_codegen_hash.h") << body;
    }
    // Returns the number of entries listed. Slots of out past that count may still hold an earlier
    // scan's results.
    int32_t scan() {
        return psx_start_scan(saves.c_str(), root.c_str(), out, kLauncherStartEntries, &stats);
    }

    fs::path root, saves;
    LauncherStartEntry out[kLauncherStartEntries];
    LauncherStartStats stats{};
};

TEST_F(StartScan, StateNamesHeadersAndThumbnails) {
    // The states below carry kBootStateCodegenHash and are expected to match, so this literal has
    // to change together with that constant. The trailing u must not disturb the parsing.
    hash_header("#define PSX_OVERLAY_CODEGEN_HASH 0x976CEF21u\n");
    const fs::path dir = saves / "scph1001";
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"state_0A1B2C3D_slot00.pst", true},        {"state_0A1B2C3D_disc2_slot11.pst", true},
        {"state_0A1B2C3D_slot12.pst", false},       {"state_0A1B2C3D_disc0_slot01.pst", false},
        {"state_0A1B2C3D_slot01.pst.bak", false},   {"state_0A1B2C3D_quick.pst", false},
    };
    time_t t = 2000;
    // Each file is one second newer than the one before, so disc 2 slot 11 sorts ahead of slot 00.
    // Slots run from 00 to 11 and are shown one higher, hence "Slot 12"; a disc number must not be
    // 0.
    for (const Case& c : cases) write(dir / c.name, state_header(kBootStateCodegenHash), t++);
    write(dir / "state_0A1B2C3D_slot03.pst", state_header(7, 0x12345678), t++);  // not "BXSP"
    write(dir / "state_0A1B2C3D_slot00.thumb", thumb(4, 2));
    write(dir / "state_0A1B2C3D_disc2_slot11.thumb", thumb(4, 2, false));  // too short: no thumbnail
    ASSERT_EQ(scan(), 2);
    EXPECT_EQ(stats.codegen_known, 1);
    // Newest first.
    EXPECT_STREQ(out[0].label, "Slot 12");
    EXPECT_EQ(out[0].slot, 11);
    EXPECT_EQ(out[0].disc, 2);
    // A broken thumbnail costs the state only its picture, not its place in the list.
    EXPECT_EQ(out[0].thumb_width, 0);
    EXPECT_STREQ(out[1].label, "Slot 1");
    EXPECT_EQ(out[1].disc, 0);
    EXPECT_EQ(out[1].build_match, 1);
    EXPECT_EQ(out[1].thumb_width, 4);
    EXPECT_EQ(out[1].thumb_offset, 12);
}

TEST_F(StartScan, OnlyTheNewestGameAndTheNewest24) {
    const fs::path dir = saves / "openbios";
    for (int i = 0; i < 30; ++i) {
        char name[64];
        // Gives 30 distinct names over three discs of up to 12 slots: i = 29 is disc 3, slot 05.
        // 24 are kept and 6 dropped.
        std::snprintf(name, sizeof name, "state_00000001_disc%d_slot%02d.pst", i / 12 + 1, i % 12);
        write(dir / name, state_header(1), 5000 + (i < 2 ? 0 : i));  // the two oldest share a time
    }
    write(saves / "scph1001" / "state_00000002_slot00.pst", state_header(1), 100);
    write(saves / "scph1001" / "state_00000002_slot01.pst", state_header(1), 100);
    // The newest file of all, but a replay of the other game. The states choose the current game,
    // so it neither changes that choice nor appears, and it is not counted in hidden_states.
    write(dir / "replay_00000002_slot01.psxrpl", replay("other game"), 9000);
    ASSERT_EQ(scan(), 24);
    EXPECT_EQ(stats.states_dropped, 6);
    EXPECT_EQ(stats.hidden_states, 2);
    EXPECT_EQ(stats.codegen_known, 0);
    EXPECT_EQ(out[0].build_match, 0);
    for (int i = 1; i < 24; ++i) EXPECT_GE(out[i - 1].mtime, out[i].mtime);

    // Equal times are ordered by path.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Written in the opposite order to the one expected, so creation order cannot give the right
    // answer by chance.
    write(dir / "state_00000001_slot05.pst", state_header(1), 7000);
    write(dir / "state_00000001_slot02.pst", state_header(1), 7000);
    ASSERT_EQ(scan(), 2);
    EXPECT_EQ(out[0].slot, 2);
}

TEST_F(StartScan, Replays) {
    hash_header("PSX_OVERLAY_CODEGEN_HASH 12\n");
    const fs::path dir = saves / "scph1001";
    // This state makes 0000ABCD the current game, without which the replays named after it would
    // have nothing to belong to. It is the oldest file here and still comes first, because states
    // are listed ahead of replays.
    write(dir / "state_0000ABCD_slot00.pst", state_header(1), 100);
    // Not listed: replay slots are numbered from 01 to 12 in the file name, unlike those of
    // states, so slot12 is reported as slot 11 and "Replay 12".
    write(dir / "replay_0000ABCD_slot00.psxrpl", replay(""), 200);
    write(dir / "replay_0000ABCD_slot12.psxrpl", replay("", "codegen=12\n", true), 300);
    write(saves / "replays" / "x.partial.psxrpl", replay("", "build 1 codegen=12"), 400);
    // Tabs and line breaks become spaces, and the 205 characters are cut to 95.
    write(saves / "replays" / "tabs.psxrpl", replay("a\tb\nc" + std::string(200, 'z')), 500);
    write(saves / "replays" / "broken.psxrpl", text("PSXRTI2"), 600);
    ASSERT_EQ(scan(), 4);
    EXPECT_EQ(out[0].kind, 1);
    const LauncherStartEntry& tabs = out[1];
    EXPECT_EQ(std::string(tabs.label).substr(0, 6), "a b c" + std::string(1, 'z'));
    EXPECT_EQ(std::strlen(tabs.label), 95u);
    const LauncherStartEntry& partial = out[2];
    // Without a label the file name minus its extension is used. Replays from the replays folder
    // carry no slot, which is shown as -1.
    EXPECT_STREQ(partial.label, "x.partial");
    EXPECT_EQ(partial.partial, 1);
    EXPECT_EQ(partial.slot, -1);
    EXPECT_EQ(partial.build_match, 0);  // "codegen=" after other text
    const LauncherStartEntry& slot = out[3];
    EXPECT_STREQ(slot.label, "Replay 12");
    EXPECT_EQ(slot.slot, 11);
    EXPECT_EQ(slot.from_power_on, 1);
    EXPECT_EQ(slot.build_match, 1);
    EXPECT_EQ(slot.frames, 600u);
    EXPECT_EQ(slot.thumb_width, 2);
    // The picture is embedded in the replay, so both paths name the same file.
    EXPECT_STREQ(slot.thumb_path, slot.path);
}

// Digits are read as hexadecimal, so a bare 12 means 0x12, yet a bare 5 without the 0x prefix is
// not accepted. The name must match as a whole word, and a mention with no value after it does not
// end the search.
TEST_F(StartScan, CodegenHashHeader) {
    struct Case {
        const char* text;
        int32_t found;
        uint32_t hash;
    } cases[] = {
        {"PSX_OVERLAY_CODEGEN_HASH 5\n", 0, 0},        {"PSX_OVERLAY_CODEGEN_HASH 0x5\n", 1, 5},
        {"PSX_OVERLAY_CODEGEN_HASH 12\n", 1, 0x12},     {"PSX_OVERLAY_CODEGEN_HASHX 0x5\n", 0, 0},
        {"// PSX_OVERLAY_CODEGEN_HASH\n#define PSX_OVERLAY_CODEGEN_HASH\t0xAB\n", 1, 0xAB},
    };
    for (const Case& c : cases) {
        hash_header(c.text);
        uint32_t hash = 0;
        EXPECT_EQ(psx_start_codegen_hash(root.c_str(), &hash), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(hash, c.hash) << c.text;
        }
    }
    fs::remove(root / "overlay_codegen_hash.h");
    uint32_t hash = 0;
    EXPECT_EQ(psx_start_codegen_hash(root.c_str(), &hash), 0);
    // No saves folder: nothing listed, the hash still reported.
    hash_header("PSX_OVERLAY_CODEGEN_HASH 0x5\n");
    // The hash header lies beside the saves folder, not inside it, so it outlives this removal.
    fs::remove_all(saves);
    EXPECT_EQ(scan(), 0);
    EXPECT_EQ(stats.codegen_known, 1);
    EXPECT_EQ(stats.hidden_states, 0);
}

// 100 states of 8 MiB (sparse) are judged by their headers alone.
TEST_F(StartScan, ReadsOnlyHeaders) {
    const fs::path dir = saves / "scph1001";
    for (int i = 0; i < 100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "state_%08X_slot%02d.pst", i % 9, i % 12);
        const fs::path p = dir / name;
        write(p, state_header(1), 1000 + i);
        fs::resize_file(p, 8u << 20);
        // A 16-byte file that claims 512 by 512 pixels.
        write(fs::path(p).replace_extension(".thumb"), thumb(512, 512, false));
    }
    // The value is dropped: this call only keeps bytes counted by earlier scans out of the reading
    // below.
    psx_start_scan_bytes_read();
    scan();
    // One state read in full would be 8 MiB, 128 times this limit.
    EXPECT_LE(psx_start_scan_bytes_read(), 64u * 1024);
}

}  // namespace
