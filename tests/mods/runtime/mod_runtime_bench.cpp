// What the running game pays for mods on its hottest paths.
//
// Sector reads: a raw read of a Form 1 sector through the drive's reader
// with a plan of 10,000 disc writes and 10,000 overlays against the same
// read with no plan entries (goal: at most 2 us, and flat in the plan's
// size: the patcher looks the sector up in its indexes instead of walking
// the plan). The patcher alone on a sector in memory shows the same
// without the file read. The sector read holds one write and one overlay
// in every plan, so only the plan's size changes between the arguments.
//
// Function entry: the hook lookup among 1,000 entry hooks of 10 plug-ins,
// at an address without a hook and at one whose hook runs (goal: at most
// 200 ns).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_session.h"
#include "runtime/devices/disc/disc_reader.h"
#include "runtime/include/cpu_state.h"
#include "tools/disckit/disc_fixtures.h"

// An override's call of the original goes to the dispatcher, which this
// program leaves out (it calls no override; a link-time wrap).
extern "C" void __wrap_psx_dispatch_call(CPUState*, uint32_t, uint32_t) {}

// The host's timing spans around each disc read, left out here.
extern "C" uint64_t host_span_begin(void) {
    return 0;
}
extern "C" int host_span_end(int32_t, uint64_t, int32_t) {
    return 1;
}

namespace {

namespace df = disc_fixtures;
using namespace QuelvaronV4;

constexpr uint32_t kSectors = 5000;
constexpr uint32_t kReadLba = 100;
constexpr uint32_t kFirstSpread = kReadLba + 1;

struct Disc {
    Disc() {
        df::IsoLayout layout = df::standard_iso_layout();
        layout.min_sectors = kSectors;
        cue = df::write_bin_cue(dir.path(), "bench", layout, {});
        handle = iso_open(cue.string().c_str());
        raw.resize(df::kRaw);
        iso_read_raw_sector(handle, kReadLba, raw.data(), int32_t(raw.size()));
    }
    ~Disc() { iso_close(handle); }
    df::TempDir dir;
    std::filesystem::path cue;
    PS1::ISOReader* handle = nullptr;
    std::vector<uint8_t> raw;  // the unpatched sector kReadLba
};

Disc& disc() {
    static Disc d;
    return d;
}

ModResolution::Write write_at(ModPatchTarget target, uint64_t offset) {
    ModResolution::Write w;
    w.target = target;
    w.offset = offset;
    w.replacement = {0x11, 0x22, 0x33, 0x44};
    return w;
}

ModResolution::Overlay overlay_at(uint64_t offset) {
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_user;
    o.offset = offset;
    o.payload.assign(16, 0x5A);
    return o;
}

// `entries` writes (user and raw in turn) and as many overlays; the first
// of each lands on kReadLba, the others spread over the rest of the disc.
void install_plan(int64_t entries) {
    RuntimeMods& s = state();
    s.plan = ModResolution();
    s.plan.ok = true;
    s.plan.fingerprint = "bench";
    for (int64_t i = 0; i < entries; ++i) {
        const uint32_t lba = i == 0 ? kReadLba : kFirstSpread + uint32_t(i % (kSectors - kFirstSpread));
        const uint32_t at = uint32_t(i * 37 % 2000);
        const bool user = i % 2 == 0;
        s.plan.writes.push_back(user ? write_at(ModPatchTarget::disc_user, uint64_t(lba) * 2048 + at)
                                     : write_at(ModPatchTarget::disc_raw, uint64_t(lba) * 2352 + 24 + at));
        s.plan.overlays.push_back(overlay_at(uint64_t(lba) * 2048 + 1000 + at % 500));
    }
    build_disc_indexes(s);
    s.initialized = true;
    s.plan_rejected = false;
    s.disc_patches_enabled = true;
    clear_disc_additions(s);
}

void BM_RawSectorRead(benchmark::State& st) {
    Disc& d = disc();
    install_plan(st.range(0));
    std::vector<uint8_t> buffer(df::kRaw);
    for (auto _ : st) {
        if (!iso_read_raw_sector(d.handle, kReadLba, buffer.data(), int32_t(buffer.size()))) {
            st.SkipWithError("the sector did not read");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    if (state().plan_rejected) st.SkipWithError("the plan was rejected");
    install_plan(0);
}
BENCHMARK(BM_RawSectorRead)->ArgName("plan_entries")->Arg(0)->Arg(100)->Arg(10000);

void BM_SectorPatch(benchmark::State& st) {
    Disc& d = disc();
    install_plan(st.range(0));
    std::vector<uint8_t> buffer(d.raw);
    for (auto _ : st) {
        memcpy(buffer.data(), d.raw.data(), buffer.size());
        mod_runtime_patch_disc_sector(kReadLba, 1, buffer.data(), uint32_t(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    if (state().plan_rejected) st.SkipWithError("the plan was rejected");
    install_plan(0);
}
BENCHMARK(BM_SectorPatch)->ArgName("plan_entries")->Arg(0)->Arg(100)->Arg(10000);

constexpr int kHooks = 1000;
constexpr int kPlugins = 10;
constexpr uint32_t kFirstFunction = 0x80020000u;
constexpr uint32_t kStride = 0x40;
uint64_t g_hook_runs = 0;

// 1,000 entry hooks, 100 per plug-in, at every other function slot, so
// that the slots between them are entries without a hook.
void install_hooks() {
    mod_clear_plugins();
    RuntimeMods& s = state();
    s.plan = ModResolution();
    s.plan.ok = true;
    s.initialized = true;
    s.netplay_view_mode = false;
    for (int p = 0; p < kPlugins; ++p) {
        const std::string id = "bench.p" + std::to_string(p);
        for (int i = p; i < kHooks; i += kPlugins)
            mod_register_function_entry_plugin(id, kFirstFunction + uint32_t(i) * 2 * kStride,
                                               [](CPUState*, uint32_t) { ++g_hook_runs; });
        s.plan.plugins.push_back({id, "bench", "hooks", false, false, false, false});
    }
    build_function_entry_hooks();
}

void BM_FunctionEntry(benchmark::State& st) {
    install_hooks();
    if (g_psx_mod_function_entry_hooks != uint32_t(kHooks)) st.SkipWithError("the hooks did not install");
    const bool hooked = st.range(0) != 0;
    // Near the middle of the table: the search's full depth.
    const uint32_t address = kFirstFunction + uint32_t(kHooks / 2) * 2 * kStride + (hooked ? 0 : kStride);
    CPUState cpu{};
    cpu.gpr[31] = 0x80010000u;
    const uint64_t runs = g_hook_runs;
    for (auto _ : st) {
        cpu.pc = address;
        benchmark::DoNotOptimize(psx_mod_function_entry(&cpu, address));
    }
    if (hooked != (g_hook_runs > runs)) st.SkipWithError("the hook ran where it should not, or did not run");
    clear_function_entry_hooks();
    mod_clear_plugins();
    state().plan = ModResolution();
    state().initialized = false;
}
BENCHMARK(BM_FunctionEntry)->ArgName("hooked")->Arg(0)->Arg(1);

}  // namespace
