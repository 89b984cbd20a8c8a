// Shared fixture of the overlay capture suites: guest RAM and the execution
// bitmaps as the interpreter and the dirty-RAM dispatch leave them, and a
// fresh capture folder per test.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fakes/machine/machine_fakes.h"
#include "fakes/overlay/l3_fakes.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory_access.h"

// Indexed by physical address divided by 4, with 32 PCs to an element; the second bitmap keeps the
// same layout once per segment plane.
extern "C" uint32_t g_dirty_ram_dispatch_pc_bitmap[kExecPcBitmapWords];
extern "C" uint32_t g_dirty_ram_dispatch_seg_bitmap[3][kExecPcBitmapWords];

namespace capture_test {

// Takes a RAM offset, not a guest address. Offset 0x51FFC is word 0x147FF, so bit 31 of element
// 0xA3F is set; its page 0x51 is bit 17 of page element 2.
inline void mark_executed(uint32_t offset) {
    const uint32_t w = offset >> 2;
    g_dirty_ram_exec_pc_bitmap[w >> 5] |= 1u << (w & 31);
    const uint32_t page = offset >> 12;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    // Comes last, so the refresh finds both new bits in place.
    memory_store_map_refresh_page(page);
}

// As the dispatch marks a PC reached through its segment.
inline void mark_dispatched(uint32_t pc) {
    const uint32_t w = (pc & 0x1FFFFFFFu) >> 2;
    const uint32_t seg = pc >> 29;
    // The top three address bits pick the plane: 0x80050000 gives 4 and plane 1, 0xA0050000 gives
    // 5 and plane 2, and other segments share plane 0.
    const int plane = seg == 4 ? 1 : seg == 5 ? 2 : 0;
    g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= 1u << (w & 31);
    g_dirty_ram_dispatch_seg_bitmap[plane][w >> 5] |= 1u << (w & 31);
}

inline bool executed_bit(uint32_t offset) {
    const uint32_t w = offset >> 2;
    return (g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31)) & 1u;
}

// A file that cannot be opened reads as an empty string, so a later search for text fails instead
// of the read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline size_t count_files(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return 0;
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) n += entry.is_regular_file();
    return n;
}

class CaptureFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        overlay_capture_reset_for_tests();
        l3_fakes_reset();
        machine_fakes::state().cdrom_loading = 0;
        g_psx_ram_size = 0x200000;
        g_psx_ram_mask = 0x1FFFFF;
        g_overlay_region_floor = 0x98000;
        // Clears 8 MiB although the RAM size is set to 2 MiB, so the buffer behind the pointer
        // must be that large.
        memset(memory_get_ram_ptr(), 0, 0x800000);
        dirty_ram_exec_bitmaps_reset();
        memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof(g_dirty_ram_dispatch_pc_bitmap));
        memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof(g_dirty_ram_dispatch_seg_bitmap));
        fntrace_restore_game_started(0);
        // The folder carries the test's name without its suite's, below the working directory;
        // suites sharing that directory need distinct test names.
        dir = std::filesystem::absolute(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        latest = dir / "overlay_captures.json";
        // A fatal failure here makes the test framework skip the test body.
        ASSERT_EQ(overlay_capture_set_path(latest.c_str()), 1);
    }
    void TearDown() override { overlay_capture_reset_for_tests(); }

    // Capture on: enabled and latched by a first load after game start.
    void activate() {
        // Game start has to come before the load, and the load needs at least one byte, because an
        // early or empty load does not latch capture.
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
        const uint8_t byte = 0;
        overlay_capture_on_dma(0x80001000u, 1, &byte);
    }

    std::filesystem::path dir;
    std::filesystem::path latest;
};

}  // namespace capture_test
