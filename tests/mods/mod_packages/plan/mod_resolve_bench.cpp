// Resolving 20 packages whose patches add up to 1,000 to 5,000 writes: the
// write merge compares every write with those accepted before it, so it
// grows with the square of the count.
#include <benchmark/benchmark.h>

#include "mods/mod_packages/mod_package_manager.h"

namespace {

using namespace QuelvaronV4;

ModPackageManager store_with_writes(int64_t writes) {
    ModPackageManager store;
    constexpr int kPackages = 20;
    for (int p = 0; p < kPackages; ++p) {
        ModPackage package;
        package.id = "pkg" + std::to_string(100 + p);
        package.version = "1.0.0";
        package.features.push_back({});
        package.features.back().id = "f";
        package.features.back().default_enabled = true;
        package.targets.push_back({"*", "", ""});
        for (int64_t i = p; i < writes; i += kPackages) {
            ModPatch patch;
            patch.feature = "f";
            patch.offset = 0x80010000 + i * 8;
            patch.expected = {1, 2, 3, 4};
            patch.replace = {5, 6, 7, uint8_t(i)};
            package.patches.push_back(patch);
        }
        store.catalogue[package.id][package.version] = package;
    }
    return store;
}

void BM_Resolve20Packages(benchmark::State& state) {
    const ModPackageManager store = store_with_writes(state.range(0));
    for (auto _ : state) {
        ModResolution plan = store.resolve("GAME", "", "", false);
        if (!plan.ok || plan.writes.size() != size_t(state.range(0))) state.SkipWithError("plan failed");
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_Resolve20Packages)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
