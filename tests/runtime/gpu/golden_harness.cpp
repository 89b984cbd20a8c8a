/*
 * Scenes enter as GP0 words packed by the stream builder or as text lines, and both end in
 * gpu_write_gp0. A run starts with golden_reset_gpu, which records the back end that
 * golden_capture later consults for its hook. Scene execution then changes the global GPU state,
 * and capture copies that state into 15-bit images. Those images can be hashed, saved to or loaded
 * from a compressed file, or turned into PNGs when they differ from expected ones. State lives in
 * the GPU modules and a few statics here, so scenes must run one after another, each behind its
 * own reset.
 */
#include "golden_harness.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "debug/png_writer.h"
#include "fakes/gpu/gpu_fakes.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/include/cpu_state.h"

namespace {

// put32 writes the low byte first, so the bytes come out in reading order as Q, G, L, D. It sits
// inside the compressed data, so golden_load can check it only after inflating.
constexpr uint32_t kGoldenMagic = 0x444C4751u;  // "QGLD"

// Places the opcode in the top byte and sets its two low flag bits: blend is opcode bit 1, raw is
// opcode bit 0. For example 0x24 with both flags gives 0x27000000. The base opcodes passed in have
// both bits clear.
uint32_t op_bits(uint32_t op, bool blend, bool raw) {
    return (op << 24) | (blend ? 0x02000000u : 0u) | (raw ? 0x01000000u : 0u);
}

// Clears the top byte, because the result is ORed with an opcode and stray high bits would turn it
// into another command.
uint32_t rgb(uint32_t colour) {
    return colour & 0xFFFFFF;
}

}  // namespace

// The masks let negative coordinates through as 16-bit two's complement without spilling into the
// other half: xy(-1, 2) is 0x0002FFFF.
uint32_t Gp0Stream::xy(int x, int y) {
    return (static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16);
}

// Texture coordinates wrap to 8 bits, and the upper half carries the attribute: uv(16, 32, 0x1234)
// is 0x12342010.
uint32_t Gp0Stream::uv(int u, int v, uint32_t attribute) {
    return (static_cast<uint32_t>(u) & 0xFF) | ((static_cast<uint32_t>(v) & 0xFF) << 8) | (attribute << 16);
}

Gp0Stream& Gp0Stream::word(uint32_t w) {
    words_.push_back(w);
    return *this;
}

// Emits two commands, top-left then bottom-right corner, with y starting at bit 10. The values are
// not masked, so x must lie in 0 to 1023 and y must not be negative. A bottom-right corner of
// (319, 239) becomes 0xE403BD3F.
Gp0Stream& Gp0Stream::draw_area(int x1, int y1, int x2, int y2) {
    word(0xE3000000u | static_cast<uint32_t>(x1) | (static_cast<uint32_t>(y1) << 10));
    return word(0xE4000000u | static_cast<uint32_t>(x2) | (static_cast<uint32_t>(y2) << 10));
}

// Each offset is an 11-bit signed field, so -1 is stored as 0x7FF.
Gp0Stream& Gp0Stream::draw_offset(int x, int y) {
    return word(0xE5000000u | (static_cast<uint32_t>(x) & 0x7FF) |
                ((static_cast<uint32_t>(y) & 0x7FF) << 11));
}

Gp0Stream& Gp0Stream::flat_triangle(uint32_t colour, int x0, int y0, int x1, int y1, int x2, int y2,
                                    bool blend) {
    word(op_bits(0x20, blend, false) | rgb(colour));
    return word(xy(x0, y0)).word(xy(x1, y1)).word(xy(x2, y2));
}

// The first colour shares the command word; each later vertex is preceded by a colour word of its
// own, whose top byte stays zero.
Gp0Stream& Gp0Stream::gouraud_triangle(const uint32_t c[3], const int p[6], bool blend) {
    word(op_bits(0x30, blend, false) | rgb(c[0])).word(xy(p[0], p[1]));
    word(rgb(c[1])).word(xy(p[2], p[3]));
    return word(rgb(c[2])).word(xy(p[4], p[5]));
}

// The upper halves of the texture words carry the palette attribute at the first vertex and the
// texture page at the second; the third has none and stays zero. Swapping the two would still give
// a packet of the right length but with the wrong texture state.
Gp0Stream& Gp0Stream::textured_triangle(uint32_t colour, const int p[6], const int t[6], uint32_t clut_attr,
                                        uint32_t texpage, bool blend, bool raw) {
    word(op_bits(0x24, blend, raw) | rgb(colour));
    word(xy(p[0], p[1])).word(uv(t[0], t[1], clut_attr));
    word(xy(p[2], p[3])).word(uv(t[2], t[3], texpage));
    return word(xy(p[4], p[5])).word(uv(t[4], t[5]));
}

Gp0Stream& Gp0Stream::shaded_textured_triangle(const uint32_t c[3], const int p[6], const int t[6],
                                               uint32_t clut_attr, uint32_t texpage, bool blend) {
    word(op_bits(0x34, blend, false) | rgb(c[0]));
    word(xy(p[0], p[1])).word(uv(t[0], t[1], clut_attr)).word(rgb(c[1]));
    word(xy(p[2], p[3])).word(uv(t[2], t[3], texpage)).word(rgb(c[2]));
    return word(xy(p[4], p[5])).word(uv(t[4], t[5]));
}

Gp0Stream& Gp0Stream::flat_quad(uint32_t colour, const int p[8], bool blend) {
    word(op_bits(0x28, blend, false) | rgb(colour));
    for (int k = 0; k < 4; ++k) word(xy(p[2 * k], p[2 * k + 1]));
    return *this;
}

Gp0Stream& Gp0Stream::gouraud_quad(const uint32_t c[4], const int p[8], bool blend) {
    word(op_bits(0x38, blend, false) | rgb(c[0])).word(xy(p[0], p[1]));
    for (int k = 1; k < 4; ++k) word(rgb(c[k])).word(xy(p[2 * k], p[2 * k + 1]));
    return *this;
}

Gp0Stream& Gp0Stream::textured_quad(uint32_t colour, const int p[8], const int t[8], uint32_t clut_attr,
                                    uint32_t texpage, bool blend, bool raw) {
    word(op_bits(0x2C, blend, raw) | rgb(colour));
    for (int k = 0; k < 4; ++k) {
        // Same placement as in the triangles: palette with vertex 0, texture page with vertex 1,
        // zero for the last two.
        const uint32_t attr = k == 0 ? clut_attr : (k == 1 ? texpage : 0);
        word(xy(p[2 * k], p[2 * k + 1])).word(uv(t[2 * k], t[2 * k + 1], attr));
    }
    return *this;
}

Gp0Stream& Gp0Stream::shaded_textured_quad(const uint32_t c[4], const int p[8], const int t[8],
                                           uint32_t clut_attr, uint32_t texpage, bool blend) {
    word(op_bits(0x3C, blend, false) | rgb(c[0]));
    for (int k = 0; k < 4; ++k) {
        // Vertex 0 took its colour from the command word, so only vertices 1 to 3 get a colour
        // word. The packet is 12 words long: 4 vertices, 4 texture words, 3 colours and the
        // command.
        if (k > 0) word(rgb(c[k]));
        const uint32_t attr = k == 0 ? clut_attr : (k == 1 ? texpage : 0);
        word(xy(p[2 * k], p[2 * k + 1])).word(uv(t[2 * k], t[2 * k + 1], attr));
    }
    return *this;
}

Gp0Stream& Gp0Stream::rect(uint32_t colour, int x, int y, int w, int h, bool blend) {
    word(op_bits(0x60, blend, false) | rgb(colour)).word(xy(x, y));
    return word(static_cast<uint32_t>(w) | (static_cast<uint32_t>(h) << 16));
}

Gp0Stream& Gp0Stream::tile(uint32_t colour, int size, int x, int y, bool blend) {
    // Any size other than 1 or 8 selects the 16-pixel opcode.
    const uint32_t op = size == 1 ? 0x68 : (size == 8 ? 0x70 : 0x78);
    return word(op_bits(op, blend, false) | rgb(colour)).word(xy(x, y));
}

Gp0Stream& Gp0Stream::sprite(uint32_t colour, int x, int y, int w, int h, int u, int v, uint32_t clut_attr,
                             bool blend, bool raw) {
    word(op_bits(0x64, blend, raw) | rgb(colour)).word(xy(x, y)).word(uv(u, v, clut_attr));
    return word(static_cast<uint32_t>(w) | (static_cast<uint32_t>(h) << 16));
}

// The opcode implies the size, so the packet is three words and lacks the size word that sprite()
// appends.
Gp0Stream& Gp0Stream::fixed_sprite(uint32_t colour, int size, int x, int y, int u, int v, uint32_t clut_attr,
                                   bool blend, bool raw) {
    const uint32_t op = size == 1 ? 0x6C : (size == 8 ? 0x74 : 0x7C);
    return word(op_bits(op, blend, raw) | rgb(colour)).word(xy(x, y)).word(uv(u, v, clut_attr));
}

Gp0Stream& Gp0Stream::line(uint32_t colour, int x0, int y0, int x1, int y1, bool blend) {
    return word(op_bits(0x40, blend, false) | rgb(colour)).word(xy(x0, y0)).word(xy(x1, y1));
}

Gp0Stream& Gp0Stream::shaded_line(uint32_t c0, int x0, int y0, uint32_t c1, int x1, int y1, bool blend) {
    return word(op_bits(0x50, blend, false) | rgb(c0)).word(xy(x0, y0)).word(rgb(c1)).word(xy(x1, y1));
}

Gp0Stream& Gp0Stream::fill(uint32_t colour, int x, int y, int w, int h) {
    return word(0x02000000u | rgb(colour)).word(xy(x, y)).word(xy(w, h));
}

Gp0Stream& Gp0Stream::copy(int sx, int sy, int dx, int dy, int w, int h) {
    return word(0x80000000u).word(xy(sx, sy)).word(xy(dx, dy)).word(xy(w, h));
}

// Packs two pixels per word, the earlier one in the low half. The word count follows from w and h,
// not from the vector, because the GPU expects that much data before it accepts another command.
// Missing pixels are sent as zero, and an odd count pads the last high half: 3 x 1 pixels take two
// data words.
Gp0Stream& Gp0Stream::upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
    word(0xA0000000u).word(xy(x, y)).word(xy(w, h));
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; i += 2) {
        const uint32_t lo = i < pixels.size() ? pixels[i] : 0;
        const uint32_t hi = i + 1 < count && i + 1 < pixels.size() ? pixels[i + 1] : 0;
        word(lo | (hi << 16));
    }
    return *this;
}

// A line is 13 characters plus the terminator, well within the buffer. The text is accepted by
// golden_run_scene, where the gp0 verb reads the word back as hex.
std::string Gp0Stream::text() const {
    std::string out;
    char line[32];
    for (uint32_t w : words_) {
        std::snprintf(line, sizeof(line), "gp0 %08X\n", w);
        out += line;
    }
    return out;
}

// The words stay in the stream, so one stream can be sent repeatedly, as the benchmark does with
// its frame.
void Gp0Stream::send() const {
    for (uint32_t w : words_) gpu_write_gp0(w);
}

namespace {
// The hooks outlast a reset and are skipped while the back end is 0.
void (*s_after_reset)() = nullptr;
void (*s_before_capture)() = nullptr;
int s_backend = 0;
}  // namespace

void golden_set_backend_hooks(void (*after_reset)(), void (*before_capture)()) {
    s_after_reset = after_reset;
    s_before_capture = before_capture;
}

void golden_reset_gpu(int backend) {
    s_backend = backend;
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gr_set_backend(backend);
    sw_set_faithful_authority(0);
    sw_wide_configure(0, 0);
    sw_wide_set_view(0, 0, 0, 0);
    sw_renderer_set_scale(1);
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    gpu_set_power_on_video_mode(0);
    gpu_init();
    gpu_ws_clear_tags();
    std::memset(gpu_get_vram(), 0, 1024 * 512 * sizeof(uint16_t));
    if (backend != 0 && s_after_reset) s_after_reset();
}

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, the same as an empty file; callers notice through their size checks.
std::string golden_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

bool run_upload(std::istringstream& args, const std::string& base_dir, std::string* error) {
    int x, y, w, h;
    std::string file;
    if (!(args >> x >> y >> w >> h >> file) || w <= 0 || h <= 0) {
        *error = "bad upload line";
        return false;
    }
    const std::string bytes = golden_read_file(base_dir + "/" + file);
    // Two bytes per pixel are required; surplus bytes at the end of the file are ignored.
    if (bytes.size() < static_cast<size_t>(w) * h * 2) {
        *error = "upload file too short: " + file;
        return false;
    }
    std::vector<uint16_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The casts to unsigned stop sign extension where char is signed. Bytes 80 01 must give
        // 0x0180; a sign-extended low byte would turn that into 0xFF80.
        pixels[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    Gp0Stream().upload(x, y, w, h, pixels).send();
    return true;
}

// The read_word callback receives just an address, so the value to return is handed over through
// this static. It answers the same for any address.
uint32_t s_sprite_anchor = 0;
uint32_t sprite_anchor_word(uint32_t) {
    return s_sprite_anchor;
}

// Widescreen verbs: "ws num den mode hud_sprt anchor_addr" (every scene a
// widened gameplay scene), "guest address word" (guest RAM), "gp0at address
// word" (a word read from the address), and the tag writers.
bool run_widescreen_line(const std::string& verb, std::istringstream& args) {
    uint32_t a = 0, b = 0;
    int n0 = 0, n1 = 0, n2 = 0;
    // Number bases stick to the stream, hence the explicit dec and hex. The text order differs
    // from the call order: "ws 16 9 2 0 80002000" becomes gpu_ws_configure(16, 9, 0x80002000, 0,
    // 2).
    if (verb == "ws" && (args >> std::dec >> n0 >> n1 >> n2 >> b >> std::hex >> a)) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(n0, n1, a, static_cast<int32_t>(b), n2);
    } else if (verb == "guest" && (args >> std::hex >> a >> b)) {
        guest_write_word(a, b);
    } else if (verb == "gp0at" && (args >> std::hex >> a >> b)) {
        // The source address has to be set before the word is written, so that the word is taken
        // in with that address.
        gpu_set_gp0_source(a);
        gpu_write_gp0(b);
    } else if (verb == "tag_screen" && (args >> std::hex >> a >> std::dec >> n0)) {
        gpu_ws_tag_screen_prim(a, n0);
    } else if (verb == "tag_strip" && (args >> std::hex >> a >> std::dec >> n0 >> n1 >> n2)) {
        gpu_ws_tag_tiled_strip(a, n0, n1, n2);
    } else if (verb == "tag_sprite" && (args >> std::hex >> a >> std::dec >> n0)) {
        // Must be set before psx_ws_sprite_tag runs, since the callback reads it. The tagged
        // address goes in register 4, the first argument register of the MIPS calling convention.
        s_sprite_anchor = static_cast<uint32_t>(n0);
        CPUState cpu{};
        cpu.gpr[4] = a;
        cpu.read_word = sprite_anchor_word;
        psx_ws_sprite_tag(&cpu);
    } else {
        return false;
    }
    return true;
}

// Blank lines and comments count as success. A known verb with unreadable arguments fails its
// condition, falls through the whole chain and ends in the bad-line error. Text after the
// arguments a verb needs is not looked at.
bool run_line(const std::string& line, const std::string& base_dir, std::string* error) {
    std::istringstream args(line);
    std::string verb;
    if (!(args >> verb) || verb[0] == '#') return true;
    uint32_t word;
    int a = 0, b = 0;
    if (verb == "gp0" && (args >> std::hex >> word)) {
        gpu_write_gp0(word);
    } else if (verb == "gp1" && (args >> std::hex >> word)) {
        gpu_write_gp1(word);
    } else if (verb == "vblank") {
        gpu_vblank_tick();
    } else if (verb == "scale" && (args >> a)) {
        gr_set_scale(a);
    } else if (verb == "filter" && (args >> a)) {
        gr_set_texture_filter(a);
    } else if (verb == "wide" && (args >> a >> b)) {
        gr_wide_configure(a, b);
    } else if (verb == "target" && (args >> a)) {
        gr_wide_set_target(a);
    } else if (verb == "upload") {
        // Returns directly, because run_upload sets its own, more specific error message.
        return run_upload(args, base_dir, error);
    } else if (run_widescreen_line(verb, args)) {
        return true;
    } else {
        *error = "bad scene line: " + line;
        return false;
    }
    return true;
}

}  // namespace

bool golden_run_scene(const std::string& text, const std::string& base_dir, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Stops at the first bad line; the effects of earlier lines remain in the GPU.
        if (!run_line(line, base_dir, error)) return false;
    }
    return true;
}

namespace {

// The presented wide picture, kept as 15-bit pixels (it was made from them).
SceneImage capture_wide_display() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = ws_nw_present_width() * sw_renderer_scale();
    const int rows = info.picture_height * sw_renderer_scale();
    std::vector<uint32_t> argb(static_cast<size_t>(w) * rows, 0);
    // The pitch is in bytes, four per ARGB pixel, while x, y and the height are passed unscaled.
    gr_render_wide_display(argb.data(), w * 4, info.x, info.y, info.picture_height);
    SceneImage image{"wide_display", w, rows, std::vector<uint16_t>(argb.size())};
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = argb[i];
        // Keeps the top five bits of each channel and swaps the order, as red sits in the low bits
        // of a 15-bit pixel: 0x00FF0000 becomes 0x001F and 0x000000FF becomes 0x7C00.
        image.pixels[i] =
            static_cast<uint16_t>(((p >> 19) & 0x1F) | (((p >> 11) & 0x1F) << 5) | (((p >> 3) & 0x1F) << 10));
    }
    return image;
}

}  // namespace

std::vector<SceneImage> golden_capture() {
    std::vector<SceneImage> images;
    if (s_backend != 0 && s_before_capture) s_before_capture();
    const uint16_t* vram = gpu_get_vram();
    // VRAM comes first and is present in any capture; the images after it depend on the renderer
    // state. The pixels are copied, so later drawing does not alter them.
    images.push_back(SceneImage{"vram", 1024, 512, std::vector<uint16_t>(vram, vram + 1024 * 512)});
    int w = 0, h = 0;
    if (const uint16_t* hr = sw_renderer_upscaled(&w, &h)) {
        images.push_back(
            SceneImage{"hires", w, h, std::vector<uint16_t>(hr, hr + static_cast<size_t>(w) * h)});
    }
    int key = 0;
    if (const uint16_t* wide = sw_wide_current(&key)) {
        // The surface spans the full 512 VRAM lines, and both dimensions grow with the internal
        // scale.
        const int ww = sw_wide_width() * sw_renderer_scale(), wh = 512 * sw_renderer_scale();
        images.push_back(
            SceneImage{"wide", ww, wh, std::vector<uint16_t>(wide, wide + static_cast<size_t>(ww) * wh)});
    }
    if (gpu_ws_mode() == 2 && ws_native_wide_active()) images.push_back(capture_wide_display());
    return images;
}

// Covers the pixel data alone. Name and dimensions do not count, so a 2 x 8 and a 4 x 4 image with
// the same pixel sequence hash alike.
uint32_t golden_hash(const SceneImage& image) {
    const uLong crc = crc32(0L, Z_NULL, 0);
    return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(image.pixels.data()),
                                       static_cast<uInt>(image.pixels.size() * sizeof(uint16_t))));
}

namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get32(const std::string& in, size_t* at) {
    uint32_t v = 0;
    // The unsigned cast keeps a byte of 0x80 or more from smearing ones over the higher bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[*at + i])) << (8 * i);
    *at += 4;
    return v;
}

}  // namespace

// The file is a 4-byte uncompressed size followed by one zlib stream. Inside are the magic, the
// image count and, per image, name length, name, width, height and pixels. No pixel count is
// stored; the loader derives it from width times height, so the vector must hold exactly that
// many. Any change here needs the same change in golden_load.
bool golden_save(const std::string& path, const std::vector<SceneImage>& images) {
    std::string raw;
    put32(raw, kGoldenMagic);
    put32(raw, static_cast<uint32_t>(images.size()));
    for (const SceneImage& im : images) {
        put32(raw, static_cast<uint32_t>(im.name.size()));
        raw += im.name;
        put32(raw, static_cast<uint32_t>(im.width));
        put32(raw, static_cast<uint32_t>(im.height));
        raw.append(reinterpret_cast<const char*>(im.pixels.data()), im.pixels.size() * sizeof(uint16_t));
    }
    // Starts as the worst-case size for the buffer; compress2 then replaces it with the real
    // length, which is why the write below uses it instead of packed.size().
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return false;
    }
    std::string header;
    put32(header, static_cast<uint32_t>(raw.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(packed.data(), static_cast<std::streamsize>(packed_size));
    // A failed open also shows up here, since the stream stays in its failed state through the
    // writes.
    return static_cast<bool>(out);
}

bool golden_load(const std::string& path, std::vector<SceneImage>* images) {
    const std::string file = golden_read_file(path);
    if (file.size() < 4) return false;
    size_t at = 0;
    const uint32_t raw_size = get32(file, &at);
    // A zlib stream does not state its inflated size, so the buffer is sized from the header, and
    // the result must match it exactly.
    std::string raw(raw_size, '\0');
    uLongf out_size = raw_size;
    if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &out_size,
                   reinterpret_cast<const Bytef*>(file.data() + 4),
                   static_cast<uLong>(file.size() - 4)) != Z_OK ||
        out_size != raw_size) {
        return false;
    }
    at = 0;
    if (raw.size() < 8 || get32(raw, &at) != kGoldenMagic) return false;
    const uint32_t count = get32(raw, &at);
    // Cleared only once the magic matches, so earlier failures leave the caller's list untouched.
    // A failure further down leaves the images read so far.
    images->clear();
    for (uint32_t i = 0; i < count; ++i) {
        SceneImage im;
        const uint32_t name_size = get32(raw, &at);
        im.name = raw.substr(at, name_size);
        at += name_size;
        im.width = static_cast<int>(get32(raw, &at));
        im.height = static_cast<int>(get32(raw, &at));
        im.pixels.resize(static_cast<size_t>(im.width) * im.height);
        if (at + im.pixels.size() * 2 > raw.size()) return false;
        std::memcpy(im.pixels.data(), raw.data() + at, im.pixels.size() * 2);
        at += im.pixels.size() * 2;
        images->push_back(std::move(im));
    }
    return true;
}

namespace {

void to_rgb(uint16_t p, uint8_t* out) {
    // Widens 5 bits to 8 by repeating the top bits in the gap, so the full range is reached: 31
    // becomes 255, 16 becomes 132 and 0 stays 0.
    auto ex = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    out[0] = ex(p & 31);
    out[1] = ex((p >> 5) & 31);
    out[2] = ex((p >> 10) & 31);
}

bool write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
    return png_write_rgb(path, w, h, rgb);
}

}  // namespace

bool golden_write_png(const std::string& path, const SceneImage& image) {
    // Sized from the dimensions while the loop runs over the pixels, so an image must not hold
    // more pixels than width times height.
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) to_rgb(image.pixels[i], &rgb[i * 3]);
    return write_rgb(path, image.width, image.height, rgb);
}

std::vector<std::string> golden_write_mismatch(const std::string& dir, const std::string& scene,
                                               const SceneImage& actual, const SceneImage& expected) {
    const std::string base = dir + "/" + scene + "." + actual.name;
    std::vector<std::string> paths = {base + ".actual.png", base + ".expected.png", base + ".diff.png"};
    golden_write_png(paths[0], actual);
    golden_write_png(paths[1], expected);
    // Diff: differing pixels in red over a dimmed copy of the actual image.
    std::vector<uint8_t> rgb(static_cast<size_t>(actual.width) * actual.height * 3);
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        // Compares by index over all 16 bits. Pixels past the end of the expected image count as
        // different, and a pixel that differs in bit 15 alone is marked red although the other two
        // PNGs look the same there.
        const bool same = i < expected.pixels.size() && expected.pixels[i] == actual.pixels[i];
        if (same) {
            to_rgb(actual.pixels[i], &rgb[i * 3]);
            // Quartering limits matching pixels to 63 per channel, so the full red of a difference
            // stands out.
            for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(rgb[i * 3 + c] / 4);
        } else {
            rgb[i * 3] = 255;
            rgb[i * 3 + 1] = 0;
            rgb[i * 3 + 2] = 0;
        }
    }
    write_rgb(paths[2], actual.width, actual.height, rgb);
    return paths;
}
