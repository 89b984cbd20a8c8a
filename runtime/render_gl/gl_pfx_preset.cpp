/*
 * Turns preset text into a PfxChain, a list of post-processing passes with their shader bodies,
 * inputs and uniforms. Text comes from a file or from the presets embedded below, and both go
 * through pfx_chain_parse, which splits lines into words, hands them to Parser::directive and ends
 * with Parser::finish. Shader bodies arrive through a loader callback: one accepts built-in names
 * only, the other also reads files under the preset's folder. Bodies are malloc'd and owned by the
 * chain, so a parsed chain must be given to pfx_chain_free before it is reused. Functions
 * returning int give 0 on failure, with text in err where the caller supplied a buffer.
 */
#include "runtime/render_gl/gl_pfx_preset.h"
#include "platform/plat_file.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Words are cut to these lengths without an error. Two pass names that differ only after character
// 31 therefore count as duplicates.
constexpr size_t kWordKeep = 31;     // directives, names, samplers, sources, numbers
constexpr size_t kKeywordKeep = 15;  // the version and keyword values
constexpr size_t kShaderArgKeep = 511;
constexpr size_t kLoaderErrSize = 160;
constexpr size_t kMessageMax = 199;
constexpr size_t kPathMax = 1023;
// The error text in Parser::scale spells this limit out as "(0, 4]", so the two must change
// together.
constexpr float kMaxScale = 4.0f;
constexpr char kBuiltinPrefix[] = "builtin:";

// ---- built-in pass shaders: bodies completed by the chain's common head ----

constexpr char kFxaa[] = R"(float fx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec3 fx_rgb(vec2 p) { return texture(u_tex, p).rgb; }
float fx_l(vec2 p) { return fx_luma(fx_rgb(p)); }
void main() {
    vec2 r = u_rcp;
    vec3 cm = fx_rgb(v_uv);
    float lm = fx_luma(cm);
    float ln = fx_l(v_uv + vec2(0.0, r.y)), ls = fx_l(v_uv - vec2(0.0, r.y));
    float le = fx_l(v_uv + vec2(r.x, 0.0)), lw = fx_l(v_uv - vec2(r.x, 0.0));
    float mx = max(lm, max(max(ln, ls), max(le, lw)));
    float mn = min(lm, min(min(ln, ls), min(le, lw)));
    float range = mx - mn;
    bool hq = u_quality > 0.5;
    if (range < max(hq ? 0.0417 : 0.0625, mx * 0.125)) { o = vec4(cm, 1.0); return; }
    float lnw = fx_l(v_uv + vec2(-r.x, r.y)), lne = fx_l(v_uv + vec2(r.x, r.y));
    float lsw = fx_l(v_uv + vec2(-r.x, -r.y)), lse = fx_l(v_uv + vec2(r.x, -r.y));
    float eh = abs(lnw + lne - 2.0 * ln) + 2.0 * abs(lw + le - 2.0 * lm) + abs(lsw + lse - 2.0 * ls);
    float ev = abs(lnw + lsw - 2.0 * lw) + 2.0 * abs(ln + ls - 2.0 * lm) + abs(lne + lse - 2.0 * le);
    bool horz = eh >= ev;
    float l1 = horz ? ls : lw, l2 = horz ? ln : le;
    float g1 = abs(l1 - lm), g2 = abs(l2 - lm);
    float grad = 0.25 * max(g1, g2);
    float across = horz ? r.y : r.x;
    float local;
    if (g1 >= g2) { across = -across; local = 0.5 * (lm + l1); } else { local = 0.5 * (lm + l2); }
    vec2 mid = v_uv + (horz ? vec2(0.0, 0.5 * across) : vec2(0.5 * across, 0.0));
    vec2 along = horz ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    vec2 p1 = mid - along, p2 = mid + along;
    float e1 = fx_l(p1) - local, e2 = fx_l(p2) - local;
    bool done1 = abs(e1) >= grad, done2 = abs(e2) >= grad;
    int steps = hq ? 11 : 7;
    for (int i = 1; i <= 11; ++i) {
        if (i > steps || (done1 && done2)) break;
        float q = i == 1 ? 1.0 : (i <= 4 ? 1.5 : (i <= 7 ? 2.0 : 4.0));
        if (!done1) { p1 -= along * q; e1 = fx_l(p1) - local; done1 = abs(e1) >= grad; }
        if (!done2) { p2 += along * q; e2 = fx_l(p2) - local; done2 = abs(e2) >= grad; }
    }
    float d1 = horz ? v_uv.x - p1.x : v_uv.y - p1.y;
    float d2 = horz ? p2.x - v_uv.x : p2.y - v_uv.y;
    float dn = min(d1, d2);
    float en = d1 < d2 ? e1 : e2;
    bool crosses = (en < 0.0) != (lm - local < 0.0);
    float edge = crosses ? 0.5 - dn / (d1 + d2) : 0.0;
    float avg = (2.0 * (ln + ls + le + lw) + lne + lnw + lse + lsw) / 12.0;
    float x = clamp(abs(avg - lm) / range, 0.0, 1.0);
    x = (-2.0 * x + 3.0) * x * x;
    float f = max(edge, 0.75 * x * x);
    vec2 at = v_uv + (horz ? vec2(0.0, f * across) : vec2(f * across, 0.0));
    o = vec4(fx_rgb(at), 1.0);
}
)";

constexpr char kBloomBright[] = R"(void main() {
    vec2 q = vec2(0.25) / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(q.x, q.y)).r + texture(u_mask, v_uv + vec2(-q.x, q.y)).r +
                      texture(u_mask, v_uv + vec2(q.x, -q.y)).r + texture(u_mask, v_uv + vec2(-q.x, -q.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    o = vec4(c * max(s, l - u_thr) / max(l, 0.0001), 1.0);
}
)";

// A 9-tap Gaussian folded into 5 linear samples.
constexpr char kBlur[] = R"(void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = 0.2270270 * texture(u_tex, v_uv).rgb +
             0.3162162 * (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb) +
             0.0702703 * (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb);
    o = vec4(c, 1.0);
}
)";

// Alpha 0: the screen blend adds the glow onto the picture.
constexpr char kBloomComposite[] = R"(void main() {
    float m = texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r;
    if (m < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// A shader's name is stored without the "builtin:" prefix, which pfx_builtin_only strips before
// the lookup.
struct BuiltinShader {
    const char* name;
    const char* body;
};
constexpr BuiltinShader k_shaders[] = {
    {"fxaa", kFxaa}, {"bloom_bright", kBloomBright}, {"blur", kBlur}, {"bloom_composite", kBloomComposite}};

// ---- built-in presets ----

constexpr char kPresetFxaa[] = R"(pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 0
)";

// Same pass as kPresetFxaa with u_quality above the shader's 0.5 switch. That lowers the absolute
// contrast threshold from 0.0625 to 0.0417 and lengthens the edge search from 7 steps to 11, so
// each end can travel 28.5 texels instead of 12.5 (1 to start, then 1, 3 x 1.5, 3 x 2 and 4 x 4).
constexpr char kPresetFxaaHq[] = R"(pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 1
)";

// Three horizontal and vertical blur pairs run at quarter scale with the tap spacing widened 1, 2,
// 3 through u_dir, so the outermost tap of the last pair lies 3 x 3.23 = 9.7 texels out. The
// passes are linked by "previous", so inserting or moving one changes what its successor reads.
// The composite must stay last, because Parser::finish rejects a blend on an earlier pass.
constexpr char kPresetBloom[] = R"(pfx 1
# The glow comes only from 3D and additive primitives (the mask).
# Generated frames reuse the real frame's bright and blur passes and run only
# the masked composite. The bright pass reads the picture already scaled down
# and the composite blends onto the window.
pass bright
shader builtin:bloom_bright
input u_tex source_down
input u_mask mask
scale 0.25
format rgba16f
generated reuse
uniform u_thr 0.55
pass h1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 1 0
pass v1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 1
pass h2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 2 0
pass v2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 2
pass h3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 3 0
pass v3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 3
pass composite
shader builtin:bloom_composite
input u_bloom previous
input u_mask mask
scale 1
format rgba8
generated run
uniform u_strength 1.0
blend screen
)";

struct BuiltinPreset {
    const char* name;
    const char* text;
};
constexpr BuiltinPreset k_presets[] = {{"bloom", kPresetBloom}, {"fxaa", kPresetFxaa}, {"fxaa_hq", kPresetFxaaHq}};

// The copy is malloc'd because its owners release it with std::free. The source needs no
// terminator; n excludes the one added here. Returns null when memory runs out.
char* dup_text(const char* text, size_t n) {
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (!out) return nullptr;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

// Copies the shortest of the word, the keep limit and what fits with a terminator. dst_size must
// be at least 1, since dst_size - 1 would otherwise wrap to a huge value.
void copy_cut(char* dst, size_t dst_size, std::string_view word, size_t keep) {
    const size_t n = std::min({word.size(), keep, dst_size - 1});
    std::memcpy(dst, word.data(), n);
    dst[n] = '\0';
}

std::string cut(std::string_view word, size_t keep) {
    return std::string(word.substr(0, keep));
}

void set_err(char* err, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_err(char* err, size_t size, const char* format, ...) {
    // A null or zero-sized buffer is accepted here, so the functions below pass err through
    // unchecked. Longer messages are cut to fit and stay terminated.
    if (!err || size == 0) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(err, size, format, ap);
    va_end(ap);
}

// Splits one line into words; "#" starts a comment, CR ends a word.
std::vector<std::string_view> words_of(std::string_view line) {
    // The words are views into the caller's text and stay valid only as long as it does. A "#"
    // also ends a word it touches: "scale 0.25#half" gives "scale" and "0.25".
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool whole_number(const std::string& word, float* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must match the word's end:
    // "1.5" passes and "1.5x" is refused.
    if (end != word.c_str() + word.size()) return false;
    *out = static_cast<float>(v);
    return true;
}

// Builds the chain in place, one directive at a time. The pass opened last receives the directives
// that follow it, until the next "pass" line. After a failure the chain still holds the passes
// built so far, including their shader texts, so the caller has to free it.
struct Parser {
    PfxChain* chain;
    PfxShaderLoader loader;
    const char* base_dir;
    bool header = false;
    std::string message;  // set on failure, without the line prefix

    // The format check counts the implicit this as argument 1, hence 2 and 3 here against 3 and 4
    // on set_err. Returning false lets a directive end with "return fail(...)".
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[kMessageMax + 1];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        message = buf;
        return false;
    }

    // Needs at least one pass, otherwise the index is -1. directive() ensures this before it
    // dispatches to the methods that call it.
    PfxPass* current() { return &chain->passes[chain->pass_count - 1]; }

    // Looks only at passes below "before". pass() gives the full count to find duplicates, while
    // input() gives its own index so that a pass cannot name itself or a later one.
    int32_t find_pass(const std::string& name, int32_t before) const {
        for (int32_t i = 0; i < before; ++i) {
            if (name == chain->passes[i].name) return i;
        }
        return -1;
    }

    bool pass(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("pass needs a name");
        if (chain->pass_count >= PFX_MAX_PASSES) return fail("more than %d passes", PFX_MAX_PASSES);
        // The name is cut before the duplicate check so that it is compared in the form in which
        // names are stored.
        const std::string name = cut(w[1], kWordKeep);
        if (find_pass(name, chain->pass_count) >= 0) return fail("duplicate pass '%s'", name.c_str());
        PfxPass* p = &chain->passes[chain->pass_count++];
        *p = PfxPass{};
        copy_cut(p->name, sizeof p->name, name, kWordKeep);
        // A pass without a "scale" line runs at full size.
        p->scale = 1.0f;
        return true;
    }

    bool shader(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("shader needs an argument");
        const std::string arg = cut(w[1], kShaderArgKeep);
        char err[kLoaderErrSize] = "";
        char* text = loader(arg.c_str(), base_dir, err, sizeof err);
        // The loader's text goes through "%s" because it can contain a name from the preset, and a
        // percent sign in it must not act as a format.
        if (!text) return fail("%s", err);
        // A second "shader" line in a pass replaces the first, so the earlier text is released.
        // This is also why a loader must return malloc'd memory.
        std::free(current()->shader);
        current()->shader = text;
        return true;
    }

    bool input(const std::vector<std::string_view>& w) {
        if (w.size() < 3) return fail("input <sampler> <source>");
        PfxPass* p = current();
        if (p->input_count >= PFX_MAX_INPUTS) return fail("more than %d inputs", PFX_MAX_INPUTS);
        const std::string src = cut(w[2], kWordKeep);
        const int32_t index = chain->pass_count - 1;
        int32_t code = 0;
        // The reserved words are tested before pass names, so a pass that is itself called "mask"
        // or "previous" cannot be referred to by name.
        if (src == "source") {
            code = PFX_SRC_SOURCE;
        } else if (src == "source_down") {
            code = PFX_SRC_SOURCE_DOWN;
        } else if (src == "mask") {
            code = PFX_SRC_MASK;
        } else if (src == "depth") {
            code = PFX_SRC_DEPTH;
        } else if (src == "history") {
            code = PFX_SRC_HISTORY;
        } else if (src == "previous") {
            if (index == 0) return fail("the first pass has no previous");
            // A pass reference is stored as the index of that pass, so "previous" in the third
            // pass becomes 1, the same as naming the second pass.
            code = index - 1;
        } else {
            code = find_pass(src, index);
            if (code < 0) {
                return fail("unknown input '%s' (source, mask, depth, history, previous or an earlier pass)",
                            src.c_str());
            }
        }
        PfxInput* in = &p->inputs[p->input_count++];
        copy_cut(in->sampler, sizeof in->sampler, w[1], kWordKeep);
        in->source = code;
        // These flags gather over the whole chain, so a user can tell whether a mask or depth
        // texture is needed without walking the inputs.
        if (code == PFX_SRC_MASK) chain->uses_mask = 1;
        if (code == PFX_SRC_DEPTH) chain->uses_depth = 1;
        return true;
    }

    bool scale(const std::vector<std::string_view>& w) {
        const std::string word = w.size() > 1 ? cut(w[1], kWordKeep) : std::string();
        const double v = std::strtod(word.c_str(), nullptr);
        // Written as a negated range so that NaN fails too. A missing value is read from an empty
        // string as 0 and is refused by the same test.
        if (!(v > 0.0 && v <= kMaxScale)) return fail("scale must be in (0, 4]");
        current()->scale = static_cast<float>(v);
        return true;
    }

    // A keyword directive: the value picks one of two settings.
    bool keyword(const std::vector<std::string_view>& w, const char* a, const char* b, int32_t* field,
                 const char* message_text) {
        const std::string v = w.size() > 1 ? cut(w[1], kKeywordKeep) : std::string();
        // The first word stores 0 and the second 1, so the argument order in directive() fixes the
        // meaning of the fields: rgba8, linear, run and replace are 0. The field is left alone
        // when neither word matches.
        if (v == a) {
            *field = 0;
        } else if (v == b) {
            *field = 1;
        } else {
            return fail("%s", message_text);
        }
        return true;
    }

    bool uniform(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("uniform needs a name");
        const std::string name = cut(w[1], kWordKeep);
        if (w.size() < 3) return fail("uniform '%s' needs 1..4 values", name.c_str());
        PfxPass* p = current();
        if (p->uniform_count >= PFX_MAX_UNIFORMS) return fail("more than %d uniforms", PFX_MAX_UNIFORMS);
        // Filled as a local and appended only once its numbers have parsed, so a bad number adds
        // no half-filled uniform. Values after the fourth are not read.
        PfxUniform u{};
        copy_cut(u.name, sizeof u.name, name, kWordKeep);
        for (size_t i = 2; i < w.size() && u.count < 4; ++i) {
            const std::string word = cut(w[i], kWordKeep);
            if (!whole_number(word, &u.v[u.count])) return fail("bad number '%s'", word.c_str());
            ++u.count;
        }
        p->uniforms[p->uniform_count++] = u;
        return true;
    }

    bool directive(const std::vector<std::string_view>& w) {
        const std::string d = cut(w[0], kWordKeep);
        // The first line that has words must be "pfx 1"; blank and comment lines may precede it,
        // as they never get here.
        if (!header) {
            if (d == "pfx" && w.size() > 1 && cut(w[1], kKeywordKeep) == "1") {
                header = true;
                return true;
            }
            return fail("expected 'pfx 1' first");
        }
        if (d == "pass") return pass(w);
        // Tested before the known-directive list, so a misspelt word ahead of the first pass is
        // reported as being outside a pass. It also protects current() below.
        if (chain->pass_count == 0) return fail("'%s' outside a pass", d.c_str());
        static const char* const kDirectives[] = {"shader", "input", "scale", "format",
                                                  "filter", "generated", "blend", "uniform"};
        bool known = false;
        for (const char* k : kDirectives) known = known || d == k;
        if (!known) return fail("unknown directive '%s'", d.c_str());
        PfxPass* p = current();
        if (d == "shader") return shader(w);
        if (d == "input") return input(w);
        if (d == "scale") return scale(w);
        if (d == "format") return keyword(w, "rgba8", "rgba16f", &p->format, "format must be rgba8 or rgba16f");
        if (d == "filter") return keyword(w, "linear", "nearest", &p->nearest, "filter must be linear or nearest");
        if (d == "generated") return keyword(w, "run", "reuse", &p->gen_reuse, "generated must be reuse or run");
        if (d == "blend") return keyword(w, "replace", "screen", &p->blend, "blend must be replace or screen");
        // Only "uniform" can reach this point: the list above has already refused unknown words. A
        // name added to kDirectives without its own branch would be parsed as a uniform.
        return uniform(w);
    }

    // The end-of-text checks; returns -1 when fine, 0 for a failure carrying
    // the line prefix and 1 for one without it.
    int finish() {
        // Text with nothing but comments ends here as "empty preset", and a header on its own as
        // "no passes".
        if (!header || chain->pass_count == 0) {
            fail("%s", header ? "no passes" : "empty preset");
            return 0;
        }
        // Checked at the end because "shader" may stand anywhere among a pass's lines.
        for (int32_t i = 0; i < chain->pass_count; ++i) {
            if (!chain->passes[i].shader) {
                fail("pass '%s' has no shader", chain->passes[i].name);
                return 1;
            }
        }
        PfxPass* last = &chain->passes[chain->pass_count - 1];
        // The last pass runs at full size and for generated frames whatever the preset says:
        // "scale 0.25" there still ends up as 1.
        last->scale = 1.0f;
        last->gen_reuse = 0;
        for (int32_t i = 0; i + 1 < chain->pass_count; ++i) {
            if (chain->passes[i].blend) {
                fail("pass '%s': only the last pass may blend", chain->passes[i].name);
                return 1;
            }
        }
        return -1;
    }
};

bool has_prefix(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A user preset's shader file: a relative name without ".." that stays
// inside the preset's own folder once links are resolved. A shared preset
// must not read arbitrary files into a shader whose compile log is printed.
bool confined_path(const char* name, const char* base_dir, std::string* out) {
    namespace fs = std::filesystem;
    // An empty folder is refused, which is why pfx_chain_load_file substitutes "." for a bare file
    // name.
    if (!base_dir || !*base_dir || !*name) return false;
    const fs::path rel(name);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return false;
    for (const fs::path& part : rel) {
        if (part == "..") return false;
    }
    std::error_code ec;
    // Both paths are resolved, so a preset folder that is itself reached through a link still
    // compares equal. canonical also fails for a path that does not exist, so a missing shader
    // file is refused here.
    const fs::path base = fs::canonical(fs::path(base_dir), ec);
    if (ec) return false;
    const fs::path full = fs::canonical(base / rel, ec);
    if (ec) return false;
    // For a base of /p/set, a link resolving to /p/other/a.glsl gives ../other/a.glsl, and the
    // leading ".." rejects it. An empty result means that no relative path exists, for example
    // between different roots.
    const fs::path inside = full.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") return false;
    *out = (fs::path(base_dir) / rel).string();
    return out->size() <= kPathMax;
}

}  // namespace

extern "C" {

// Returns 0, the parse functions' failure value, so that callers can return the call directly. The
// message is formatted first and then given its "line N: " prefix.
int pfx_fail(char* err, size_t size, int32_t line, const char* format, ...) {
    char msg[kMessageMax + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    set_err(err, size, "line %d: %s", line, msg);
    return 0;
}

char* pfx_read_file(const char* path, char* err, size_t size) {
    FILE* f = plat_fopen_regular(path);
    if (!f) {
        set_err(err, size, "cannot open '%s'", path);
        return nullptr;
    }
    std::string data;
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
        // Tested after each chunk, so an oversized file is dropped at most one 64 KB buffer past
        // the limit. A file of exactly PFX_FILE_MAX bytes is accepted, as in pfx_chain_parse.
        if (data.size() > static_cast<size_t>(PFX_FILE_MAX)) {
            std::fclose(f);
            set_err(err, size, "'%s' too large", path);
            return nullptr;
        }
    }
    std::fclose(f);
    // The caller owns the returned text and must free it.
    char* out = dup_text(data.data(), data.size());
    if (!out) set_err(err, size, "out of memory");
    return out;
}

// Has the loader signature but ignores the folder and reads no file. It is also the default when
// pfx_chain_parse gets no loader.
char* pfx_builtin_only(const char* name, const char*, char* err, size_t size) {
    if (!has_prefix(name, kBuiltinPrefix)) {
        set_err(err, size, "built-in presets take built-in shaders only: '%s'", name);
        return nullptr;
    }
    const char* rest = name + std::strlen(kBuiltinPrefix);
    const char* body = pfx_builtin_shader(rest);
    if (!body) {
        set_err(err, size, "unknown built-in shader '%s'", rest);
        return nullptr;
    }
    // The static body is copied because pfx_chain_free passes every shader pointer to std::free.
    char* out = dup_text(body, std::strlen(body));
    if (!out) set_err(err, size, "out of memory");
    return out;
}

char* pfx_file_loader(const char* name, const char* base_dir, char* err, size_t size) {
    if (has_prefix(name, kBuiltinPrefix)) return pfx_builtin_only(name, base_dir, err, size);
    std::string path;
    if (!confined_path(name, base_dir, &path)) {
        set_err(err, size, "cannot open '%s'", name);
        return nullptr;
    }
    return pfx_read_file(path.c_str(), err, size);
}

// Returns static text that must not be freed, or null for an unknown name.
const char* pfx_builtin_shader(const char* name) {
    if (!name) return nullptr;
    for (const BuiltinShader& s : k_shaders) {
        if (std::strcmp(s.name, name) == 0) return s.body;
    }
    return nullptr;
}

void pfx_chain_free(PfxChain* chain) {
    if (!chain) return;
    // Goes through all slots and not just pass_count, and clears each pointer, so a second call
    // does nothing. The slots must be null or malloc'd, which a zeroed chain satisfies.
    for (PfxPass& p : chain->passes) {
        std::free(p.shader);
        p.shader = nullptr;
    }
    chain->pass_count = 0;
}

// Returns 1 with a filled chain, or 0 with no passes and no shader texts held. The chain is reset
// without being freed, so one that still owns shaders must go through pfx_chain_free first.
int pfx_chain_parse(const char* text, const char* name, PfxShaderLoader loader, const char* base_dir,
                    PfxChain* out, char* err, size_t size) {
    if (!out) return 0;
    *out = PfxChain{};
    copy_cut(out->name, sizeof out->name, name ? name : "", kWordKeep);
    if (err && size) err[0] = '\0';
    const std::string_view all = text ? text : "";
    if (all.size() > static_cast<size_t>(PFX_FILE_MAX)) return pfx_fail(err, size, 0, "preset too large");
    Parser parser{out, loader ? loader : pfx_builtin_only, base_dir, false, {}};
    int32_t line = 0;
    size_t pos = 0;
    while (pos < all.size()) {
        // Without a final newline find returns npos, which min turns into the end of the text. pos
        // then becomes size + 1 and the loop stops.
        const size_t end = std::min(all.find('\n', pos), all.size());
        ++line;
        const std::vector<std::string_view> words = words_of(all.substr(pos, end - pos));
        pos = end + 1;
        if (words.empty()) continue;
        if (!parser.directive(words)) {
            pfx_chain_free(out);
            return pfx_fail(err, size, line, "%s", parser.message.c_str());
        }
    }
    const int result = parser.finish();
    // finish() returns -1 for success. Of its failures, 0 is reported with the number of the last
    // line read, and 1 without a line because it concerns a named pass.
    if (result < 0) return 1;
    pfx_chain_free(out);
    if (result == 0) return pfx_fail(err, size, line, "%s", parser.message.c_str());
    set_err(err, size, "%s", parser.message.c_str());
    return 0;
}

int pfx_chain_load_file(const char* path, PfxChain* out, char* err, size_t size) {
    if (out) *out = PfxChain{};
    if (!path || !out) return 0;
    char* text = pfx_read_file(path, err, size);
    if (!text) return 0;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Shader names are resolved against the preset's own folder, not the working directory. The
    // two coincide only when the path has no folder part.
    const std::string base = folder.empty() ? std::string(".") : folder.string();
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, base.c_str(), out, err, size);
    // The text can go at once, since the chain keeps its own copies of names and shader bodies.
    std::free(text);
    return ok;
}

int pfx_chain_builtin(const char* name, PfxChain* out, char* err, size_t size) {
    // Cleared before the lookup, so an unknown name also leaves an empty chain.
    if (out) *out = PfxChain{};
    for (const BuiltinPreset& p : k_presets) {
        if (name && std::strcmp(p.name, name) == 0) {
            return pfx_chain_parse(p.text, p.name, pfx_builtin_only, nullptr, out, err, size);
        }
    }
    set_err(err, size, "unknown preset '%s'", name ? name : "");
    return 0;
}

// Sets the uniform wherever the name occurs and returns the number of places. On the bloom chain
// "u_dir" matches six blur passes, so one call returns 6 and gives them all the same direction. A
// return of 0 means that nothing matched.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int32_t count, float x, float y, float z, float w) {
    if (!chain || !name) return 0;
    // The count is clamped to 0..4 to stay within the four values. Components beyond it keep their
    // old numbers, but the stored count no longer covers them.
    const int32_t n = std::max(0, std::min(count, 4));
    const float v[4] = {x, y, z, w};
    int changed = 0;
    for (int32_t p = 0; p < chain->pass_count; ++p) {
        PfxPass& pass = chain->passes[p];
        for (int32_t u = 0; u < pass.uniform_count; ++u) {
            if (std::strcmp(pass.uniforms[u].name, name) != 0) continue;
            pass.uniforms[u].count = n;
            std::memcpy(pass.uniforms[u].v, v, sizeof(float) * static_cast<size_t>(n));
            ++changed;
        }
    }
    return changed;
}
}
