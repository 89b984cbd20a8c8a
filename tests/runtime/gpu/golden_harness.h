// Golden-image harness for GPU scenes: a GP0 stream builder, the scene text
// form, scene execution through gpu_init + gpu_write_gp0/gp1 on a chosen
// back end, hashing, and PNGs of mismatches.
//
// Scene text, one directive per line ('#' starts a comment):
//   gp0 XXXXXXXX | gp1 XXXXXXXX     a port word (hex)
//   vblank                          one VBlank tick
//   scale n | filter n              internal factor, texture filtering
//   upload x y w h file             raw little-endian 16-bit pixels into VRAM
//                                   through a GP0 A0h transfer
//   wide width margin | target key  wide surfaces (configure, set target)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds GP0 packets in the layouts of the polygon, rectangle, line and
// block commands.
class Gp0Stream {
  public:
    static uint32_t xy(int x, int y);
    static uint32_t uv(int u, int v, uint32_t attribute = 0);
    static uint32_t clut(int x, int y) { return static_cast<uint32_t>((x / 16) | (y << 6)); }

    Gp0Stream& word(uint32_t w);
    Gp0Stream& draw_mode(uint32_t texpage) { return word(0xE1000000u | texpage); }
    Gp0Stream& texture_window(uint32_t value) { return word(0xE2000000u | value); }
    Gp0Stream& draw_area(int x1, int y1, int x2, int y2);
    Gp0Stream& draw_offset(int x, int y);
    Gp0Stream& mask(int set, int check) { return word(0xE6000000u | (set ? 1u : 0u) | (check ? 2u : 0u)); }
    Gp0Stream& flat_triangle(uint32_t colour, int x0, int y0, int x1, int y1, int x2, int y2,
                             bool blend = false);
    Gp0Stream& gouraud_triangle(const uint32_t c[3], const int xy6[6], bool blend = false);
    // uv6: u0 v0 u1 v1 u2 v2
    Gp0Stream& textured_triangle(uint32_t colour, const int xy6[6], const int uv6[6], uint32_t clut_attr,
                                 uint32_t texpage, bool blend = false, bool raw = false);
    Gp0Stream& shaded_textured_triangle(const uint32_t c[3], const int xy6[6], const int uv6[6],
                                        uint32_t clut_attr, uint32_t texpage, bool blend = false);
    Gp0Stream& flat_quad(uint32_t colour, const int xy8[8], bool blend = false);
    Gp0Stream& gouraud_quad(const uint32_t c[4], const int xy8[8], bool blend = false);
    Gp0Stream& textured_quad(uint32_t colour, const int xy8[8], const int uv8[8], uint32_t clut_attr,
                             uint32_t texpage, bool blend = false, bool raw = false);
    Gp0Stream& shaded_textured_quad(const uint32_t c[4], const int xy8[8], const int uv8[8],
                                    uint32_t clut_attr, uint32_t texpage, bool blend = false);
    Gp0Stream& rect(uint32_t colour, int x, int y, int w, int h, bool blend = false);
    // size 1, 8 or 16
    Gp0Stream& tile(uint32_t colour, int size, int x, int y, bool blend = false);
    Gp0Stream& sprite(uint32_t colour, int x, int y, int w, int h, int u, int v, uint32_t clut_attr,
                      bool blend = false, bool raw = false);
    Gp0Stream& fixed_sprite(uint32_t colour, int size, int x, int y, int u, int v, uint32_t clut_attr,
                            bool blend = false, bool raw = false);
    Gp0Stream& line(uint32_t colour, int x0, int y0, int x1, int y1, bool blend = false);
    Gp0Stream& shaded_line(uint32_t c0, int x0, int y0, uint32_t c1, int x1, int y1, bool blend = false);
    Gp0Stream& fill(uint32_t colour, int x, int y, int w, int h);
    Gp0Stream& copy(int sx, int sy, int dx, int dy, int w, int h);
    Gp0Stream& upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels);

    const std::vector<uint32_t>& words() const { return words_; }
    // The words as scene lines ("gp0 XXXXXXXX").
    std::string text() const;
    // Sends the words to the GPU.
    void send() const;

  private:
    std::vector<uint32_t> words_;
};

struct SceneImage {
    std::string name;  // "vram", "hires" or "wide"
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;
};

// Resets the GPU onto a back end (0 software, 1 OpenGL: the caller has made
// its context) at factor 1 with fresh VRAM.
void golden_reset_gpu(int backend = 0);

// Hooks of a GPU back end: after_reset runs once VRAM is cleared (the back
// end restages its own copies), before_capture before VRAM is read (the back
// end makes the CPU copy current). Either may be null.
void golden_set_backend_hooks(void (*after_reset)(), void (*before_capture)());

// Runs scene text (files named relative to base_dir). Returns false with a
// message on a malformed line.
bool golden_run_scene(const std::string& text, const std::string& base_dir, std::string* error);

// The images a scene produced: VRAM, plus the upscaled buffer at factor > 1
// and the current wide surface when there is one.
std::vector<SceneImage> golden_capture();

uint32_t golden_hash(const SceneImage& image);

// Expected images of a scene (zlib-compressed file); false when absent.
bool golden_load(const std::string& path, std::vector<SceneImage>* images);
bool golden_save(const std::string& path, const std::vector<SceneImage>& images);

// Writes a 15-bit image as PNG (bit 15 dropped).
bool golden_write_png(const std::string& path, const SceneImage& image);
// Writes actual, expected and diff PNGs under dir; returns their paths.
std::vector<std::string> golden_write_mismatch(const std::string& dir, const std::string& scene,
                                               const SceneImage& actual, const SceneImage& expected);

std::string golden_read_file(const std::string& path);
