/*
 * Provides the host, guest and BIOS-table neighbours that setup code links against. Path helpers
 * do real file-system work, whereas pickers, warnings and notes are scripted or recorded in
 * g_fake_setup. Two fake BIOS back ends run no code and merely store the last dispatched address.
 * The linked BIOS table starts empty, so a test installs the back ends it wants, and
 * fake_setup_reset empties it again.
 */
#include "fakes/setup/fake_setup.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/host_paths.h"
#include "host/host_picker.h"
#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/start_refusal.h"
#include "platform/plat_file.h"
#include "setup/bios_image.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

FakeSetupHost g_fake_setup;

// ---- Host application core ----
int32_t g_headless = 1;
int32_t g_hidden_window = 0;
std::string s_picker_game_name;

fs::path exe_dir_from_argv(const char* argv0) {
    std::error_code ec;
    fs::path p = fs::absolute(argv0 ? argv0 : "", ec);
    return p.parent_path();
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    // An absolute path passes through unchanged; "bios/a.bin" for a program in /opt/app becomes
    // /opt/app/bios/a.bin.
    return plat_path_is_absolute(path.string()) ? path : exe_dir_from_argv(argv0) / path;
}

fs::path host_user_dir(HostUserKind) {
    return g_fake_setup.user_dir;
}

// The program folders of these tests are portable ones.
fs::path host_user_dir_for(const fs::path& exe_dir, HostUserKind) {
    return exe_dir;
}

void host_user_dirs_set_game(const std::string&) {}

fs::path host_user_file(HostUserKind kind, const fs::path& name) {
    return host_user_dir(kind) / name;
}

// Creates the missing parent folders but not the file. If that fails, it returns an empty path and
// puts the system's message in why, when given.
fs::path host_user_file_for_write(HostUserKind kind, const fs::path& name, std::string* why) {
    const fs::path path = host_user_file(kind, name);
    std::error_code ec;
    // A bare file name has no parent, and create_directories would be asked to make an empty path,
    // so that step is skipped.
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path(), ec);
    if (!ec) return path;
    if (why) *why = ec.message();
    return fs::path();
}

// Returns the folder that holds relative, not the joined path. Starting at /a/b/c with
// /a/bios/x.bin present, looking for bios/x.bin returns /a.
fs::path find_upward(const fs::path& start, const fs::path& relative) {
    std::error_code ec;
    fs::path dir = fs::absolute(start, ec);
    // The start may be a file, or may not exist; the search then begins in its parent.
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        if (fs::exists(dir / relative, ec)) return dir;
        const fs::path parent = dir.parent_path();
        // The root is its own parent, so this test ends the climb and reports failure as an empty
        // path.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

std::string uppercase_ascii(const std::string& text) {
    std::string out = text;
    // toupper is undefined for negative values other than EOF, hence the cast for bytes above 0x7F
    // where char is signed.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool pick_runtime_file(const char* title, const char*, std::string* out, const char* option) {
    g_fake_setup.pick_titles.push_back(title ? title : "");
    g_fake_setup.pick_options.push_back(option ? option : "");
    // An empty script acts as a headless host: the prompt is already recorded, the hint goes to
    // standard error and out stays unchanged.
    if (g_fake_setup.picks.empty()) {
        std::fprintf(stderr,
                     "quelvaron: headless — cannot prompt for '%s'.\n"
                     "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                     title ? title : "", option ? option : "");
        return false;
    }
    *out = g_fake_setup.picks.front();
    g_fake_setup.picks.pop_front();
    return true;
}

void launcher_warning(const char* title, const std::string& text) {
    g_fake_setup.warnings.emplace_back(title ? title : "", text);
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text.c_str());
}

void setup_show_info_box(const char* title, const char* text) {
    g_fake_setup.infos.emplace_back(title, text);
}

extern "C" void psx_start_note_launcher(const char* row, const char* text) {
    g_fake_setup.notes.emplace_back(row ? row : "", text ? text : "");
}

// ---- Guest machine core and guest code execution ----
extern "C" {
void psx_bios_hle_configure(int a, int b) {
    ++g_fake_setup.hle_calls;
    g_fake_setup.hle_args[0] = a;
    g_fake_setup.hle_args[1] = b;
}
// Static storage leaves all 82 slots null, so callers can pass the table on but must not call
// through it.
static void* s_fake_callbacks[82];
void* const* overlay_loader_callbacks(void) {
    ++g_fake_setup.callbacks_calls;
    return s_fake_callbacks;
}
int autocompile_toolchain_available(void) {
    return g_fake_setup.toolchain_available;
}
int dirty_ram_is_dirty(uint32_t) {
    return 0;
}
int dirty_ram_text_native_ok(uint32_t) {
    return 1;
}
int psx_kernel_bless_dispatchable(uint32_t) {
    return 0;
}
int fntrace_is_game_started(void) {
    return 0;
}
// 0x1FFFFF is 2 MiB minus one, so masking an address wraps it within 2 MiB.
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t g_debug_current_func_addr = 0;
uint64_t s_frame_count = 0;
// ---- The start-up's values for the BIOS decision ----
int32_t s_openbios_allowed = 1;
const char* s_bundled_bios_rel = "bios/openbios.bin";
const char* g_lnch_argv0 = "";
int32_t g_lnch_can_regen = 0;

// ---- The product's linked table ----
const PsxBiosBackend* psx_bios_builtin_registry[10] = {};
// The count is separate from the array, so a test that fills slots must raise it as well.
uint32_t psx_bios_builtin_registry_count = 0;
}

// ---- Fake back ends ----
uint32_t g_fake_last_dispatch = 0;

namespace {
void fake_dispatch(CPUState*, uint32_t address) {
    g_fake_last_dispatch = address;
}
void fake_dispatch_call(CPUState*, uint32_t target, uint32_t) {
    // Records the call's target; the last argument is ignored, so both dispatch fakes leave the
    // same kind of trace.
    g_fake_last_dispatch = target;
}
const PsxBiosKernelBody kBodies[2] = {{0x500, 0x500, 0x540}, {0x600, 0x600, 0x680}};
// This range lies inside the first body above, 0x500 to 0x540, and outside the second.
const PsxBiosKernelPatchRange kPatches[1] = {{0x520, 0x524}};
const PsxBiosImageInfo kOpenBiosImage = {0, 0, 0, 0, 0, 524288, kFakeOpenBiosCrc, 0, "", "OpenBIOS", 1, 0};
const PsxBiosImageInfo kRetailImage = {0x500,          0x8000, 0x10000, 0x80030000,  0x1234, 524288,
                                       kFakeRetailCrc, 0x55AA, "ab",    "SCPH-1001", 0,      0};
}  // namespace

const PsxBiosBackend g_fake_openbios_backend = {
    &kOpenBiosImage, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0, nullptr};
// The counts 2 and 1 must match the lengths of kBodies and kPatches; the other back end passes
// null tables with counts of 0.
const PsxBiosBackend g_fake_retail_backend = {
    &kRetailImage, fake_dispatch, fake_dispatch_call, kBodies, 2, kPatches, 1, nullptr};

void fake_setup_reset() {
    g_fake_setup = FakeSetupHost{};
    g_headless = 1;
    g_hidden_window = 0;
    s_picker_game_name.clear();
    s_openbios_allowed = 1;
    s_bundled_bios_rel = "bios/openbios.bin";
    g_lnch_argv0 = "";
    g_lnch_can_regen = 0;
    s_bios_exe_dir.clear();
    g_fake_last_dispatch = 0;
    // The slots and their count are cleared before psx_bios_registry_reset, so the registry is
    // reset with the linked table already empty.
    for (auto& e : psx_bios_builtin_registry) e = nullptr;
    psx_bios_builtin_registry_count = 0;
    psx_bios_registry_reset();
}
