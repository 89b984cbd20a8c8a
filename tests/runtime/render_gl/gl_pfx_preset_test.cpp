// The "pfx 1" reader with its limits and messages, the built-in presets and
// the two shader loaders (a user preset's shader files stay in its folder).
#include "runtime/render_gl/gl_pfx_preset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Shader loader for tests: any argument is its own text.
char* echo_loader(const char* arg, const char*, char*, size_t) {
    // The parser gets a heap copy because loader results belong to whoever asked for them; the
    // tests below release those of the real loaders with std::free.
    return strdup(arg);
}

struct Parsed {
    int ok;
    std::string err;
    PfxChain chain;
};

Parsed parse(const std::string& text) {
    Parsed p{};
    char err[256] = "";
    p.ok = pfx_chain_parse(text.c_str(), "t", echo_loader, nullptr, &p.chain, err, sizeof err);
    p.err = err;
    return p;
}

// Makes n copies of the block with every '@' replaced by the copy's index, so repeat("uniform u@
// 1\n", 9) gives u0 to u8. The limit cases need distinct names: a repeated pass name is an error
// of its own and would be reported before the count is reached.
std::string repeat(const std::string& block, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string b = block;
        // The search restarts at the front after each replacement and still ends, since the
        // inserted text is only digits and can't bring in a new '@'.
        for (size_t at = b.find('@'); at != std::string::npos; at = b.find('@')) b.replace(at, 1, std::to_string(i));
        out += b;
    }
    return out;
}

TEST(PfxPresetTest, ReaderMessages) {
    const std::string head = "pfx 1\npass a\nshader s\n";
    struct Case {
        std::string text;
        const char* err;
    };
    const Case cases[] = {
        {"", "line 0: empty preset"},
        {"# one\n  # two\n\n", "line 3: empty preset"},
        {"pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1\n", "line 1: no passes"},
        {"pfx 1\nscale 2\n", "line 2: 'scale' outside a pass"},
        {head + "pfx 1\n", "line 4: unknown directive 'pfx'"},
        {head + "scale 4.01\n", "line 4: scale must be in (0, 4]"},
        {head + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {head + "format rgba8x\n", "line 4: format must be rgba8 or rgba16f"},
        {head + "filter Linear\n", "line 4: filter must be linear or nearest"},
        {head + "generated maybe\n", "line 4: generated must be reuse or run"},
        {head + "blend add\n", "line 4: blend must be replace or screen"},
        {head + "uniform\n", "line 4: uniform needs a name"},
        {head + "uniform u\n", "line 4: uniform 'u' needs 1..4 values"},
        {head + "uniform u 1.5abc\n", "line 4: bad number '1.5abc'"},
        {head + "input u\n", "line 4: input <sampler> <source>"},
        {head + "input u previous\n", "line 4: the first pass has no previous"},
        {head + "input u a\n", "line 4: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {head + "pass a\n", "line 4: duplicate pass 'a'"},
        {head + "pass\n", "line 4: pass needs a name"},
        {head + "shader\n", "line 4: shader needs an argument"},
        {"pfx 1\r\npass a\r\npass b\r\nshader s\r\n", "pass 'a' has no shader"},
        {head + "blend screen\npass b\nshader s\npass c\nshader s\n", "pass 'a': only the last pass may blend"},
        {"pfx 1\n" + repeat("pass p@\nshader s\n", 17), "line 34: more than 16 passes"},
        {head + repeat("input i@ source\n", 5), "line 8: more than 4 inputs"},
        {head + repeat("uniform u@ 1\n", 9), "line 12: more than 8 uniforms"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, 0) << c.text;
        EXPECT_EQ(p.err, c.err) << c.text;
        // A refused preset leaves an empty chain even if passes were read before the error,
        // sixteen of them in the pass limit case, so callers must not look for partial results.
        EXPECT_EQ(p.chain.pass_count, 0) << c.text;
    }
}

TEST(PfxPresetTest, PassSettingsInputsAndUniforms) {
    // Mixes leading blanks, a tab and trailing comments into the directives, which must not change
    // what is read.
    Parsed p = parse(
        "pfx 1 # comment\n"
        "pass first\n  shader one   # trailing\n\tinput u_tex source_down\ninput u_mask mask\n"
        "scale 4\nformat rgba16f\nfilter nearest\ngenerated reuse\nuniform u 1 0 5 6 7\n"
        "pass second\nshader two\ninput a first\ninput b previous\ninput c depth\ninput d history\n"
        "scale 0.5\ngenerated reuse\nblend screen\nshader three\n");
    ASSERT_EQ(p.ok, 1) << p.err;
    const PfxChain& c = p.chain;
    ASSERT_EQ(c.pass_count, 2);
    // The flags cover the whole chain: here the mask is read by the first pass alone and the depth
    // by the second alone.
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 1);
    const PfxPass& a = c.passes[0];
    EXPECT_STREQ(a.shader, "one");
    // 4 is the inclusive upper end of the range; 4.01 is refused in the message cases.
    EXPECT_FLOAT_EQ(a.scale, 4.0f);
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.nearest, 1);
    EXPECT_EQ(a.gen_reuse, 1);
    ASSERT_EQ(a.input_count, 2);
    EXPECT_EQ(a.inputs[0].source, PFX_SRC_SOURCE_DOWN);
    EXPECT_EQ(a.inputs[1].source, PFX_SRC_MASK);
    ASSERT_EQ(a.uniform_count, 1);
    // The line gives five values, 1 0 5 6 7. The first four are kept and the 7 is dropped without
    // an error, so v[2] is 5 and v[3] is 6.
    EXPECT_EQ(a.uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(a.uniforms[0].v[2], 5.0f);
    EXPECT_FLOAT_EQ(a.uniforms[0].v[3], 6.0f);
    // The last pass runs at full size on every frame; a later shader line wins.
    const PfxPass& b = c.passes[1];
    EXPECT_STREQ(b.shader, "three");
    EXPECT_FLOAT_EQ(b.scale, 1.0f);
    EXPECT_EQ(b.gen_reuse, 0);
    EXPECT_EQ(b.blend, 1);
    // An input that reads another pass stores that pass's index. In the second pass both the name
    // "first" and "previous" therefore come out as 0, while depth and history have constants of
    // their own.
    const int32_t sources[] = {0, 0, PFX_SRC_DEPTH, PFX_SRC_HISTORY};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.inputs[i].source, sources[i]);

    // A count of 9 is cut to the four values a uniform can hold, and the call still returns 1
    // because the name was found. The reference a points into p.chain, so it sees the new values
    // directly.
    EXPECT_EQ(pfx_chain_set_uniform(&p.chain, "u", 9, 7, 8, 9, 10), 1);
    EXPECT_EQ(a.uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(a.uniforms[0].v[3], 10.0f);
    // A name that no pass uses returns 0.
    EXPECT_EQ(pfx_chain_set_uniform(&p.chain, "none", 1, 0, 0, 0, 0), 0);
    pfx_chain_free(&p.chain);
    EXPECT_EQ(p.chain.pass_count, 0);
}

TEST(PfxPresetTest, BuiltInPresetsParse) {
    PfxChain c{};
    char err[160] = "";
    ASSERT_EQ(pfx_chain_builtin("bloom", &c, err, sizeof err), 1) << err;
    ASSERT_EQ(c.pass_count, 8);
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 0);
    EXPECT_FLOAT_EQ(c.passes[0].scale, 0.25f);
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
    EXPECT_EQ(c.passes[6].gen_reuse, 1);
    EXPECT_STREQ(c.passes[7].name, "composite");
    EXPECT_EQ(c.passes[7].blend, 1);
    // The pass holds the shader's source text, not the name it was asked for by.
    EXPECT_STREQ(c.passes[7].shader, pfx_builtin_shader("bloom_composite"));
    // The same chain object is filled again below, so each successful load is paired with a free
    // before the next one.
    pfx_chain_free(&c);
    for (const char* name : {"fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(name, &c, err, sizeof err), 1) << err;
        ASSERT_EQ(c.pass_count, 1);
        // The two presets are told apart by the first uniform: 0 for fxaa and 1 for fxaa_hq.
        EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].v[0], std::strcmp(name, "fxaa_hq") == 0 ? 1.0f : 0.0f);
        pfx_chain_free(&c);
    }
    EXPECT_EQ(pfx_chain_builtin("sepia", &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
}

// Gives each test a fresh tree in which "pack" plays the preset folder and outside.glsl lies one
// level above it. That file really exists, so a loader that followed a path out of the folder
// would find something to read.
class PfxLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("pfx_loader_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        // Has to come before any write, since opening an output file doesn't create missing
        // directories.
        std::filesystem::create_directories(root_ / "pack" / "sub");
        write(root_ / "outside.glsl", "secret");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    static void write(const std::filesystem::path& p, const std::string& text) {
        // Binary mode keeps the byte count exact, which the size limit test relies on. The
        // temporary stream is closed at the end of the statement, so the file is complete when a
        // loader opens it.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string pack() const { return (root_ / "pack").string(); }
    std::filesystem::path root_;
};

TEST_F(PfxLoaderTest, BuiltInNames) {
    char err[160] = "";
    char* blur = pfx_builtin_only("builtin:blur", nullptr, err, sizeof err);
    ASSERT_NE(blur, nullptr);
    EXPECT_STREQ(blur, pfx_builtin_shader("blur"));
    std::free(blur);
    // fxaa_hq is a preset name only; there is no built-in shader called that.
    EXPECT_EQ(pfx_builtin_only("builtin:fxaa_hq", nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "unknown built-in shader 'fxaa_hq'");
    EXPECT_EQ(pfx_builtin_only("blur.glsl", nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "built-in presets take built-in shaders only: 'blur.glsl'");
    // The file loader takes the "builtin:" prefix as well, although the folder holds no such file.
    char* fxaa = pfx_file_loader("builtin:fxaa", pack().c_str(), err, sizeof err);
    ASSERT_NE(fxaa, nullptr);
    std::free(fxaa);
}

TEST_F(PfxLoaderTest, FileSizeLimit) {
    // The limit is inclusive: 1,048,576 bytes load and one byte more is refused.
    write(root_ / "pack" / "full.glsl", std::string(1024 * 1024, 'x'));
    write(root_ / "pack" / "over.glsl", std::string(1024 * 1024 + 1, 'x'));
    char err[160] = "";
    char* full = pfx_file_loader("full.glsl", pack().c_str(), err, sizeof err);
    ASSERT_NE(full, nullptr) << err;
    EXPECT_EQ(std::strlen(full), 1024u * 1024u);
    std::free(full);
    const std::string over = (root_ / "pack" / "over.glsl").string();
    EXPECT_EQ(pfx_read_file(over.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "'" + over + "' too large");
    EXPECT_EQ(pfx_read_file((root_ / "none").string().c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "cannot open '" + (root_ / "none").string() + "'");
}

TEST_F(PfxLoaderTest, UserShadersStayInThePresetFolder) {
    write(root_ / "pack" / "sub" / "ok.glsl", "void main() {}");
    // The link's own name lies inside the folder, so only its resolved target shows that it leads
    // out.
    std::filesystem::create_symlink(root_ / "outside.glsl", root_ / "pack" / "link.glsl");
    char err[160] = "";
    char* ok = pfx_file_loader("sub/ok.glsl", pack().c_str(), err, sizeof err);
    ASSERT_NE(ok, nullptr) << err;
    EXPECT_STREQ(ok, "void main() {}");
    std::free(ok);
    const std::string abs = (root_ / "outside.glsl").string();
    // Covers absolute paths, a direct step up, a step up hidden behind a real subfolder
    // ("sub/../../outside.glsl" ends at the existing file above the folder) and the link.
    for (const std::string& name : {std::string("/etc/passwd"), std::string("../x.glsl"),
                                    std::string("sub/../../outside.glsl"), abs, std::string("link.glsl")}) {
        EXPECT_EQ(pfx_file_loader(name.c_str(), pack().c_str(), err, sizeof err), nullptr) << name;
        // A refused name gives the same "cannot open" text as a file that doesn't exist.
        EXPECT_EQ(std::string(err), "cannot open '" + name + "'");
    }
    // No folder to stay in: only built-in shaders load.
    EXPECT_EQ(pfx_file_loader("sub/ok.glsl", "", err, sizeof err), nullptr);
}

TEST_F(PfxLoaderTest, PresetFileReadsItsShadersBesideIt) {
    write(root_ / "pack" / "tint.glsl", "void main() { o = vec4(1.0); }\n");
    write(root_ / "pack" / "tint.pfx", "pfx 1\npass tint\nshader tint.glsl\ninput u_tex source\n");
    write(root_ / "pack" / "bad.pfx", "pfx 1\npass tint\nshader ../outside.glsl\n");
    PfxChain c{};
    char err[200] = "";
    ASSERT_EQ(pfx_chain_load_file((root_ / "pack" / "tint.pfx").string().c_str(), &c, err, sizeof err), 1) << err;
    // The relative name was looked up beside the .pfx file, and the text is kept byte for byte,
    // final newline included.
    EXPECT_STREQ(c.passes[0].shader, "void main() { o = vec4(1.0); }\n");
    pfx_chain_free(&c);
    EXPECT_EQ(pfx_chain_load_file((root_ / "pack" / "bad.pfx").string().c_str(), &c, err, sizeof err), 0);
    // The loader's own message is passed on behind the number of the shader line that asked for
    // the file.
    EXPECT_STREQ(err, "line 3: cannot open '../outside.glsl'");
}

}  // namespace
