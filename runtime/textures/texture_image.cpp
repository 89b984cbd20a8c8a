#include "runtime/textures/texture_image.h"

#include <png.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

// PNG goes through libpng and JPEG through libjpeg-turbo, WebP through
// libwebp: all three are maintained and fuzzed upstream. The header checks
// below run before either library sees the pixels, so a file that claims
// more than the caller allows costs no pixel memory. The two C libraries
// report errors by longjmp; the functions that call setjmp hold no object
// with a destructor, so a jump never skips one.

namespace {

constexpr int32_t kMaxSide = 8192;
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Ancillary PNG chunks that may hold large or compressed payloads and that
// nothing here needs: libpng skips them without reading them into memory.
constexpr png_byte kPngSkippedChunks[] = {'t', 'E', 'X', 't', 'z', 'T', 'X', 't', 'i', 'T', 'X', 't',
                                          'i', 'C', 'C', 'P', 's', 'P', 'L', 'T', 'e', 'X', 'I', 'f'};
constexpr png_alloc_size_t kPngChunkMax = 8u << 20;
// A progressive JPEG may hold any number of scans, each a pass over the
// blocks of the components it carries; real files have about ten. The work
// is bounded by the blocks all scans carry together: sixteen passes over
// the 262,144 blocks of a 4096 x 4096 grey image (a colour one of that size
// takes its usual ten scans well within it), 256 over a 1024 x 1024 one. A
// crafted file is refused within some tens of milliseconds, not seconds.
constexpr int kJpegMaxScans = 500;
constexpr uint64_t kJpegScanBlockBudget = uint64_t{16} * 262144;
constexpr long kJpegMaxMemory = 256L << 20;

bool is_png(const uint8_t* d, uint64_t n) {
    return n >= 8 && std::memcmp(d, kPngSignature, 8) == 0;
}

bool is_jpeg(const uint8_t* d, uint64_t n) {
    return n >= 2 && d[0] == 0xFF && d[1] == 0xD8;
}

bool is_webp(const uint8_t* d, uint64_t n) {
    return n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The IHDR chunk right after the signature: length 13, sides of 1 to 2^31-1,
// and a bit depth the colour type allows. Nothing past it is read, so a bare
// header is enough to size an image.
bool png_header(const uint8_t* d, uint64_t n, int* w, int* h) {
    if (n < 8 + 8 + 13) return false;
    const uint8_t* c = d + 8;
    if (be32(c) != 13 || std::memcmp(c + 4, "IHDR", 4) != 0) return false;
    const uint32_t width = be32(c + 8), height = be32(c + 12);
    const uint8_t depth = c[16], colour = c[17];
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    bool depth_ok = false;
    switch (colour) {
        case 0: depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
        case 3: depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
        case 2: case 4: case 6: depth_ok = depth == 8 || depth == 16; break;
        default: break;
    }
    if (!depth_ok || c[18] != 0 || c[19] != 0 || c[20] > 1) return false;
    *w = static_cast<int>(std::min<uint32_t>(width, 0x7FFFFFFF));
    *h = static_cast<int>(std::min<uint32_t>(height, 0x7FFFFFFF));
    return true;
}

struct PngInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->size - in->pos) png_error(png, "truncated");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

[[noreturn]] void png_quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_quiet_warning(png_structp, png_const_charp) {}

enum PixelResult { kPixelsMalformed, kPixelsOk, kPixelsResized, kPixelsTooManyScans };

// 8-bit RGBA rows of exactly width x 4 bytes into `out`: palettes and grey
// expanded, 16-bit samples cut to their high byte, opaque alpha added when
// the file has none (transparency chunks become alpha). What follows the
// last row (text chunks, the end chunk) is not read.
PixelResult png_pixels(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint8_t* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!png) return kPixelsMalformed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kPixelsMalformed;
    }
    PngInput input{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPixelsMalformed;
    }
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
    png_set_chunk_malloc_max(png, kPngChunkMax);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkippedChunks, sizeof kPngSkippedChunks / 4);
    png_set_read_fn(png, &input, png_read_memory);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPixelsResized;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPixelsMalformed;
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) png_read_row(png, out + size_t{y} * width * 4, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return kPixelsOk;
}

struct JpegErrors {
    jpeg_error_mgr base;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    bool truncated;
    int counted_scan;              // the last scan whose blocks were added
    uint64_t scan_blocks;          // blocks of every scan so far
    volatile bool too_many_scans;  // read after the long jump
};

[[noreturn]] void jpeg_quiet_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings are not printed; a file that ends early is noted and refused
// (the library would fill the rest with grey).
void jpeg_quiet_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(cinfo->err)->truncated = true;
}

// Called as the input is read; counts each new scan's blocks once.
void jpeg_scan_limit(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number == errors->counted_scan) return;
    errors->counted_scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* c = d->cur_comp_info[i];
        if (c) errors->scan_blocks += uint64_t{c->width_in_blocks} * c->height_in_blocks;
    }
    if (d->input_scan_number > kJpegMaxScans || errors->scan_blocks > kJpegScanBlockBudget) {
        errors->too_many_scans = true;
        std::longjmp(errors->jump, 1);
    }
}

void jpeg_setup(jpeg_decompress_struct& cinfo, JpegErrors& errors) {
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_quiet_error;
    errors.base.emit_message = jpeg_quiet_message;
    errors.progress = jpeg_progress_mgr{};
    errors.progress.progress_monitor = jpeg_scan_limit;
    errors.truncated = false;
    errors.counted_scan = 0;
    errors.scan_blocks = 0;
    errors.too_many_scans = false;
}

// After the caller's setjmp: the library's state, bounded, over the bytes.
void jpeg_begin(jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size) {
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMaxMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
}

// The header through the first scan's markers (all tables are read and
// checked here); the sides on success.
bool jpeg_header(const uint8_t* data, size_t size, int* w, int* h) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors;
    jpeg_setup(cinfo, errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_begin(cinfo, data, size);
    const bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    *w = ok ? static_cast<int>(cinfo.image_width) : 0;
    *h = ok ? static_cast<int>(cinfo.image_height) : 0;
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// CMYK and YCCK files store inverted ink (Adobe's convention, which every
// such file follows): each colour is its ink times the black ink.
void cmyk_to_rgba(uint8_t* row, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = row + size_t{x} * 4;
        const unsigned k = p[3];
        p[0] = static_cast<uint8_t>(p[0] * k / 255);
        p[1] = static_cast<uint8_t>(p[1] * k / 255);
        p[2] = static_cast<uint8_t>(p[2] * k / 255);
        p[3] = 255;
    }
}

PixelResult jpeg_pixels(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint8_t* out) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors;
    jpeg_setup(cinfo, errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return errors.too_many_scans ? kPixelsTooManyScans : kPixelsMalformed;
    }
    jpeg_begin(cinfo, data, size);
    cinfo.progress = &errors.progress;
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return kPixelsMalformed;
    }
    const bool ink = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = ink ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != width || cinfo.output_height != height || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return cinfo.output_components == 4 ? kPixelsResized : kPixelsMalformed;
    }
    while (cinfo.output_scanline < height && !errors.truncated) {
        JSAMPROW row = out + size_t{cinfo.output_scanline} * width * 4;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        if (ink) cmyk_to_rgba(row, width);
    }
    const bool complete = cinfo.output_scanline == height && !errors.truncated;
    jpeg_destroy_decompress(&cinfo);
    return complete ? kPixelsOk : kPixelsMalformed;
}

bool fail(const char* message, TextureImageProbe& probe, std::string& error) {
    probe = TextureImageProbe{};
    error = message;
    return false;
}

// The checks both entry points share: format, header, side and budget.
bool probe_header(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe, std::string& error) {
    probe = TextureImageProbe{};
    error.clear();
    if (!data || size == 0) return fail("texture image is empty", probe, error);
    if (size > kTextureImageMaxBytes) return fail("texture image exceeds 64 MiB encoded limit", probe, error);
    int w = 0, h = 0;
    uint8_t format = 0;
    if (is_png(data, size)) {
        if (!png_header(data, size, &w, &h)) return fail("malformed PNG texture image header", probe, error);
    } else if (is_jpeg(data, size)) {
        if (!jpeg_header(data, static_cast<size_t>(size), &w, &h)) {
            return fail("malformed JPEG texture image header", probe, error);
        }
        format = 1;
    } else if (is_webp(data, size)) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, static_cast<size_t>(size), &features) != VP8_STATUS_OK) {
            return fail("malformed WebP texture image header", probe, error);
        }
        if (features.has_animation) return fail("animated WebP texture images are unsupported", probe, error);
        w = features.width;
        h = features.height;
        format = 2;
    } else {
        return fail("texture image must be PNG, JPEG, or WebP", probe, error);
    }
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        return fail("texture image dimensions exceed 8192 pixels per side", probe, error);
    }
    if (uint64_t(w) * uint64_t(h) * 4 > std::min(budget, kTextureImageMaxBytes)) {
        return fail("texture image exceeds decoded RGBA budget (maximum 64 MiB)", probe, error);
    }
    probe = TextureImageProbe{w, h, format};
    return true;
}

bool decode_failed(const char* message, DecodedTextureImage& image, std::string& error) {
    image = DecodedTextureImage{};
    error = message;
    return false;
}

bool decode_pixels(const uint8_t* data, uint64_t size, const TextureImageProbe& probe, DecodedTextureImage& image,
                   std::string& error) {
    const uint32_t w = static_cast<uint32_t>(probe.width), h = static_cast<uint32_t>(probe.height);
    const size_t bytes = size_t{w} * h * 4;
    image.rgba.assign(bytes, 0);
    if (probe.format == 2) {
        if (!WebPDecodeRGBAInto(data, static_cast<size_t>(size), image.rgba.data(), bytes, probe.width * 4)) {
            return decode_failed("malformed WebP texture image payload", image, error);
        }
    } else {
        const PixelResult r = probe.format == 0
                                  ? png_pixels(data, static_cast<size_t>(size), w, h, image.rgba.data())
                                  : jpeg_pixels(data, static_cast<size_t>(size), w, h, image.rgba.data());
        if (r == kPixelsResized)
            return decode_failed("texture dimensions changed during decode", image, error);
        if (r == kPixelsTooManyScans)
            return decode_failed("progressive JPEG texture image has too many scans for its size", image,
                                 error);
        if (r != kPixelsOk) return decode_failed("malformed PNG/JPEG texture image payload", image, error);
    }
    image.width = w;
    image.height = h;
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t decoded_budget, TextureImageProbe& probe,
                         std::string& error) {
    return probe_header(data, size, decoded_budget, probe, error);
}

bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t decoded_budget, DecodedTextureImage& image,
                          std::string& error) {
    image = DecodedTextureImage{};
    TextureImageProbe probe;
    if (!probe_header(data, size, decoded_budget, probe, error)) return false;
    try {
        return decode_pixels(data, size, probe, image, error);
    } catch (const std::bad_alloc&) {
        return decode_failed("texture image allocation failed", image, error);
    }
}
