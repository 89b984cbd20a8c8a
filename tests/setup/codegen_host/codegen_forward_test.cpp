/*
 * Runs the setup executable against fixture projects and checks what it prints, how it exits and
 * which product it starts. run_setup collects the output and exit code; the product, a script or a
 * small compiled program, appends its arguments and working folder to a log that wait_for_file
 * reads back, so one line of text shows how it was started. Other tests call the argument,
 * self-check and overlay-cache functions directly. The log is only ever appended to, so it has to
 * be removed before a later start is judged by it.
 */
#include "setup/codegen_host/codegen_forward.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "setup/codegen_host/codegen_register.h"
#include "setup/setup_host_fixture.h"
#include "support/test_paths.h"

using setup_host_test::make_pack;
using setup_host_test::read_text;
using setup_host_test::SetupHostTest;
using setup_host_test::write_script;
using setup_host_test::write_text;
namespace fs = std::filesystem;

namespace {

const std::string kSetupExe = std::string(test_paths::binary_dir) + "/quelvaron-setup";

struct SetupRun {
    // Stays -1 when the executable could not be spawned, so a test that expects a real exit code
    // fails instead of passing on a default.
    int32_t code = -1;
    std::string output;
};

// The setup executable started in `cwd` with this process's environment
// plus `env`; stdout and stderr together.
SetupRun run_setup(const std::vector<std::string>& args, const fs::path& cwd,
                   const std::vector<std::string>& env = {}, const std::string& exe = kSetupExe) {
    std::vector<std::string> envp;
    for (char** e = environ; *e; ++e) envp.emplace_back(*e);
    envp.insert(envp.end(), env.begin(), env.end());
    // SDL's offscreen and dummy drivers let the executable run on a machine with no display or
    // sound device.
    envp.push_back("SDL_VIDEO_DRIVER=offscreen");
    envp.push_back("SDL_AUDIO_DRIVER=dummy");
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    plat_spawn_options options;
    // Messages may come on either stream, and the tests search one string for them. The null stdin
    // keeps a child from waiting for input from the terminal that runs the tests.
    options.merge_stderr = true;
    options.stdin_null = true;
    plat_process proc;
    std::string why, line;
    SetupRun r;
    if (!plat_spawn(argv, &envp, cwd.string(), options, &proc, &why)) return r;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) r.output += line + "\n";
    // Comes after the read loop on purpose: a child blocked on a full output pipe would never
    // exit, and waiting first would hang both sides.
    plat_process_wait(&proc, &r.code, &why);
    plat_process_close(&proc);
    return r;
}

// Polls up to 600 times at 50 ms, about 30 seconds, for the file to appear. The further 100 ms
// matter because the file exists before it is complete: the scripted product writes its arguments
// and its folder in two separate appends. After a timeout the read is still tried, and the
// caller's comparison reports the failure.
std::string wait_for_file(const fs::path& p) {
    for (int i = 0; i < 600 && !fs::exists(p); ++i) usleep(50 * 1000);
    usleep(100 * 1000);
    return read_text(p);
}

// A generated project whose product only notes how it was started.
class Forward : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        project_ = make_project(root_ / "proj");
        write_text(project_ / "generated" / "PSX.EXE_dispatch.c", "");
        // Must be set before product() runs, which writes this path into the script.
        log_ = project_ / "product-started.log";
        product("build-release");
    }
    void first_run_setup(bool retail);
    // Writes a product script under `folder` that ends each argument with '|' and then adds its
    // working folder. Started with d.cue and --launcher in /p, it logs "d.cue|--launcher|/p". The
    // log path is absolute, so the line lands in the same file wherever the product runs; the
    // folder in the line is what shows where that was.
    void product(const char* folder) {
        write_script(project_ / folder / "quelvaron",
                     "printf '%s|' \"$@\" >> '" + log_.string() + "'; echo \"$(pwd)\" >> '" + log_.string() + "'\n");
    }
    fs::path project_, log_;
};

}  // namespace

TEST(ForwardArgv, AddsTheLauncherUnlessTheStartSaysOtherwise) {
    // Each row gives the arguments after the program name and the full list expected for the
    // product "P". --replay holds the launcher back only when a value follows it, so a trailing
    // --replay still gets --launcher. --diagnostic is dropped from the list. The two variables
    // differ: PSX_NO_LAUNCHER counts even as "0", while PSX_HEADLESS=0 leaves the launcher on.
    const struct {
        std::vector<std::string> args;
        const char* env;  // set as "NAME=value", or null
        std::vector<std::string> want;
    } cases[] = {
        {{"disc.cue"}, nullptr, {"P", "disc.cue", "--launcher"}},
        {{"a \"b\" $c"}, nullptr, {"P", "a \"b\" $c", "--launcher"}},
        {{"--no-launcher"}, nullptr, {"P", "--no-launcher"}},
        {{"--headless"}, nullptr, {"P", "--headless"}},
        {{"--launcher", "x"}, nullptr, {"P", "--launcher", "x"}},
        {{"--replay", "run.rpl"}, nullptr, {"P", "--replay", "run.rpl"}},
        {{"x", "--replay"}, nullptr, {"P", "x", "--replay", "--launcher"}},
        {{"--diagnostic", "d.cue"}, nullptr, {"P", "d.cue", "--launcher"}},
        {{"d.cue"}, "PSX_NO_LAUNCHER=0", {"P", "d.cue"}},
        {{"d.cue"}, "PSX_HEADLESS=1", {"P", "d.cue"}},
        {{"d.cue"}, "PSX_HEADLESS=0", {"P", "d.cue", "--launcher"}},
    };
    for (const auto& c : cases) {
        // "setup" stands in the place of argv[0]; the wanted lists show that it is replaced by the
        // product's path.
        std::vector<std::string> storage = {"setup"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        // These pointers refer into the strings of `storage`, so they are taken only after its
        // last insertion; growing it later could move the strings. The closing null mirrors main's
        // argv and is not counted in the size passed.
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        // putenv keeps the pointer itself instead of a copy, which works here because string
        // literals live as long as the program. Both names are unset after the check so that no
        // row inherits the setting of the row before.
        if (c.env) putenv(const_cast<char*>(c.env));
        EXPECT_EQ(forward_argv("P", static_cast<int>(storage.size()), argv.data()), c.want) << c.args[0];
        unsetenv("PSX_NO_LAUNCHER");
        unsetenv("PSX_HEADLESS");
    }
}

TEST_F(Forward, SelfCheckDocumentListsItsKeysInOrderAsValidJson) {
    // The folder name holds a backslash, quotes, a control character and a tab, which JSON must
    // escape. Parsing the document and getting the same path back proves the escaping.
    const fs::path odd = make_project(root_ / "odd \\ \"q\" \x01 tab\there");
    use_project(odd);
    bool missing = false;
    std::string error;
    const std::string doc = setup_selfcheck_document(&kCodegenConfig, &missing, &error);
    ASSERT_FALSE(doc.empty()) << error;
    EXPECT_TRUE(missing);
    // ordered_json keeps the keys as they stand in the text; the plain json type would sort them
    // and hide a wrong order.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(doc);
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    const std::vector<std::string> want = {"display_name",
                                           "project_root",
                                           "expected_bios_stem",
                                           "expected_bios_id",
                                           "expected_bios_crc32",
                                           "game_dispatch",
                                           "game_dispatch_present",
                                           "bios_backends_present",
                                           "sources_missing",
                                           "diagnostic_dir",
                                           "diagnostic_build_present",
                                           "diagnostic_marker",
                                           "diagnostic_mode_requested",
                                           "overlay_cache_configured",
                                           "toolchain_ready",
                                           "toolchain_note"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(j["project_root"], odd.string());
    EXPECT_EQ(j["expected_bios_crc32"], "0x37157331");
    EXPECT_EQ(j["sources_missing"], true);
    // The exact first and last characters are checked as text because parsing ignores whitespace.
    // The earlier assertion that the document is not empty also protects the subtraction, which
    // would wrap around for a size of 0.
    EXPECT_EQ(doc.substr(0, 2), "{\n");
    EXPECT_EQ(doc.substr(doc.size() - 3), "\n}\n");

    // Without a record there is no document: the result is empty and the reason is in `error`.
    EXPECT_EQ(setup_selfcheck_document(nullptr, &missing, &error), "");
    EXPECT_EQ(error, "no codegen host config linked");
}

TEST_F(Forward, SelfCheckFollowsAProjectsOwnRecord) {
    // A game project's setup host: its boot program and its BIOS's back end.
    CodegenHostConfig record = kCodegenConfig;
    record.dispatch_marker = "generated/GPUTEST.EXE_dispatch.c";
    record.bios_stem = "TESTBIOS";
    record.bios_id = "TESTBIOS";
    // The leading zero is deliberate: the document must show all eight digits, "0x0BADF00D", not
    // "0xBADF00D".
    record.bios_crc32 = 0x0BADF00Du;
    use_project(project_);
    write_text(project_ / "generated" / "GPUTEST.EXE_dispatch.c", "");
    // The back end's file names and the symbol in its dispatch file all carry the record's
    // bios_stem, so a different stem means different files to look for.
    write_text(project_ / "quelvaron" / "generated" / "TESTBIOS_full.c", "");
    write_text(project_ / "quelvaron" / "generated" / "TESTBIOS_dispatch.c",
               "const PsxBiosBackend TESTBIOS_psx_bios_backend;\n");
    // Starts as true so that the false checked below must have been written by the call.
    bool missing = true;
    std::string error;
    nlohmann::json j = nlohmann::json::parse(setup_selfcheck_document(&record, &missing, &error));
    EXPECT_FALSE(missing);
    EXPECT_EQ(j["game_dispatch"], "generated/GPUTEST.EXE_dispatch.c");
    EXPECT_EQ(j["game_dispatch_present"], true);
    EXPECT_EQ(j["expected_bios_stem"], "TESTBIOS");
    EXPECT_EQ(j["expected_bios_id"], "TESTBIOS");
    EXPECT_EQ(j["expected_bios_crc32"], "0x0BADF00D");
    EXPECT_EQ(j["bios_backends_present"], true);
    // The build's own record keeps the defaults, and this project has no
    // SCPH1001 back end.
    j = nlohmann::json::parse(setup_selfcheck_document(&kCodegenConfig, &missing, &error));
    EXPECT_EQ(j["game_dispatch"], "generated/PSX.EXE_dispatch.c");
    EXPECT_EQ(j["expected_bios_stem"], "SCPH1001");
    // The id has a hyphen and the stem has none, so the two fields cannot be filled from one
    // value.
    EXPECT_EQ(j["expected_bios_id"], "SCPH-1001");
    EXPECT_EQ(j["bios_backends_present"], false);
}

TEST_F(Forward, OverlayCacheFromTheLastAssignment) {
    use_project(project_);
    // The key counts in whatever table it stands, with blanks or tabs around it, and a value only
    // has to begin with true, so "trueish" is on. A later assignment overrides an earlier one. A
    // longer key, a commented line and a quoted "true" do not count.
    const struct {
        const char* toml;
        bool on;
    } cases[] = {
        {"[recompiler]\noverlay_cache = true\n", true},
        {"[any.table]\n  \toverlay_cache\t=\ttrueish\n", true},
        {"overlay_cache = true\noverlay_cache = false\n", false},
        {"overlay_cache_size = true\n", false},
        {"# overlay_cache = true\n", false},
        {"overlay_cache = \"true\"\n", false},
    };
    for (const auto& c : cases) {
        write_text(project_ / "game.toml", c.toml);
        EXPECT_EQ(overlay_cache_configured(), c.on) << c.toml;
    }
    // No game.toml means off, not an error.
    fs::remove(project_ / "game.toml");
    EXPECT_FALSE(overlay_cache_configured());
}

TEST_F(Forward, SetupExecutableAnswersTheSelfCheck) {
    // root_ itself is not a project. With both switches given the self-check wins: the answer is
    // its JSON error, not the plain message that --collect-diagnostics prints in the same place.
    SetupRun r = run_setup({"--collect-diagnostics", "--setup-selfcheck"}, root_);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("{\"error\": \"project root not found\"}\n"), std::string::npos) << r.output;
    // Without its marker file the project counts as not generated yet. That gives exit code 2
    // along with the document, apart from the 1 for no project at all.
    fs::remove(project_ / "generated" / "PSX.EXE_dispatch.c");
    r = run_setup({"--setup-selfcheck"}, project_);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("  \"sources_missing\": true"), std::string::npos) << r.output;
}

TEST_F(Forward, CollectDiagnosticsFollowsTheGenerator) {
    for (int code : {0, 1}) {
        write_text(project_ / "quelvaron" / "quelvaron_cli.py",
                   "import sys\nprint('diag ' + ' '.join(sys.argv[1:]))\nsys.exit(" + std::to_string(code * 3) + ")\n");
        const SetupRun r = run_setup({"--collect-diagnostics"}, project_, {"MORWEND_PYTHON=/usr/bin/python3"});
        EXPECT_EQ(r.code, code) << r.output;
        EXPECT_NE(r.output.find("diag diagnostics --project-root " + project_.string()), std::string::npos) << r.output;
    }
    const SetupRun r = run_setup({"--collect-diagnostics"}, root_);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("quelvaron-codegen: project root not found\n"), std::string::npos) << r.output;
}

TEST_F(Forward, ABuiltProductTakesTheStart) {
    // One argument with blanks, quotes and $(x) must arrive as one unchanged argument. If a shell
    // split or expanded it on the way, the log line would differ.
    SetupRun r = run_setup({"my 'disc' $(x).cue"}, project_);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(wait_for_file(log_), "my 'disc' $(x).cue|--launcher|" + project_.string() + "\n");
    EXPECT_NE(r.output.find("quelvaron-codegen: setup host forwarding to product build:\n  " +
                            (project_ / "build-release/quelvaron").string()),
              std::string::npos);

    // A product that cannot be started leaves the setup host running.
    fs::permissions(project_ / "build-release/quelvaron", fs::perms::owner_read);
    r = run_setup({"--headless"}, project_);
    EXPECT_NE(r.output.find("quelvaron-codegen: failed to start product exe (error 13)\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("quelvaron: start refused"), std::string::npos) << r.output;
    // The product is written again so that the starts below stay with the setup host for the
    // reason each one tests, not because the product cannot run.
    product("build-release");

    // No forwarding: switched off, the setup program asked for by name, or
    // no project any more. The setup host runs instead (and refuses: this
    // fixture has no BIOS).
    fs::remove(log_);
    r = run_setup({"--headless"}, project_, {"QUELVARON_NO_FORWARD=1"});
    EXPECT_EQ(r.output.find("forwarding"), std::string::npos) << r.output;
    r = run_setup({"--setup", "--headless"}, project_);
    EXPECT_EQ(r.output.find("forwarding"), std::string::npos) << r.output;
    // Comes last, since the folder no longer counts as a project afterwards.
    fs::remove(project_ / "game.toml");
    r = run_setup({"--headless"}, project_);
    EXPECT_EQ(r.output.find("forwarding"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(Forward, TheProductItselfNeverForwards) {
    // create_symlink fails if the path exists, so the script from SetUp has to go first. The link
    // then makes the product and the running setup executable the same file; forwarding to it
    // would start the same program again and again.
    fs::remove(project_ / "build-release" / "quelvaron");
    fs::create_symlink(kSetupExe, project_ / "build-release" / "quelvaron");
    const SetupRun r = run_setup({"--headless"}, project_);
    EXPECT_EQ(r.output.find("forwarding"), std::string::npos) << r.output;
}

TEST_F(Forward, DiagnosticModeBuildsThenForwardsToTheDiagnosticProduct) {
    make_pack(root_ / "pack");
    write_text(project_ / "diagnostic-mode.txt", "");
    // The generator: a diagnostic rebuild makes the diagnostic product.
    write_text(project_ / "quelvaron" / "quelvaron_cli.py",
               "import os, sys, stat\n"
               "a = sys.argv[1:]\n"
               "if a[0] == 'rebuild' and '--diagnostic-only' in a:\n"
               "    d = a[a.index('--diagnostic-dir') + 1]\n"
               "    os.makedirs(d, exist_ok=True)\n"
               "    p = os.path.join(d, 'quelvaron')\n"
               "    open(p, 'w').write(open(os.path.join(a[2], 'build-release', 'quelvaron')).read())\n"
               "    os.chmod(p, 0o755)\n");
    product("build-release");
    const std::vector<std::string> env = {"MORWEND_TOOLCHAIN_DIR=" + (root_ / "pack").string(),
                                          "MORWEND_PYTHON=/usr/bin/python3"};
    // Returns once the helper has been started; the build and the product come later, which is why
    // the log is waited for. The expected line holds --launcher once and no --diagnostic: the
    // switch is used up by forwarding, and a --launcher already given is not added again.
    SetupRun r = run_setup({"--diagnostic"}, project_, env);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("quelvaron-codegen: starting deferred rebuild helper"), std::string::npos) << r.output;
    // The helper waits for us, builds, and starts this setup executable with
    // --diagnostic --launcher, which forwards to the new diagnostic product.
    EXPECT_EQ(wait_for_file(log_), "--launcher|" + project_.string() + "\n")
        << read_text(project_ / "_scratch/dorvik_diagnostic_rebuild.log");
    EXPECT_TRUE(fs::exists(project_ / "build-diagnostic" / "quelvaron"));
}

// The first-run setup on this machine: the setup executable with the
// scripted launcher stages the disc and the forged BIOS, ensures the
// stand-in toolchain pack, generates through the real code generator and
// schedules the rebuild; the helper builds the fixture project with the real
// cmake and compiler and starts the product; the next start forwards.
TEST_F(Forward, FirstRunSetupEndToEnd) {
    // A retail BIOS, then the bundled back end only (OpenBIOS): both reach
    // the product in one Generate & rebuild.
    for (const bool retail : {true, false}) {
        // Names the pass in failure messages. A failed ASSERT leaves only first_run_setup, so the
        // other pass still runs.
        SCOPED_TRACE(retail ? "retail BIOS" : "OpenBIOS");
        first_run_setup(retail);
    }
}

// One complete pass: lay out project, disc, BIOS, pack and launcher script, then start the setup
// executable three times, for the self-check, the first-run setup and a normal start. Both passes
// share root_, so everything outside `proj` is rebuilt or overwritten here, and the player's
// configuration folder carries over from the first pass to the second.
void Forward::first_run_setup(bool retail) {
    const fs::path tools = fs::path(test_paths::source_dir) / "tools";
    const fs::path guest = test_paths::guest_out;
    // The blank in "open game" also sends a path with a space through the generator, the helper
    // script and cmake.
    const fs::path proj = root_ / (retail ? "game" : "open game");
    fs::create_directories(proj / "quelvaron");
    fs::create_symlink(tools / "codegen" / "quelvaron_cli.py", proj / "quelvaron" / "quelvaron_cli.py");
    // The id comes back below as the last folder of the player's configuration path.
    write_text(proj / "game.toml", "[game]\nname = \"Test\"\nid = \"test\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
    write_text(proj / "seeds.txt", "# entry\n0x80010000\n");
    // The product's source passes through two layers of escapes, C++ and then CMake: \\n here
    // becomes a line break in product.c, while \\\\n becomes the \n inside its format string. The
    // program opens its log by a relative name, so the log turns up in the project only if the
    // product was started there.
    write_text(proj / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.16)\nproject(fixture C)\n"
               "file(WRITE \"${CMAKE_BINARY_DIR}/product.c\" \"#include <stdio.h>\\n#include <unistd.h>\\n"
               "int main(int argc, char** argv) {\\n  FILE* f = fopen(\\\"product-started.log\\\", \\\"a\\\");\\n"
               "  char cwd[4096];\\n  if (!f || !getcwd(cwd, sizeof cwd)) return 1;\\n"
               "  for (int i = 1; i < argc; ++i) fprintf(f, \\\"%s|\\\", argv[i]);\\n"
               "  fprintf(f, \\\"%s\\\\n\\\", cwd);\\n  fclose(f);\\n  return 0;\\n}\\n\")\n"
               "add_executable(quelvaron \"${CMAKE_BINARY_DIR}/product.c\")\n");
    // A disc whose boot program is the one the project's marker names.
    fs::remove_all(root_ / "discs");
    fs::create_directories(root_ / "discs");
    // Run with python3 -c, so sys.argv[1] is the tools folder, [2] the output folder and [3] the
    // boot program. Bytecode is switched off to keep cache folders out of the source tree. The
    // four backslashes before PSX.EXE shrink to one on the disc.
    const std::string make_disc =
        "import sys; sys.path.insert(0, sys.argv[1]); sys.dont_write_bytecode = True\n"
        "from codegen.tests.test_disc_iso import write_disc\n"
        "write_disc(sys.argv[2], {'SYSTEM.CNF': b'BOOT = cdrom:\\\\PSX.EXE;1\\r\\nTCB = 4\\r\\n', "
        "'PSX.EXE': open(sys.argv[3], 'rb').read()}, 'cue')\n";
    plat_process proc;
    std::string why;
    int32_t code = -1;
    // Asserted, not expected: without a disc every later step would fail for the wrong reason.
    ASSERT_TRUE(plat_spawn({"python3", "-c", make_disc, tools.string(), (root_ / "discs").string(),
                            (guest / "testbios_payload.exe").string()},
                           nullptr, "", {}, &proc, &why));
    ASSERT_TRUE(plat_process_wait(&proc, &code, &why));
    plat_process_close(&proc);
    ASSERT_EQ(code, 0);
    const std::string disc = (root_ / "discs" / "test.cue").string();
    const fs::path bios = root_ / "bios" / "SCPH1001.BIN";
    fs::create_directories(bios.parent_path());
    // The second pass finds the copy of the first, and copy_file would throw without
    // overwrite_existing.
    fs::copy_file(guest / "testbios_b0_crcforged.bin", bios, fs::copy_options::overwrite_existing);
    make_pack(root_ / "cache" / "latest");
    // One launcher action per line, with tabs between the fields. In the OpenBIOS pass the last
    // field of "persist" is empty, meaning that no BIOS was chosen.
    write_text(root_ / "script.txt", "persist\t" + disc + "\t" + (retail ? bios.string() : "") + "\ntoolchain\t0\ngenerate\t" + disc +
                                         "\nrebuild\t" + disc + "\nresult\t3\n");
    const std::string scripted =
        std::string(test_paths::binary_dir) + "/tests/setup/codegen_host/quelvaron-setup-scripted";
    const std::vector<std::string> env = {"MORWEND_TOOLCHAIN_CACHE=" + (root_ / "cache").string(),
                                          "MORWEND_PYTHON=/usr/bin/python3",
                                          "QUELVARON_TEST_LAUNCHER_SCRIPT=" + (root_ / "script.txt").string()};
    // Each start uses the project as working folder, which is how the executable finds it, and the
    // same environment and script.
    auto start = [&](const std::vector<std::string>& args) { return run_setup(args, proj, env, scripted); };

    SetupRun r = start({"--setup-selfcheck"});
    // Nothing has been generated yet, so the sources are reported missing.
    EXPECT_EQ(r.code, 2) << r.output;

    r = start({});
    EXPECT_EQ(r.code, 0) << r.output;
    // The launcher model kept the installed stand-in pack; its preparation job
    // generated, chained the rebuild and asked to relaunch through the helper
    // the rebuild wrote.
    EXPECT_NE(r.output.find("scripted-launcher: toolchain -> 1 Found the portable toolchain"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("scripted-launcher: generate -> 1 Build complete — restarting…"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("scripted-launcher: relaunch " + (proj / "_scratch" / "dorvik_deferred_rebuild.sh").string() + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("quelvaron-codegen: starting deferred rebuild helper"), std::string::npos) << r.output;
    const fs::path product_log = proj / "product-started.log";
    // The setup was started without arguments, so the product gets just --launcher. If the line is
    // wrong, the helper's own log is printed, as the build ran outside the output collected in
    // `r`.
    EXPECT_EQ(wait_for_file(product_log), "--launcher|" + proj.string() + "\n")
        << read_text(proj / "_scratch/dorvik_deferred_rebuild.log");
    // The product's folder is no portable one: the choices wait for it in
    // the player's configuration folder of the game, not beside it.
    const fs::path mine = root_ / "home/.config/quelvaron/test";
    EXPECT_EQ(read_text(mine / "disc.cfg"), disc + "\n");
    EXPECT_FALSE(fs::exists(proj / "build-release" / "disc.cfg"));
    if (retail) {
        EXPECT_EQ(read_text(mine / "bios.cfg"), bios.string() + "\n");
        EXPECT_TRUE(fs::exists(proj / "quelvaron/generated/SCPH1001_dispatch.c"));
    } else {
        // The retail pass ran earlier and left a bios.cfg in this same folder, so this also proves
        // that an empty choice removes the old one.
        EXPECT_FALSE(fs::exists(mine / "bios.cfg"));
        EXPECT_FALSE(fs::exists(proj / "quelvaron/generated/SCPH1001_dispatch.c"));
    }

    // Otherwise wait_for_file would return at once with the line of the first start, and the
    // product would append its new line below it.
    fs::remove(product_log);
    // The product exists now, so this start goes straight to it, with the disc kept in front of
    // the added --launcher.
    r = start({disc});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(wait_for_file(product_log), disc + "|--launcher|" + proj.string() + "\n");
}
