#include "host/frame/on_screen_display.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/frame/host_time.h"
#include "host/frame/osd_font.h"
#include "runtime/gpu/present_neighbours.h"
#include "runtime/render_gl/gl_present_neighbours.h"
#include "runtime/state/state_neighbours.h"

namespace {

constexpr int32_t kDefaultMs = 2000;
constexpr size_t kTextMax = 255;
constexpr size_t kDiagMax = 37;
constexpr int32_t kMaxW = 616, kMaxH = 64;
constexpr int32_t kLineChars = 38;
constexpr uint32_t kBg = 0xFF202020u, kFg = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u, kRed = 0xFFE8262Au;
constexpr int32_t kVolW = 32, kVolH = 240, kRecW = 72, kRecH = 16;

// One overlay's texture with the pixels it holds: an unchanged image is not
// uploaded again, and an image without a translucent pixel is drawn without
// blending (the same picture, without reading what lies under it).
struct Texture {
    SDL_Texture* tex = nullptr;
    SDL_Renderer* owner = nullptr;
    int32_t w = 0, h = 0;
    std::vector<uint32_t> held;
    bool opaque = false;
    int32_t nearest = -1;
};

// Set while host_osd_draw_sdl draws: one logical pixel is one output pixel.
bool s_unscaled_output = false;

char s_msg[kTextMax + 1] = {};
int32_t s_active = 0, s_expire_ms = 0, s_img_dirty = 1;
char s_status_msg[kTextMax + 1] = {};
int32_t s_status_active = 0;
char s_diag[2][kDiagMax + 1] = {};
int32_t s_diagnostic_active = 0;
int32_t s_volume = 100;
int32_t s_vol_pct = 0, s_vol_active = 0, s_vol_expire_ms = 0, s_vol_dirty = 1;
int32_t s_rec_visible = 0, s_rec_ready = 0;
int32_t s_needs_clear = 0;
uint32_t s_img[kMaxW * kMaxH];
int32_t s_img_w = 0, s_img_h = 0;
uint32_t s_vol_img[kVolW * kVolH];
uint32_t s_rec_img[kRecW * kRecH];
Texture s_tex_text, s_tex_vol, s_tex_rec, s_tex_rewind, s_tex_menu;

int32_t now_ms() {
    return static_cast<int32_t>(static_cast<uint32_t>(psx_host_mono_ms()));
}

bool expired(int32_t expire) {
    return static_cast<int32_t>(static_cast<uint32_t>(now_ms()) - static_cast<uint32_t>(expire)) >= 0;
}

void expire_toast() {
    if (s_active && expired(s_expire_ms)) {
        s_active = 0;
        s_needs_clear = 1;
        s_img_dirty = 1;
    }
}

void expire_volume() {
    if (s_vol_active && expired(s_vol_expire_ms)) {
        s_vol_active = 0;
        s_needs_clear = 1;
        s_vol_dirty = 1;
    }
}

void draw_char(uint32_t* img, int32_t iw, int32_t ih, int32_t x0, int32_t y0, char c, uint32_t colour,
               int32_t k) {
    const uint8_t* g = osd_glyph(c);
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t col = 0; col < 8; ++col) {
            if (!((g[row] >> col) & 1)) continue;
            for (int32_t dy = 0; dy < k; ++dy) {
                for (int32_t dx = 0; dx < k; ++dx) {
                    const int32_t x = x0 + col * k + dx, y = y0 + row * k + dy;
                    if (x >= 0 && x < iw && y >= 0 && y < ih) img[y * iw + x] = colour;
                }
            }
        }
    }
}

void render_lines(const std::vector<std::string>& lines, int32_t line_h, int32_t h) {
    size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    s_img_w = std::min<int32_t>(static_cast<int32_t>(longest) * 16 + 8, kMaxW);
    s_img_h = h;
    if (lines.empty() || longest == 0) s_img_w = 24;
    std::fill(s_img, s_img + s_img_w * s_img_h, kBg);
    for (size_t r = 0; r < lines.size(); ++r) {
        for (size_t c = 0; c < lines[r].size(); ++c) {
            draw_char(s_img, s_img_w, s_img_h, 4 + 16 * static_cast<int32_t>(c),
                      4 + line_h * static_cast<int32_t>(r), lines[r][c], kFg, 2);
        }
    }
}

}  // namespace

// Word wrap into at most `max_lines` lines of 38 characters; `more` tells
// whether text was left over.
std::vector<std::string> osd_wrap(const std::string& text, size_t max_lines, bool* more) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string line;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        std::string word = text.substr(i, j - i);
        i = j < text.size() ? j + 1 : j;
        while (!word.empty()) {
            const size_t room = line.empty() ? kLineChars : kLineChars - line.size() - 1;
            if (word.size() <= room && line.size() + (line.empty() ? 0 : 1) + word.size() <= kLineChars) {
                line += (line.empty() ? "" : " ") + word;
                word.clear();
            } else if (line.empty()) {
                line = word.substr(0, kLineChars);
                word = word.substr(kLineChars);
                lines.push_back(line);
                line.clear();
            } else {
                lines.push_back(line);
                line.clear();
            }
            if (lines.size() > max_lines) break;
        }
        if (lines.size() > max_lines) break;
    }
    if (!line.empty()) lines.push_back(line);
    *more = lines.size() > max_lines;
    if (*more) lines.resize(max_lines);
    return lines;
}

// The text in the font's printable ASCII: the punctuation messages use
// from beyond it (dashes, ellipsis, curly quotes, the multiplication sign,
// middle dot, no-break space) as its ASCII look-alike, any other character
// as one '?' (not one per byte).
std::string osd_ascii(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = n == 4 ? c & 0x07u : n == 3 ? c & 0x0Fu : c & 0x1Fu;
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += n;
        switch (cp) {
        case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: out += '-'; break;
        case 0x2026: out += "..."; break;
        case 0x2018: case 0x2019: out += '\''; break;
        case 0x201C: case 0x201D: out += '"'; break;
        case 0x00D7: out += 'x'; break;
        case 0x00B7: case 0x2022: out += '.'; break;
        case 0x00A0: out += ' '; break;
        default: out += '?'; break;
        }
    }
    return out;
}

// The toast or status text laid out as the image shows it.
std::vector<std::string> osd_layout_text(const std::string& given, int32_t* height) {
    const std::string text = osd_ascii(given);
    std::vector<std::string> lines;
    if (text.size() < 39) {
        lines.push_back(text);
        *height = 24;
        return lines;
    }
    bool more = false;
    const size_t colon = text.find(": ");
    if (colon != std::string::npos && colon < 38 && colon + 2 < text.size()) {
        lines.push_back(text.substr(0, colon + 1));
        const std::string rest = text.substr(colon + 2);
        if (rest.find_first_not_of(' ') == std::string::npos) {
            *height = 24;
            return lines;
        }
        std::vector<std::string> tail = osd_wrap(rest, 2, &more);
        if (!more) {
            lines.insert(lines.end(), tail.begin(), tail.end());
            *height = static_cast<int32_t>(lines.size()) * 20 + 4;
            return lines;
        }
        lines.clear();
    }
    lines = osd_wrap(text, 3, &more);
    if (more) {
        std::string& last = lines.back();
        last = last.substr(0, std::min<size_t>(last.size(), 35)) + "...";
    }
    *height = static_cast<int32_t>(lines.size()) * 20 + 4;
    return lines;
}

namespace {

void render_text_image() {
    const std::string text = osd_ascii(s_active ? s_msg : (s_status_active ? s_status_msg : ""));
    if (s_diagnostic_active) {
        char composed[160];
        const bool t = !text.empty(), l1 = s_diag[0][0] != 0, l2 = s_diag[1][0] != 0;
        std::snprintf(composed, sizeof composed, "%.63s%s%s%s%s", text.c_str(), t && l1 ? "\n" : "",
                      s_diag[0], l2 && (t || l1) ? "\n" : "", s_diag[1]);
        std::vector<std::string> lines;
        std::string cur;
        bool fourth = false;
        for (const char* p = composed;; ++p) {
            if (*p == '\n' || *p == '\0') {
                if (lines.size() == 3) {
                    fourth = true;
                    break;
                }
                lines.push_back(cur);
                cur.clear();
                if (!*p) break;
            } else if (cur.size() < kLineChars) {
                cur += *p;
            }
        }
        render_lines(lines, 16, fourth ? 56 : static_cast<int32_t>(lines.size()) * 16 + 8);
    } else {
        // The layout sets the height: it runs before the height is passed.
        int32_t h = 24;
        const std::vector<std::string> lines = osd_layout_text(text, &h);
        render_lines(lines, 20, h);
    }
    s_img_dirty = 0;
}

void build_volume_image() {
    for (int32_t y = 0; y < kVolH; ++y) {
        for (int32_t x = 0; x < kVolW; ++x) {
            const bool frame = y < 4 || y >= kVolH - 4 || x < 4 || x >= kVolW - 4;
            s_vol_img[y * kVolW + x] = frame ? kFrame : kBg;
        }
    }
    const int32_t rows = s_vol_pct > 0 ? (s_vol_pct * 232 + 50) / 100 : 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = kVolH - 5 - r;
        for (int32_t x = 4; x < kVolW - 4; ++x) s_vol_img[y * kVolW + x] = kFg;
    }
    s_vol_dirty = 0;
}

void build_rec_image() {
    std::fill(s_rec_img, s_rec_img + kRecW * kRecH, 0u);
    for (int32_t y = 0; y < kRecH; ++y) {
        int32_t from = 0, to = 15;
        if (y <= 1 || y >= 14) {
            from = 4;
            to = 11;
        } else if (y <= 3 || y >= 12) {
            from = 2;
            to = 13;
        }
        for (int32_t x = from; x <= to; ++x) s_rec_img[y * kRecW + x] = kRed;
    }
    const char* word = "REC";
    for (int32_t i = 0; i < 3; ++i) draw_char(s_rec_img, kRecW, kRecH, 24 + 16 * i, 0, word[i], kRed, 2);
    s_rec_ready = 1;
}

// Makes t hold px (w x h) on r; false when there is no texture.
bool sync_texture(SDL_Renderer* r, Texture& t, const uint32_t* px, int32_t w, int32_t h) {
    // A texture that died with its renderer no longer names it.
    if (!t.tex || t.owner != r || SDL_GetRendererFromTexture(t.tex) != r || t.w != w || t.h != h) {
        if (t.tex) SDL_DestroyTexture(t.tex);
        t.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        t.held.clear();
        t.nearest = -1;
        if (!t.tex) return false;
        t.owner = r;
        t.w = w;
        t.h = h;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (t.held.size() == n && std::memcmp(t.held.data(), px, n * 4) == 0) return true;
    if (SDL_UpdateTexture(t.tex, nullptr, px, w * 4)) {
        t.held.assign(px, px + n);
    } else {
        t.held.clear();
    }
    t.opaque = std::all_of(px, px + n, [](uint32_t p) { return p >= 0xFF000000u; });
    SDL_SetTextureBlendMode(t.tex, t.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    return true;
}

void blit(SDL_Renderer* r, Texture& t, const uint32_t* px, int32_t w, int32_t h, int32_t x, int32_t y,
          int32_t dw, int32_t dh) {
    if (!sync_texture(r, t, px, w, h)) return;
    // Drawn at its own size onto output pixels, linear filtering samples
    // texel centres only: nearest sampling gives the same picture for less.
    const int32_t nearest = s_unscaled_output && (dw <= 0 || dw == w) && (dh <= 0 || dh == h) ? 1 : 0;
    if (nearest != t.nearest &&
        SDL_SetTextureScaleMode(t.tex, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR)) {
        t.nearest = nearest;
    }
    const SDL_FRect dst{static_cast<float>(x), static_cast<float>(y), static_cast<float>(dw > 0 ? dw : w),
                        static_cast<float>(dh > 0 ? dh : h)};
    SDL_RenderTexture(r, t.tex, nullptr, &dst);
}

bool any_shown() {
    return s_active || s_status_active || s_diagnostic_active || s_vol_active || s_rec_visible;
}

}  // namespace

const char* host_osd_toast(void) {
    expire_toast();
    return s_active ? s_msg : nullptr;
}

void host_osd_layout(int32_t height, int32_t* scale, int32_t* margin) {
    if (height <= 0) {
        *scale = 1;
        *margin = 8;
        return;
    }
    *scale = height < 480 ? 1 : std::min(8, height / 480);
    *margin = 8 * *scale;
}

void host_osd_reset_for_tests(void) {
    s_msg[0] = s_status_msg[0] = s_diag[0][0] = s_diag[1][0] = '\0';
    s_active = s_status_active = s_diagnostic_active = s_vol_active = s_rec_visible = s_needs_clear = 0;
    s_volume = 100;
    s_img_dirty = s_vol_dirty = 1;
}

extern "C" {

void host_osd_push(const char* text, int32_t duration_ms) {
    if (!text || !*text) return;
    std::snprintf(s_msg, sizeof s_msg, "%s", text);
    s_active = 1;
    s_expire_ms = now_ms() + (duration_ms > 0 ? duration_ms : kDefaultMs);
    s_img_dirty = 1;
}

int32_t host_osd_set_status(const char* text) {
    if (!text || !*text) {
        const int32_t was = s_status_active;
        if (was) s_needs_clear = 1;
        s_status_active = 0;
        s_status_msg[0] = '\0';
        s_img_dirty = 1;
        return was;
    }
    std::snprintf(s_status_msg, sizeof s_status_msg, "%s", text);
    s_status_active = 1;
    s_img_dirty = 1;
    return static_cast<int32_t>(std::strlen(s_status_msg));
}

int32_t host_osd_set_diagnostics(const char* line1, const char* line2) {
    char a[kDiagMax + 1], b[kDiagMax + 1];
    std::snprintf(a, sizeof a, "%s", line1 ? line1 : "");
    std::snprintf(b, sizeof b, "%s", line2 ? line2 : "");
    if (!std::strcmp(a, s_diag[0]) && !std::strcmp(b, s_diag[1])) return 0;
    std::memcpy(s_diag[0], a, sizeof a);
    std::memcpy(s_diag[1], b, sizeof b);
    const bool shown = a[0] || b[0];
    if (!shown && s_diagnostic_active) s_needs_clear = 1;
    s_diagnostic_active = shown;
    s_img_dirty = 1;
    return shown ? 1 : 0;
}

void host_osd_show_volume(int32_t percent, int32_t duration_ms) {
    s_vol_pct = std::clamp(percent, 0, 100);
    s_vol_active = 1;
    s_vol_expire_ms = now_ms() + (duration_ms > 0 ? duration_ms : kDefaultMs);
    s_vol_dirty = 1;
}

int32_t host_volume_get(void) {
    return s_volume;
}

void host_volume_set(int32_t v) {
    s_volume = std::clamp(v, 0, 100);
}

int32_t host_volume_adjust(int32_t delta) {
    s_volume = std::clamp(s_volume + delta, 0, 100);
    host_osd_show_volume(s_volume, kDefaultMs);
    return s_volume;
}

void host_osd_set_rec(int on) {
    if (!on && s_rec_visible) s_needs_clear = 1;
    s_rec_visible = on ? 1 : 0;
}

int host_osd_image(const uint32_t** px, int32_t* w, int32_t* h) {
    expire_toast();
    if (!s_active && !s_status_active && !s_diagnostic_active) {
        *px = nullptr;
        *w = *h = 0;
        return 0;
    }
    if (s_img_dirty) render_text_image();
    *px = s_img;
    *w = s_img_w;
    *h = s_img_h;
    return 1;
}

int host_osd_volume_image(const uint32_t** px, int32_t* w, int32_t* h) {
    expire_volume();
    if (!s_vol_active) return 0;
    if (s_vol_dirty) build_volume_image();
    *px = s_vol_img;
    *w = kVolW;
    *h = kVolH;
    return 1;
}

int host_osd_rec_image(const uint32_t** px, int32_t* w, int32_t* h) {
    if (!s_rec_visible) return 0;
    if (!s_rec_ready) build_rec_image();
    *px = s_rec_img;
    *w = kRecW;
    *h = kRecH;
    return 1;
}

int32_t host_osd_needs_present(void) {
    expire_toast();
    expire_volume();
    if (any_shown()) return 1;
    return s_needs_clear;
}

void host_osd_present_done(void) {
    if (!any_shown()) s_needs_clear = 0;
}

int host_osd_menu_hides_picture(SDL_Renderer* r) {
    const uint32_t* px = nullptr;
    int32_t iw = 0, ih = 0;
    if (!r || !psx_host_menu_overlay_image(&px, &iw, &ih) || !px || iw <= 0 || ih <= 0) return 0;
    return sync_texture(r, s_tex_menu, px, iw, ih) && s_tex_menu.opaque ? 1 : 0;
}

void host_osd_draw_sdl(SDL_Renderer* r) {
    if (!r) return;
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode{};
    if (!SDL_GetRenderLogicalPresentation(r, &w, &h, &mode) || w <= 0 || h <= 0) {
        SDL_GetCurrentRenderOutputSize(r, &w, &h);
    }
    const bool defaulted = h <= 0;
    if (w <= 0) w = 640;
    if (h <= 0) h = 480;
    SDL_FRect out{};
    s_unscaled_output = SDL_GetRenderLogicalPresentationRect(r, &out) && out.w == static_cast<float>(w) &&
                        out.h == static_cast<float>(h);
    int32_t k = 1, m = 8;
    host_osd_layout(defaulted ? 0 : h, &k, &m);
    const uint32_t* px = nullptr;
    int32_t iw = 0, ih = 0;
    // The rewind strip spans the width at the bottom, 176/480 of the height,
    // raised by its slide; the menu overlay covers the whole picture.
    if (psx_rewind_overlay_image(&px, &iw, &ih)) {
        const int32_t ph = h * ih / 480;
        const int32_t y = h - static_cast<int32_t>(psx_rewind_slide() * ph);
        blit(r, s_tex_rewind, px, iw, ih, 0, y, w, ph);
    }
    if (psx_host_menu_overlay_image(&px, &iw, &ih)) blit(r, s_tex_menu, px, iw, ih, 0, 0, w, h);
    if (host_osd_image(&px, &iw, &ih)) blit(r, s_tex_text, px, iw, ih, m, m, iw * k, ih * k);
    if (host_osd_volume_image(&px, &iw, &ih)) {
        int32_t x = w - iw * k - m;
        if (x < m) x = m;
        int32_t y = (h - ih * k) / 2;
        if (ih * k > h) y = m;
        blit(r, s_tex_vol, px, iw, ih, x, y, iw * k, ih * k);
    }
    if (host_osd_rec_image(&px, &iw, &ih)) {
        int32_t x = w - iw * k - m;
        if (x < m) x = m;
        blit(r, s_tex_rec, px, iw, ih, x, m, iw * k, ih * k);
    }
    if (!any_shown()) s_needs_clear = 0;
}

}  // extern "C"
