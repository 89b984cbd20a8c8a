// quelvaron-harness --disc FILE | --exe FILE --out DIR [--frames N] [--settle-seconds N] [--game FILE]
// [--hashes]
//                   [--pad FRAME:BUTTONS]... [--save-at FRAME:SLOT]... [--load-at FRAME:SLOT]...
//                   [--rewind-load FRAME:BACK]... [--no-card SLOT]...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/harness/harness.h"

int main(int argc, char** argv) {
    HarnessOptions o;
    HarnessPadStep step;
    HarnessStateStep state;
    const auto state_step = [&](const std::string& key, const std::string& value) {
        const HarnessStateStep::Kind kind = key == "--save-at"   ? HarnessStateStep::kSave
                                            : key == "--load-at" ? HarnessStateStep::kLoad
                                                                 : HarnessStateStep::kRewind;
        return (key == "--save-at" || key == "--load-at" || key == "--rewind-load") &&
               harness_parse_state_step(value.c_str(), kind, &state) &&
               (o.states.empty() || o.states.back().frame <= state.frame);
    };
    o.program = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--hashes") {
            o.frame_hashes = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quelvaron-harness: %s needs a value\n", key.c_str());
            return 1;
        }
        const std::string value = argv[++i];
        if (key == "--disc") o.disc = value;
        else if (key == "--exe") o.exe = value;
        else if (key == "--out") o.out_dir = value;
        else if (key == "--game") o.game = value;
        else if (key == "--frames") o.frames = (uint32_t)std::strtoul(value.c_str(), nullptr, 10);
        else if (key == "--settle-seconds") o.settle_seconds = (uint32_t)std::strtoul(value.c_str(), nullptr, 10);
        else if (key == "--pad" && harness_parse_pad_step(value.c_str(), &step) &&
                 (o.pad.empty() || o.pad.back().frame <= step.frame))
            o.pad.push_back(step);
        else if (state_step(key, value))
            o.states.push_back(state);
        else if (key == "--no-card" && (value == "1" || value == "2"))
            o.cards[value[0] - '1'] = false;
        else {
            std::fprintf(stderr,
                         "usage: quelvaron-harness --disc FILE | --exe FILE --out DIR [--frames N] "
                         "[--settle-seconds N] "
                         "[--game FILE] [--hashes] [--pad FRAME:BUTTONS]... [--save-at FRAME:SLOT]... "
                         "[--load-at FRAME:SLOT]... [--rewind-load FRAME:BACK]... [--no-card SLOT]...\n");
            return 1;
        }
    }
    // With the title's settings, the same boot and exit lines as the product:
    // where the boot ended, and how much of the game ran natively.
    o.report_lines = !o.game.empty();
    const HarnessResult r = harness_run(o, true);
    if (r.rc != 0) {
        std::fprintf(stderr, "quelvaron-harness: %s\n", r.error.c_str());
        return 1;
    }
    // The frame rate from the game's entry on, without the boot before it
    // (the BIOS's intro, the same work however the game's code runs); the
    // result's line stays the last but for the rewind's.
    const double game_seconds = r.host_seconds - r.game_entry_seconds;
    if (r.game_entry_frame > 0 && r.frames > r.game_entry_frame && game_seconds > 0)
        std::printf("quelvaron-harness: game entry frame=%u game_fps=%.1f\n", r.game_entry_frame,
                    (r.frames - r.game_entry_frame) / game_seconds);
    const double fps = r.host_seconds > 0 ? r.frames / r.host_seconds : 0;
    std::printf("quelvaron-harness: marker=%u result=0x%08X frames=%u fps=%.1f realtime=%.2fx\n", r.marker, r.result,
                r.frames, fps, fps / 59.94);
    if (r.rewind_snapshots >= 0) std::printf("quelvaron-harness: rewind snapshots=%d\n", r.rewind_snapshots);
    return 0;
}
