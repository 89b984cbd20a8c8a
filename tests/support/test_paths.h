// Folders and files the suites and benchmarks find at run time. The values
// live in one unit the build writes (test_paths.cpp in the build folder's
// tests/), so no object compiled from a suite's own sources names the
// checkout's or the build's folder: those objects then come out of the
// compiler cache also for a checkout at another path. A name is defined only
// where the build makes what it names (see quelvaron_test_path).
#pragma once

namespace test_paths {

extern const char* const source_dir;  // the checkout
extern const char* const binary_dir;  // the build folder
extern const char* const guest_out;   // the built guest programs

// The platform library's export-listing fixture.
extern const char* const plat_dynlib_fixture;

// Hand-written overlay shard libraries: a good one and the broken variants.
extern const char* const shard_good;
extern const char* const shard_pair;
extern const char* const shard_abi41;
extern const char* const shard_nosecond;
extern const char* const shard_extra;
extern const char* const shard_noflush;
extern const char* const shard_wrongreg;
// A shard cache written by the project's own generator.
extern const char* const generated_shard_root;

// The save-state menu's and rewind panel's golden pictures.
extern const char* const savestate_golden;
// The launcher window's golden pictures.
extern const char* const launcher_goldens;

// Replay reader fixtures and the session's golden verdicts.
extern const char* const replay_fixtures;
extern const char* const route_fixtures;
extern const char* const replay_golden;

// Setup: the disc preparation script, the stand-in BIOS modules, the test
// BIOS built as a module and the build's overlay tool chain.
extern const char* const prepare_disc_script;
extern const char* const standin_module_dir;
extern const char* const standin_module_source;
extern const char* const standin_build_script;
extern const char* const testbios_module;
extern const char* const overlay_toolchain;
// The module the BIOS module build case leaves for the cache case.
extern const char* const bios_module_shared;

// The tool chain pack's zip maker and release server.
extern const char* const toolchain_make_zip;
extern const char* const toolchain_release_server;

// Host: the site-hooks program's folder, the argument recorder and the
// slow disk preloaded into a harness run.
extern const char* const site_hooks_dir;
extern const char* const argv_recorder;
extern const char* const slow_fsync;

// The crash tests' child program.
extern const char* const crash_child;

}  // namespace test_paths
