// HD movie frames: the movie list and index checks, matching grey pictures
// to thumbnails, timing within a source frame, the decoder ring's fallbacks
// and the decoder threads' lifetime.
#include "runtime/textures/fmv_hd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

constexpr uint64_t kSecond = 33868800;

struct Index {
    const char* magic = "FMVHD003";
    uint32_t count = 3, tw = 4, th = 4, per = 1, num = 0, den = 1;
    int32_t first = 0, last = 1000;
    std::vector<int32_t> sectors;  // empty: 0, 10, 20, ...
    // Source frame i's thumbnail is one grey level.
    static uint8_t level(uint32_t i) { return static_cast<uint8_t>(20 * i + 10); }
    static void u32(Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    Bytes header() const {
        Bytes b(magic, magic + 8);
        for (uint32_t v : {count, tw, th, per, num, den, 0u, 0u, 0u, 0u, uint32_t(-1), uint32_t(-1)}) u32(b, v);
        if (magic[7] == '3') {
            u32(b, uint32_t(first));
            u32(b, uint32_t(last));
        }
        return b;
    }
    Bytes bytes() const {
        Bytes b = header();
        const bool v3 = magic[7] == '3';
        for (uint32_t i = 0; i < count; ++i) b.insert(b.end(), size_t{tw} * th, level(i));
        if (v3) {
            for (uint32_t i = 0; i < count; ++i) u32(b, uint32_t(sectors.empty() ? int32_t(i * 10) : sectors[i]));
        }
        return b;
    }
};

// A root folder with liste.txt; PSX_FMV_HD_DIR points at it.
struct Root {
    TempDir dir;
    Root() {
        gpu_fmv_hd_shutdown();
        setenv("PSX_FMV_HD_DIR", dir.path.c_str(), 1);
        unsetenv("PSX_FMV_HD_LEGACY");
    }
    ~Root() {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
    }
    void list(const std::string& text) { write_file(dir.path / "liste.txt", text); }
    // HD frame n is a 4 x 4 picture whose red byte is n; `skip` frames are left out.
    void movie(const std::string& name, const Index& index, std::vector<uint32_t> skip = {}) {
        write_bytes(dir.path / name / "index.bin", index.bytes());
        for (uint32_t n = 0; n < index.count * index.per; ++n) {
            if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
            char file[16];
            std::snprintf(file, sizeof file, "%06u.png", n);
            write_bytes(dir.path / name / "frames" / file, png_filled(4, 4, n << 24 | 0xFF));
        }
    }
};

std::string debug_json() {
    char buf[1024];
    gpu_fmv_hd_debug_json(buf, sizeof buf);
    return buf;
}

size_t movie_count() {
    const std::string json = debug_json();
    const size_t at = json.find("\"movies\":");
    return std::stoul(json.substr(at + 9));
}

int count_decoder_threads() {
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "psx-fmv-hd";
    }
    return n;
}

// The decoders name themselves once running: wait for `want` (liveness bound).
int decoder_threads(int want = 0) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int n = count_decoder_threads();
    while (n != want && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = count_decoder_threads();
    }
    return n;
}

struct Player {
    std::vector<uint32_t> picture = std::vector<uint32_t>(64 * 48);
    FmvHdTimeline tl{};
    FmvHdFrame out{};
    bool follow_sectors = true;  // deliver source frame i's first sector, 10 i
    // A grey picture of source frame `src`'s level at `seconds`.
    int show(uint32_t src, double seconds) {
        if (follow_sectors) tl.delivered_lba = static_cast<int32_t>(10 * src);
        const uint32_t v = Index::level(src);
        std::fill(picture.begin(), picture.end(), v | v << 8 | v << 16);
        tl.guest_cycle = static_cast<uint64_t>(seconds * kSecond);
        return gpu_fmv_hd_lookup(picture.data(), 64, 48, 0, &tl, &out);
    }
    // Looks up until HD frame `want` is the answer (liveness bound only);
    // the frame shown last, or -1.
    int wait_for(uint32_t src, double seconds, int want) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int got = -1;
        while (std::chrono::steady_clock::now() < limit) {
            got = show(src, seconds) == 1 ? out.pixels[0] : -1;
            if (got == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    }
};

TEST(FmvHd, SwitchedOffStartsNothing) {
    Root root;
    root.list("m\n");
    root.movie("m", Index{});
    setenv("PSX_FMV_HD_DIR", "0", 1);
    Player p;
    EXPECT_EQ(p.show(0, 0), 0);
    EXPECT_EQ(p.show(1, 0), 0);
    EXPECT_EQ(decoder_threads(), 0);
    EXPECT_NE(debug_json().find("\"init\":1,\"enabled\":0,\"movies\":0"), std::string::npos) << debug_json();
}

TEST(FmvHd, MovieListAndIndexChecks) {
    Root root;
    Index legacy;
    legacy.magic = "FMVHD002";
    Index equal;
    equal.sectors = {0, 10, 10};
    Index wraps;  // C x TW x TH = 2^32: 0 in 32 bits
    wraps.count = 1u << 20;
    wraps.tw = wraps.th = 64;
    for (const char* bad : {"a/b", "a\\b", "c:d", "#m"}) root.movie(bad, Index{});
    write_bytes(root.dir.path / "index.bin", Index{}.bytes());
    root.movie("legacy", legacy);
    root.movie("equal", equal);
    {
        Bytes file = wraps.header();  // and the sector table; no thumbnails
        for (uint32_t i = 0; i < wraps.count; ++i) Index::u32(file, i);
        write_bytes(root.dir.path / "wraps" / "index.bin", file);
    }
    // 102 bytes: two source frames of 15 x 1 thumbnails, each standing for
    // nearly 2^30 HD frames; a lookup matched to the second one that walked
    // back over 2 x S frames took minutes.
    Index huge_per;
    huge_per.count = 2;
    huge_per.tw = 15;
    huge_per.th = 1;
    huge_per.per = 1073741807;
    ASSERT_EQ(huge_per.bytes().size(), 102u);
    write_bytes(root.dir.path / "huge_per" / "index.bin", huge_per.bytes());
    Index per60, per61;
    per60.count = per61.count = 1;
    per60.per = 60;
    per61.per = 61;
    root.movie("per60", per60);
    write_bytes(root.dir.path / "per61" / "index.bin", per61.bytes());
    fs::create_directories(root.dir.path / "linked");
    fs::create_symlink(root.dir.path / "index.bin", root.dir.path / "linked" / "index.bin");
    struct Case {
        const char* list;
        const char* legacy;
        size_t movies;
    };
    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        root.movie("v" + std::to_string(i), Index{});
        seventeen += "v" + std::to_string(i) + "\r\n";
    }
    const Case cases[] = {
        {"a/b\na\\b\nc:d\n.\n..\n#m\n\n", nullptr, 0},
        {seventeen.c_str(), nullptr, 16},
        {"legacy\n", nullptr, 0},
        {"legacy\n", "1", 1},
        {"equal\rv0", nullptr, 1},
        {"wraps\n", nullptr, 0},
        {"huge_per\n", nullptr, 0},
        {"per60\n", nullptr, 1},
        {"per61\n", nullptr, 0},
        {"missing\nv1\n", nullptr, 1},
        {"linked\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        gpu_fmv_hd_shutdown();
        root.list(c.list);
        if (c.legacy) setenv("PSX_FMV_HD_LEGACY", c.legacy, 1);
        Player p;
        p.show(1, 0);  // source frame 1: HD frames from S on
        unsetenv("PSX_FMV_HD_LEGACY");
        EXPECT_EQ(movie_count(), c.movies);
        EXPECT_EQ(decoder_threads(c.movies ? 6 : 0), c.movies ? 6 : 0);
    }
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(decoder_threads(), 0) << "shutdown joins all six";
}

TEST(FmvHd, FrameTiming) {
    Root root;
    Index one;  // S = 1
    Index four;
    four.per = 4;
    four.num = 15;
    root.list("one\n");
    root.movie("one", one);
    Player p;
    EXPECT_EQ(p.wait_for(2, 0, 2), 2) << "S = 1: the source frame";
    const uint64_t serial = p.out.serial;
    EXPECT_EQ(p.show(2, 0), 1);
    EXPECT_EQ(p.out.serial, serial) << "the same frame keeps its serial";
    EXPECT_EQ(p.out.width, 4u);

    gpu_fmv_hd_shutdown();
    root.movie("four", four);
    root.list("four\n");
    Player q;
    EXPECT_EQ(q.wait_for(1, 0, 4), 4);
    EXPECT_EQ(q.wait_for(1, 0.02, 5), 5) << "v = 1.2";
    EXPECT_EQ(q.wait_for(1, 0.1, 7), 7) << "v = 6, capped at S - 1";
    EXPECT_NE(q.out.serial, serial);

    // Each of these forgets the match, which restarts at the new cycle.
    struct Reset {
        const char* what;
        void (*change)(FmvHdTimeline&);
        double seconds;
    };
    const Reset resets[] = {
        {"epoch", [](FmvHdTimeline& t) { ++t.epoch; }, 0.2},
        {"stream generation", [](FmvHdTimeline& t) { ++t.stream_generation; }, 0.35},
        {"guest cycle went back", [](FmvHdTimeline&) {}, 0.4},  // after 0.45
    };
    for (const Reset& r : resets) {
        SCOPED_TRACE(r.what);
        r.change(q.tl);
        EXPECT_EQ(q.show(1, r.seconds), 1);
        EXPECT_EQ(q.out.pixels[0], 4) << "elapsed counts from the new match";
        EXPECT_EQ(q.show(1, r.seconds + 0.1), 1);
        EXPECT_EQ(q.out.pixels[0], 7);
    }
    q.tl.decode_serial = 9;  // a new decoded picture restarts the match too
    EXPECT_EQ(q.show(1, 0.55), 1);
    EXPECT_EQ(q.out.pixels[0], 4);
}

TEST(FmvHd, FallsBackToEarlierReadyFrames) {
    Root root;
    Index four;
    four.per = 4;
    four.num = 15;
    root.list("m\n");
    root.movie("m", four, {5, 8, 9, 10, 11});
    // A frame that is a link is refused, even to a good picture.
    fs::create_symlink(root.dir.path / "m" / "frames" / "000006.png", root.dir.path / "m" / "frames" / "000005.png");
    Player p;
    uint64_t misses = 0, before = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &before);
    EXPECT_EQ(p.show(2, 0), 0) << "nothing of the previous 2 x S frames is ready";
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    EXPECT_EQ(misses, before);
    EXPECT_EQ(p.show(1, 0), 0) << "matched at 0; frame 4 not decoded yet";
    EXPECT_EQ(p.wait_for(1, 0.02, 4), 4) << "frame 5 failed or not ready, 4 is";
    EXPECT_EQ(p.wait_for(1, 0.04, 6), 6) << "v = 2.4";
    p.tl.decode_serial = 1;  // a restart at 0.06, so 0.08 asks for frame 5 again
    EXPECT_EQ(p.show(1, 0.06), 1);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(p.show(1, 0.08), 1);
        ASSERT_EQ(p.out.pixels[0], 4) << "the link at frame 5 is never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // A picture far from every thumbnail is a miss.
    std::fill(p.picture.begin(), p.picture.end(), 0xFFFFFFu);
    EXPECT_EQ(gpu_fmv_hd_lookup(p.picture.data(), 64, 48, 0, &p.tl, &p.out), 0);
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    EXPECT_EQ(misses, before + 1);
    EXPECT_EQ(gpu_fmv_hd_lookup(p.picture.data(), 0, 48, 0, &p.tl, &p.out), 0) << "stride 0";
    EXPECT_EQ(gpu_fmv_hd_lookup(p.picture.data(), 64, 48, 0, &p.tl, nullptr), 0);
}

TEST(FmvHd, SectorTimelinePicksTheDeliveredFrame) {
    Root root;
    Index sectors;
    sectors.first = 100;
    sectors.last = 200;
    root.list("m\n");
    root.movie("m", sectors);  // frame i starts at sector 10 i
    Player p;
    p.follow_sectors = false;
    p.tl.stream_lba = 150;
    p.tl.delivered_lba = 15;
    EXPECT_EQ(p.wait_for(1, 0, 1), 1);
    p.tl.delivered_lba = 25;
    EXPECT_EQ(p.show(1, 0), 0) << "frame 2's sectors: frame 1 is not compared";
    p.tl.stream_lba = 99;
    p.tl.delivered_lba = 15;
    EXPECT_EQ(p.show(1, 0), 0) << "another stream";
    EXPECT_NE(debug_json().find("\"stream_lba\":99,\"delivered_lba\":15"), std::string::npos);
}

}  // namespace
