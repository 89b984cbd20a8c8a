// The standard runtime settings menu: a runtime menu model built from a
// fixed catalogue of common settings (Display, Graphics, Audio, System)
// chosen by a bit set, plus the caller's own items after them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/menu/runtime_ui.h"

extern "C" {

// Catalogue bits of DorvikRuntimeUiStandardSpec::item_flags.
constexpr uint64_t kRuntimeUiStdFullscreen = 1ull << 0;
constexpr uint64_t kRuntimeUiStdWindowScale = 1ull << 1;
constexpr uint64_t kRuntimeUiStdViewMode = 1ull << 2;
constexpr uint64_t kRuntimeUiStdWidescreenHud = 1ull << 3;
constexpr uint64_t kRuntimeUiStdIntegerScale = 1ull << 4;
constexpr uint64_t kRuntimeUiStdLinearFilter = 1ull << 5;
constexpr uint64_t kRuntimeUiStdTextureFilter = 1ull << 6;
constexpr uint64_t kRuntimeUiStdResolutionScale = 1ull << 7;
constexpr uint64_t kRuntimeUiStdColorCorrection = 1ull << 8;
constexpr uint64_t kRuntimeUiStdLcdGhosting = 1ull << 9;
constexpr uint64_t kRuntimeUiStdAudioEnabled = 1ull << 10;
constexpr uint64_t kRuntimeUiStdVolume = 1ull << 11;
constexpr uint64_t kRuntimeUiStdResume = 1ull << 12;
constexpr uint64_t kRuntimeUiStdSaveState = 1ull << 13;
constexpr uint64_t kRuntimeUiStdLoadState = 1ull << 14;
constexpr uint64_t kRuntimeUiStdReset = 1ull << 15;
constexpr uint64_t kRuntimeUiStdFmvFilter = 1ull << 16;
constexpr uint64_t kRuntimeUiStdReturnToLauncher = 1ull << 17;
constexpr uint64_t kRuntimeUiStdQuit = 1ull << 18;
constexpr uint64_t kRuntimeUiStdMenuLook = 1ull << 19;
constexpr uint64_t kRuntimeUiStdPauseInMenu = 1ull << 20;
constexpr uint64_t kRuntimeUiStdStateSlot = 1ull << 21;

// View-mode options.
constexpr uint32_t kRuntimeUiViewFixed = 1u << 1;
constexpr uint32_t kRuntimeUiViewAdaptive = 1u << 2;

struct DorvikRuntimeUiStandardSpec {
    DorvikRuntimeUiSpec base;  // items and item_count are ignored
    uint64_t item_flags;
    uint32_t view_mode_options;
    const char* native_label;    // null: "Native"
    const char* fixed_label;     // null: "16:9 fixed"
    const char* adaptive_label;  // null: "Adaptive"
    int32_t window_scale_max;    // 0 or less: 8
    int32_t resolution_scale_max;
    const DorvikRuntimeUiItem* extra_items;
    size_t extra_count;
    int32_t state_slot_max;  // 0 or less: 10
};

// A model owning its item, view-mode and prompt tables; null on failure.
DorvikRuntimeUi* dorvik_runtime_ui_create_standard(const DorvikRuntimeUiStandardSpec* spec);

}  // extern "C"
