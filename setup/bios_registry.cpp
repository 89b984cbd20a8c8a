/*
 * Keeps the list of available BIOS back ends and forwards guest dispatch to the active one. Linked
 * back ends are seeded once, ahead of any registered later, and lookups return the first match in
 * slot order. Writers take a mutex, while readers load the count and then the slots with acquire
 * ordering. Activation is a separate step that publishes the chosen back end's data for the guest
 * bus; until it happens, dispatch does nothing.
 */
#include "setup/bios_registry.h"

#include <cstring>
#include <mutex>

#include "runtime/machine/neighbours.h"
#include "setup/setup_neighbours.h"

extern "C" {
const PsxBiosBackend* psx_bios_registry[kPsxBiosRegistrySlots] = {};
uint32_t psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_active = nullptr;

// What the guest bus reads: the same words in the bus's own view of the record.
const PsxBiosImage* psx_bios_image = nullptr;
const PsxKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;
}

// Activation casts the back end's rows to the bus's types. Only the sizes are compared here, so
// the field order of each pair must be kept in step by hand.
static_assert(sizeof(PsxKernelBody) == sizeof(PsxBiosKernelBody), "kernel body rows are shared with the bus");
static_assert(sizeof(PsxKernelPatchRange) == sizeof(PsxBiosKernelPatchRange),
              "patch rows are shared with the bus");

namespace {

// The two image records live here so that the pointers given to the bus and to callers keep a
// fixed address across activations.
struct RegistryState {
    bool seeded = false;
    std::mutex writers;  // registrations may come from two threads; readers never lock
    PsxBiosImageInfo image_copy{};
    PsxBiosImage bus_image{};
};

RegistryState s_registry;

// Needs the writers lock and a free slot. The slot is stored before the count: with a count of 2,
// slot 2 is filled and then the count becomes 3, so a reader that sees 3 also finds the pointer.
void publish_slot(const PsxBiosBackend* backend) {
    const uint32_t n = __atomic_load_n(&psx_bios_registry_count, __ATOMIC_RELAXED);
    __atomic_store_n(&psx_bios_registry[n], backend, __ATOMIC_RELEASE);
    __atomic_store_n(&psx_bios_registry_count, n + 1, __ATOMIC_RELEASE);
}

// Registration calls this before adding its own entry, so seeding starts from an empty list and
// the bound on `i` also keeps the count within the array.
void seed_locked() {
    if (s_registry.seeded) return;
    s_registry.seeded = true;
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count && i < kPsxBiosRegistrySlots; ++i) {
        if (psx_bios_builtin_registry[i]) publish_slot(psx_bios_builtin_registry[i]);
    }
}

// The mutex is not recursive, so code already holding it must call seed_locked instead.
void seed() {
    std::lock_guard<std::mutex> lock(s_registry.writers);
    seed_locked();
}

bool in_registry_locked(const PsxBiosBackend* backend) {
    // Plain reads are enough here, since slots and count change only under the lock the caller
    // holds.
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        if (psx_bios_registry[i] == backend) return true;
    }
    return false;
}

void fill_bus_image(const PsxBiosImageInfo& info, PsxBiosImage* out) {
    // The bus reads these by position, so the order is fixed: size is word 5 and the CRC word 6.
    // Words 3 and 4 are repeated in the two anchor fields.
    const uint32_t words[8] = {
        info.kbless_ram_lo,     info.kbless_ram_hi, info.kbless_rom_off, info.shell_entry_phys,
        info.deliver_event_ret, info.size,          info.crc32,          info.image_wordsum};
    std::memcpy(out->words, words, sizeof words);
    out->shell_entry_anchor = info.shell_entry_phys;
    out->deliver_event_anchor = info.deliver_event_ret;
    out->name = info.image_id;
}

template <typename Match>
const PsxBiosBackend* first_registered(Match match) {
    seed();
    const uint32_t n = psx_bios_registry_count_acquire();
    for (uint32_t i = 0; i < n; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_slot(i);
        // The null test also covers a reset running between the count and the slot load.
        if (b && b->image && match(*b->image)) return b;
    }
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t psx_bios_registry_count_acquire(void) {
    return __atomic_load_n(&psx_bios_registry_count, __ATOMIC_ACQUIRE);
}

// Does not seed; call psx_bios_registry_seeded_count first to get the bound. An unfilled slot
// gives null.
const PsxBiosBackend* psx_bios_registry_slot(uint32_t index) {
    if (index >= kPsxBiosRegistrySlots) return nullptr;
    return __atomic_load_n(&psx_bios_registry[index], __ATOMIC_ACQUIRE);
}

void psx_bios_registry_ctor(void) {
    seed();
}

int psx_bios_register(const PsxBiosBackend* backend) {
    std::lock_guard<std::mutex> lock(s_registry.writers);
    seed_locked();
    if (!backend || !backend->image) return 0;
    // Tested before the capacity, so registering the same back end again succeeds even when all
    // slots are taken.
    if (in_registry_locked(backend)) return 1;
    if (psx_bios_registry_count >= kPsxBiosRegistrySlots) return 0;
    publish_slot(backend);
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count_acquire();
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    if (!image_id) return nullptr;
    return first_registered([image_id](const PsxBiosImageInfo& i) {
        return i.image_id && std::strcmp(i.image_id, image_id) == 0;
    });
}

const PsxBiosBackend* psx_bios_bundled(void) {
    return first_registered([](const PsxBiosImageInfo& i) { return i.bundled != 0; });
}

int psx_bios_has_selectable(void) {
    return first_registered([](const PsxBiosImageInfo& i) { return i.bundled == 0; }) ? 1 : 0;
}

// The back end need not be registered. Its image record is copied, but the kernel body and patch
// tables are used in place, so its library must stay loaded while it is active. No lock is taken,
// so no other thread may be dispatching during the switch.
int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    s_registry.image_copy = *backend->image;
    fill_bus_image(s_registry.image_copy, &s_registry.bus_image);
    psx_bios_image = &s_registry.bus_image;
    psx_bios_kernel_bodies = reinterpret_cast<const PsxKernelBody*>(backend->kernel_bodies);
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = reinterpret_cast<const PsxKernelPatchRange*>(backend->kernel_patch_ranges);
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    // The session start configures the call hook again for its own switches.
    psx_bios_hle_configure(0, 0);
    return 1;
}

const PsxBiosImageInfo* psx_bios_active_image_info(void) {
    // Never null: before the first activation and after a reset it points to a value-initialised
    // record.
    return &s_registry.image_copy;
}

void psx_dispatch(CPUState* cpu, uint32_t address) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch) b->dispatch(cpu, address);
}

void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t return_address) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch_call) b->dispatch_call(cpu, target, return_address);
}

int psx_bios_is_entry(uint32_t address) {
    const PsxBiosBackend* b = psx_bios_active;
    // A back end without this function reports 0 for each address.
    return (b && b->is_entry) ? b->is_entry(address) : 0;
}

// Forgets the registrations and the active back end but unloads no library. Clearing the seeded
// flag makes the next lookup or registration bring the linked back ends back.
void psx_bios_registry_reset(void) {
    std::lock_guard<std::mutex> lock(s_registry.writers);
    for (auto& slot : psx_bios_registry) __atomic_store_n(&slot, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&psx_bios_registry_count, 0u, __ATOMIC_RELEASE);
    s_registry.seeded = false;
    s_registry.image_copy = PsxBiosImageInfo{};
    s_registry.bus_image = PsxBiosImage{};
    psx_bios_active = nullptr;
    psx_bios_image = nullptr;
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

}  // extern "C"

// Seeds before main, so the linked back ends are there before any thread starts.
__attribute__((constructor)) static void bios_registry_static_seed() {
    psx_bios_registry_ctor();
}
