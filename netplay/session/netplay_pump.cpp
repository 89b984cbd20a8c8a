/*
 * Drives the work a netplay session does between frames. np_pump_session moves network traffic,
 * then holds everything else back until the peers agree on content, then steps the exchanges:
 * memory cards, saves and loads. Each exchange is a probe, an answer and, on a mismatch, a
 * transfer; its progress lives in g_np.barrier_state, which is 0 when idle and lets one exchange
 * run at a time. The host starts exchanges and the guests answer them, each side advancing by at
 * most a few steps per pump. Card and state paths are redirected to a sandbox while the session
 * lasts and restored by np_leave_sandboxes.
 */
#include "netplay/session/netplay_pump.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/dnet_proto.h"
#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_state_xfer.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_reconcile.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"
#include "platform/plat_file.h"

namespace {

constexpr uint64_t kContentEveryMs = 100;
// The comparison is strict: tick 90 is still inside the tail, 91 is past it.
constexpr uint32_t kContentTailTick = 90;
constexpr uint64_t kContentWatcherEveryMs = 500;
constexpr int kBusyExtraPumps = 12;
// Highest save slot, so the valid range is 0 to 11; save and load requests are clamped into it.
constexpr int kMaxSlot = 11;
// psx_netplay_snap_resume_hint treats this PC like 0: no place to resume from.
constexpr uint32_t kNotDispatchable = 0x80000048u;
// The session refuses larger blobs; reading stops just past it.
constexpr size_t kTransferLimitBytes = 8u << 20;
// How long a media keyframe probe may wait for the BEGIN of its episode.
constexpr uint64_t kKeyframeProbeWaitMs = 500;

// The separate declaration carries the format attribute, so the compiler checks the arguments
// against the format string.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Flushed per message so the log is complete up to the last line even if the process stops
    // abruptly.
    std::fflush(stdout);
}

DNetSession* S() {
    return g_np.session;
}

bool running() {
    return g_np.session && dnet_session_is_running(g_np.session);
}

// Needs a live session; callers test running() or g_np.session beforehand.
uint32_t sim_now() {
    return dnet_session_sim_tick(g_np.session);
}

bool saves_allowed() {
    return psx_mod_netplay_savestates_supported() != 0;
}

// Drops the tick's admission together with the staged and live pads, so input gathered before a
// state load is not used for a tick after it.
void clear_frame_flags() {
    g_np.admitted = 0;
    g_np.staged = 0;
    g_np.live_valid = 0;
}

bool read_file(const char* path, std::vector<uint8_t>* out) {
    out->clear();
    FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->insert(out->end(), buf, buf + n);
        // Checked after each 64 KiB chunk, so at most 8 MiB plus one chunk is held. An oversized
        // file still returns true here and is turned down when the session is asked to send it.
        if (out->size() > kTransferLimitBytes) break;
    }
    std::fclose(f);
    // An empty file counts as unreadable, so callers treat it like a missing one.
    return !out->empty();
}

// Writes beside the target and renames at the end, so a failed or short write leaves an existing
// slot file as it was. The temporary file is removed on failure.
bool write_file(const char* path, const uint8_t* data, uint32_t size) {
    char tmp[640];
    std::snprintf(tmp, sizeof tmp, "%s.nptmp", path);
    FILE* f = plat_fopen_regular_mode(tmp, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the condition so the file is closed even after a short write. Its
    // result matters too, because buffered data may only reach the disk, and fail, at that point.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp, path) != 0) {
        std::remove(tmp);
        return false;
    }
    return true;
}

bool slot_file(int slot, std::vector<uint8_t>* out) {
    char path[600];
    return savestate_slot_path(slot, path, sizeof path) != 0 && read_file(path, out);
}

// ---- Content agreement ----

}  // namespace

// Needs two things: every expected seat confirmed equal to this side, and every other seat
// reporting that it has confirmed everyone as well. With expected_mask 0b111 and own slot 1,
// confirmed_mask must be exactly 0b111 and done_mask must contain 0b101. Notes never set the own
// bit of confirmed_mask, so it has to be there from the start. A mismatch is final.
bool np_content_agreed(void) {
    const NetplayContent& c = s_content;
    if (c.mismatch || c.confirmed_mask != c.expected_mask) return false;
    const uint32_t others = c.expected_mask & ~(1u << c.own_slot);
    return (c.done_mask & others) == others;
}

namespace {

// True once this side and all other expected seats are past the tail tick. Until then content_step
// keeps repeating the notes even after agreement, so a seat that is behind goes on hearing them. A
// seat without a known tip counts as behind.
bool content_tail_done() {
    if (sim_now() <= kContentTailTick) return false;
    for (int s = 0; s < kNetplayMaxSlots; ++s) {
        if (!(s_content.expected_mask & (1u << s)) || s == s_content.own_slot) continue;
        uint32_t tip = 0;
        if (!dnet_session_remote_tip(S(), s, &tip) || tip <= kContentTailTick) return false;
    }
    return true;
}

// Sends the content identity as four notes of two words each, at most once per 100 ms. Each note
// also carries confirmed_mask, from which the receiver learns whom this side has confirmed. Bit
// 0x80 of the index byte announces a mismatch, so part 2 goes out as 0x02 normally and as 0x82
// after one.
void content_send() {
    const uint64_t now = psx_host_mono_ms();
    if (s_content_send_ms != 0 && now - s_content_send_ms < kContentEveryMs) return;
    // 0 means "never sent", so a clock reading of 0 is stored as 1.
    s_content_send_ms = now ? now : 1;
    const uint8_t flag = s_content.mismatch ? 0x80 : 0;
    for (uint8_t part = 0; part < 4; ++part)
        dnet_session_send_rb_sync(S(), kContentTag, s_content.part_low[part], s_content.part_high[part],
                                  s_content.confirmed_mask, s_content.own_slot, 4, static_cast<uint8_t>(part | flag));
}

// False while the pump must stop here.
bool content_step() {
    // With the agreement switched off the pump is never held here.
    if (!s_content.enabled) return true;
    // Sync records are drained here only without rollback. Records that are not content notes are
    // dropped, since the return value is not looked at.
    if (running() && !g_np.rollback) {
        uint32_t w1, w2, w3, w4;
        uint8_t b1, b2, b3;
        while (dnet_session_take_rb_sync(S(), &w1, &w2, &w3, &w4, &b1, &b2, &b3))
            psx_netplay_content_note(w1, w2, w3, w4, b1, b2, b3);
    }
    const bool agreed = np_content_agreed();
    if (running() && (!agreed || !content_tail_done())) {
        content_send();
    } else if (running() && dnet_session_watchers(S())) {
        // A spectator may come after the players agreed: it hears their
        // word from the host for as long as it watches, less often.
        const uint64_t now = psx_host_mono_ms();
        if (s_content_send_ms == 0 || now - s_content_send_ms >= kContentWatcherEveryMs) {
            // Zeroing the stamp gets past the 100 ms gate in content_send; the slower 500 ms
            // interval was already tested above.
            s_content_send_ms = 0;
            content_send();
        }
    }
    return agreed;
}

// ---- Memory cards ----

bool build_mc_blob(std::vector<uint8_t>* blob) {
    // Layout: bytes 0 and 1 are the presence flags of the two cards, bytes 2 and 3 stay zero, and
    // the images follow from offset 4. An absent card leaves its image zeroed, so equal cards give
    // equal blobs and the checksum can stand for the contents.
    blob->assign(kMemcardBlobBytes, 0);
    for (int card = 0; card < 2; ++card) {
        if (!memcard_is_present(card)) continue;
        (*blob)[card] = 1;
        if (memcard_export_raw(card, blob->data() + 4 + card * kMemcardImageBytes) != 0) return false;
    }
    return true;
}

// Guest side: sends the local slot-1 card to the host once. It waits while a barrier or transfer
// is open or a finished transfer has yet to be handled. If the start fails, mc_upload_sent stays
// clear and the next pump tries again.
void card_upload_send() {
    if (g_np.mc_upload_sent || g_np.barrier_state != 0 || dnet_session_state_busy(S()) ||
        dnet_session_state_take_ready_from(S(), nullptr, nullptr, nullptr, nullptr, nullptr))
        return;
    std::vector<uint8_t> blob(kCardUploadBytes, 0);
    // Without a usable card only the 4-byte header goes out, with byte 0 zero. The host still
    // needs that message, because it holds back its card probe until the upload is settled.
    uint32_t size = 4;
    if (memcard_is_present(0)) {
        if (memcard_export_raw(0, blob.data() + 4) == 0) {
            blob[0] = 1;
            size = kCardUploadBytes;
        } else {
            say("quelvaron: netplay MEMCARD upload — local slot-1 export failed; telling host to use its own "
                "cards\n");
        }
    }
    if (dnet_session_state_begin(S(), kXferCardUpload, static_cast<uint8_t>(g_np.local_slot), blob.data(), size) !=
        0)
        return;
    g_np.mc_upload_sent = 1;
    g_np.barrier_state = 1;
    say("quelvaron: netplay MEMCARD upload — sending local slot-1 card to host (%u bytes)\n", size);
}

// Host side: asks the guests whether their cards already equal the host's, by size and checksum,
// to spare a transfer. It must follow the upload, since a guest card installed as slot 2 changes
// the blob being compared.
void card_probe_send() {
    if (g_np.mc_settled || g_np.mc_probe_sent || !g_np.mc_upload_done || g_np.barrier_state != 0 ||
        dnet_session_state_busy(S()) ||
        dnet_session_state_take_ready_from(S(), nullptr, nullptr, nullptr, nullptr, nullptr))
        return;
    uint32_t size = 0, crc = 0;
    if (!np_mc_blob_crc(&size, &crc) || dnet_session_state_probe(S(), kXferCards, 0, size, crc) != 0) {
        // When the blob cannot be built or the probe cannot be sent, the cards count as settled
        // anyway; otherwise saves and loads would stay blocked for the session.
        g_np.mc_settled = 1;
        return;
    }
    g_np.barrier_state = 2;
    g_np.mc_probe_sent = 1;
    // Kept so that np_pump_session can repeat the same probe to watchers after the cards are
    // settled.
    g_np.mc_probe_size = size;
    g_np.mc_probe_crc = crc;
}

void enter_host_card_sandbox();

void host_take_card_upload(int seat, const uint8_t* data, uint32_t size) {
    if (!g_np.guest_memcard || seat != np_card_seat()) {
        say("quelvaron: netplay ignoring MEMCARD upload from seat %u (guest_memcard=%d)\n",
            static_cast<unsigned>(seat), g_np.guest_memcard);
    } else {
        // The size test comes first and covers the header-only message: 4 bytes is below
        // kCardUploadBytes, so the host keeps its own cards.
        if (size < kCardUploadBytes || data[0] == 0) {
            say("quelvaron: netplay MEMCARD upload — seat 1 has no card; using host cards\n");
        } else {
            // The sandbox must be entered before the import, or the guest's card would be written
            // over the host's own slot-2 card.
            enter_host_card_sandbox();
            if (memcard_import_raw(1, data + 4) == 0)
                say("quelvaron: netplay MEMCARD upload — seat 1 card installed as slot 2 (%u bytes)\n", size);
            else
                say("quelvaron: netplay MEMCARD upload — slot-2 import failed; using host cards\n");
        }
        // Set after a failed import or an absent card too, because card_probe_send waits for it.
        g_np.mc_upload_done = 1;
    }
}

// Installs the host's cards. A card whose flag is 0 leaves the local one untouched, and mc_settled
// is set only if every flagged card was imported.
void guest_take_cards(const uint8_t* data, uint32_t size) {
    if (size < kMemcardBlobBytes) return;
    for (int card = 0; card < 2; ++card)
        if (data[card] && memcard_import_raw(card, data + 4 + card * kMemcardImageBytes) != 0) return;
    g_np.mc_settled = 1;
    g_np.admitted = 0;
}

// ---- Sandboxes ----

void sandbox_root(char* out, size_t size) {
    const char* root = savestate_root_dir();
    if (!root || !root[0]) root = savestate_dir();
    std::snprintf(out, size, "%s", root ? root : "");
    size_t n = std::strlen(out);
    while (n > 0 && (out[n - 1] == '/' || out[n - 1] == '\\')) out[--n] = 0;
}

void card_path(int card, char* out, size_t size) {
    const char* path = nullptr;
    memcard_debug_info(card, &path, nullptr, nullptr, nullptr);
    std::snprintf(out, size, "%s", path ? path : "");
}

// Moves the guest's states and both cards to a netplay folder, so that what the host sends does
// not replace the guest's own files. The integrity pair, state root and card paths are recorded
// first, because rebinding changes what these queries would return and np_leave_sandboxes restores
// from the recorded values.
void enter_guest_sandbox() {
    savestate_get_integrity(&g_np.saved_integrity[0], &g_np.saved_integrity[1]);
    const char* root = savestate_root_dir();
    if (root && root[0]) std::snprintf(g_np.saved_state_root, sizeof g_np.saved_state_root, "%s", root);
    for (int card = 0; card < 2; ++card) card_path(card, g_np.saved_card_path[card], sizeof g_np.saved_card_path[0]);
    char base[600], folder[600];
    sandbox_root(base, sizeof base);
    // The precision leaves room for the suffix: 590 characters, 8 for "/netplay" and the
    // terminator make 599 of 600 bytes.
    if (base[0]) std::snprintf(folder, sizeof folder, "%.590s/netplay", base);
    else std::snprintf(folder, sizeof folder, "saves/netplay");
    savestate_configure(folder, g_np.saved_integrity[0], g_np.saved_integrity[1], nullptr, 0);
    memcard_rebind_dir(folder);
    for (int card = 0; card < 2; ++card) {
        // Cards that had no path before are given a file of their own by name, card1.mcd or
        // card2.mcd.
        if (g_np.saved_card_path[card][0]) continue;
        char path[620];
        std::snprintf(path, sizeof path, "%.590s/card%d.mcd", folder, card + 1);
        memcard_rebind_path(card, path);
    }
    g_np.guest_sandboxed = 1;
    say("quelvaron: netplay guest sandbox -> %s\n", folder);
}

// Points the host's slot 2 at a separate file that will hold the guest's card. A second call does
// nothing, which matters: it would record the sandbox path as the host's own and the real one
// would be lost.
void enter_host_card_sandbox() {
    if (g_np.host_card2_sandboxed) return;
    card_path(1, g_np.saved_card_path[1], sizeof g_np.saved_card_path[1]);
    g_np.host_card2_had_path = g_np.saved_card_path[1][0] ? 1 : 0;
    // Pending writes have to reach the host's own file before the slot is bound elsewhere.
    memcard_flush(1);
    char base[600], path[620];
    sandbox_root(base, sizeof base);
    if (base[0]) std::snprintf(path, sizeof path, "%.580s/netplay/%s", base, "guest_card2.mcd");
    else std::snprintf(path, sizeof path, "%s/%s", "saves/netplay", "guest_card2.mcd");
    memcard_rebind_path(1, path);
    g_np.host_card2_sandboxed = 1;
    say("quelvaron: netplay host slot-2 -> guest card (%s)\n", path);
}

// ---- Save barrier ----

void clear_desync_hold(const char* why) {
    psx_netplay_rb_clear_fmv_desync_hold(why);
}

// Ends the transfer and returns barrier_state to idle. Of the other values, 1 to 3 belong to the
// cards (upload, probe, transfer), 4 to 6 to a save (local writes, hash probe, transfer) and 7 to
// 10 to a load (hash probe, transfer, applying, applied). Paths that must stay in a load barrier
// finish the transfer directly instead.
void finish_transfer(int seat) {
    dnet_session_state_finish_from(S(), seat, 0);
    g_np.barrier_state = 0;
}

// One operation code carries both phases of a save. Size 0 arms a local save, with value as the
// target tick; a non-zero size asks whether the written file has that size and checksum. The
// arming probe goes unanswered until the local write is finished, so this runs again on each pump
// meanwhile.
void guest_answer_save_probe(uint8_t slot, uint32_t size, uint32_t value) {
    if (size == 0) {
        // Arms only once; resetting save_staged on a later pass would make the guest save a second
        // time.
        if (g_np.barrier_state != 4) {
            g_np.barrier_state = 4;
            g_np.barrier_slot = slot;
            g_np.save_target_tick = value;
            g_np.save_staged = g_np.save_write_acked = 0;
            say("quelvaron: netplay guest save slot=%u — armed target sim=%u\n", slot, value);
        }
        if (np_savestate_save_pending()) return;
        if (savestate_take_save_failed()) {
            dnet_session_state_probe_reply(S(), 0);
            say("quelvaron: netplay guest save slot=%u — local write failed (no safe resume PC) — aborting\n", slot);
            g_np.barrier_state = 0;
            return;
        }
        std::vector<uint8_t> file;
        // A last save PC of 0 means there is no point to resume from, so such a file is not
        // reported as written.
        if (g_np.save_staged && !g_np.save_write_acked && slot_file(slot, &file) && savestate_last_save_pc() != 0) {
            g_np.save_write_acked = 1;
            dnet_session_state_probe_reply(S(), 1);
            say("quelvaron: netplay guest save slot=%u — local write done @ target sim pc=0x%08X (frozen until hash "
                "probe)\n",
                slot, savestate_last_save_pc());
        }
        return;
    }
    std::vector<uint8_t> file;
    const bool match = slot_file(slot, &file) && file.size() == size && dnet_checksum(file.data(), size) == value;
    dnet_session_state_probe_reply(S(), match ? 1 : 0);
    if (match) {
        g_np.barrier_state = 0;
        say("quelvaron: netplay guest save slot=%u — hashes match, skip transfer\n", slot);
        if (g_np.rollback) clear_desync_hold("netplay save complete");
    } else {
        // On a miss the guest stays in the barrier until the host's file arrives;
        // handle_completed_transfer then ends it.
        g_np.barrier_state = 6;
        g_np.barrier_slot = slot;
    }
}

// Stores the host's file and reads it back, since a write that reported success may still differ
// on disk. On any failure the rollback desync hold is left in place. The caller ends the barrier
// either way.
void guest_take_save(uint8_t slot, const uint8_t* data, uint32_t size) {
    char path[600];
    std::vector<uint8_t> back;
    if (!savestate_slot_path(slot, path, sizeof path) || !write_file(path, data, size)) {
        say("quelvaron: netplay guest save slot=%u — write failed\n", slot);
    } else if (!read_file(path, &back) || back.size() != size ||
               dnet_checksum(back.data(), size) != dnet_checksum(data, size)) {
        say("quelvaron: netplay guest save slot=%u — post-CRC mismatch\n", slot);
    } else {
        say("quelvaron: netplay guest save slot=%u — synced (%zu bytes)\n", slot, static_cast<size_t>(size));
        if (g_np.rollback) clear_desync_hold("netplay save complete");
    }
}

// Host side of a save: state 4 waits for the local write and the guests' answers, then sends the
// hash probe; state 5 reads its result and either ends the barrier or sends the file in state 6.
void host_save_step() {
    if (g_np.barrier_state == 4) {
        if (np_savestate_save_pending()) return;
        if (savestate_take_save_failed()) {
            say("quelvaron: netplay save slot=%d — local write failed (no safe resume PC) — aborting\n",
                g_np.barrier_slot);
            g_np.barrier_state = 0;
            g_np.save_staged = 0;
            return;
        }
        std::vector<uint8_t> file;
        int all = 0;
        // The reply is asked for last, so it is taken only when the host's own file is ready. Its
        // value is not used: a guest whose write failed misses the coming hash probe and receives
        // the file by transfer.
        if (!g_np.save_staged || savestate_last_save_pc() == 0 || !dnet_session_state_probe_take_reply(S(), &all))
            return;
        if (!slot_file(g_np.barrier_slot, &file)) {
            dnet_session_state_probe_finish(S());
            say("quelvaron: netplay save slot=%d — hash probe failed\n", g_np.barrier_slot);
            g_np.barrier_state = 0;
            return;
        }
        // The arming probe has to be closed before the hash probe for the same slot is opened.
        dnet_session_state_probe_finish(S());
        const uint32_t size = static_cast<uint32_t>(file.size());
        if (dnet_session_state_probe(S(), kXferSave, static_cast<uint8_t>(g_np.barrier_slot), size,
                                     dnet_checksum(file.data(), size)) != 0) {
            say("quelvaron: netplay save slot=%d — hash probe failed\n", g_np.barrier_slot);
            g_np.barrier_state = 0;
            return;
        }
        say("quelvaron: netplay save slot=%d — hash probe (%u bytes, pc=0x%08X)\n", g_np.barrier_slot, size,
            savestate_last_save_pc());
        g_np.barrier_state = 5;
        return;
    }
    int all = 0;
    if (g_np.barrier_state != 5 || !dnet_session_state_probe_take_reply(S(), &all)) return;
    dnet_session_state_probe_finish(S());
    if (all) {
        say("quelvaron: netplay save slot=%d — hashes match, skip transfer\n", g_np.barrier_slot);
        g_np.barrier_state = 0;
        if (g_np.rollback) clear_desync_hold("netplay save complete");
        return;
    }
    // A state without a resume PC must not be spread to the guests, so the barrier ends without a
    // transfer.
    if (savestate_last_save_pc() == 0) {
        say("quelvaron: netplay save slot=%d — refusing null-PC transfer\n", g_np.barrier_slot);
        g_np.barrier_state = 0;
        return;
    }
    std::vector<uint8_t> file;
    if (!slot_file(g_np.barrier_slot, &file) ||
        dnet_session_state_begin(S(), kXferSave, static_cast<uint8_t>(g_np.barrier_slot), file.data(),
                                 static_cast<uint32_t>(file.size())) != 0) {
        say("quelvaron: netplay save slot=%d — transfer begin failed\n", g_np.barrier_slot);
        g_np.barrier_state = 0;
        return;
    }
    say("quelvaron: netplay save slot=%d — transferring %zu bytes to guest (pc=0x%08X)\n", g_np.barrier_slot,
        file.size(), savestate_last_save_pc());
    g_np.barrier_state = 6;
}

// ---- Load barrier ----

void clear_expected_identity() {
    g_np.applied_expect_valid = g_np.applied_expect_matched = 0;
    g_np.applied_expect_slot = -1;
    g_np.applied_expect_size = g_np.applied_expect_crc = 0;
}

// Starts the applying phase for host and guest alike: clears the starvation record, the results of
// an earlier load and the frame flags. It clears only the "matched" mark of the expected identity,
// so callers set or clear the identity itself afterwards.
void enter_applying(int slot) {
    g_starv = NetplayStarvation{};
    g_np.barrier_state = 9;
    g_np.barrier_slot = slot;
    g_np.load_applied = g_np.load_ready = g_np.load_committed = 0;
    g_np.applied_expect_matched = 0;
    clear_frame_flags();
}

bool slot_compatible(int slot, char* reason, size_t size) {
    reason[0] = 0;
    return savestate_slot_compatible(slot, reason, size) != 0;
}

void guest_answer_load_probe(uint8_t slot, uint32_t size) {
    uint32_t value = 0;
    dnet_session_state_probe_pending(S(), nullptr, nullptr, nullptr, &value);
    std::vector<uint8_t> file;
    const bool equal = slot_file(slot, &file) && file.size() == size && dnet_checksum(file.data(), size) == value;
    char reason[192];
    if (equal && slot_compatible(slot, reason, sizeof reason)) {
        dnet_session_state_probe_reply(S(), 1);
        // A repeated probe is answered again but does not request the load a second time while one
        // is applying or applied.
        if (g_np.barrier_state == 9 || g_np.barrier_state == 10) return;
        savestate_request_load_protocol(slot);
        enter_applying(slot);
        // Remembers the file being applied. If another seat misses, the host transfers the blob
        // after all, and guest_take_load uses this record to recognise what is already in place.
        g_np.applied_expect_valid = 1;
        g_np.applied_expect_slot = slot;
        g_np.applied_expect_size = size;
        g_np.applied_expect_crc = value;
        say("quelvaron: netplay guest load slot=%u — hashes match, applying…\n", slot);
        return;
    }
    if (equal)
        say("quelvaron: netplay guest load slot=%u — hash matched but unloadable (%s); requesting transfer\n", slot,
            reason[0] ? reason : "incompatible");
    dnet_session_state_probe_reply(S(), 0);
    g_np.barrier_state = 8;
    g_np.barrier_slot = slot;
    say("quelvaron: netplay guest load slot=%u — hash miss, waiting for transfer…\n", slot);
}

void apply_check();

// The host's readiness question, which stays unanswered until the local load has been applied. The
// sync is committed only after the reply was accepted, and np_commit_load_sync makes a repeat
// harmless by doing its work once per load.
void guest_answer_ready_probe() {
    if (g_np.barrier_state == 9) {
        if (np_savestate_load_pending()) return;
        apply_check();
    }
    if (!g_np.load_applied) return;
    if (dnet_session_state_probe_reply(S(), 1) != 0) return;
    np_commit_load_sync();
    if (!g_np.load_ready) {
        g_np.load_ready = 1;
        say("quelvaron: netplay load slot=%u — ready acked, waiting lockstep…\n",
            static_cast<unsigned>(g_np.barrier_slot));
    }
}

// Takes a state sent by the host. The first branch covers a guest that already applied the same
// file from its own disk: slot, size, checksum and the file on disk must all agree, and then the
// restore is skipped, as it would throw away a finished load.
void guest_take_load(uint8_t slot, const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> own;
    const uint32_t crc = dnet_checksum(data, size);
    if (g_np.barrier_state == 10 && g_np.load_applied && g_np.applied_expect_valid && g_np.applied_expect_matched &&
        slot == g_np.applied_expect_slot && size == g_np.applied_expect_size && crc == g_np.applied_expect_crc &&
        slot_file(slot, &own) && own.size() == size && dnet_checksum(own.data(), size) == crc) {
        say("quelvaron: netplay guest load slot=%u — verified host blob matches completed local apply (size=%u "
            "crc=%08x); skipping duplicate restore\n",
            slot, size, crc);
        char path[600];
        if (!savestate_slot_path(slot, path, sizeof path) || !write_file(path, data, size))
            say("quelvaron: netplay guest load slot=%u — verified sandbox mirror failed (completed local apply "
                "retained)\n",
                slot);
        return;
    }
    if (savestate_request_load_blob_protocol(data, size) == 0) {
        say("quelvaron: netplay guest load slot=%u — blob stage failed (%zu bytes, sandbox='%s')\n", slot,
            static_cast<size_t>(size), savestate_dir());
        g_np.barrier_state = 0;
        return;
    }
    // The blob is already staged in memory, so failing to write the slot file is only reported and
    // the load goes on.
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path) || !write_file(path, data, size))
        say("quelvaron: netplay guest load slot=%u — sandbox mirror failed (in-memory apply continues)\n", slot);
    enter_applying(slot);
    clear_expected_identity();
    say("quelvaron: netplay load slot=%u — applying after transfer…\n", slot);
}

// Polls the queued load in state 9. Failure ends the barrier, lets input flow again and raises
// load_apply_failed for one reader. Success moves to state 10, where the host sends the readiness
// probe and a guest waits for it.
void apply_check() {
    if (np_savestate_load_pending()) return;
    if (savestate_take_load_failed()) {
        say("quelvaron: netplay load slot=%d — apply failed (incompatible or missing .pst) — aborting barrier\n",
            g_np.barrier_slot);
        dnet_session_state_finish_from(S(), -1, 0);
        clear_expected_identity();
        g_np.load_applied = g_np.load_ready = g_np.load_committed = 0;
        g_np.load_apply_failed = 1;
        g_np.barrier_state = 0;
        dnet_session_set_input_send_suppress(S(), 0);
        return;
    }
    if (!savestate_take_load_completed() && !g_np.load_applied) return;
    g_np.load_applied = 1;
    if (g_np.applied_expect_valid && g_np.barrier_slot == g_np.applied_expect_slot) g_np.applied_expect_matched = 1;
    g_np.load_ready = g_np.load_committed = 0;
    clear_frame_flags();
    g_np.barrier_state = 10;
    if (!g_np.is_host) {
        say("quelvaron: netplay guest load slot=%d — applied, waiting for host…\n", g_np.barrier_slot);
        return;
    }
    // Size 0 with kLoadReadyValue sets this apart from the load's hash probe, which carries the
    // file's real, non-zero size.
    if (dnet_session_state_probe(S(), kXferLoad, static_cast<uint8_t>(g_np.barrier_slot), 0, kLoadReadyValue) != 0) {
        say("quelvaron: netplay load slot=%d — ready probe failed\n", g_np.barrier_slot);
        g_np.barrier_state = 0;
        g_np.load_applied = 0;
        dnet_session_set_input_send_suppress(S(), 0);
        return;
    }
    say("quelvaron: netplay load slot=%d — applied, waiting for guest…\n", g_np.barrier_slot);
}

void host_load_step() {
    int all = 0;
    // State 7: if all seats hold the same file, everyone loads from disk; otherwise the file is
    // sent, and the host's own load starts only when that transfer completes, in
    // handle_completed_transfer.
    if (g_np.barrier_state == 7 && dnet_session_state_probe_take_reply(S(), &all)) {
        dnet_session_state_probe_finish(S());
        if (all) {
            savestate_request_load_protocol(g_np.barrier_slot);
            enter_applying(g_np.barrier_slot);
            clear_expected_identity();
            say("quelvaron: netplay load slot=%d — hashes match, applying…\n", g_np.barrier_slot);
            return;
        }
        std::vector<uint8_t> file;
        if (!slot_file(g_np.barrier_slot, &file)) {
            g_np.barrier_state = 0;
            return;
        }
        g_np.load_applied = g_np.load_committed = 0;
        if (dnet_session_state_begin(S(), kXferLoad, static_cast<uint8_t>(g_np.barrier_slot), file.data(),
                                     static_cast<uint32_t>(file.size())) != 0) {
            g_np.barrier_state = 0;
            return;
        }
        say("quelvaron: netplay load slot=%d — transferring %zu bytes\n", g_np.barrier_slot, file.size());
        g_np.barrier_state = 8;
        return;
    }
    // All guests have applied the state, so the host commits its side of the resync; load_ready
    // keeps this from running twice.
    if (g_np.barrier_state == 10 && g_np.load_applied && !g_np.load_ready &&
        dnet_session_state_probe_take_reply(S(), &all)) {
        dnet_session_state_probe_finish(S());
        np_commit_load_sync();
        g_np.load_ready = 1;
        say("quelvaron: netplay load slot=%d — mutual ready, waiting lockstep…\n", g_np.barrier_slot);
    }
}

// ---- Probes and transfers ----

// The host probes for a media keyframe right after it sent the episode's
// BEGIN; a probe that overtook the BEGIN (reordered, or the BEGIN lost and
// sent again) would be answered "miss" and the whole state sent, which the
// episode then waits for. While no episode runs, the answer waits for the
// BEGIN, at most kKeyframeProbeWaitMs for one probe. 1 while it waits.
bool keyframe_probe_waits(uint32_t size, uint32_t value) {
    static uint32_t s_size, s_value;
    static uint64_t s_since;
    if (!g_np.rollback || psx_netplay_rb_active()) {
        s_since = 0;
        return false;
    }
    const uint64_t now = psx_host_mono_ms();
    // Size and value identify a probe, so a different pair starts a new wait. A probe first seen
    // at 1000 ms is held until 1500 ms unless an episode starts earlier.
    if (!s_since || s_size != size || s_value != value) {
        s_size = size;
        s_value = value;
        s_since = now ? now : 1;
        return true;
    }
    if (now - s_since < kKeyframeProbeWaitMs) return true;
    s_since = 0;
    return false;
}

void guest_answer_probe() {
    uint8_t op = 0, slot = 0;
    uint32_t size = 0, value = 0;
    if (!dnet_session_state_probe_pending(S(), &op, &slot, &size, &value)) return;
    // Without save-state support the probe is still answered, with a miss, so the asking side is
    // not left waiting.
    if ((op == kXferSave || op == kXferLoad) && !saves_allowed()) {
        dnet_session_state_probe_reply(S(), 0);
        return;
    }
    if (op == kXferCards) {
        uint32_t own_size = 0, own_crc = 0;
        const bool match = np_mc_blob_crc(&own_size, &own_crc) && own_size == size && own_crc == value;
        dnet_session_state_probe_reply(S(), match ? 1 : 0);
        if (match) g_np.mc_settled = 1;
    } else if (op == kXferSave) {
        guest_answer_save_probe(slot, size, value);
    } else if (op == kXferLoad && size == 0 && value == kLoadReadyValue) {
        guest_answer_ready_probe();
    } else if (op == kXferLoad && size != 0) {
        guest_answer_load_probe(slot, size);
    } else if (op == kXferMediaKeyframe) {
        // Returning without a reply leaves the probe pending, and the next pump looks at it again.
        if (keyframe_probe_waits(size, value)) return;
        const int match = g_np.rollback && psx_netplay_rb_media_kf_probe_match(size, value) ? 1 : 0;
        dnet_session_state_probe_reply(S(), match);
        say("quelvaron: netplay MEDIA-KF probe — %s (size=%u crc=%08x)\n", match ? "match" : "miss", size, value);
    }
}

// Received transfers are taken only from the seat allowed to send them:
// states and cards from the host, the card upload from the card seat.
bool sender_allowed(uint8_t op, int seat) {
    if (seat == g_np.local_slot) return true;
    // Checks only that the receiver is the host; host_take_card_upload compares the seat with the
    // card seat.
    if (op == kXferCardUpload) return g_np.is_host;
    return seat == 0 && !g_np.is_host;
}

// Deals with one finished transfer per call, in either direction. When the seat is the local slot,
// this side was the sender and only the follow-up remains; otherwise data holds a received blob,
// which must be used before the transfer is finished.
void handle_completed_transfer() {
    int seat = -1;
    uint8_t op = 0, slot = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!dnet_session_state_take_ready_from(S(), &seat, &op, &slot, &data, &size)) return;
    const bool outgoing = seat == g_np.local_slot;
    if (!sender_allowed(op, seat)) {
        // Dropped without finish_transfer, so a barrier in progress keeps its state.
        dnet_session_state_finish_from(S(), seat, 0);
        return;
    }
    if (!outgoing && (!data || size == 0)) {
        // Passes an empty result on, so the rollback side learns that no keyframe data arrived.
        if (op == kXferMediaKeyframe && g_np.rollback) psx_netplay_rb_media_kf_on_ready(nullptr, 0);
        finish_transfer(seat);
        return;
    }
    if ((op == kXferSave || op == kXferLoad) && !saves_allowed()) {
        finish_transfer(seat);
        return;
    }
    if (outgoing) {
        if (op == kXferSave) {
            say("quelvaron: netplay save slot=%u — transfer complete\n", slot);
            if (g_np.rollback) clear_desync_hold("netplay save complete");
        }
        if (op == kXferCards) {
            g_np.mc_settled = 1;
            g_np.admitted = 0;
        }
        if (op == kXferLoad) {
            dnet_session_state_finish_from(S(), seat, 0);
            // The host loads only now, after its file has gone out, and stays in the barrier
            // through enter_applying instead of going idle.
            savestate_request_load_protocol(g_np.barrier_slot);
            enter_applying(g_np.barrier_slot);
            clear_expected_identity();
            say("quelvaron: netplay load slot=%u — applying after transfer…\n", slot);
            return;
        }
        finish_transfer(seat);
        return;
    }
    const uint32_t tick = sim_now();
    (void)tick;
    switch (op) {
        case kXferCardUpload:
            host_take_card_upload(seat, data, size);
            g_np.admitted = 0;
            break;
        case kXferCards: guest_take_cards(data, size); break;
        case kXferMediaKeyframe:
            if (g_np.rollback) psx_netplay_rb_media_kf_on_ready(data, size);
            break;
        case kXferSave:
            // A state that does not fit the recorded integrity pair is not written to the slot;
            // the transfer is still finished below.
            if (boot_state_check_buffer(data, size, g_np.saved_integrity[0], g_np.saved_integrity[1], nullptr, 0) !=
                0)
                guest_take_save(slot, data, size);
            break;
        case kXferLoad:
            if (boot_state_check_buffer(data, size, g_np.saved_integrity[0], g_np.saved_integrity[1], nullptr, 0) !=
                0) {
                guest_take_load(slot, data, size);
                // guest_take_load has already chosen the next state: 9 applying, 10 kept for a
                // duplicate, 0 after a failed stage. finish_transfer would reset it to 0 and cut
                // the load short, so the value is carried across the finish.
                const int state = g_np.barrier_state;
                dnet_session_state_finish_from(S(), seat, 0);
                g_np.barrier_state = state;
                return;
            }
            break;
        default: break;
    }
    finish_transfer(seat);
}

}  // namespace

// The seat whose card serves as slot 2. With a port map it is the seat mapped to port 1, or 1 if
// none is; with seat 0 on port 1 the result is 0 and no upload is needed. Without a map it is seat
// 1, or seat 2 when the host only watches.
int32_t np_card_seat(void) {
    if (g_np_port_map_valid) {
        for (int s = 0; s < 3; ++s)
            if (g_np_port_of_slot[s] == 1) return s;
        return 1;
    }
    return g_np_host_spectates ? 2 : 1;
}

// Asks the same question as np_savestate_save_pending, so a queued request of either kind holds up
// both barriers.
bool np_savestate_load_pending(void) {
    return savestate_pending() != 0;
}

bool np_savestate_save_pending(void) {
    return savestate_pending() != 0;
}

// One pass of session work, in a fixed order: traffic first, then peer commits and rollback, then
// the content gate, then the barriers. Below the gate, probes are answered before the save is
// staged, so a save armed in this pass can be staged in it, and transfers are handled before
// apply_check looks at the load.
void np_pump_session(void) {
    if (!g_np.session) return;
    if (g_np.ice || psx_lobby_connected()) psx_lobby_pump();
    drain_lobby_signals();
    dnet_session_pump(S());
    // A transfer in progress gets 12 more pumps, 13 in total per call, to move faster than one
    // pump per pass would allow.
    if (dnet_session_state_busy(S()))
        for (int i = 0; i < kBusyExtraPumps; ++i) dnet_session_pump(S());
    np_drain_peer_frame_commits();
    if (g_np.rollback) {
        if (running()) np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
    }
    // Until the content agrees, no probe is answered and no card or state is exchanged.
    if (!content_step()) return;
    if (!g_np.is_host) guest_answer_probe();
    np_maybe_stage_target_save();
    handle_completed_transfer();
    if (g_np.barrier_state == 9) apply_check();
    if (g_np.is_host) {
        if (g_np.barrier_state == 2) {
            int all = 0;
            if (dnet_session_state_probe_take_reply(S(), &all)) {
                dnet_session_state_probe_finish(S());
                std::vector<uint8_t> blob;
                // Both a match from all guests and a failure to send settle the cards, so a failed
                // transfer cannot block the session.
                if (all || !build_mc_blob(&blob) ||
                    dnet_session_state_begin(S(), kXferCards, 0, blob.data(), kMemcardBlobBytes) != 0) {
                    g_np.mc_settled = 1;
                    g_np.barrier_state = 0;
                } else {
                    g_np.barrier_state = 3;
                }
            }
        }
        host_save_step();
        host_load_step();
    }
    if (!running()) return;
    if (!g_np.is_host && g_np.guest_memcard && g_np.local_slot == np_card_seat()) card_upload_send();
    if (g_np.is_host && g_np.guest_memcard && !g_np.mc_upload_done && np_card_seat() == 0) {
        // With the card seat at the host no guest uploads, so the step is marked done here;
        // card_probe_send would otherwise wait for it.
        g_np.mc_upload_done = 1;
        say("quelvaron: netplay MEMCARD upload — host holds the card seat; using host cards\n");
    }
    if (g_np.is_host) card_probe_send();
    // A spectator that came after the players settled the cards hears the
    // host's probe of them until it answers a match.
    if (g_np.is_host && g_np.mc_settled && g_np.mc_probe_sent)
        dnet_session_state_probe_watchers(S(), kXferCards, 0, g_np.mc_probe_size, g_np.mc_probe_crc);
}

// Called on every pump by host and guests, so each queues its save at the first pump where its own
// tick has reached the agreed target.
void np_maybe_stage_target_save(void) {
    if (g_np.barrier_state != 4 || g_np.save_staged || !running()) return;
    const uint32_t t = sim_now();
    // The signed difference survives wrap-around: tick 1 against target 0xFFFFFFFE gives 3 and
    // counts as reached, while 104 against 105 gives -1 and waits.
    if (static_cast<int32_t>(t - g_np.save_target_tick) < 0) return;
    // A refused request leaves save_staged clear, so the next pump tries again.
    if (savestate_request_save_protocol(g_np.barrier_slot) == 0) return;
    g_np.save_staged = 1;
    say("quelvaron: netplay %s save slot=%d — staging @ sim=%u (target=%u)\n", g_np.is_host ? "host" : "guest",
        g_np.barrier_slot, t, g_np.save_target_tick);
}

// Restarts the session's input timeline after a load, once per load. The old timeline's hash
// confirmations and frame commits are reset with it, since they describe ticks from before the
// load. The delay window is filled with one known pad, because the first ticks need input before
// any new sample exists.
void np_commit_load_sync(void) {
    if (g_np.load_committed || !g_np.session) return;
    dnet_session_set_input_send_suppress(S(), 1);
    dnet_session_hard_resync(S());
    // Uses the staged pad if there is one, else a released pad, and marks it valid so the primed
    // ticks count as real input.
    PsxNetPad pad = g_np.staged ? g_np.staged_pad : netplay_released_analog_pad();
    psx_netplay_normalize_pad(&pad);
    pad.valid = 1;
    dnet_session_prime_delay_inputs(S(), reinterpret_cast<const uint8_t*>(&pad), sizeof pad);
    g_np.staged_pad = pad;
    dnet_hc_reset(&g_np.hc);
    np_commit_state_reset();
    g_np.load_committed = 1;
    g_np.admitted = 0;
    if (g_np.rollback) clear_desync_hold("netplay load sync");
}

// Undoes both sandboxes; each part runs only if its flag is set, so a second call does nothing.
// Cards are flushed while still bound to the sandbox files, because after rebinding the same data
// would go into the player's own cards.
void np_leave_sandboxes(void) {
    if (g_np.guest_sandboxed) {
        memcard_flush_all();
        memcard_rebind_paths(g_np.saved_card_path[0][0] ? g_np.saved_card_path[0] : nullptr,
                             g_np.saved_card_path[1][0] ? g_np.saved_card_path[1] : nullptr);
        memcard_reload_bound();
        if (g_np.saved_state_root[0])
            savestate_configure(g_np.saved_state_root, g_np.saved_integrity[0], g_np.saved_integrity[1],
                                nullptr, 0);
        g_np.guest_sandboxed = 0;
    }
    if (g_np.host_card2_sandboxed) {
        memcard_flush(1);
        memcard_rebind_path(1, g_np.host_card2_had_path ? g_np.saved_card_path[1] : nullptr);
        memcard_reload_bound();
        g_np.host_card2_sandboxed = 0;
    }
}

extern "C" {

// Returns 0 when netplay does not take the request: saves unsupported or no running session.
// Returns 1 when it does, even if nothing is started because this side is a guest, another
// exchange is open or the cards are not settled.
int psx_netplay_request_save(int slot) {
    if (!saves_allowed() || !g_np.active || !running()) return 0;
    if (!g_np.is_host || g_np.barrier_state != 0 || dnet_session_state_busy(S()) || !g_np.mc_settled) return 1;
    if (dnet_session_state_take_ready_from(S(), nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
    slot = slot < 0 ? 0 : slot > kMaxSlot ? kMaxSlot : slot;
    const uint32_t now = sim_now();
    DNetSessionStats st{};
    dnet_session_get_stats(S(), &st);
    // The target lies ahead so the guests can hear of it before they reach that tick. At tick 100
    // with delay 3 it is 105; a delay of 0 counts as 2 and gives 104.
    const uint32_t target = now + (st.input_delay ? st.input_delay : 2) + 2;
    // Size 0 marks this as the arming probe, with the target tick in place of a checksum.
    if (dnet_session_state_probe(S(), kXferSave, static_cast<uint8_t>(slot), 0, target) != 0) return 1;
    g_np.barrier_state = 4;
    g_np.save_staged = g_np.save_write_acked = 0;
    g_np.barrier_slot = slot;
    g_np.save_target_tick = target;
    say("quelvaron: netplay save slot=%d — coordinating local writes (target sim=%u, now=%u)…\n", slot, target, now);
    return 1;
}

int psx_netplay_request_load(int slot) {
    if (!saves_allowed() || !g_np.active || !running()) return 0;
    if (!g_np.is_host || g_np.barrier_state != 0 || dnet_session_state_busy(S()) || !g_np.mc_settled) return 1;
    if (dnet_session_state_take_ready_from(S(), nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
    slot = slot < 0 ? 0 : slot > kMaxSlot ? kMaxSlot : slot;
    char reason[192];
    // Tested on the host before any guest is asked, so an unloadable slot never opens a barrier.
    if (!slot_compatible(slot, reason, sizeof reason)) {
        say("quelvaron: netplay load slot=%d refused — %s (resave with this build: Shift+F%d)\n", slot,
            reason[0] ? reason : "incompatible", slot + 1);
        return 1;
    }
    std::vector<uint8_t> file;
    if (!slot_file(slot, &file)) return 1;
    const uint32_t size = static_cast<uint32_t>(file.size());
    if (dnet_session_state_probe(S(), kXferLoad, static_cast<uint8_t>(slot), size, dnet_checksum(file.data(), size)) !=
        0)
        return 1;
    g_np.barrier_state = 7;
    g_np.load_applied = g_np.load_apply_failed = 0;
    g_np.barrier_slot = slot;
    say("quelvaron: netplay load slot=%d — hash probe (%u bytes)\n", slot, size);
    return 1;
}

// True for every open barrier, including card exchanges and saves, not only for loads.
int psx_netplay_in_load_barrier(void) {
    return g_np.active && g_np.session && g_np.barrier_state != 0 ? 1 : 0;
}

// Reading clears the flag, so one failed load is reported to one caller only.
int psx_netplay_consume_load_apply_failed(void) {
    const int failed = g_np.load_apply_failed;
    g_np.load_apply_failed = 0;
    return failed;
}

// Records the integrity pair that received states are checked against, then enters the sandbox for
// this side's role. The flags make repeated calls harmless to the recorded paths.
void psx_netplay_bind_guest_saves(void) {
    if (!g_np.active || !g_np.session) return;
    savestate_get_integrity(&g_np.saved_integrity[0], &g_np.saved_integrity[1]);
    if (!g_np.is_host && !g_np.guest_sandboxed) enter_guest_sandbox();
    if (g_np.is_host && g_np.guest_memcard && !g_np.host_card2_sandboxed) enter_host_card_sandbox();
}

// Size and checksum of both cards as one blob. The size is the same with or without cards; the
// flags and images make the difference. Returns 0 if a present card cannot be exported.
int np_mc_blob_crc(uint32_t* size_out, uint32_t* crc_out) {
    std::vector<uint8_t> blob;
    if (!build_mc_blob(&blob)) return 0;
    if (size_out) *size_out = kMemcardBlobBytes;
    if (crc_out) *crc_out = dnet_checksum(blob.data(), blob.size());
    return 1;
}

int psx_netplay_content_note(uint32_t tag, uint32_t word1, uint32_t word2, uint32_t word3, uint8_t slot,
                             uint8_t count, uint8_t index) {
    NetplayContent& c = s_content;
    // Only a record with the content tag and a part count of 4 belongs here; 0 hands anything else
    // back to the caller.
    if (!c.enabled || count != 4 || tag != kContentTag) return 0;
    // A note from an unexpected seat, or under this side's own slot, is consumed but changes
    // nothing.
    if (slot >= kNetplayMaxSlots || slot == c.own_slot || !(c.expected_mask & (1u << slot))) return 1;
    const int part = index & 3;
    if (!(index & 0x80) && word1 == c.part_low[part] && word2 == c.part_high[part]) {
        // One bit per part, so repeats and reordering do no harm; the seat is confirmed at 0xF,
        // when all four parts have matched.
        c.parts_seen[slot] = static_cast<uint8_t>(c.parts_seen[slot] | 1u << part);
        if (c.parts_seen[slot] == 0xF) c.confirmed_mask |= 1u << slot;
        // The players never hear a spectator's content; a spectator needs
        // only their word that they agree among themselves.
        const uint32_t need = g_np.spectator ? c.expected_mask & ~(1u << c.own_slot) : c.expected_mask;
        if ((word3 & need) == need) c.done_mask |= 1u << slot;
        // The host's word, equal to this side's, that it agrees with every
        // seat stands for theirs too: the guests stop sending theirs once the
        // match runs, before a late spectator hears them.
        if (g_np.spectator && slot == 0 && c.parts_seen[0] == 0xF && (word3 & need) == need) {
            c.confirmed_mask |= need;
            c.done_mask |= need;
        }
        return 1;
    }
    // Reported once, though the notes keep coming. The mark is never cleared here, and
    // content_send passes it on to the other seats.
    if (!c.mismatch)
        std::fputs(
            "quelvaron: LAN content differs between peers; choose matching mods, options and media before "
            "restarting.\n",
            stderr);
    c.mismatch = 1;
    return 1;
}

// A restored snapshot brings back old pad bits, so the local player's current buttons are merged
// into them. A pad bit of 0 means pressed, so the AND keeps a button down if either side has it
// down: restored 0xFFFF with local 0xBFFF gives 0xBFFF. Local slots other than 0 and 1 are left
// alone.
int psx_netplay_on_rb_snap_loaded(void) {
    const int port = g_np.local_slot;
    if (g_np.active && (port == 0 || port == 1)) {
        const uint16_t restored = static_cast<uint16_t>(sio_get_pad_buttons_slot(port));
        // The staged pad wins over the live one; with neither, the restored value is used and the
        // merge changes nothing.
        const uint16_t local =
            g_np.staged ? g_np.staged_pad.buttons : g_np.live_valid ? g_np.live_pad.buttons : restored;
        const uint16_t merged = local & restored;
        if (merged != restored) sio_set_pad_state_slot(port, merged);
    }
    return 0;
}

// Picks the PC a snapshot should resume at: the compiled interrupt resume point, then the last
// interrupt check, then the CPU's own PC. The first two are skipped when 0 or kNotDispatchable;
// the last is returned unchecked, and a null cpu gives 0.
uint32_t psx_netplay_snap_resume_hint(const CPUState* cpu) {
    const auto dispatchable = [](uint32_t pc) { return pc != 0 && pc != kNotDispatchable; };
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (dispatchable(pc)) return pc;
    pc = psx_last_irq_check_pc();
    if (dispatchable(pc)) return pc;
    return cpu ? cpu->pc : 0;
}

// Polls the rollback driver with the current CPU and PC, then flushes a resume that the poll may
// have left. Does nothing in sessions without rollback.
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc) {
    if (!g_np.active || !g_np.session || !g_np.rollback) return;
    psx_netplay_rb_poll(cpu, pc);
    psx_netplay_rb_flush_resume();
}

}  // extern "C"
