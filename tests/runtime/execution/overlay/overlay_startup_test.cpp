/*
 * Runs the overlay start against fakes that record what the loader side is told, then compares
 * that record and the captured standard output with what each table row expects. A case builds its
 * folders, environment and often a tool chain, calls the start through the fixture, and reads the
 * results. Where a compile command should result, the case also requests a compile and polls until
 * the child process is done, because the command line can only be checked from the dump the child
 * leaves. Autocompile state, the fakes and the environment are shared by the whole process, so
 * they have to be reset before a case relies on them. The compiler store checks call the path
 * resolver directly, and the last test uses the build's own tool chain and loads the shards it
 * makes.
 */
#include "runtime/execution/overlay/overlay_startup.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/plat_crypto.h"
#include "platform/plat_process.h"
#include "runtime/execution/overlay/autocompile_test_support.h"
#include "support/test_paths.h"

namespace {

using actest::EnvGuard;
using actest::read_file;
using actest::ScratchDir;
using actest::write_file;
namespace fs = std::filesystem;

// Variables that would steer the start if the developer's shell had them set. SetUp clears them
// all, and the command table clears them again before each row so that one row's settings do not
// reach the next.
const char* const kWorkerEnv[] = {
    "PSX_OVERLAY_CAPTURES",        "PSX_OVERLAY_CAPTURE_ROOT",    "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN",
    "PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD"};

// The digits are expected in lower case: the store test makes its refused variant by upper-casing
// this text, and that would otherwise equal the accepted one.
std::string sha256_hex(const std::string& bytes) {
    plat_sha256_digest d = plat_sha256(bytes.data(), bytes.size());
    return plat_hex(d.bytes, sizeof d.bytes);
}

// Gives each test its own scratch folder and a start from known state. Tests that loop over cases
// have to repeat the resets they need, since SetUp runs once per test and not once per case.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kWorkerEnv) env.unset(name);
        autocompile_reset_for_tests();
        autocompile_fakes_reset();
        python = actest::python();
        // The fake tool chain links to this interpreter, so without one the compile cases could
        // not run. A fatal failure here makes gtest skip the test body.
        ASSERT_FALSE(python.empty());
    }
    // A command configured by the last case would otherwise still be there for whatever test runs
    // next in this process.
    void TearDown() override { autocompile_reset_for_tests(); }

    // E and R for one case, below a folder of their own.
    OverlayStartupInputs inputs(const std::string& tag) {
        OverlayStartupInputs in;
        // The space, the double quotes and the apostrophe below are there to test quoting: these
        // folders end up in environment file lookups, command lines and log text. "parent dir" is
        // a level of its own so that a case can put an environment file beside E instead of in it.
        in.exe_dir = dir.path(tag + "/parent dir/exe \"dir\"");
        in.project_root = dir.path(tag + "/project's root");
        in.game_id = "SLUS_000.01";
        in.config_hash = 0x12345678u;
        fs::create_directories(in.exe_dir);
        // R has to exist before a compile, as it is the child's working directory.
        fs::create_directories(in.project_root);
        return in;
    }
    // A tool chain whose generator script is the fake compiler.
    std::string fake_toolchain(const OverlayStartupInputs& in, const char* hash_header,
                               const std::string& compiler) {
        // The start looks for the tool chain at this fixed place below E, so a case without this
        // call has nothing built in to compile with.
        std::string tc = in.exe_dir + "/overlay_toolchain";
        fs::create_directories(tc + "/python/bin");
        // A link to the real interpreter at the bundled place lets the built-in command run
        // unchanged, while the script it starts is the fake one.
        fs::create_symlink(python, tc + "/python/bin/python3");
        fs::copy_file(actest::kFakeCompiler, tc + "/compile_overlays.py");
        // A null header leaves the file out altogether, which differs from a header with another
        // hash.
        if (hash_header) write_file(tc + "/include/overlay_codegen_hash.h", hash_header);
        // The CR LF ending is deliberate. The compiler path is later compared with the last
        // argument exactly, so a line end left on it would fail the test.
        write_file(tc + "/compiler.txt", compiler + "\r\n");
        // An empty file is enough to make tcc count as present; the case for a build without tcc
        // removes this folder again.
        write_file(tc + "/tcc/tcc", "");
        return tc;
    }
    // Returns only standard output; standard error is captured to keep the test log quiet and then
    // dropped. Exceptions pass through to the caller.
    std::string run_quiet(const OverlayStartupInputs& in) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            overlay_startup_run(in);
        } catch (...) {
            // Both captures must end before the exception leaves. gtest allows one capture per
            // stream at a time, so the next run_quiet in the same process would abort if these
            // stayed open.
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    // Found in SetUp; used for the tool chain's link and for the configured command line.
    std::string python;
    ScratchDir dir;
    EnvGuard env;
};

// The hash the start accepts as matching. The real tool chain test expects the same value, in
// lower case, in the shard folder's name, so the two have to change together.
const char kGoodHash[] = "#define PSX_OVERLAY_CODEGEN_HASH 0x976CEF21u\n";

TEST(StartupEnvFile, ValuesAreTrimmedAndUnquoted) {
    ScratchDir dir;
    struct Case {
        const char* line;
        const char* captures;  // null: the file provides nothing
    } cases[] = {
        {"PSX_OVERLAY_CAPTURES=plain.json", "plain.json"},
        {"  PSX_OVERLAY_CAPTURES =  spaced.json  ", "spaced.json"},
        {"PSX_OVERLAY_CAPTURES=\"a b.json\"", "a b.json"},
        {"PSX_OVERLAY_CAPTURES='single.json'", "single.json"},
        {"PSX_OVERLAY_CAPTURES=\"", "\""},
        {"PSX_OVERLAY_CAPTURES=\"mixed.json'", "\"mixed.json'"},
        {"PSX_OVERLAY_CAPTURES=x=y", "x=y"},
        {"# PSX_OVERLAY_CAPTURES=commented", nullptr},
        {"PSX_OVERLAY_CAPTURES", nullptr},
        {"OTHER_KEY=1", nullptr},
    };
    // The rows fix the parsing rules: the line splits at the first "=", so "x=y" survives as a
    // value, and quotes go only as a matching pair. A lone quote is both first and last character
    // yet must stay, and so must a value that opens with one kind and closes with the other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The leading newline puts an empty line before the one under test, which the reader has
        // to pass over.
        write_file(dir.path(".env"), std::string("\n") + c.line + "\n");
        OverlayEnvFileValues v;
        // The result tells whether the file gave any known value, not whether it could be read: a
        // readable file with only OTHER_KEY yields false.
        EXPECT_EQ(overlay_startup_read_env_file(dir.path(".env"), &v), c.captures != nullptr);
        if (c.captures) {
            EXPECT_EQ(v.captures, c.captures);
        }
    }
    // With a key given twice in one file, the later line wins.
    write_file(dir.path(".env"), "PSX_OVERLAY_CAPTURE_ROOT=first\nPSX_OVERLAY_CAPTURE_ROOT=second\n");
    OverlayEnvFileValues v;
    ASSERT_TRUE(overlay_startup_read_env_file(dir.path(".env"), &v));
    EXPECT_EQ(v.capture_root, "second");
    EXPECT_FALSE(overlay_startup_read_env_file(dir.path("missing.env"), &v));
}

TEST_F(StartupTest, CaptureFileLocation) {
    // Four names of 200 characters, four slashes and "c.json" make 810 characters. Each name alone
    // stays under the usual limit of 255, so it is the length of the whole path that gets refused,
    // and the start falls back to the default in E.
    const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                             std::string(200, 'c') + "/" + std::string(200, 'd') + "/c.json";
    // The rows set the order of precedence: the process environment beats files, and a full
    // captures path beats a root within one file. Relative paths start at the folder of the file
    // that named them, or at R when they come from the environment. A root gets the game id and
    // the default file name added.
    struct Case {
        const char* name;
        std::string env_captures, env_root;  // process environment
        std::string file_rel, file_text;     // an environment file, relative to the case folder
        std::string expected_rel;            // "E:" = from E, else from the case folder
    } cases[] = {
        {"nothing set", "", "", "", "", "E:overlay_captures.json"},
        {"root from a file in E's parent", "", "", "parent dir/.quelvaron.env",
         "PSX_OVERLAY_CAPTURE_ROOT=caps", "parent dir/caps/SLUS_000.01/overlay_captures.json"},
        {"captures wins over root in one file", "", "", "project's root/.env",
         "PSX_OVERLAY_CAPTURE_ROOT=caps\nPSX_OVERLAY_CAPTURES='my caps/c.json'",
         "project's root/my caps/c.json"},
        {"file in E itself", "", "", "parent dir/exe \"dir\"/.quelvaron.env",
         "PSX_OVERLAY_CAPTURES=here.json", "parent dir/exe \"dir\"/here.json"},
        {"environment beats files, relative to R", "env/c.json", "", "parent dir/.quelvaron.env",
         "PSX_OVERLAY_CAPTURE_ROOT=caps", "project's root/env/c.json"},
        {"root from the environment", "", "roots", "", "",
         "project's root/roots/SLUS_000.01/overlay_captures.json"},
        {"refused as too long", deep, "", "", "", "E:overlay_captures.json"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        autocompile_fakes_reset();
        // A folder per case keeps an environment file written for one row from being found by a
        // later one.
        std::string tag = "case" + std::to_string(index++);
        OverlayStartupInputs in = inputs(tag);
        if (!c.file_rel.empty()) write_file(dir.path(tag + "/" + c.file_rel), c.file_text + "\n");
        // An empty column means the variable is absent, so it is unset and not set to an empty
        // string.
        if (c.env_captures.empty()) {
            env.unset("PSX_OVERLAY_CAPTURES");
        } else {
            env.set("PSX_OVERLAY_CAPTURES", c.env_captures);
        }
        if (c.env_root.empty()) {
            env.unset("PSX_OVERLAY_CAPTURE_ROOT");
        } else {
            env.set("PSX_OVERLAY_CAPTURE_ROOT", c.env_root);
        }
        std::string out = run_quiet(in);
        // rfind with position 0 tests for a prefix. "E:overlay_captures.json" thus becomes exe_dir
        // plus "/overlay_captures.json"; anything else is taken from the case folder.
        std::string expected = c.expected_rel.rfind("E:", 0) == 0
                                   ? in.exe_dir + "/" + c.expected_rel.substr(2)
                                   : dir.path(tag + "/" + c.expected_rel);
        EXPECT_EQ(autocompile_fakes().capture_path, expected);
        // Folders such as "caps/SLUS_000.01" are not made by the test, so finding them proves that
        // the start created them.
        EXPECT_TRUE(fs::is_directory(fs::path(expected).parent_path()));
        EXPECT_EQ(autocompile_fakes().capture_enabled, 1);
        EXPECT_NE(out.find("quelvaron: additive overlay capture store = " + expected + " (+ .d history)\n"),
                  std::string::npos);
    }
}

TEST_F(StartupTest, LoaderHistoryAndBlockListSetUp) {
    OverlayStartupInputs in = inputs("a");
    in.history = true;
    // Relative and with a space: it has to be resolved against R, as the check on history_persist
    // shows.
    in.persist_dir = "capture history";
    in.native_block = {0x80010000u, 0x80020000u};
    std::string out = run_quiet(in);
    AutocompileFakes& f = autocompile_fakes();
    EXPECT_EQ(f.init_cache, in.exe_dir + "/cache");
    EXPECT_EQ(f.init_game, "SLUS_000.01");
    EXPECT_EQ(f.shards_cache, f.init_cache) << "data shards live beside the shard cache";
    EXPECT_EQ(f.shards_game, f.init_game);
    EXPECT_EQ(f.init_hash, 0x12345678u);
    EXPECT_EQ(f.native_block, in.native_block);
    EXPECT_NE(out.find("quelvaron: overlay native blocklist seeded with 2 entries\n"), std::string::npos);
    EXPECT_EQ(f.history_enabled, 1);
    EXPECT_EQ(f.history_persist, in.project_root + "/capture history");
    EXPECT_TRUE(fs::is_directory(f.history_persist));
    // No tool chain: nothing to compile with, periodic capture stays off.
    EXPECT_EQ(f.autocapture, std::vector<int>{0});
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(f.provider_inits, 1);

    // The second run covers the singular wording for one entry, and history without a folder: an
    // empty persist_dir must not turn into R itself.
    autocompile_fakes_reset();
    in.native_block = {0x80030000u};
    in.persist_dir.clear();
    out = run_quiet(in);
    EXPECT_NE(out.find("seeded with 1 entry\n"), std::string::npos);
    EXPECT_EQ(autocompile_fakes().history_persist, "<null>");
}

TEST_F(StartupTest, CompileCommandChoice) {
    // Each row gives a tool chain, environment and back end, and the command that should win. A
    // configured command, from the environment or from game.toml, replaces the built-in one.
    // Switching autocompile off leaves gcc_flag at 1, because the tool chain is still usable; only
    // the stale one, when not allowed, makes it 0.
    struct Case {
        const char* name;
        const char* hash_header;
        std::vector<std::pair<const char*, const char*>> env;
        const char* backend;
        bool gcc_cmd;
        const char* tier;  // built-in command's tier, "cfg" for the configured one, null for none
        const char* message;
        int gcc_flag = 1;  // what the back-end choice is told
        bool without_tcc = false;  // a build that found no tcc to ship
    } cases[] = {
        {"built-in gcc", kGoodHash, {}, "", false, "gcc", "gcc tier using bundled toolchain"},
        {"off=0 keeps it", kGoodHash, {{"PSX_OVERLAY_AUTOCOMPILE_OFF", "0"}}, "", false, "gcc", nullptr},
        {"off=1 removes it",
         kGoodHash,
         {{"PSX_OVERLAY_AUTOCOMPILE_OFF", "1"}},
         "",
         false,
         nullptr,
         "overlay autocompile disabled by environment"},
        {"environment command",
         kGoodHash,
         {{"PSX_OVERLAY_AUTOCOMPILE_CMD", "ENV"}},
         "",
         false,
         "cfg",
         "overlay autocompile command overridden by environment"},
        {"game.toml command", kGoodHash, {}, "", true, "cfg", nullptr},
        {"stale toolchain", "#define PSX_OVERLAY_CODEGEN_HASH 0x1u\n", {}, "", false, nullptr, nullptr, 0},
        {"stale allowed",
         "#define PSX_OVERLAY_CODEGEN_HASH 0x1u\n",
         {{"PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "1"}},
         "",
         false,
         "gcc",
         nullptr},
        {"built-in tcc", kGoodHash, {}, "tcc", false, "tcc", "tcc tier using bundled toolchain"},
        {"tcc not in this build", kGoodHash, {}, "tcc", false, nullptr, "/tcc/tcc is not in this build", 1, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a command configured by the previous row would make a row that expects
        // none fail.
        autocompile_reset_for_tests();
        autocompile_fakes_reset();
        for (const char* name : kWorkerEnv) env.unset(name);
        std::string tag = "cmd" + std::to_string(index++);
        OverlayStartupInputs in = inputs(tag);
        in.backend_request = c.backend;
        in.game_toml = in.project_root + "/game \"x\".toml";
        std::string compiler = dir.path(tag + "/my gcc");
        // The file has to exist, as an absolute compiler that is gone is replaced by gcc from PATH
        // and the last argument would then differ.
        write_file(compiler, "");
        std::string tc = fake_toolchain(in, c.hash_header, compiler);
        if (c.without_tcc) fs::remove_all(tc + "/tcc");
        // The final word marks this command: the dump shows it as the last argument, where a
        // built-in command has its compiler. The script path is quoted so that it stays one
        // argument.
        std::string configured = python + " \"" + actest::kFakeCompiler + "\" configured";
        if (c.gcc_cmd) {
            in.has_gcc_cmd = true;
            in.gcc_cmd = configured;
        }
        // "ENV" is a placeholder in the table, since the configured command contains paths known
        // only at run time. Other values are set as written.
        for (const auto& kv : c.env)
            env.set(kv.first, strcmp(kv.second, "ENV") == 0 ? configured : kv.second);
        // The fake compiler inherits this variable and writes its arguments and working directory
        // there. One file per case keeps an old dump from being read as a new one.
        env.set("FAKE_COMPILER_DUMP", dir.path(tag + "/dump.json"));
        std::string out = run_quiet(in);
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        AutocompileFakes& f = autocompile_fakes();
        EXPECT_EQ(f.resolve_gcc, c.gcc_flag);
        EXPECT_EQ(f.provider_inits, 1);
        EXPECT_EQ(f.provider_request, *c.backend ? c.backend : "<null>");
        // Without a command there is nothing to request, so the row ends here, with periodic
        // capture told 0 and nothing more.
        if (!c.tier) {
            EXPECT_EQ(autocompile_configured(), 0);
            EXPECT_EQ(f.autocapture, std::vector<int>{0});
            continue;
        }
        // Capture is first switched off and then on, the second only once a command is in place.
        EXPECT_EQ(f.autocapture, (std::vector<int>{0, 1}));
        ASSERT_EQ(autocompile_configured(), 1);
        EXPECT_NE(out.find("quelvaron: overlay autocompile enabled (" +
                           std::string(*c.backend ? "tcc" : "gcc") + "); cache=" + in.exe_dir +
                           "/cache; captures=" + in.exe_dir + "/overlay_captures.json\n"),
                  std::string::npos);
        ASSERT_EQ(autocompile_request(), 1);
        // The dump is complete only after the child has ended, so it must not be read before this
        // returns.
        actest::poll_until_idle();
        nlohmann::json dump = nlohmann::json::parse(read_file(dir.path(tag + "/dump.json")));
        // Both sides are made canonical because the scratch folder may be reached through a
        // symbolic link, while the child reports the resolved path.
        EXPECT_EQ(fs::canonical(dump["cwd"].get<std::string>()), fs::canonical(in.project_root));
        std::vector<std::string> argv = dump["argv"];
        if (strcmp(c.tier, "cfg") == 0) {
            EXPECT_EQ(argv.back(), "configured");
            continue;
        }
        // For tcc the compiler is passed empty, and the builder is expected to fill in the tool
        // chain's own tcc, as the check on the last argument shows.
        std::vector<std::string> builtin =
            overlay_startup_builtin_argv(in.exe_dir, in.exe_dir + "/overlay_captures.json", in.game_toml,
                                         c.tier, strcmp(c.tier, "gcc") == 0 ? compiler : "");
        // The child's argument list begins with the script, so the interpreter at index 0 is left
        // out here and checked separately below.
        EXPECT_EQ(argv, std::vector<std::string>(builtin.begin() + 1, builtin.end()));
        EXPECT_EQ(builtin[0], tc + "/python/bin/python3");
        EXPECT_EQ(argv.back(), strcmp(c.tier, "gcc") == 0 ? compiler : tc + "/tcc/tcc");
    }
}

TEST_F(StartupTest, BuiltinCommandShape) {
    // Nothing at these paths has to exist, as the call only builds the list. The two empty
    // arguments show the defaults: "game.toml" for the game file and "gcc" for the compiler. The
    // project root in the command is the tool chain folder, not R.
    std::vector<std::string> argv = overlay_startup_builtin_argv("/E", "/C.json", "", "gcc", "");
    std::vector<std::string> expected = {"/E/overlay_toolchain/python/bin/python3",
                                         "/E/overlay_toolchain/compile_overlays.py",
                                         "--captures",
                                         "/C.json",
                                         "--game-toml",
                                         "game.toml",
                                         "--recompiler",
                                         "/E/overlay_toolchain/quelvaron-game",
                                         "--runtime-include",
                                         "/E/overlay_toolchain/include",
                                         "--project-root",
                                         "/E/overlay_toolchain",
                                         "--out-dir",
                                         "/E/cache",
                                         "--compiler",
                                         "gcc"};
    EXPECT_EQ(argv, expected);
}

TEST_F(StartupTest, MissingBundledCompiler) {
    OverlayStartupInputs in = inputs("rel");
    // A relative compiler line is taken from the tool chain folder and means a compiler shipped
    // with it. If that one is missing, the start must fail and not quietly use another.
    fake_toolchain(in, kGoodHash, "bin/gcc");
    try {
        run_quiet(in);
        FAIL() << "a missing relative compiler must stop the start";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "bundled overlay compiler is missing: " + in.exe_dir + "/overlay_toolchain/bin/gcc");
    }
    // An absolute compiler that is gone is only a fallback to gcc from PATH.
    autocompile_fakes_reset();
    OverlayStartupInputs abs = inputs("abs");
    fake_toolchain(abs, kGoodHash, dir.path("nowhere/gcc"));
    std::string out = run_quiet(abs);
    EXPECT_NE(out.find("with gcc from PATH"), std::string::npos);
    // The fallback does not end the start early: the provider is still set up, once.
    EXPECT_EQ(autocompile_fakes().provider_inits, 1);
}

// A shared compiler store, as an installer leaves it, plus ways to spoil it.
struct Store {
    // tc is the tool chain folder, root the store folder named after its digest, and line the
    // compiler path as compiler.txt would give it.
    std::string tc, root, line;
    // Builds a chain of digests: the file in the tool chain holds the digest of SHA256SUMS.txt,
    // the store folder carries the same digest in its name, and SHA256SUMS.txt holds one for each
    // listed file. Each argument spoils one link and keeps the others consistent, so a refusal can
    // be tied to that link.
    void build(const ScratchDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
               const std::vector<std::string>& listed, const std::string& digest_suffix = "\n",
               bool upper = false, const std::map<std::string, std::string>& wrong_digest = {}) {
        std::string sums;
        for (const auto& rel : listed) {
            // A wrong digest goes into the list before the list itself is hashed. The outer digest
            // therefore still matches, and only the check of that one file can fail.
            std::string digest = wrong_digest.count(rel) ? wrong_digest.at(rel) : std::string();
            if (digest.empty()) {
                for (const auto& f : files) {
                    if (f.first == rel) digest = sha256_hex(f.second);
                }
            }
            sums += digest + "  " + rel + "\n";
        }
        // Can only be taken once the list is complete, and the folder name needs it, so this order
        // is fixed.
        std::string digest = sha256_hex(sums);
        tc = dir.path("tool chain");
        root = dir.path("store/overlay-clang-" + digest);
        line = root + "/bin/clang";
        // Clears the previous case's store together with its lock file, so a lock found later was
        // made by the current call.
        fs::remove_all(dir.path("store"));
        for (const auto& f : files) write_file(root + "/" + f.first, f.second);
        write_file(root + "/SHA256SUMS.txt", sums);
        // Runs after root has been named, so only the digest file gets capitals and the folder
        // name keeps its lower case.
        if (upper) std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        // 64 digits and the default newline make 65 bytes; the suffix of two newlines gives the 66
        // that must be refused.
        write_file(tc + "/compiler-store.sha256", digest + digest_suffix);
    }
};

TEST_F(StartupTest, SharedCompilerStoreChecks) {
    // On Linux a backslash is an ordinary character in a file name, so the third file really
    // exists with a matching digest, and its row is refused for the name alone. The intact row
    // does not list it, which shows that an extra file in the store is tolerated.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bin/clang", "clang"}, {"lib/x.txt", "x"}, {"lib\\y.txt", "y"}};
    // Already in sorted order, which the list must keep: the same two entries swapped are refused.
    const std::vector<std::string> good = {"bin/clang", "lib/x.txt"};
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::string suffix;
        bool upper;
        std::map<std::string, std::string> wrong;
        const char* offending;  // "" = accepted; else the path the error names, relative to the store root
    } cases[] = {
        {"intact", good, "\n", false, {}, ""},
        {"digest file of 66 bytes", good, "\n\n", false, {}, "DIGEST"},
        {"upper-case digest", good, "\n", true, {}, "DIGEST"},
        {"out of order", {"lib/x.txt", "bin/clang"}, "\n", false, {}, "SHA256SUMS.txt"},
        {"dot-dot element", {"bin/clang", "lib/../lib/x.txt"}, "\n", false, {}, "SHA256SUMS.txt"},
        {"backslash", {"bin/clang", "lib\\y.txt"}, "\n", false, {}, "SHA256SUMS.txt"},
        {"absolute path", {"/bin/clang"}, "\n", false, {}, "SHA256SUMS.txt"},
        {"compiler not listed", {"lib/x.txt"}, "\n", false, {}, "SHA256SUMS.txt"},
        {"file digest wrong", good, "\n", false, {{"lib/x.txt", std::string(64, '0')}}, "lib/x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        s.build(dir, files, c.listed, c.suffix, c.upper, c.wrong);
        if (!*c.offending) {
            EXPECT_EQ(resolve_overlay_compiler_path(s.tc, s.line), s.line);
            EXPECT_TRUE(fs::exists(s.root + ".lock"));
            continue;
        }
        // "DIGEST" stands for the digest file, which lies in the tool chain folder and so cannot
        // be given relative to the store root.
        std::string path =
            strcmp(c.offending, "DIGEST") == 0 ? s.tc + "/compiler-store.sha256" : s.root + "/" + c.offending;
        try {
            resolve_overlay_compiler_path(s.tc, s.line);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            // Only the start of the message is fixed, up to the path and the semicolon; the reason
            // after it may vary.
            EXPECT_EQ(what.rfind("shared overlay compiler unavailable or corrupt: " + path + "; ", 0), 0u)
                << what;
        }
    }
    Store s;
    s.build(dir, files, good);
    // With an intact store, the compiler line itself must name the store's bin/clang by its full
    // path. A relative path or another program in the store is refused, and the message points to
    // compiler.txt as the place to look.
    for (const std::string& line : {std::string("bin/clang"), s.root + "/bin/gcc"}) {
        try {
            resolve_overlay_compiler_path(s.tc, line);
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(s.tc + "/compiler.txt"), std::string::npos);
        }
    }
}

// The real tool chain of this build compiles a captured window and the
// shards it announces reach the loader. Every path holds a space and quotes.
TEST_F(StartupTest, RealToolchainPublishesShards) {
    std::string toolchain = std::string(test_paths::binary_dir) + "/overlay_toolchain";
    std::string compiler = read_file(toolchain + "/compiler.txt");
    if (!fs::exists(toolchain + "/compile_overlays.py") || compiler.size() < 2) {
        GTEST_SKIP() << "no overlay tool chain with a compiler in this build";
    }
    env.set("PYTHONDONTWRITEBYTECODE", "1");  // the tool chain folder is the build's own
    OverlayStartupInputs in = inputs("real");
    // The link makes the build's tool chain appear below the quoted folder name, while the cache
    // is written to the scratch E.
    fs::create_directory_symlink(toolchain, in.exe_dir + "/overlay_toolchain");
    in.game_id = "SHARDFIX";
    in.game_toml = in.project_root + "/game.toml";
    write_file(in.game_toml, "[game]\nname = \"Shard fixture\"\nid = \"SHARDFIX\"\n");
    // Two functions (f0 calls f1 = a0 + a1) and a COP3 word the generator refuses.
    write_file(in.exe_dir + "/overlay_captures.json",
               R"([{"schema": "quelvaron overlay capture v3", "load_addr": "0x80100000", "size": 52,
 "guard_bytes": 4, "bytes_b64": "+P+9JwQAv68FABEEAAAAAAQAv48IAL0nCADgAwAAAAAhEIUACADgAwAAAAAAAABMAAAAAA==",
 "executed_pcs": ["0x80100000", "0x80100020"],
 "dispatch_entry_pcs": ["0x80100000", "0x80100020", "0x8010002C"],
 "dispatch_entry_segments": {"kuseg": ["0x00100020"], "kseg0": ["0x80100000", "0x8010002C"], "kseg1": []},
 "function_entry_pcs": [], "seeds": ["0x80100000", "0x80100020", "0x8010002C"]}])");
    run_quiet(in);
    ASSERT_EQ(autocompile_configured(), 1);
    ASSERT_EQ(autocompile_request(), 1);
    // The report on the refused unit is printed while polling, so the capture has to surround that
    // call.
    testing::internal::CaptureStderr();
    actest::poll_until_idle();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("a unit failed and runs interpreted: SHARD FAIL [unknown-opcode]"), std::string::npos);

    nlohmann::json s = actest::status();
    EXPECT_EQ(s["last_exit"], 0) << s.dump();
    // The refused unit is only reported: the run still exits with 0, counts no failure and
    // publishes the other two shards.
    EXPECT_EQ(s["fails"], 0) << s.dump();
    EXPECT_EQ(s["shard_ok"], 2);
    const std::vector<std::string>& committed = autocompile_fakes().committed;
    ASSERT_EQ(committed.size(), 2u) << s.dump();
    std::string tier_dir = in.exe_dir + "/cache/SHARDFIX/gcc/linux-x64/";
    for (const std::string& path : committed) {
        EXPECT_EQ(path.rfind(tier_dir + "cg72_976cef21_gc", 0), 0u) << path;
        // RTLD_LOCAL keeps the names of the two shards apart, as both export overlay_abi, and
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call.
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto abi = reinterpret_cast<uint32_t (*)(void)>(dlsym(lib, "overlay_abi"));
        ASSERT_NE(abi, nullptr);
        EXPECT_EQ(abi(), 51u);
        // Dropping the three characters of ".so" gives the name of the ranges file beside the
        // shard.
        std::string ranges = read_file(path.substr(0, path.size() - 3) + ".ranges");
        size_t at = 0;
        int functions = 0;
        // A function record is a line starting with "F " and eight address digits. For "F
        // 80100020" the match is at the newline before it, at + 3 is the first digit, and the
        // shard must export func_80100020.
        while ((at = ranges.find("\nF ", at)) != std::string::npos) {
            std::string name = "func_" + ranges.substr(at + 3, 8);
            EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
            ++functions;
            // Steps past the newline just matched, or the search would find the same record
            // forever.
            ++at;
        }
        // Without this, a ranges file with no function records would pass, since the loop would
        // have checked nothing.
        EXPECT_GE(functions, 1) << ranges;
        dlclose(lib);
    }
    EXPECT_NE(committed[0].find("/00100000_24BB8406.so"), std::string::npos);
    // The kuseg entry gets a shard in a folder of its own under the same file name, so the folder
    // is what tells the two apart.
    EXPECT_NE(committed[1].find("/seg-kuseg/00100000_24BB8406.so"), std::string::npos);
}

}  // namespace
