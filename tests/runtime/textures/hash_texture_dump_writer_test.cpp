// Hash-named packs: the worker's dump job, which writes RGBA PNGs under a
// temporary name and publishes them without ever replacing a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "runtime/render_gl/gl_png.h"
#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;
using hash_texture::Image;

namespace {

// Hands images to the background worker and checks the PNG files it publishes, down to the chunk
// and block layout. Tests queue jobs under the worker's mutex and then drain, which waits for the
// thread and collects its error; files are examined only after that. One test calls the encoder
// directly, with no worker. The big-endian reader is for PNG chunk lengths, as the stored blocks
// inside use little-endian ones.
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::shared_ptr<Image> image_of(uint32_t width, uint32_t height, uint8_t seed = 1) {
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->rgba.resize(size_t{width} * height * 4);
    // The pattern depends on the seed, so two images of one size can be told apart when both aim
    // for the same path.
    for (size_t i = 0; i < image->rgba.size(); ++i) image->rgba[i] = uint8_t(i * 13 + seed);
    return image;
}

// A worker with nothing but its dump queue.
struct Writer : testing::Test {
    TempDir dir;
    hash_texture::Worker worker;

    // The thread works on the fixture's members, so it has to stop before they are destroyed.
    ~Writer() override { hash_texture::stop_worker(worker); }
    void queue(const fs::path& path, std::shared_ptr<Image> image) {
        std::lock_guard<std::mutex> lock(worker.mutex);
        // The queuing side adds the size and the worker takes it off again, which is why a drained
        // queue must show zero. The size is read here because the image is moved away on the next
        // line.
        worker.pending_dump_bytes += image->bytes();
        worker.dump_queue.push_back(hash_texture::Dump{path, std::move(image)});
        hash_texture::start_worker(worker);
        worker.cond.notify_all();
    }
    // Waits until every queued dump is done; returns the worker's error.
    std::string drain() {
        std::unique_lock<std::mutex> lock(worker.mutex);
        // An empty queue is not enough: the last job may have been taken off it while its file is
        // still being written.
        worker.cond.wait(lock, [&] { return worker.dump_queue.empty() && !worker.dump_active; });
        EXPECT_EQ(worker.pending_dump_bytes, 0u);
        std::string error = worker.worker_error;
        // Clearing the message keeps one failure from showing up in the next drain.
        worker.worker_error.clear();
        return error;
    }
    std::vector<std::string> names(const fs::path& folder) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Writer, DumpsAreStoredPngsOfTheirExactPixels) {
    struct Case {
        uint32_t width, height;
        uint32_t idat_length;
    };
    // Raw rows: height x (width x 4 + 1) bytes; 64 x 255 is 65,535, one block.
    const Case cases[] = {{1, 1, 16}, {3, 2, 2 + 26 + 5 + 4}, {64, 255, 2 + 65535 + 5 + 4}, {100, 200, 2 + 80200 + 10 + 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path path = dir.path / "dumps" / (std::to_string(c.width) + ".png");
        const std::shared_ptr<Image> image = image_of(c.width, c.height);
        queue(path, image);
        ASSERT_EQ(drain(), "");
        const Bytes png = read_bytes(path);
        // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk; the 8 after them
        // are the length and type of IDAT.
        ASSERT_GT(png.size(), 33u + 8);
        EXPECT_EQ(png[8 + 8 + 9], 6) << "colour type RGBA";
        const uint8_t* idat = png.data() + 33;
        ASSERT_EQ(std::memcmp(idat + 4, "IDAT", 4), 0);
        // The length is 2 bytes of zlib header, 5 for each stored block, the raw rows and 4 of
        // checksum. A 1 x 1 image has 5 raw bytes, so 2 + 5 + 5 + 4 = 16; 100 x 200 has 80,200 and
        // needs two blocks.
        EXPECT_EQ(be32(idat), c.idat_length);
        const size_t raw_size = size_t{c.height} * (c.width * 4 + 1);
        Bytes raw(raw_size);
        uLongf out = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &out, idat + 8, be32(idat)), Z_OK) << "stream and Adler-32";
        EXPECT_EQ(out, raw_size);
        int w = 0, h = 0;
        EXPECT_EQ(decode_rgba(png, w, h), image->rgba);
        EXPECT_EQ(uint32_t(w), c.width);
    }
    EXPECT_EQ(names(dir.path / "dumps"), (std::vector<std::string>{"1.png", "100.png", "3.png", "64.png"}));
}

// 65,536 bytes of rows take a second stored block of one byte, the last.
TEST(DumpPng, ABlockBoundaryOneBytePastTheLimit) {
    const Bytes rgb(16384 * 4, 7);
    uint8_t* png = nullptr;
    // Each row is one filter byte plus three channel bytes, so 16,384 rows make exactly 65,536
    // bytes, one more than a stored block can hold.
    const size_t n = png_encode_channels(rgb.data(), 1, 16384, 3, &png);
    ASSERT_GT(n, 33u + 8 + 65536);
    const uint8_t* z = png + 33 + 8;
    // After the two zlib header bytes, 0 marks a stored block that is not the last; the 1 further
    // on marks the final one.
    EXPECT_EQ(z[2], 0);
    EXPECT_EQ(z[3] | (z[4] << 8), 65535);
    EXPECT_EQ(z[2 + 5 + 65535], 1);
    EXPECT_EQ(z[2 + 5 + 65535 + 1] | (z[2 + 5 + 65535 + 2] << 8), 1);
    EXPECT_EQ(be32(png + 33), 2u + 65536 + 10 + 4);
    // The encoder's buffer belongs to the caller and is released with free.
    std::free(png);
}

TEST_F(Writer, AnExistingDumpIsNeverReplaced) {
    const fs::path path = dir.path / "dumps" / "a.png";
    write_file(path, "kept");
    queue(path, image_of(2, 2));
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(read_bytes(path), Bytes({'k', 'e', 'p', 't'}));

    const fs::path twice = dir.path / "dumps" / "b.png";
    queue(twice, image_of(2, 2, 1));
    // Losing the name to an earlier dump is not an error: the drain stays empty and the second
    // image is simply dropped.
    queue(twice, image_of(2, 2, 2));
    EXPECT_EQ(drain(), "");
    int w = 0, h = 0;
    EXPECT_EQ(decode_rgba(read_bytes(twice), w, h), image_of(2, 2, 1)->rgba) << "the first one published wins";
    EXPECT_EQ(names(dir.path / "dumps"), (std::vector<std::string>{"a.png", "b.png"})) << "no temporary left";
}

// Takes the place of the PNG writer and reports failure without writing anything.
int full_disk(std::FILE*, const uint8_t*, int32_t, int32_t, int32_t) {
    return 0;
}

TEST_F(Writer, AFailedDumpLeavesOneMessageAndNoFileAndTheNextIsWritten) {
    // A regular file as the parent folder makes directory creation fail for this one path, so the
    // job after it can still succeed.
    write_file(dir.path / "file");
    queue(dir.path / "file" / "dumps" / "a.png", image_of(1, 1));
    const std::string error = drain();
    EXPECT_EQ(error.rfind("cannot create texture dump directory: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::strlen("cannot create texture dump directory: "));
    queue(dir.path / "dumps" / "b.png", image_of(1, 1));
    EXPECT_EQ(drain(), "");
    EXPECT_TRUE(fs::exists(dir.path / "dumps" / "b.png"));

    {
        // The worker thread is already running, so the writer may be swapped only under its mutex.
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.write_png = full_disk;
    }
    queue(dir.path / "dumps" / "c.png", image_of(1, 1));
    EXPECT_EQ(drain(), "cannot write texture dump PNG");
    EXPECT_EQ(names(dir.path / "dumps"), std::vector<std::string>{"b.png"}) << "temporary removed";
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.write_png = nullptr;
    }
    // Root ignores the permission bits, so the read-only folder would not cause a failure there.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir.path / "dumps").c_str(), 0555), 0);
        queue(dir.path / "dumps" / "d.png", image_of(1, 1));
        EXPECT_EQ(drain(), "cannot create temporary texture dump PNG");
        // Write permission returns so that the temporary folder's contents can be deleted
        // afterwards.
        chmod((dir.path / "dumps").c_str(), 0755);
        EXPECT_EQ(names(dir.path / "dumps"), std::vector<std::string>{"b.png"});
    }
}

}  // namespace
