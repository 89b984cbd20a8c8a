// The console state's entry points: files (through a synced temporary that
// replaces the target), packed and raw buffers, the reusable rollback
// buffer, loads, PC peeks and the one-shot boot-state capture.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "platform/plat_file.h"
#include "runtime/machine/fatal.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/boot_state_load.h"
#include "runtime/state/snap_ring.h"

namespace {

// Only the starting size of a packed buffer; the writer may enlarge it.
constexpr uint64_t kPackedInitial = 2 * 1024 * 1024;
// The exact unpacked size of the CPU section. The PC peek refuses any other size, so this and
// kPcOffset must change together with the section's layout.
constexpr uint32_t kCpuBytes = 592;
constexpr uint32_t kPcOffset = 128;

// An empty string means that no capture is waiting. A path longer than 511 bytes is cut to fit.
char s_capture_path[512];
uint32_t s_capture_checksum = 0;
uint32_t s_capture_entry_pc = 0;

// Reads little-endian byte by byte, so p needs no alignment and the host's byte order does not
// matter: 42 58 53 50 gives 0x50535842, the magic.
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const uint8_t* p) {
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

// Reads a whole state file (36 bytes to 64 MiB) without ever blocking: a
// FIFO, a folder or a device at the path is refused like a missing file.
// 1 on success; 0 otherwise, after one line naming the file and the reason
// when `messages` is set.
int read_state_file(const char* path, uint8_t** out, uint64_t* size, bool messages) {
    if (!path) {
        if (messages) fprintf(stderr, "boot_state: reject — missing (null)\n");
        return 0;
    }
    uint64_t len = 0;
    std::string err;
    const int fd = plat_open_regular_file(path, &len, &err);
    if (fd < 0) {
        if (messages && errno == ENOENT)
            fprintf(stderr, "boot_state: reject — missing %s\n", path);
        else if (messages)
            fprintf(stderr, "boot_state: reject — unreadable %s (%s)\n", path, err.c_str());
        return 0;
    }
    // Limits the size before it is used for the allocation, so a huge file costs no memory.
    if (len < kBootStateHeaderBytes || len > kBootStateMaxBytes) {
        if (messages) fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", (long)len, path);
        close(fd);
        return 0;
    }
    uint8_t* data = (uint8_t*)malloc((size_t)len);
    const bool ok = data && plat_read_exact(fd, 0, data, (size_t)len);
    // Closed before the result is looked at, so both outcomes share a single close.
    close(fd);
    if (!ok) {
        if (messages)
            fprintf(stderr, "boot_state: reject — unreadable %s (%s)\n", path,
                    data ? "came up short while reading" : "out of memory");
        free(data);
        return 0;
    }
    *out = data;
    *size = len;
    // The buffer now belongs to the caller, who must free() it. The outputs are set on this path
    // only.
    return 1;
}

// Clears the outputs before anything can fail, so a caller may free the blob whatever the result.
// A packed save starts with 2 MiB; a raw one starts with no buffer and leaves the first allocation
// to the writer. On success the caller owns the blob and releases it with free().
int save_buffer(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out_blob, uint64_t* out_size,
                int raw) {
    if (out_blob) *out_blob = nullptr;
    if (out_size) *out_size = 0;
    if (!out_blob || !out_size) return 0;
    BootStateStream s{nullptr, nullptr, 0, 0, raw};
    if (!raw) {
        s.data = (uint8_t*)malloc(kPackedInitial);
        if (!s.data) return 0;
        s.capacity = kPackedInitial;
    }
    // The writer may have moved the buffer while growing it, so from here on only s.data is valid,
    // also for the free after a failure.
    if (!boot_state_save_to(&s, cpu, bios, entry)) {
        free(s.data);
        return 0;
    }
    *out_blob = s.data;
    *out_size = s.used;
    return 1;
}

}  // namespace

int boot_state_load_file_ex(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu,
                            BootStatePcAcceptor acceptor, int* touched) {
    // Cleared before the file is read, so a missing or unreadable file reports an untouched
    // machine.
    if (touched) *touched = 0;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!read_state_file(path, &data, &size, true)) return 0;
    BootStateLoadOptions options;
    options.acceptor = acceptor;
    options.source = path;
    int ok = boot_state_load_ex(data, size, bios, entry, cpu, options, touched);
    free(data);
    return ok;
}

namespace {
struct Backup {
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
};
// Kept between captures so that a backup seldom has to allocate. The memory stays owned here.
Backup s_backup;
}  // namespace

// The returned blob points into s_backup: it must not be freed, and it holds only until the next
// capture or a boot_state_reserve_loads that enlarges the buffer. On failure the outputs are not
// written.
int boot_state_capture_backup(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                              const uint8_t** blob, uint64_t* size) {
    uint64_t used = 0;
    if (!blob || !size ||
        !boot_state_capture_raw(cpu, bios_checksum, entry_pc, &s_backup.data, &s_backup.capacity, &used))
        return 0;
    *blob = s_backup.data;
    *size = used;
    return 1;
}

// Puts back what boot_state_capture_backup saved, with notification and the timing line switched
// off and no acceptor that could refuse the PC.
int boot_state_restore_backup(const uint8_t* blob, uint64_t length, uint32_t bios, uint32_t entry,
                              CPUState* cpu) {
    BootStateLoadOptions options;
    options.notify = 0;
    options.timing_line = 0;
    return boot_state_load_ex(blob, length, bios, entry, cpu, options, nullptr);
}

FILE* boot_state_create_fresh(const char* path) {
    if (!path) return nullptr;
    // The result is ignored because the file is usually absent. If an old one could not be
    // removed, O_EXCL makes the open fail instead of writing into it, and a link at this path is
    // never followed.
    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

extern "C" {

// Paths of 1024 bytes or more are refused, the same bound that boot_state_save keeps for its
// temporary name.
int boot_state_replace_file(const char* temporary_path, const char* final_path) {
    if (!temporary_path || !final_path) return 0;
    if (strlen(temporary_path) >= kBootStatePathMax || strlen(final_path) >= kBootStatePathMax) return 0;
    return plat_move_replace_synced(temporary_path, final_path, nullptr) ? 1 : 0;
}

// Writes "<path>.tmp", flushes, syncs and closes it, and only then moves it over the target. A
// failure before the move therefore leaves an earlier state at path intact.
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    if (!path) return 0;
    char tmp[kBootStatePathMax];
    int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n < 0 || n >= (int)sizeof tmp) return 0;
    FILE* f = boot_state_create_fresh(tmp);
    if (!f) return 0;  // errno from the open
    // The first step that fails says why (a full disk shows at a write or
    // at the flush, a failed write-back at the close).
    errno = 0;
    BootStateStream s{f, nullptr, 0, 0, 0};
    bool ok = boot_state_save_to(&s, cpu, bios_checksum, entry_pc) != 0;
    // errno is saved at once because the calls below may overwrite it. EIO stands in when the
    // writer failed without setting it.
    int why = ok ? 0 : (errno ? errno : EIO);
    // The order matters: fflush hands the stream's bytes to the system, and only then can fsync
    // bring them to the disk.
    if (ok && (fflush(f) != 0 || fsync(fileno(f)) != 0)) {
        ok = false;
        why = errno;
    }
    // The close runs in any case, but its error counts only if nothing failed earlier, so the
    // first reason is the one reported.
    if (fclose(f) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && !boot_state_replace_file(tmp, path)) {
        ok = false;
        why = errno ? errno : EIO;
    }
    if (!ok) {
        // remove may change errno, so the saved reason is put back after it.
        remove(tmp);
        errno = why;
    }
    return ok ? 1 : 0;
}

int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_blob,
                           uint64_t* out_size) {
    return save_buffer(cpu, bios_checksum, entry_pc, out_blob, out_size, 0);
}

int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** out_blob, uint64_t* out_size) {
    return save_buffer(cpu, bios_checksum, entry_pc, out_blob, out_size, 1);
}

void boot_state_reserve_loads(uint32_t ram_bytes) {
    // Main RAM, VRAM and SPU RAM, and room for the device sections.
    const uint64_t bytes = (uint64_t)ram_bytes + kBootStateVramBytes + 0x80000u + 0x40000u;
    boot_state_reserve_inflate(bytes);
    if (s_backup.capacity >= bytes) return;
    // On failure realloc leaves the old block valid, so s_backup must not change until the new
    // pointer is known to be good.
    uint8_t* grown = (uint8_t*)realloc(s_backup.data, (size_t)bytes);
    if (!grown) return;
    // Writing every byte makes the system supply the pages now; an allocation alone may put that
    // off until the first load. The old contents are lost, so no backup may be in use at this
    // point.
    memset(grown, 0, (size_t)bytes);
    s_backup.data = grown;
    s_backup.capacity = bytes;
}

// Reuses the caller's buffer from one capture to the next. Start with a null buffer and a capacity
// of 0, pass both back unchanged each time, and free the buffer at the end.
int boot_state_capture_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buffer,
                           uint64_t* capacity, uint64_t* out_size) {
    if (out_size) *out_size = 0;
    if (!buffer || !capacity || !out_size) return 0;
    // Either both are empty or neither is; a mismatch would give the writer a buffer of unknown
    // size.
    if ((*buffer == nullptr) != (*capacity == 0)) return 0;
    BootStateStream s{nullptr, *buffer, 0, *capacity, 1};
    int ok = boot_state_save_to(&s, cpu, bios_checksum, entry_pc);
    *buffer = s.data;
    *capacity = s.capacity;
    // Buffer and capacity were handed back even on failure, since the writer may have replaced the
    // old block. Only the size depends on success and otherwise stays 0.
    if (ok) *out_size = s.used;
    return ok;
}

int boot_state_load_buffer(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu) {
    int touched = 0;
    int ok = boot_state_load_ex(blob, length, bios_checksum, entry_pc, cpu, BootStateLoadOptions{}, &touched);
    // A half-applied state leaves a machine that can neither go on nor go back, so the program
    // halts. When this function returns 0, the load reported nothing as touched.
    if (!ok && touched) psx_fatal_halt("boot_state: a state was refused after it was partly applied");
    return ok;
}

// The acceptor sees the restored PC after the state has been applied, so its refusal comes when
// the machine has already changed.
int boot_state_load_buffer_checked(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                   uint32_t entry_pc, CPUState* cpu, BootStatePcAcceptor acceptor) {
    return boot_state_load_buffer_impl(blob, length, bios_checksum, entry_pc, cpu, acceptor, 1);
}

int boot_state_load_buffer_quiet(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                 uint32_t entry_pc, CPUState* cpu) {
    return boot_state_load_buffer_impl(blob, length, bios_checksum, entry_pc, cpu, nullptr, 0);
}

// Asks for no touched flag and does not halt here after a refused load, unlike boot_state_load;
// the caller has to deal with the 0.
int boot_state_load_checked(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                            BootStatePcAcceptor acceptor) {
    return boot_state_load_file_ex(path, bios_checksum, entry_pc, cpu, acceptor, nullptr);
}

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu) {
    int touched = 0;
    const int ok = boot_state_load_file_ex(path, bios_checksum, entry_pc, cpu, nullptr, &touched);
    if (!ok && touched) psx_fatal_halt("boot_state: a state was refused after it was partly applied");
    return ok;
}

// Walks the section headers to find the CPU section and reads the PC without changing the machine.
// Magic, version and checksums are not looked at, so an answer does not mean that the state would
// load.
int boot_state_peek_cpu_pc_buffer(const uint8_t* blob, uint64_t length, uint32_t* out_pc) {
    if (!blob || !out_pc || length < kBootStateHeaderBytes || length > (uint64_t)kBootStateMaxBytes) return 0;
    const uint32_t count = get32(blob + 28);
    uint64_t off = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        // off never exceeds length, so the subtraction cannot wrap. Each step keeps this true by
        // checking what remains before moving on.
        if (length - off < kBootStateSectionHeaderBytes) return 0;
        const uint32_t id = get32(blob + off), encoding = get32(blob + off + 4);
        const uint64_t stored = get64(blob + off + 8);
        off += kBootStateSectionHeaderBytes;
        // Compared with the remaining bytes rather than by adding to off, because a stored size
        // near the 64-bit limit would make the sum wrap.
        if (stored > (uint64_t)kBootStateMaxBytes || stored > length - off) return 0;
        const uint8_t* payload = blob + off;
        off += stored;
        if (id != 1) continue;
        if (encoding == 0) {
            if (stored != kCpuBytes) return 0;
            *out_pc = get32(payload + kPcOffset);
            return 1;
        }
        // A compressed payload begins with its unpacked size in 4 bytes, followed by the zlib
        // stream. The size must match the fixed buffer below.
        if (encoding != 1 || stored < 4 || get32(payload) != kCpuBytes) return 0;
        uint8_t cpu[kCpuBytes];
        uLongf got = kCpuBytes;
        // got goes in as the buffer's capacity and comes out as the bytes produced; a shorter
        // result is refused, as the PC might not be in it.
        if (uncompress(cpu, &got, payload + 4, (uLong)(stored - 4)) != Z_OK || got != kCpuBytes) return 0;
        *out_pc = get32(cpu + kPcOffset);
        return 1;
    }
    return 0;
}

// Reads without messages, so it can be used to probe paths that may not exist.
int boot_state_peek_cpu_pc(const char* path, uint32_t* out_pc) {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (read_state_file(path, &data, &size, false) != 1) return 0;
    int ok = boot_state_peek_cpu_pc_buffer(data, size, out_pc);
    free(data);
    return ok;
}

// A null path cancels a waiting capture; a second call replaces the first.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (!s_capture_path[0]) return;
    char path[sizeof s_capture_path];
    // The path is copied and cleared before the save, so the capture fires once even if the save
    // fails, and the save still has a path to work with.
    memcpy(path, s_capture_path, sizeof path);
    s_capture_path[0] = '\0';
    boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, path);
}

// Adapts boot_state_capture_raw to the ring's callback form. The tick is not needed here, as it
// does not become part of the state.
int capture(void* context, uint32_t, uint8_t** buffer, uint64_t* capacity, uint64_t* out_size) {
    const BootStateCaptureContext* c = (const BootStateCaptureContext*)context;
    if (!c) return 0;
    return boot_state_capture_raw(c->cpu, c->bios_checksum, c->entry_pc, buffer, capacity, out_size);
}

int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios_checksum,
                          uint32_t entry_pc) {
    // Lives on the stack and is valid only during this call.
    BootStateCaptureContext context{cpu, bios_checksum, entry_pc};
    return rbe_snap_ring_capture(ring, tick, capture, &context);
}

}  // extern "C"
