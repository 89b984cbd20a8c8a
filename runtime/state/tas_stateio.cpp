/*
 * Writes a console state, the images of the cards present and a JSON manifest at chosen frame
 * returns. The save entry decides whether a return is due, reserves the manifest's name, lets
 * capture write the files and gather the digests, and only then fills the manifest that is already
 * open. A request that meets a point with no resumable instruction is held in one static variable
 * and served at a later return. A failure after the reservation removes the manifest, while state
 * or card files already written stay.
 */
#include "runtime/state/tas_stateio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/include/psx_memory.h"
#include "runtime/replay/input_route_observer.h"
#include "runtime/replay/input_route_session.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_store.h"
#include "runtime/state/state_identity.h"

namespace {

constexpr size_t kMaxStatePath = 4095;
constexpr size_t kMaxManifestBase = 4096;
constexpr size_t kMaxCardName = 4159;
constexpr size_t kMaxTempName = 4199;
constexpr uint32_t kCardBytes = 131072;
constexpr uint32_t kRamBytes = 2097152;

// The frame number of the first capture put off, or 0 for none; frame 0 can't be listed, so the
// two don't collide.
uint32_t s_tas_deferred_request = 0;

void say(const char* format, uint32_t n) {
    fprintf(stderr, format, n);
}

// Whether `n` is one of the comma-separated decimal numbers of `list`.
bool listed(const char* list, uint32_t n) {
    if (!list || n == 0) return false;
    const char* p = list;
    for (;;) {
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (uint64_t)(*p - '0');
            // Values beyond 32 bits are pinned to 2^32, which no frame number equals, so
            // 4294967297 does not wrap to 1 and a long run of digits cannot overflow.
            if (v > 0xFFFFFFFFull) v = 0x100000000ull;
            ++p;
        }
        if (v == n) return true;
        // Each number is compared before what follows it is checked: "10,20x" still matches 20,
        // while "10,,20" matches only 10.
        if (*p != ',' || p[1] == '\0') return false;
        ++p;
    }
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x01 && c <= 0x1F) {
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// Writes a card's image beside the state through a temporary file.
bool write_card(const std::string& name, const std::vector<uint8_t>& image) {
    const std::string temp = name + ".tmp";
    if (temp.size() > kMaxTempName) return false;
    FILE* f = plat_fopen_regular_mode(temp, "wb");
    bool ok = f && fwrite(image.data(), 1, image.size(), f) == image.size();
    // Buffered data may reach the disk only at the close, so a failed close counts as a failed
    // write and the old card file is not replaced.
    if (f && fclose(f) != 0) ok = false;
    if (ok && boot_state_replace_file(temp.c_str(), name.c_str())) return true;
    remove(temp.c_str());
    return false;
}

// What capture collects for write_manifest. The observer field keeps "none", because capture
// refuses while an observer checkpoint is active.
struct Manifest {
    uint32_t frame = 0, requested = 0, consumed = 0, bios = 0, entry = 0;
    int32_t disc = 0;
    uint64_t cycle = 0, ram = 0, state_bytes = 0;
    std::string path, state_sha, config, exe, route, cards[2], observer = "none";
};

// Takes over the file and closes it on success and failure alike, so the caller must not close it
// again.
bool write_manifest(FILE* f, const Manifest& m) {
    fprintf(f, "{\n");
    fprintf(f, "  \"schema\": \"psx-tas-stateio-v3\",\n");
    fprintf(f, "  \"frame\": %u,\n", m.frame);
    fprintf(f, "  \"requested_frame\": %u,\n", m.requested);
    fprintf(f, "  \"input_consumed\": %u,\n", m.consumed);
    fprintf(f, "  \"cycle\": %llu,\n", (unsigned long long)m.cycle);
    fprintf(f, "  \"ram_digest\": \"%016llX\",\n", (unsigned long long)m.ram);
    fprintf(f, "  \"bios_checksum\": %u,\n", m.bios);
    fprintf(f, "  \"entry_pc\": %u,\n", m.entry);
    fprintf(f, "  \"state_path\": \"%s\",\n", json_escape(m.path).c_str());
    fprintf(f, "  \"state_sha256\": \"%s\",\n", m.state_sha.c_str());
    fprintf(f, "  \"state_bytes\": %llu,\n", (unsigned long long)m.state_bytes);
    fprintf(f, "  \"config_digest\": \"%s\",\n", m.config.c_str());
    fprintf(f, "  \"exe_sha256\": \"%s\",\n", m.exe.c_str());
    fprintf(f, "  \"route_sha256\": \"%s\",\n", m.route.c_str());
    fprintf(f, "  \"compatibility\": \"psx-tas-v16-memory-control\",\n");
    fprintf(f, "  \"card1_sha256\": \"%s\",\n", m.cards[0].c_str());
    fprintf(f, "  \"card2_sha256\": \"%s\",\n", m.cards[1].c_str());
    fprintf(f, "  \"input_observer_sha256\": \"%s\",\n", m.observer.c_str());
    fprintf(f, "  \"disc_number\": %d\n", m.disc);
    // The stream's error flag stays set once a write fails, so this one test also covers the lines
    // printed above.
    const bool ok = fprintf(f, "}\n") > 0 && fflush(f) == 0 && !ferror(f);
    return fclose(f) == 0 && ok;
}

// Everything after the manifest's name is reserved; false after printing
// the refusal.
bool capture(CPUState* cpu, uint32_t n, uint64_t cycle, Manifest& m) {
    // The state is written first and then hashed from the file, so the digest and size describe
    // the bytes on disk.
    savestate_get_integrity(&m.bios, &m.entry);
    if (!boot_state_save(cpu, m.bios, m.entry, m.path.c_str())) {
        say("[tas-stateio] save failed at return %u\n", n);
        return false;
    }
    // One buffer serves every digest below; each result must be copied into the manifest before
    // the next call overwrites it.
    char text[kStateDigestText];
    if (!source_stateio_file_sha256_size(m.path.c_str(), text, &m.state_bytes)) {
        say("[tas-stateio] save wrote no readable state at return %u\n", n);
        return false;
    }
    m.state_sha = text;
    m.frame = n;
    m.cycle = cycle;
    m.consumed = debug_server_input_route_consumed();
    const uint8_t* ram = memory_get_ram_ptr();
    m.ram = ram ? source_stateio_fnv1a64(ram, kRamBytes) : 0;
    source_stateio_config_digest_hex(text);
    m.config = text;
    if (!source_stateio_exe_sha256(text)) {
        fputs("[tas-stateio] save refused: cannot hash the runtime binary\n", stderr);
        return false;
    }
    m.exe = text;
    if (!source_stateio_route_sha256(text)) {
        fputs("[tas-stateio] save refused: cannot hash the input route\n", stderr);
        return false;
    }
    m.route = text;
    for (int slot = 1; slot <= 2; ++slot) {
        // File names count slots from 1 and the card calls from 0: the first card of "a.pst" is
        // exported from slot 0 to "a.pst.card1.mcd".
        m.cards[slot - 1] = "none";
        if (!memcard_is_present(slot - 1)) continue;
        std::vector<uint8_t> image(kCardBytes);
        const std::string name = m.path + ".card" + std::to_string(slot) + ".mcd";
        // The 4 is the length of the ".tmp" suffix write_card adds.
        if (memcard_export_raw(slot - 1, image.data()) != 0 || name.size() > kMaxCardName ||
            name.size() + 4 > kMaxTempName) {
            fprintf(stderr, "[tas-stateio] save refused: cannot capture card %d at return %u\n", slot, n);
            return false;
        }
        if (!write_card(name, image)) {
            fprintf(stderr, "[tas-stateio] save refused: cannot write card %d at return %u\n", slot, n);
            return false;
        }
        uint8_t sum[32];
        psx_sha256_compute(image.data(), image.size(), sum);
        source_stateio_sha256_text(sum, text);
        m.cards[slot - 1] = text;
    }
    m.disc = savestate_disc_scope();
    // The input observer's checkpoint save hands back no digest to bind, so
    // an active checkpoint cannot be captured.
    if (input_route_observer_checkpoint_active()) {
        say("[tas-stateio] save refused: full actual input/audit checkpoint unavailable at return %u\n", n);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

void tas_stateio_save(CPUState* cpu, uint32_t n, uint64_t cycle) {
    // A pending request makes this return due even when the list does not name it.
    if (!listed(getenv("PSX_TAS_SAVE_STATE_AT"), n) && !s_tas_deferred_request) return;
    if (dirty_ram_checkpoint_pc(0) == 0) {
        // Only the first request is remembered. If 100 and 101 are both listed and neither can
        // resume, one capture at 102 serves both, with requested_frame 100 and frame 102.
        if (!s_tas_deferred_request) {
            s_tas_deferred_request = n;
            say("[tas-stateio] return %u has no represented instruction continuation; capture deferred to the "
                "next return\n",
                n);
        }
        return;
    }
    Manifest m;
    // Read before the reset below. The request is cleared before anything can be refused, so a
    // failed capture is not tried again at the next return.
    m.requested = s_tas_deferred_request ? s_tas_deferred_request : n;
    s_tas_deferred_request = 0;
    const char* path = getenv("PSX_TAS_SAVE_STATE_PATH");
    const char* dir = getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    // The explicit path wins over the directory. It is the same for every listed return, so a
    // second capture to it finds the manifest there and is refused; the directory form puts the
    // frame in the name, as in tas-state-000123.pst for 123.
    if (path && *path) {
        m.path = path;
    } else if (dir && *dir) {
        char name[kMaxStatePath + 2];
        const int len = snprintf(name, sizeof name, "%s/tas-state-%06u.pst", dir, n);
        if (len > 0 && (size_t)len <= kMaxStatePath) m.path = name;
    }
    if (m.path.empty()) {
        say("[tas-stateio] save refused: no state path or capture dir at return %u\n", n);
        return;
    }
    // The manifest's name is taken first: a capture to a path that already
    // has one is refused before its state or card files are touched, so a
    // manifest never describes files written after it.
    const std::string manifest = m.path + ".json";
    // A path that is too long takes the same refusal as a manifest that can't be created.
    FILE* f = (m.path.size() <= kMaxManifestBase && manifest.size() <= kMaxCardName)
                  ? plat_fopen_exclusive(manifest)
                  : nullptr;
    if (!f) {
        say("[tas-stateio] save manifest failed at return %u\n", n);
        return;
    }
    if (!capture(cpu, n, cycle, m)) {
        // Closed before the removal, since Windows does not normally delete a file that is still
        // open.
        fclose(f);
        remove(manifest.c_str());
        return;
    }
    if (!write_manifest(f, m)) {
        remove(manifest.c_str());
        say("[tas-stateio] save manifest failed at return %u\n", n);
        return;
    }
    fprintf(stderr, "[tas-stateio] saved return %u cycle %llu RAM %016llX -> %s\n", n, (unsigned long long)cycle,
            (unsigned long long)m.ram, m.path.c_str());
}

void tas_stateio_reset(void) {
    s_tas_deferred_request = 0;
}

}  // extern "C"
