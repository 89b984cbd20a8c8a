/*
 * Turns the state of a netplay session into text for people: JSON lines in a file, the reason a
 * tick waits, and one-line descriptions of the link. A periodic step takes a statistics snapshot
 * from the network session, holds the first record back until ICE has an outcome or a path, and
 * reopens the file when the session's start count changes. The status texts are built on request
 * from the same statistics plus the shared session, content and starvation state. Environment
 * switches, cached in one table, turn the file on and answer yes-or-no questions for other netplay
 * code.
 */
#include "netplay/session/netplay_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "net/dnet_ice.h"
#include "net/dnet_session.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session_state.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"

namespace {

// How long the link may hear only wrongly tagged datagrams before their
// likely cause is named.
constexpr uint64_t kKeyMismatchAfterMs = 3000;

// ---- Switches ----

enum SwitchRule { kExactlyOne, kOn };

// One environment variable with its cached verdict. kExactlyOne accepts the text "1" alone, so
// "01" or "yes" leaves the switch off; kOn leaves the judgement to plat_env_text_is_on.
struct Switch {
    const char* name;
    SwitchRule rule;
    const char* banner;  // printed when first found on; may be null
    int value;           // -1 until read
};

// The ids index s_switches, so their order is the order of its rows. kSwitchCount must stay last
// because it sizes the table.
enum SwitchId {
    kDiag,
    kDelaySync,
    kStarvation,
    kPadLog,
    kPadTrace,
    kSpuParts,
    kStartBisect,
    kStartBisectSpin,
    kNoGcUpdate,
    kNoTipholdCapture,
    kNoCatchup,
    kNoReplayProduce,
    kStartConsumer,
    kSwitchCount
};

// Insert a new row at the same place as its id. A forgotten last row would still compile, but it
// would be zero-filled: its value of 0 counts as already read, so the switch would stay off
// without its variable being looked at.
Switch s_switches[kSwitchCount] = {
    {"PSX_NET_DIAG", kOn, nullptr, -1},
    {"PSX_NET_DELAY_SYNC_DIAG", kOn, nullptr, -1},
    {"PSX_NET_STARVATION_DIAG", kOn, nullptr, -1},
    {"PSX_RB_PAD_LOG", kExactlyOne,
     "quelvaron: rb pad-log ON (PSX_RB_PAD_LOG=1 — local edges + SIO apply; Start = bit3 → buttons=fff7)\n", -1},
    {"PSX_RB_PAD_TRACE", kExactlyOne,
     "quelvaron: rb pad-trace ON (PSX_RB_PAD_TRACE=1 — dev/stage/tip/sio + VERDICT tags for Start doubles)\n", -1},
    {"PSX_RB_SPU_PARTS", kExactlyOne, "quelvaron: rb SPU part digests on (PSX_RB_SPU_PARTS=1 — regs/voices/tail)\n",
     -1},
    {"PSX_START_BISECT", kExactlyOne,
     "quelvaron: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold Start 1s offline "
     "+ online; compare streams)\n",
     -1},
    {"PSX_START_BISECT_SPIN", kExactlyOne, nullptr, -1},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", kExactlyOne,
     "quelvaron: start-bisect NO GameControllerUpdate in admit spin\n", -1},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", kExactlyOne, "quelvaron: start-bisect NO TipHold capture refresh\n", -1},
    {"PSX_START_BISECT_NO_CATCHUP", kExactlyOne, "quelvaron: start-bisect NO catch-up budget\n", -1},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", kExactlyOne, "quelvaron: start-bisect NO Replay tip produce\n", -1},
    {"PSX_START_CONSUMER", kExactlyOne,
     "quelvaron: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold Start offline + "
     "online; compare game-visible timelines)\n",
     -1},
};

// Reads the variable while the cached value is negative and answers from the cache afterwards, so
// a change to the environment goes unnoticed until np_diag_reset_switches. The banner sits inside
// the first read and is therefore not repeated at later calls.
int switch_on(SwitchId id) {
    Switch& s = s_switches[id];
    if (s.value < 0) {
        const char* v = plat_env_cached(s.name);
        s.value = s.rule == kOn ? plat_env_text_is_on(v) : (v && std::strcmp(v, "1") == 0);
        // Reduced to 0 or 1 because a negative value means "not read yet" in this table.
        s.value = s.value ? 1 : 0;
        if (s.value && s.banner) {
            std::fputs(s.banner, stderr);
            std::fflush(stderr);
        }
    }
    return s.value;
}

// ---- Diagnostics file ----

constexpr char kFileName[] = "net_diag.jsonl";
constexpr uint32_t kDefaultIntervalMs = 500;

// State of the open file. `session` holds the start count the file was opened under, and a
// last_write_ms of 0 means that nothing has been written yet.
struct DiagFile {
    std::FILE* file = nullptr;
    uint32_t session = 0;
    int32_t summary_written = 0;
    uint32_t last_write_ms = 0;
};
DiagFile s_file;
// Kept outside DiagFile, so closing the file between sessions does not make the folders be created
// again; a change of base folder clears it.
int32_t s_mkdir_done;
// Wider than the interval itself, so that -1 can mark "not read" without colliding with a 32-bit
// interval.
int64_t s_interval_ms = -1;
std::string s_base_override;

uint32_t interval_ms() {
    if (s_interval_ms < 0) s_interval_ms = np_diag_interval_ms(plat_env_cached("PSX_NET_DIAG_HZ"));
    return static_cast<uint32_t>(s_interval_ms);
}

// "saves/netplay" under the folder of the other writable state (the save
// states' and cards' folder, which the host anchors on the executable's
// folder unless the player names another), else under the executable's
// folder; never the current folder. So two peers started from one install
// with folders of their own write files of their own. '/' separates on
// every host.
std::filesystem::path diag_folder() {
    std::filesystem::path base;
    const char* writable = savestate_root_dir();
    if (!s_base_override.empty()) {
        base = s_base_override;
    } else if (writable && writable[0]) {
        base = writable;
    } else {
        std::string dir, err;
        if (plat_executable_dir(&dir, &err)) base = dir;
    }
    return base / "saves" / "netplay";
}

// The flag is set before the attempt and errors are dropped, so a failure is not retried here; it
// shows when the file cannot be opened. Each call creates a single level, hence "saves" before
// "netplay", and the base folder has to exist already.
void make_folders_once(const std::filesystem::path& folder) {
    if (s_mkdir_done) return;
    s_mkdir_done = 1;
    std::error_code ec;
    std::filesystem::create_directory(folder.parent_path(), ec);
    std::filesystem::create_directory(folder, ec);
}

// On failure s_file is left as it was and the caller gives up for this tick. On success the
// summary flag is cleared, so a newly opened file starts with a summary record.
bool open_file() {
    const std::filesystem::path folder = diag_folder();
    make_folders_once(folder);
    const std::string path = (folder / kFileName).string();
    std::FILE* f = plat_fopen_regular_mode(path, "wb");
    if (!f) return false;
    // Must come before the first write to the stream. Line mode asks for a record to leave the
    // buffer at its newline instead of waiting for 4096 bytes to collect.
    std::setvbuf(f, nullptr, _IOLBF, 4096);
    s_file.file = f;
    s_file.summary_written = 0;
    // Remembered so that psx_netplay_diag_tick can tell a later session from the one this file
    // belongs to.
    s_file.session = g_np.start_count;
    std::fprintf(stderr, "psx_netplay: diag writing %s (PSX_NET_DIAG_HZ interval %ums)\n", path.c_str(),
                 interval_ms());
    std::fflush(stderr);
    return true;
}

// The statistics' fixed-size texts, NUL-terminated.
struct IceView {
    // One byte longer than the statistics field, because that field may be filled to its last byte
    // without a terminator.
    char path_text[sizeof DNetSessionStats::path + 1];
    char local[sizeof DNetSessionStats::selected_local + 1];
    char remote[sizeof DNetSessionStats::selected_remote + 1];
    const char* path;  // ice_path
    const char* nat;
    const char* state;
};

// Copies n bytes whatever they hold, so `in` must have n readable bytes and `out` room for n + 1.
void copy_fixed(char* out, const char* in, size_t n) {
    std::memcpy(out, in, n);
    out[n] = 0;
}

IceView ice_view(const DNetSessionStats& st) {
    IceView v{};
    copy_fixed(v.path_text, st.path, sizeof st.path);
    copy_fixed(v.local, st.selected_local, sizeof st.selected_local);
    copy_fixed(v.remote, st.selected_remote, sizeof st.selected_remote);
    v.path = np_diag_ice_path(g_np.ice, st.ice_state, v.path_text);
    // The LAN case is settled here because np_diag_ice_nat does not know "lan" and would answer
    // "unknown". Over ICE the class follows from the path just chosen: "relay" becomes "turn".
    v.nat = g_np.ice ? np_diag_ice_nat(v.path) : "lan";
    const char* name = dnet_ice_state_name(static_cast<int>(st.ice_state));
    // A missing, empty or "unknown" state name is shown as "idle", so the record holds a usable
    // word.
    v.state = name && name[0] && std::strcmp(name, "unknown") != 0 ? name : "idle";
    return v;
}

// Replaces a null or empty name, since the result goes straight into %s and into
// NpWaitFacts::stall, which must not be null.
const char* stall_name(uint32_t code) {
    const char* name = dnet_admit_stall_name(code);
    return name && name[0] ? name : "unknown";
}

// Writes the record that describes the match as a whole. The arguments must keep the order of the
// format string. Addresses, host names and the room code are escaped first; each buffer is one
// byte larger than the limit passed with it, as 279 is to 278, to hold the terminator.
void write_summary(std::FILE* f, uint32_t now, const IceView& ice) {
    char lobby[279], room[79], bind[79], peer[79], stun[139], turn[139], local[119], remote[119];
    np_diag_escape(lobby, 278, g_np.lobby_addr);
    np_diag_escape(room, 78, g_np.room_code);
    np_diag_escape(bind, 78, g_np.bind_text);
    np_diag_escape(peer, 78, g_np.peer_text);
    np_diag_escape(stun, 138, g_np.stun_host);
    np_diag_escape(turn, 138, g_np.turn_host);
    np_diag_escape(local, 118, ice.local);
    np_diag_escape(remote, 118, ice.remote);
    std::fprintf(f,
                 "{\"type\":\"summary\",\"t_ms\":%u,\"match\":\"%s\",\"lobby_server\":\"%s\",\"lobby_id\":\"%s\","
                 "\"is_host\":%d,\"slot\":%d,\"session_id\":%u,\"input_delay\":%d,\"force_input_relay\":%d,"
                 "\"transport\":\"%s\",\"bind\":\"%s\",\"peer\":\"%s\",\"turn_configured\":%d,\"stun_host\":\"%s\","
                 "\"stun_port\":%u,\"turn_host\":\"%s\",\"turn_port\":%u,\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"ice_local\":\"%s\",\"ice_remote\":\"%s\"}\n",
                 now, g_np.mode_label[0] ? g_np.mode_label : "unknown", lobby, room, g_np.is_host, g_np.local_slot,
                 g_np.session_id, g_np.input_delay, g_np.force_input_relay, g_np.ice ? "ice" : "lan", bind, peer,
                 g_np.turn_available, stun, static_cast<unsigned>(g_np.stun_port), turn,
                 static_cast<unsigned>(g_np.turn_port), ice.state, ice.path, ice.nat, local, remote);
}

// Writes the changing figures. The link's numbers come from the one snapshot the caller took, so a
// record does not mix two moments.
void write_sample(std::FILE* f, uint32_t now, const IceView& ice, const DNetSessionStats& st) {
    char local[119], remote[119];
    np_diag_escape(local, 118, ice.local);
    np_diag_escape(remote, 118, ice.remote);
    // Tests the copied path text, and leaves out a failed link even if the statistics still name a
    // relay.
    const int turn = g_np.ice && st.ice_state != DNET_ICE_FAILED && std::strcmp(ice.path_text, "relay") == 0;
    // The hub is tested first because it is the more specific answer; the summary record
    // distinguishes just "ice" and "lan".
    const char* transport = g_np.ice_hub ? "ice_hub" : g_np.ice ? "ice" : "lan";
    std::fprintf(f,
                 "{\"t_ms\":%u,\"slot\":%d,\"transport\":\"%s\",\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"turn\":%d,\"ice_local\":\"%s\",\"ice_remote\":\"%s\",\"running\":%d,"
                 "\"sim_tick\":%u,\"frames_finished\":%u,\"delay\":%u,\"stall\":\"%s\",\"stall_ms\":%u,"
                 "\"stall_max_ms\":%u,\"stall_streaks\":%u,\"consec_stalls\":%u,\"admit_ok\":%u,\"remote_lead\":%d,"
                 "\"remote_wire\":%u,\"peer_rx_age_ms\":%llu,\"peer_gone\":%d,\"desync\":%d,\"desync_tick\":%u,"
                 "\"state_busy\":%d,\"state_op\":%u,\"pkts_rx\":%u,\"input_sends\":%u}\n",
                 now, g_np.local_slot, transport, ice.state, ice.path, ice.nat, turn, local, remote,
                 st.running ? 1 : 0, st.sim_tick, g_np.frames_finished, static_cast<unsigned>(st.input_delay),
                 stall_name(st.last_stall), st.current_wait_ms, st.max_wait_ms, st.stall_episodes,
                 st.consecutive_stalls, st.admitted_ticks, static_cast<int32_t>(st.lead), st.highest_remote_tick,
                 static_cast<unsigned long long>(st.ms_since_last_rx),
                 st.bye_received || st.gone_mask ? 1 : 0, st.desync ? 1 : 0, st.desync_tick, st.xfer_busy ? 1 : 0,
                 static_cast<unsigned>(st.xfer_op), st.rx_datagrams, st.bundles_sent);
}

bool session_live() {
    return g_np.active && g_np.session;
}

// snprintf cuts the text to cap - 1 characters and terminates it. A null buffer or zero capacity
// is ignored, but `text` itself must not be null.
void cut_copy(char* buf, size_t cap, const char* text) {
    if (!buf || cap == 0) return;
    std::snprintf(buf, cap, "%s", text);
}

// Phase 3 gives "rb_replay", while 9 lies outside the table and is printed into the scratch buffer
// as "rb_phase_9". The result may thus point into `scratch` and is good for as long as that buffer
// is. A longer table needs a new upper bound in the test.
const char* rb_phase_name(int32_t phase, char* scratch, size_t size) {
    static const char* const kNames[] = {"rb_live", "rb_seal", "rb_baseline", "rb_replay",
                                         "rb_verify", "rb_commit", "rb_abort"};
    if (phase >= 0 && phase <= 6) return kNames[phase];
    std::snprintf(scratch, size, "rb_phase_%d", phase);
    return scratch;
}

// "%s_%u/%u" while a transfer is under way, else the bare name.
void transfer_text(char* t, size_t size, const char* name, const NpWaitFacts& f) {
    // A total of 0 means no transfer is running. With 3 of 12 done, "mc_xfer" becomes
    // "mc_xfer_3/12".
    if (f.xfer_total) std::snprintf(t, size, "%s_%u/%u", name, f.xfer_done, f.xfer_total);
    else std::snprintf(t, size, "%s", name);
}

// The states in which ICE has an outcome. A missing path text is then "unknown" rather than
// "pending", and the first record need not wait any longer.
bool connected_or_failed(uint32_t state) {
    return state == DNET_ICE_FAILED || state == DNET_ICE_CONNECTED || state == DNET_ICE_COMPLETED;
}

}  // namespace

// Failure is tested before the path text, so a path left over from earlier cannot hide it. The
// result may be path_text itself and then lives no longer than the caller's buffer.
const char* np_diag_ice_path(int32_t ice, uint32_t state, const char* path_text) {
    if (!ice) return "lan";
    if (state == DNET_ICE_FAILED) return "failed";
    if (path_text && path_text[0]) return path_text;
    return connected_or_failed(state) ? "unknown" : "pending";
}

// Without an outcome a real path name is enough: "host" opens the gate while ICE is still
// connecting.
bool np_diag_ice_gate_open(uint32_t state, const char* path_text) {
    if (connected_or_failed(state)) return true;
    return path_text && path_text[0] && std::strcmp(path_text, "pending") != 0 &&
           std::strcmp(path_text, "unknown") != 0;
}

// "4" gives 250 ms, "60" is held to 30 and gives 33 ms, and "abc" parses as 0 and gives 1000 ms.
// The limit of 30 also keeps the division from reaching 0.
uint32_t np_diag_interval_ms(const char* text) {
    if (!text || !text[0]) return kDefaultIntervalMs;
    const unsigned long n = std::strtoul(text, nullptr, 10);
    // strtoul accepts a minus sign and wraps the number to a huge one, which the limit would turn
    // into the fastest rate; the leading '-' is therefore checked by itself.
    if (text[0] == '-' || n == 0) return 1000;
    return 1000u / static_cast<uint32_t>(n < 30 ? n : 30);
}

void np_diag_escape(char* out, size_t limit, const char* in) {
    size_t n = 0;
    for (const char* p = in ? in : ""; *p; ++p) {
        // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and get dropped
        // as control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) continue;
        const bool pair = c == '"' || c == '\\';
        // The whole pair must fit, or a lone backslash would escape the quote that closes the JSON
        // string. With limit 3 and two characters stored, a quote needs 2 more, 4 in all, and the
        // copy ends at two.
        if (n + (pair ? 2 : 1) > limit) break;
        if (pair) out[n++] = '\\';
        out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
}

// Picks one reason by priority. A barrier step writes its text first, a content problem replaces
// it, and the rollback phase and then the scheduler's tag are used if nothing has been written;
// the bare stall name is the last resort.
void np_admit_wait_text(const NpWaitFacts& f, char* buf, size_t cap) {
    if (!buf || cap == 0) return;
    // An empty string here means "no reason found yet"; the later steps test for that.
    char t[96] = {};
    const char* stall = f.stall ? f.stall : "unknown";
    switch (f.barrier_state) {
    case 1: transfer_text(t, sizeof t, "mc_upload", f); break;
    case 2: std::snprintf(t, sizeof t, "mc_probe"); break;
    case 3: transfer_text(t, sizeof t, "mc_xfer", f); break;
    case 4: std::snprintf(t, sizeof t, "save_coord"); break;
    case 5: std::snprintf(t, sizeof t, "save_probe"); break;
    case 6: transfer_text(t, sizeof t, "save_xfer", f); break;
    case 7: std::snprintf(t, sizeof t, "load_probe"); break;
    case 8: transfer_text(t, sizeof t, "load_xfer", f); break;
    case 9:
        // A state still pending means the load is being applied; otherwise it is done and the text
        // says what the tick waits for now.
        if (f.save_pending)
            std::snprintf(t, sizeof t, f.starved ? "load_applying+starv_%s" : "load_applying+%s", stall);
        else std::snprintf(t, sizeof t, "load_apply_done+%s", stall);
        break;
    case 10:
        // Ready outranks applied: with both flags set the text is "load_ready_admit" plus the
        // stall name.
        std::snprintf(t, sizeof t,
                      f.load_ready     ? "load_ready_admit+%s"
                      : f.load_applied ? "load_ready_wait_peer+%s"
                                       : "load_ready+%s",
                      stall);
        break;
    default:
        if (f.guest_card_wait) {
            if (f.xfer_total) std::snprintf(t, sizeof t, "mc_guest_recv_%u/%u", f.xfer_done, f.xfer_total);
            else std::snprintf(t, sizeof t, "mc_guest_wait");
        }
        break;
    }
    // Overwrites even a barrier text, in line with psx_netplay_poll_admit, which tests the content
    // before it looks at the barrier.
    if (f.content_enabled && f.content_mismatch) std::snprintf(t, sizeof t, "content_mismatch");
    else if (f.content_enabled && !f.content_agreed) std::snprintf(t, sizeof t, "content_agreement");
    if (!t[0] && f.rollback && f.rb_active) {
        char scratch[32];
        std::snprintf(t, sizeof t, "%s", rb_phase_name(f.rb_phase, scratch, sizeof scratch));
    }
    if (!t[0] && f.rollback && f.barrier_state == 0 && f.sched_tag && f.sched_tag[0])
        std::snprintf(t, sizeof t, "%s", f.sched_tag);
    cut_copy(buf, cap, t[0] ? t : stall);
}

// Clearing the whole record also clears the summary flag and the last write time, so the next
// session starts with a summary and does not wait out an old interval.
void np_diag_file_reset(void) {
    if (s_file.file) std::fclose(s_file.file);
    s_file = DiagFile{};
}

// The folders must be made again under the new base. A file that is already open stays where it is
// until it is closed.
void np_diag_set_base_dir(const char* dir) {
    s_base_override = dir ? dir : "";
    s_mkdir_done = 0;
}

// The interval is forgotten as well, and a switch found on again prints its banner once more.
void np_diag_reset_switches(void) {
    for (Switch& s : s_switches) s.value = -1;
    s_interval_ms = -1;
}

extern "C" {

int np_delay_sync_diag_enabled(void) {
    const char* primary = plat_env_cached("PSX_NET_DELAY_SYNC_DIAG");
    // A first variable that is set and not empty decides alone, even when it says off: "0" there
    // keeps the trace off although the starvation variable is on.
    return primary && primary[0] ? switch_on(kDelaySync) : switch_on(kStarvation);
}
int np_pad_diag_enabled(void) {
    return switch_on(kPadLog) || switch_on(kPadTrace) ? 1 : 0;
}
int np_pad_trace_enabled(void) {
    return switch_on(kPadTrace);
}
int np_spu_parts_enabled(void) {
    return switch_on(kSpuParts);
}
int psx_start_bisect_enabled(void) {
    return switch_on(kStartBisect);
}
int psx_start_bisect_spin_log(void) {
    return switch_on(kStartBisectSpin);
}
int psx_start_bisect_no_gc_update_in_admit(void) {
    return switch_on(kNoGcUpdate);
}
int psx_start_bisect_no_tiphold_capture(void) {
    return switch_on(kNoTipholdCapture);
}
// When this is on, psx_netplay_catchup_budget answers 0 before it considers any cap, a spectator's
// included.
int psx_start_bisect_no_catchup(void) {
    return switch_on(kNoCatchup);
}
int psx_start_bisect_no_replay_produce(void) {
    return switch_on(kNoReplayProduce);
}
int psx_start_consumer_enabled(void) {
    return switch_on(kStartConsumer);
}

// "srflx" and "prflx" are both addresses seen from outside a NAT, hence the same class. A null or
// empty path counts as pending, and a name not listed, "lan" included, gives "unknown".
const char* np_diag_ice_nat(const char* path) {
    if (!path || !path[0] || std::strcmp(path, "pending") == 0) return "pending";
    if (std::strcmp(path, "failed") == 0) return "failed";
    if (std::strcmp(path, "relay") == 0) return "turn";
    if (std::strcmp(path, "srflx") == 0 || std::strcmp(path, "prflx") == 0) return "stun";
    if (std::strcmp(path, "host") == 0) return "host";
    return "unknown";
}

// Runs often and usually returns early. The step that passes the gate writes the summary and the
// first sample with the same time; later steps add a sample once the interval has passed.
void psx_netplay_diag_tick(void) {
    if (!switch_on(kDiag) || !session_live()) return;
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    char path[sizeof st.path + 1];
    copy_fixed(path, st.path, sizeof st.path);
    // The gate is asked until the summary exists, so that the summary can name the path. A LAN
    // session has nothing to wait for.
    if (!s_file.summary_written && g_np.ice && !np_diag_ice_gate_open(st.ice_state, path)) return;
    const uint32_t now = static_cast<uint32_t>(psx_host_mono_ms());
    // The unsigned difference survives the wrap of the 32-bit clock: from 4294967200 to 100 is 196
    // ms.
    if (s_file.last_write_ms && s_file.summary_written && now - s_file.last_write_ms < interval_ms()) return;
    // 0 is reserved for "not written yet", so a clock reading of exactly 0 is stored as 1.
    s_file.last_write_ms = now ? now : 1;
    // Another session has started since the file was opened; opening it again truncates it and
    // brings a new summary.
    if (s_file.file && s_file.session != g_np.start_count) {
        std::fclose(s_file.file);
        s_file.file = nullptr;
    }
    if (!s_file.file && !open_file()) return;
    const IceView ice = ice_view(st);
    if (!s_file.summary_written) {
        write_summary(s_file.file, now, ice);
        s_file.summary_written = 1;
    }
    write_sample(s_file.file, now, ice, st);
}

// Collects the facts from the session, the statistics, the save states, the content check and the
// scheduler, and leaves the choice of words to np_admit_wait_text. The buffer and both outs may be
// null.
void psx_netplay_admit_wait_info(char* buf, size_t cap, uint32_t* out_tick, int32_t* out_lead) {
    if (!session_live()) {
        cut_copy(buf, cap, "inactive");
        if (out_tick) *out_tick = 0;
        if (out_lead) *out_lead = 0;
        return;
    }
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    NpWaitFacts f{};
    f.barrier_state = g_np.barrier_state;
    f.guest_card_wait = g_np.guest_memcard && !g_np.mc_upload_done;
    f.xfer_done = st.xfer_progress;
    f.xfer_total = st.xfer_size;
    f.stall = stall_name(st.last_stall);
    f.save_pending = savestate_pending();
    f.starved = g_starv.latched;
    f.load_ready = g_np.load_ready;
    f.load_applied = g_np.load_applied;
    f.content_enabled = s_content.enabled;
    f.content_mismatch = s_content.mismatch;
    f.content_agreed = np_content_agreed() ? 1 : 0;
    f.rollback = g_np.rollback;
    // The rollback queries are made in rollback mode alone; otherwise the fields stay 0 or null,
    // and the text ignores them.
    f.rb_active = g_np.rollback ? psx_netplay_rb_active() : 0;
    f.rb_phase = g_np.rollback ? psx_netplay_rb_phase() : 0;
    f.sched_tag = g_np.rollback ? np_sched_admit_stall_tag() : nullptr;
    np_admit_wait_text(f, buf, cap);
    if (out_tick) *out_tick = st.sim_tick;
    if (out_lead) *out_lead = static_cast<int32_t>(st.lead);
}

// The order of the tests decides the message: a wrong key outranks everything, and a spectator
// gets its own text whether the link is ICE or direct.
void psx_netplay_link_wait_text(char* buf, size_t len) {
    if (!buf || len == 0) return;
    // Set first, so an early return leaves an empty text instead of the buffer's old contents.
    buf[0] = '\0';
    if (!session_live() || dnet_session_is_running(g_np.session)) return;
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    const bool ice = g_np.ice != 0;
    // The address is shown for a direct link alone; with ICE it stays null and the texts do
    // without it.
    const char* peer = g_np.peer_text[0] && !ice ? g_np.peer_text : nullptr;
    // One datagram with the right tag is enough to rule this out. There is no waiting time here,
    // unlike in psx_netplay_link_diag.
    if (st.rx_datagrams == 0 && st.rx_dropped_auth > 0) {
        std::snprintf(buf, len,
                      "Netplay: the other player uses another match key. Start the match again from the same room "
                      "(Esc leaves).");
    } else if (g_np.spectator) {
        std::snprintf(buf, len, "Netplay: waiting for the match's host%s%s to send the match (Esc leaves)",
                      peer ? " at " : "", peer ? peer : "");
    } else if (ice) {
        std::snprintf(buf, len, "Netplay: connecting to the other player over the internet (Esc leaves)");
    } else if (peer) {
        std::snprintf(buf, len, "Netplay: waiting for the other player at %s to answer (Esc leaves)", peer);
    } else {
        std::snprintf(buf, len, "Netplay: waiting for the other player to connect to %s (Esc leaves)",
                      g_np.bind_text);
    }
}

void psx_netplay_link_diag(char* buf, size_t len) {
    if (!buf || len == 0) return;
    if (!session_live()) {
        cut_copy(buf, len, "inactive");
        return;
    }
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    // Indexed by the numeric ICE state, so the names must keep the order of the states 0 to 5.
    static const char* const kStates[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    const IceView ice = ice_view(st);
    // snprintf returns the length it wanted, not what it stored. The key hint is appended at `n`
    // just when `n` is below `len`; after a cut, buf + n would lie outside the buffer.
    const int n = std::snprintf(buf, len, "ice=%s path=%s local=%s remote=%s rx=%u recv_drops=%u rx_age_ms=%llu",
                                st.ice_state <= 5 ? kStates[st.ice_state] : "?", ice.path,
                                ice.local[0] ? ice.local : "-", ice.remote[0] ? ice.remote : "-", st.rx_datagrams,
                                st.recv_drops, static_cast<unsigned long long>(st.ms_since_last_rx));
    // Heard for a while, but never with the right tag: the two sides sign
    // with different keys (another room's launch, a stale PSX_NET_KEY).
    if (n > 0 && static_cast<size_t>(n) < len && st.rx_datagrams == 0 && st.rx_dropped_auth > 0 &&
        st.ms_since_first_auth_drop >= kKeyMismatchAfterMs)
        std::snprintf(buf + n, len - static_cast<size_t>(n),
                      " — only datagrams with a wrong tag arrive (%u): the players' match keys likely differ",
                      st.rx_dropped_auth);
}

}  // extern "C"
