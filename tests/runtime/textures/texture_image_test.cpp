// Replacement images: recognition, header limits and decoding of PNG, JPEG
// and WebP files.
#include "runtime/textures/texture_image.h"

#include <gtest/gtest.h>

#include "runtime/textures/texture_image_fixture.h"

using namespace texture_fixture;

namespace {

// 64 of these are 67,108,864 bytes, exactly 4096 x 4096 pixels of 4 bytes.
constexpr uint64_t kMiB = 1048576;

// Takes its bytes by value, so the caller's image stays as it was. The added zeros follow the
// image's own bytes and leave its header intact.
Bytes padded(Bytes bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

Bytes truncated(Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// A JPEG whose Huffman table claims 2,040 codes (eight counts of 0, eight
// of 255) where a table holds at most 256, followed by a few of them: a
// decoder that sums the counts without a limit writes past its tables.
Bytes huffman_overflow_jpeg() {
    // Start of image, then a DHT segment of declared length 0x080B = 2,059: 2 for the length
    // itself, 1 for the table's class and number, 16 counts and 8 x 255 = 2,040 codes.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC4, 0x08, 0x0B, 0x00};
    b.insert(b.end(), 8, 0x00);
    b.insert(b.end(), 8, 0xFF);
    // 23 bytes are in place by now, so 53 codes follow, far fewer than the segment declares.
    b.resize(76, 0x41);
    return b;
}

// One file with the result expected of each step. A null `probe_error` beside a set `decode_error`
// marks a file whose header is accepted and whose pixels are not; where the probe fails, the
// decode is expected to give the same message.
struct ImageCase {
    const char* name;
    Bytes bytes;
    uint64_t budget;
    const char* probe_error;   // nullptr: the probe passes
    const char* decode_error;  // nullptr: the decode passes
};

// Many cases come in pairs on both sides of a limit. A PNG of one pixel passes with a budget of 4
// bytes, while two pixels need 8 and fail with 7. 4097 x 4096 needs 67,125,248 bytes and is
// refused even with a budget of 1024 MiB, so the 64 MiB ceiling holds whatever the caller allows.
// 9000 x 1 needs only 36,000 bytes, so there it is the side limit that refuses.
TEST(TextureImage, ProbeAndDecodeRefuseWhatTheLimitsForbid) {
    const Bytes png_1x1 = png_image(1, 1, {1, 2, 3, 4});
    // Cut at three places below. The RIFF tag, the size and the WEBP tag take 12 bytes: with 11
    // the format is not recognised, with 12 it is but the header is malformed, and without the
    // last 8 bytes only the decode fails.
    const Bytes webp = webp_image(16, 16, 0x11223344);
    const Bytes jpeg = jpeg_image(64, 64, 0x336699);
    const char* payload = "malformed PNG/JPEG texture image payload";
    const char* budget_message = "texture image exceeds decoded RGBA budget (maximum 64 MiB)";
    const char* unknown = "texture image must be PNG, JPEG, or WebP";
    // The scan limit depends on the image's size, but not on blocks times scans alone. 4096 x 1024
    // has 65,536 blocks, and 64 scans of them, 4,194,304 block visits, are accepted while 128
    // scans are not. 256 x 256 has 1,024 blocks and is refused at 704 scans, which is only 720,896
    // visits, though 320 scans pass. The probe accepts all of these, as the scans are judged by
    // the decode.
    const std::vector<ImageCase> cases = {
        {"empty", {}, 64 * kMiB, "texture image is empty", "texture image is empty"},
        {"exactly 64 MiB encoded", padded(png_header(1, 1), 64 * kMiB), 64 * kMiB, nullptr, payload},
        {"one byte over 64 MiB", padded(png_header(1, 1), 64 * kMiB + 1), 64 * kMiB,
         "texture image exceeds 64 MiB encoded limit", "texture image exceeds 64 MiB encoded limit"},
        {"4096 x 4096 fits 64 MiB", png_header(4096, 4096), 64 * kMiB, nullptr, payload},
        {"4097 x 4096", png_header(4097, 4096), 1024 * kMiB, budget_message, budget_message},
        {"8192 x 8192", png_header(8192, 8192), 1024 * kMiB, budget_message, budget_message},
        {"9000 x 1", png_header(9000, 1), 64 * kMiB, "texture image dimensions exceed 8192 pixels per side",
         "texture image dimensions exceed 8192 pixels per side"},
        {"budget 0", png_1x1, 0, budget_message, budget_message},
        {"budget one byte short", png_image(2, 1, Bytes(8, 9)), 7, budget_message, budget_message},
        {"7 signature bytes", truncated(png_header(1, 1), 7), 64 * kMiB, unknown, unknown},
        {"FF alone", {0xFF}, 64 * kMiB, unknown, unknown},
        {"FF D8", {0xFF, 0xD8}, 64 * kMiB, "malformed JPEG texture image header", "malformed JPEG texture image header"},
        {"Huffman table of 2,040 codes", huffman_overflow_jpeg(), 64 * kMiB, "malformed JPEG texture image header",
         "malformed JPEG texture image header"},
        {"JPEG cut inside its pixels", truncated(jpeg, jpeg.size() - 40), 64 * kMiB, nullptr, payload},
        {"PNG signature and garbage", padded(truncated(png_1x1, 8), 40), 64 * kMiB, "malformed PNG texture image header",
         "malformed PNG texture image header"},
        {"11 bytes of a WebP header", truncated(webp, 11), 64 * kMiB, unknown, unknown},
        {"12 bytes of a WebP header", truncated(webp, 12), 64 * kMiB, "malformed WebP texture image header",
         "malformed WebP texture image header"},
        {"animated WebP", webp_animated(8, 8), 64 * kMiB, "animated WebP texture images are unsupported",
         "animated WebP texture images are unsupported"},
        {"PNG cut inside its pixels", truncated(png_image(64, 64, Bytes(64 * 64 * 4, 7)), 60), 64 * kMiB, nullptr,
         payload},
        {"WebP cut inside its pixels", truncated(webp, webp.size() - 8), 64 * kMiB, nullptr,
         "malformed WebP texture image payload"},
        {"PNG", png_1x1, 4, nullptr, nullptr},
        {"JPEG", jpeg_image(8, 8, 0x808080), 64 * kMiB, nullptr, nullptr},
        {"WebP", webp, 64 * kMiB, nullptr, nullptr},
        // Each scan of a progressive JPEG is a pass over all its blocks: the
        // scans a size may have are bounded, not only the pixels.
        {"2048 x 2048 progressive, library scans", jpeg_progressive(2048, 2048, -1), 64 * kMiB, nullptr,
         nullptr},
        {"4096 x 1024 progressive, 64 scans", jpeg_progressive(4096, 1024, 0), 64 * kMiB, nullptr, nullptr},
        {"4096 x 1024 progressive, 128 scans", jpeg_progressive(4096, 1024, 1), 64 * kMiB, nullptr,
         "progressive JPEG texture image has too many scans for its size"},
        {"256 x 256 progressive, 320 scans", jpeg_progressive(256, 256, 4), 64 * kMiB, nullptr, nullptr},
        {"256 x 256 progressive, 704 scans", jpeg_progressive(256, 256, 10), 64 * kMiB, nullptr,
         "progressive JPEG texture image has too many scans for its size"},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Values left over from an earlier call: a refusal has to reset the probe to zeros, and a
        // success has to clear the error text.
        TextureImageProbe probe{7, 7, 7};
        std::string error = "stale";
        const bool probed = texture_image_probe(c.bytes.data(), c.bytes.size(), c.budget, probe, error);
        EXPECT_EQ(probed, c.probe_error == nullptr);
        EXPECT_EQ(error, c.probe_error ? c.probe_error : "");
        if (!probed) {
            EXPECT_TRUE(probe.width == 0 && probe.height == 0 && probe.format == 0);
        }

        DecodedTextureImage image;
        image.width = image.height = 3;
        // 3 x 3 x 4 = 36 bytes, a consistent old image that a failed decode must empty.
        image.rgba.assign(36, 1);
        error = "stale";
        // Runs even when the probe has failed, so the decode must make the header checks itself
        // and not rely on an earlier probe.
        const bool decoded = texture_image_decode(c.bytes.data(), c.bytes.size(), c.budget, image, error);
        EXPECT_EQ(decoded, c.decode_error == nullptr);
        EXPECT_EQ(error, c.decode_error ? c.decode_error : "");
        if (decoded) {
            EXPECT_EQ(image.rgba.size(), size_t{image.width} * image.height * 4);
            EXPECT_EQ(int32_t(image.width), probe.width);
        } else {
            EXPECT_TRUE(image.width == 0 && image.height == 0 && image.rgba.empty());
        }
    }
    std::string error;
    TextureImageProbe probe{};
    // A null pointer counts as empty even with a size of 10; the table's own empty case has size
    // 0.
    EXPECT_FALSE(texture_image_probe(nullptr, 10, 64 * kMiB, probe, error));
    EXPECT_EQ(error, "texture image is empty");
}

// Each image is 2 x 2, so the budget of 16 bytes is exactly what its RGBA pixels need. The format
// numbers expected are 0 for PNG, 1 for JPEG and 2 for WebP.
TEST(TextureImage, DecodesEveryFormatToRgba) {
    // The last two bytes of each colour matter as much as the first: 10, 20, 30 with alpha 40 must
    // come back unchanged, so colours are not multiplied by alpha.
    Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    const Bytes grey = {0, 100, 200, 255};
    struct Expect {
        const char* name;
        Bytes bytes;
        uint8_t format;
        Bytes rgba;
        // Largest difference allowed per byte: 8 for JPEG, which is lossy, and 0 for the others.
        int tolerance;
    };
    // Grey is spread over three channels with alpha 255. The palette has two entries but one alpha
    // value, so entry 0 gets 128 and entry 1 stays opaque.
    const std::vector<Expect> cases = {
        {"RGBA PNG", png_image(2, 2, rgba), 0, rgba, 0},
        {"grey PNG", png_image(2, 2, grey, 1), 0,
         {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}, 0},
        {"palette PNG with transparency", png_palette(2, 2, {255, 0, 0, 0, 0, 255}, {128}, {0, 1, 1, 0}), 0,
         {255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 128}, 0},
        {"JPEG", jpeg_image(2, 2, 0x4080C0), 1, Bytes{64, 128, 192, 255, 64, 128, 192, 255, 64, 128, 192, 255,
                                                       64, 128, 192, 255},
         8},
        {"WebP", webp_image(2, 2, 0x11223344), 2, Bytes{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22,
                                                         0x33, 0x44, 0x11, 0x22, 0x33, 0x44},
         0},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        TextureImageProbe probe{};
        std::string error;
        ASSERT_TRUE(texture_image_probe(c.bytes.data(), c.bytes.size(), 16, probe, error)) << error;
        EXPECT_EQ(probe.format, c.format);
        DecodedTextureImage image;
        ASSERT_TRUE(texture_image_decode(c.bytes.data(), c.bytes.size(), 16, image, error)) << error;
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 2u);
        // Must stop the test on a mismatch, because the loop below indexes the decoded pixels by
        // the expected size.
        ASSERT_EQ(image.rgba.size(), c.rgba.size());
        for (size_t i = 0; i < c.rgba.size(); ++i) EXPECT_NEAR(image.rgba[i], c.rgba[i], c.tolerance) << i;
    }
}

}  // namespace
