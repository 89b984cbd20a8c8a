/*
 * Checks the table of BIOS back ends and the choice of the active one. Registering stores the
 * caller's pointer in one of eight slots, so a back end and its image must outlive their use.
 * Activation is a separate step that publishes one back end's image data and kernel tables in
 * globals, and dispatch goes to whichever back end is active. All this state belongs to the
 * process, so a reset stands for a new program start.
 */
#include "setup/bios_registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/machine/neighbours.h"
#include "setup/bios_module.h"
#include "test_support.h"

namespace {

using setup_test::SetupTest;
namespace fs = std::filesystem;

class BiosRegistryTest : public SetupTest {};

// Fields not set here are zero. The id is kept as a pointer, so callers pass string literals.
PsxBiosImageInfo image_with(uint32_t crc, const char* id, int32_t bundled) {
    PsxBiosImageInfo i{};
    i.size = 524288;
    i.crc32 = crc;
    i.image_id = id;
    i.bundled = bundled;
    return i;
}

// With nothing registered the program is a setup host: it has no bundled back end and nothing to
// select.
TEST_F(BiosRegistryTest, SetupHostRegistryIsEmpty) {
    EXPECT_EQ(psx_bios_registry_seeded_count(), 0u);
    EXPECT_EQ(psx_bios_bundled(), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
}

TEST_F(BiosRegistryTest, RegistrationTable) {
    // Same pointer twice: one entry, 1 both times.
    EXPECT_EQ(psx_bios_register(&g_fake_retail_backend), 1);
    EXPECT_EQ(psx_bios_register(&g_fake_retail_backend), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    PsxBiosBackend no_image{};
    // A back end without an image is refused, so code walking the registry can read the image of
    // each entry.
    EXPECT_EQ(psx_bios_register(&no_image), 0);

    // Fill to eight, then the ninth distinct back end is refused.
    std::vector<PsxBiosImageInfo> images;
    // All images are in place before their addresses are taken below, since push_back may move the
    // elements.
    for (int i = 0; i < 8; ++i) images.push_back(image_with(0x1000u + i, "X", 0));
    std::vector<PsxBiosBackend> backends(8);
    for (int i = 0; i < 8; ++i) backends[i].image = &images[i];
    // Seven more, because the retail back end already holds slot 0.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(psx_bios_register(&backends[i]), 1) << i;
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    EXPECT_EQ(psx_bios_register(&backends[7]), 0);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    // The search for the same pointer has to come before the check for a free slot, otherwise this
    // call would return 0.
    EXPECT_EQ(psx_bios_register(&g_fake_retail_backend), 1);  // already present: still 1 when full
    EXPECT_EQ(psx_bios_registry_slot(0), &g_fake_retail_backend);
    EXPECT_EQ(psx_bios_registry_slot(7), &backends[6]);
}

TEST_F(BiosRegistryTest, LinkedTableSeedsFirstEightNonEmptyEntries) {
    std::vector<PsxBiosImageInfo> images;
    for (int i = 0; i < 10; ++i) images.push_back(image_with(0x2000u + i, "L", 0));
    static std::vector<PsxBiosBackend> backends(10);
    for (int i = 0; i < 10; ++i) backends[i].image = &images[i];
    // Index 1 is empty and does not use a slot; only indices below 8 count.
    for (int i = 0; i < 10; ++i) psx_bios_builtin_registry[i] = (i == 1) ? nullptr : &backends[i];
    psx_bios_builtin_registry_count = 10;
    // The reset reads the linked table again, so the table and its count must be set before it.
    psx_bios_registry_reset();
    // Indices 0 to 7 are eight entries, less the empty one: seven.
    ASSERT_EQ(psx_bios_registry_seeded_count(), 7u);
    // The entries close up over the gap, so slot 1 holds index 2.
    const int expected[] = {0, 2, 3, 4, 5, 6, 7};
    for (int s = 0; s < 7; ++s) EXPECT_EQ(psx_bios_registry_slot(s), &backends[expected[s]]) << s;
    // One slot is still free: index 8 takes it and index 9 finds the registry full.
    EXPECT_EQ(psx_bios_register(&backends[8]), 1);
    EXPECT_EQ(psx_bios_register(&backends[9]), 0);
}

TEST_F(BiosRegistryTest, QueriesWalkInOrderAndCompareIdsExactly) {
    register_product();
    EXPECT_EQ(psx_bios_bundled(), &g_fake_openbios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_find("SCPH-1001"), &g_fake_retail_backend);
    EXPECT_EQ(psx_bios_find("scph-1001"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    // An image may have no id; the search must step over it without comparing a null string.
    PsxBiosImageInfo anonymous = image_with(1, nullptr, 0);
    PsxBiosBackend b{};
    b.image = &anonymous;
    ASSERT_EQ(psx_bios_register(&b), 1);
    EXPECT_EQ(psx_bios_find(""), nullptr);
}

TEST_F(BiosRegistryTest, ActivationPublishesImageAndKernelTables) {
    register_product();
    ASSERT_EQ(psx_bios_activate(&g_fake_retail_backend), 1);
    // Each successful activation sets the HLE options once, here both to 0.
    EXPECT_EQ(g_fake_setup.hle_calls, 1);
    EXPECT_EQ(g_fake_setup.hle_args[0], 0);
    EXPECT_EQ(g_fake_setup.hle_args[1], 0);
    EXPECT_EQ(psx_bios_active, &g_fake_retail_backend);
    ASSERT_NE(psx_bios_image, nullptr);
    EXPECT_EQ(psx_bios_image->words[kBiosImageBlessLo], 0x500u);
    EXPECT_EQ(psx_bios_image->words[kBiosImageBlessHi], 0x8000u);
    EXPECT_EQ(psx_bios_image->words[kBiosImageBlessRomOffset], 0x10000u);
    EXPECT_EQ(psx_bios_image->words[kBiosImageCrc32], 0x37157331u);
    EXPECT_EQ(psx_bios_image->shell_entry_anchor, 0x80030000u);
    EXPECT_EQ(psx_bios_image->deliver_event_anchor, 0x1234u);
    EXPECT_STREQ(psx_bios_image->name, "SCPH-1001");
    EXPECT_EQ(psx_bios_active_image_info()->image_wordsum, 0x55AAu);
    EXPECT_STREQ(psx_bios_active_image_info()->sha256, "ab");
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_bodies[1].key, 0x600u);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges[0].end, 0x524u);

    // A back end without an image changes nothing.
    PsxBiosBackend no_image{};
    // The count of 99 would show up below if the kernel tables were published before the image is
    // checked.
    no_image.kernel_body_count = 99;
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(g_fake_setup.hle_calls, 1);
    EXPECT_EQ(psx_bios_active, &g_fake_retail_backend);
    EXPECT_EQ(psx_bios_image->words[kBiosImageCrc32], 0x37157331u);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);

    // The last activation wins, registered or not.
    ASSERT_EQ(psx_bios_activate(&g_fake_openbios_backend), 1);
    // This back end has no kernel bodies, so the retail pointer must be replaced by null; left in
    // place, it would describe a kernel that is no longer active.
    EXPECT_EQ(psx_bios_kernel_bodies, nullptr);
    EXPECT_EQ(psx_bios_image->words[kBiosImageCrc32], kFakeOpenBiosCrc);
}

TEST_F(BiosRegistryTest, DispatchForwardsOnlyToTheActiveBackEnd) {
    // With no active back end a dispatch returns without doing anything, and the entry test
    // answers 0.
    psx_dispatch(nullptr, 0xBFC00000u);
    psx_dispatch_call(nullptr, 0xBFC00100u, 0x80001000u);
    EXPECT_EQ(psx_bios_is_entry(0xBFC00000u), 0);
    EXPECT_EQ(g_fake_last_dispatch, 0u);
    ASSERT_EQ(psx_bios_activate(&g_fake_retail_backend), 1);
    psx_dispatch(nullptr, 0xBFC00000u);
    EXPECT_EQ(g_fake_last_dispatch, 0xBFC00000u);
    psx_dispatch_call(nullptr, 0xBFC00200u, 0x80001000u);
    // The fake records the second argument, the address to run, and not the third.
    EXPECT_EQ(g_fake_last_dispatch, 0xBFC00200u);
    EXPECT_EQ(psx_bios_is_entry(0xBFC00000u), 0);  // no entry test
}

// Registration on a job thread while the main thread walks the registry:
// every slot a reader counts is already filled.
TEST_F(BiosRegistryTest, ConcurrentReadersNeverSeeAnEmptyCountedSlot) {
    std::vector<PsxBiosImageInfo> images;
    for (int i = 0; i < 8; ++i) images.push_back(image_with(0x3000u + i, "C", 0));
    std::vector<PsxBiosBackend> backends(8);
    for (int i = 0; i < 8; ++i) backends[i].image = &images[i];
    // The window between counting a slot and filling it is tiny, so the race is tried 200 times.
    // The reset comes before the thread starts and so cannot run against the registration.
    for (int round = 0; round < 200; ++round) {
        psx_bios_registry_reset();
        std::thread writer([&] {
            for (auto& b : backends) psx_bios_register(&b);
        });
        // The result is only collected while the writer runs: a failing ASSERT would return at
        // once, and destroying a thread that was not joined ends the process.
        bool saw_empty = false;
        for (int k = 0; k < 1000; ++k) {
            // A reader must take the count first and then visit only the slots below it; the
            // writer has to fill a slot before it raises the count.
            const uint32_t n = psx_bios_registry_count_acquire();
            for (uint32_t i = 0; i < n; ++i) saw_empty |= psx_bios_registry_slot(i) == nullptr;
        }
        writer.join();
        ASSERT_FALSE(saw_empty);
        ASSERT_EQ(psx_bios_registry_seeded_count(), 8u);
    }
}

}  // namespace
