// The plan text and fingerprint of a large plan against SHA-256 of the same
// text alone: building the text should add little to hashing it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mods/mod_packages/plan/mod_plan_text.h"

namespace {

using namespace QuelvaronV4;

// A synthetic plan of 10000 writes and 1000 overlays for one package, kept as the separate lists
// that canonical_resolution takes. `packages` holds the address of the member `package`, so a
// copied LargePlan would still point into the object it was copied from; both benchmarks use it
// where it is built.
struct LargePlan {
    LargePlan() {
        package.id = "widescreen";
        package.version = "1.2.0";
        for (int i = 0; i < 8; ++i) {
            ModFeature feature;
            feature.id = "feature" + std::to_string(i);
            package.features.push_back(feature);
            ModOption option;
            option.feature = feature.id;
            option.id = "scale";
            option.default_value = "2";
            package.options.push_back(option);
        }
        packages.push_back(&package);
        for (uint32_t i = 0; i < 10000; ++i) {
            ModResolution::Write write;
            write.target = ModPatchTarget(i % 3);
            // Offsets step by 16 while each guard is 8 bytes long, so the writes do not overlap.
            write.offset = 0x80010000u + i * 16;
            write.expected = {uint8_t(i), uint8_t(i >> 8), 0x24, 0x3c, 0x00, 0x00, 0x84, 0x34};
            // Every fourth write lists owned fields and the rest carry a full replacement, so both
            // line forms are built, 2500 and 7500 times.
            if (i % 4 == 0) {
                write.fields = {{0, {0x12, 0x34}}, {4, {0x56, 0x78}}};
            } else {
                write.replacement = write.expected;
                write.replacement[0] ^= 0xff;
            }
            write.package = "widescreen";
            write.feature = "feature" + std::to_string(i % 8);
            writes.push_back(write);
        }
        for (uint32_t i = 0; i < 1000; ++i) {
            ModResolution::Overlay overlay;
            overlay.target = ModPatchTarget(1 + i % 2);
            overlay.offset = uint64_t(i) * 2048;
            // Text of digest length is enough: an overlay's line carries its digests, not its
            // payload, which stays empty.
            overlay.sha256 = std::string(64, 'a');
            overlay.expected_sha256 = std::string(64, 'b');
            overlay.package = "widescreen";
            overlay.feature = "feature0";
            overlays.push_back(overlay);
        }
    }
    std::string text() const {
        return canonical_resolution(packages, selections, writes, overlays, {}, {}, {}, std::string(64, 'c'));
    }

    ModPackage package;
    std::vector<const ModPackage*> packages;
    std::map<std::string, ModSelection> selections;
    std::vector<ModResolution::Write> writes;
    std::vector<ModResolution::Overlay> overlays;
};

void BM_PlanTextAndFingerprint(benchmark::State& state) {
    // Built outside the loop, so only making the text and hashing it are timed.
    const LargePlan plan;
    for (auto _ : state) {
        const std::string fingerprint = fingerprint_text(plan.text());
        benchmark::DoNotOptimize(fingerprint.data());
    }
}
BENCHMARK(BM_PlanTextAndFingerprint)->Unit(benchmark::kMillisecond);

void BM_Sha256OfPlanTextAlone(benchmark::State& state) {
    // Made once before timing starts, so the gap between this benchmark and the one above is the
    // cost of building the text.
    const std::string text = LargePlan().text();
    state.counters["text_bytes"] = double(text.size());
    for (auto _ : state) {
        const std::string fingerprint = fingerprint_text(text);
        benchmark::DoNotOptimize(fingerprint.data());
    }
}
BENCHMARK(BM_Sha256OfPlanTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace
