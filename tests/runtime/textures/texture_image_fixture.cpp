/*
 * Builds encoded images in memory for the texture tests, moves bytes to and from disk, and turns a
 * PNG back into pixels. The PNG builders that carry pixels lay out scanlines with a filter byte
 * before each row and pass them to png_from_raw, which compresses them and wraps them in chunks.
 * JPEG and WebP data come from stb_image_write, libjpeg and libwebp; buffers those last two
 * allocate are copied into a Bytes before being released. Colours packed in one integer have red
 * in the highest byte used. The functions share no state.
 */
#include "runtime/textures/texture_image_fixture.h"

#include <cstdio>

#include <jpeglib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace texture_fixture {

namespace {

// PNG stores integers high byte first: 258 becomes 00 00 01 02, whatever the byte order of the
// host.
void put_be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The length counts the data alone, while the CRC covers the type and the data. `type` must point
// to at least four characters.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, uint32_t(data.size()));
    // An offset rather than a pointer, because the inserts below may move the buffer.
    const size_t typed = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, uint32_t(crc32(0, out.data() + typed, uInt(out.size() - typed))));
}

// `raw` holds scanlines that already have their filter bytes. PNG wants PLTE before tRNS and both
// before IDAT, so the order of these calls matters.
Bytes png_from_raw(uint32_t width, uint32_t height, uint8_t colour_type, const Bytes& raw, const Bytes& palette = {},
                   const Bytes& alpha = {}) {
    Bytes png = png_header(width, height, colour_type);
    if (!palette.empty()) put_chunk(png, "PLTE", palette);
    if (!alpha.empty()) put_chunk(png, "tRNS", alpha);
    // compressBound gives the worst case for the buffer; compress2 then sets `size` to the bytes
    // it used and the resize drops the rest.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes z(size);
    compress2(z.data(), &size, raw.data(), uLong(raw.size()), 1);
    z.resize(size);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

// stb_image_write delivers a file in pieces, so each call adds to what `context` already holds.
void append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes filled(uint32_t width, uint32_t height, uint32_t rgba) {
    Bytes px(size_t{width} * height * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        for (int c = 0; c < 4; ++c) px[i + c] = uint8_t(rgba >> (24 - 8 * c));
    }
    return px;
}

}  // namespace

Bytes png_header(uint32_t width, uint32_t height, uint8_t colour_type) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Bit depth 8, the colour type, then compression, filter and interlace methods of 0. With the
    // two sizes that makes the 13 bytes an IHDR must have.
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    return png;
}

Bytes png_image(uint32_t width, uint32_t height, const Bytes& pixels, int channels) {
    const size_t row = size_t{width} * channels;
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        // Filter type 0 means that the row's bytes are stored as they are.
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + y * row, pixels.begin() + (y + 1) * row);
    }
    // Colour type 0 is grey and 6 is RGBA.
    return png_from_raw(width, height, channels == 1 ? 0 : 6, raw);
}

// Colour type 3 at 8 bits takes one byte per index, so a row is `width` bytes long.
Bytes png_palette(uint32_t width, uint32_t height, const Bytes& palette, const Bytes& alpha, const Bytes& indices) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    }
    return png_from_raw(width, height, 3, raw, palette, alpha);
}

// Builds one scanline and repeats it. Byte 0 keeps its zero from the constructor and serves as the
// filter type, which is why the colours start at index 1.
Bytes png_filled(uint32_t width, uint32_t height, uint32_t rgba) {
    Bytes row(1 + size_t{width} * 4);
    for (size_t i = 1; i < row.size(); i += 4) {
        for (int c = 0; c < 4; ++c) row[i + c] = uint8_t(rgba >> (24 - 8 * c));
    }
    Bytes raw;
    raw.reserve(row.size() * height);
    for (uint32_t y = 0; y < height; ++y) raw.insert(raw.end(), row.begin(), row.end());
    return png_from_raw(width, height, 6, raw);
}

Bytes jpeg_image(uint32_t width, uint32_t height, uint32_t rgb) {
    Bytes px(size_t{width} * height * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = uint8_t(rgb >> 16), px[i + 1] = uint8_t(rgb >> 8), px[i + 2] = uint8_t(rgb);
    }
    Bytes out;
    stbi_write_jpg_to_func(append, &out, int(width), int(height), 3, px.data(), 90);
    return out;
}

Bytes jpeg_progressive(uint32_t width, uint32_t height, int bits) {
    std::vector<jpeg_scan_info> script;
    for (int k = 0; k < 64; ++k) {
        // The fields after the component are the first and last coefficient, then the previous and
        // the new bit position. With `bits` 2 a coefficient gets (0, 2), (2, 1) and (1, 0): a
        // first pass without the two lowest bits, then one scan for each of them.
        script.push_back({1, {0}, k, k, 0, bits});
        for (int bit = bits; bit > 0; --bit) script.push_back({1, {0}, k, k, bit, bit - 1});
    }
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    // Replaces the script set by jpeg_simple_progression. libjpeg keeps only the pointer, so
    // `script` has to live until compression has finished.
    if (bits >= 0) {
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&c, TRUE);
    Bytes row(width);
    while (c.next_scanline < height) {
        // Tiles of 64 pixels, grey 96 or 160. Their edges fall on the edges of the 8 x 8 blocks,
        // so each block is flat and has little to encode.
        for (uint32_t x = 0; x < width; ++x) row[x] = uint8_t(96 + (x / 64 + c.next_scanline / 64) % 2 * 64);
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // `out` and `size` are final only after jpeg_finish_compress. The buffer comes from malloc and
    // belongs to the caller.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Bytes webp_image(uint32_t width, uint32_t height, uint32_t rgba) {
    const Bytes px = filled(width, height, rgba);
    uint8_t* data = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(px.data(), int(width), int(height), int(width * 4), &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes webp_animated(uint32_t width, uint32_t height) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(int(width), int(height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int frame = 0; frame < 2; ++frame) {
        // Green first, then red: the frames differ, so the encoder cannot merge them into a still
        // image.
        const Bytes px = filled(width, height, frame ? 0xFF0000FFu : 0x00FF00FFu);
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Must be set before the import, which fills either the ARGB or the YUV planes according
        // to this flag.
        picture.use_argb = 1;
        picture.width = int(width);
        picture.height = int(height);
        WebPPictureImportRGBA(&picture, px.data(), int(width * 4));
        WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config);
        WebPPictureFree(&picture);
    }
    // A null frame ends the sequence and gives the last frame its length: starts at 0 and 100 and
    // an end at 200 make two frames of 100 ms.
    WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file can be
    // read straight away.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes decode_rgba(const Bytes& png, int& width, int& height) {
    int channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count
    // and is not used.
    stbi_uc* px = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
    if (!px) return {};
    Bytes out(px, px + size_t(width) * height * 4);
    stbi_image_free(px);
    return out;
}

}  // namespace texture_fixture
