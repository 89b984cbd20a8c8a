// The session pump's exchanges against a second peer driven through the
// network library: the memory-card exchange with the guest's upload, the
// guest and host card sandboxes, the coordinated save and load requests and
// the checks on what a peer receives (the sending seat, the state blob).
#include <gtest/gtest.h>
#include <setjmp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/dnet_state_xfer.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/np_test_peer.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/memory.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"

namespace {
jmp_buf s_resume;
uint32_t s_resumed_at;
// The rollback driver's media-keyframe side, recorded: its probe verdict and
// the states handed to it.
int s_kf_verdict;
uint32_t s_kf_probe_size, s_kf_probe_crc;
std::vector<uint8_t> s_kf_received;
int s_kf_arrivals;
// Whether the driver runs an episode (the host's BEGIN was followed).
int s_rb_active;
}  // namespace

extern "C" int psx_netplay_rb_active(void) {
    return s_rb_active;
}

extern "C" int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum) {
    s_kf_probe_size = size;
    s_kf_probe_crc = checksum;
    return s_kf_verdict;
}
extern "C" int psx_netplay_rb_media_kf_on_ready(const uint8_t* blob, size_t bytes) {
    ++s_kf_arrivals;
    s_kf_received.assign(blob, blob + bytes);
    return 1;
}

// A served load resumes the console the way the scheduler does, by a long
// jump: here back to the toy console's check point.
extern "C" [[noreturn]] void __wrap_psx_scheduler_resume_at(uint32_t pc) {
    s_resumed_at = pc;
    _longjmp(s_resume, 1);
}

namespace {

using namespace np_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

Bytes card_image(uint8_t mark) {
    Bytes img(kMemcardBytes);
    memcard_format(img.data());
    for (uint32_t i = 0x2000; i < 0x2100; ++i) img[i] = static_cast<uint8_t>(mark + i);
    return img;
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes exported(int card) {
    Bytes out(kMemcardBytes);
    EXPECT_EQ(memcard_export_raw(card, out.data()), 0);
    return out;
}

// The memory-card blob a host sends: both cards inserted.
Bytes cards_blob(const Bytes& one, const Bytes& two) {
    Bytes blob(kMemcardBlobBytes, 0);
    blob[0] = blob[1] = 1;
    std::copy(one.begin(), one.end(), blob.begin() + 4);
    std::copy(two.begin(), two.end(), blob.begin() + 4 + kMemcardImageBytes);
    return blob;
}

// A console state this peer accepts (its integrity words).
Bytes state_blob() {
    CPUState cpu{};
    cpu.pc = kEntry;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(boot_state_save_buffer(&cpu, kBios, kEntry, &blob, &size), 1);
    Bytes out(blob, blob + size);
    std::free(blob);
    return out;
}

std::string slot_path(int slot) {
    char path[600];
    EXPECT_NE(savestate_slot_path(slot, path, sizeof path), 0);
    return path;
}

// One check point of the toy console, where queued saves and loads are
// served; true when a load resumed the console.
bool check_point(CPUState* cpu) {
    s_resumed_at = 0;
    if (_setjmp(s_resume) != 0) return true;
    savestate_poll(cpu, cpu->pc);
    return false;
}

// The guest side of the state service: the next probe's answer, and the
// next transfer from the host.
bool answer_probe(Peer& g, uint8_t want_op, int match, uint32_t* size = nullptr, uint32_t* value = nullptr) {
    uint8_t op = 0, slot = 0;
    uint32_t sz = 0, val = 0;
    if (!g.until([&] { return dnet_session_state_probe_pending(g.session, &op, &slot, &sz, &val) != 0; }))
        return false;
    if (size) *size = sz;
    if (value) *value = val;
    EXPECT_EQ(op, want_op);
    return dnet_session_state_probe_reply(g.session, match) == 0;
}

std::vector<uint8_t> receive(Peer& g) {
    int seat = -1;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<uint8_t> got;
    if (g.until([&] {
            return dnet_session_state_take_ready_from(g.session, &seat, nullptr, nullptr, &data, &size) != 0 &&
                   seat == 0;
        })) {
        got.assign(data, data + size);
        dnet_session_state_finish_from(g.session, 0, 0);
    }
    return got;
}

// What the other peer's module does once both are ready after a load: its
// session restarts at tick 0 with its next D inputs primed; then the
// module's first tick after the load must be admitted.
bool resume_lockstep(Peer& g) {
    dnet_session_hard_resync(g.session);
    const PsxNetPad released = netplay_released_analog_pad();
    if (dnet_session_prime_delay_inputs(g.session, reinterpret_cast<const uint8_t*>(&released), sizeof released) !=
        1)
        return false;
    g.admit = true;
    return g.until([] { return psx_netplay_poll_admit() != 0; });
}

class NetplayPump : public testing::Test {
protected:
    fs::path root;
    Bytes own1 = card_image(0x10), own2 = card_image(0x20);

    void SetUp() override {
        root = fs::absolute("np_pump_root");
        fs::remove_all(root);
        fs::create_directories(root);
        write_bytes(root / "card1.mcd", own1);
        write_bytes(root / "card2.mcd", own2);
        const std::string p1 = (root / "card1.mcd").string(), p2 = (root / "card2.mcd").string();
        const MemcardSlotConfig slots[2] = {{p1.c_str(), 1}, {p2.c_str(), 1}};
        memcard_init_slots(root.c_str(), slots);
        ASSERT_EQ(memcard_is_present(0), 1);
        savestate_configure(root.c_str(), kBios, kEntry, nullptr, 0);
        psx_hle_scheduler_set_default(1);
    }
    void TearDown() override {
        cancel_pending_states();
        psx_netplay_shutdown();
        s_rb_active = 0;
    }

    // This peer as the guest of a rollback match beside `host` (which
    // answers no probes), the cards settled.
    void rollback_guest_of(Peer& host, const char* host_addr, const char* guest_addr) {
        host.admit = false;
        host.open(host_addr, "", 0x11, 0);
        PsxNetplayConfig c = lan_config(1, guest_addr, host_addr);
        c.rollback = 1;
        ASSERT_EQ(start(c).code, 0);
        s_content.enabled = 0;  // agreed through the rollback driver's pump, not run here
        host.answer_probes = false;
        ASSERT_TRUE(host.until([&] { return host.running() && psx_netplay_is_running(); }));
        uint32_t size = 0, crc = 0;
        ASSERT_EQ(np_mc_blob_crc(&size, &crc), 1);
        ASSERT_EQ(host.probe(kXferCards, 0, size, crc), 1);
    }
};

// Both output streams captured until `finish` (or the end of the scope).
struct Output {
    Output() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Output() {
        if (!done) std::fputs(finish().c_str(), stderr);
    }
    std::string finish() {
        done = true;
        std::string s = testing::internal::GetCapturedStdout();
        return s + testing::internal::GetCapturedStderr();
    }
    bool done = false;
};

TEST_F(NetplayPump, GuestTakesTheHostsCardsInsideItsSandboxAndKeepsItsOwnFiles) {
    Peer host;
    host.admit = false;
    host.answer_probes = false;
    host.open("127.0.0.1:41100", "", 0x11, 0);
    ASSERT_EQ(start(lan_config(1, "127.0.0.1:41101", "127.0.0.1:41100")).code, 0);
    Output out;
    psx_netplay_bind_guest_saves();
    ASSERT_TRUE(host.until([&] { return host.running() && psx_netplay_is_running(); }));

    const Bytes host1 = card_image(0x30), host2 = card_image(0x40);
    const Bytes blob = cards_blob(host1, host2);
    EXPECT_EQ(host.probe(kXferCards, 0, kMemcardBlobBytes, dnet_checksum(blob.data(), blob.size())), 0);
    EXPECT_EQ(g_np.mc_settled, 0);
    // A short card transfer is dropped unsettled.
    ASSERT_TRUE(host.transfer(kXferCards, 0, Bytes(blob.begin(), blob.begin() + 1000)));
    EXPECT_TRUE(host.until([] { return g_np.barrier_state == 0; }));
    EXPECT_EQ(g_np.mc_settled, 0);
    ASSERT_TRUE(host.transfer(kXferCards, 0, blob));
    ASSERT_TRUE(host.until([] { return g_np.mc_settled == 1; }));
    EXPECT_EQ(exported(0), host1);
    EXPECT_EQ(exported(1), host2);

    psx_netplay_shutdown();
    // A second shutdown finds no sandbox to leave: the cards stay bound.
    psx_netplay_shutdown();
    const std::string text = out.finish();
    EXPECT_NE(text.find("quelvaron: netplay guest sandbox -> " + root.string() + "/netplay"), std::string::npos)
        << text;
    // The player's own cards were never written, and are back in use.
    EXPECT_EQ(read_bytes(root / "card1.mcd"), own1);
    EXPECT_EQ(read_bytes(root / "card2.mcd"), own2);
    EXPECT_EQ(exported(0), own1);
    EXPECT_EQ(exported(1), own2);
    for (int card = 0; card < 2; ++card) {
        const char* path = nullptr;
        memcard_debug_info(card, &path, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::string(path ? path : ""), (root / ("card" + std::to_string(card + 1) + ".mcd")).string());
    }
    EXPECT_EQ(read_bytes(root / "netplay" / "card1.mcd"), host1);
}

// A spectator that dials the host's hub after the players settled the cards
// is asked about the host's cards until it answers that it holds them.
TEST_F(NetplayPump, ALateSpectatorIsAskedAboutTheSettledCards) {
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41195", "");
    c.host_relay_lan = 1;
    ASSERT_EQ(start(c).code, 0);
    Output out;
    Peer guest, watcher;
    guest.admit = watcher.admit = false;
    guest.open("127.0.0.1:41196", "127.0.0.1:41195", 0x11);
    const auto rounds = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            guest.step();
            if (watcher.session) watcher.step();
            psx_netplay_pump();
            psx_netplay_wait_recv(1);
        }
        return done();
    };
    ASSERT_TRUE(rounds([] { return g_np.mc_settled == 1; }));
    watcher.answer_probes = false;
    watcher.open("127.0.0.1:41197", "127.0.0.1:41195", 0x11, 2);
    uint8_t op = 0;
    uint32_t size = 0, crc = 0;
    ASSERT_TRUE(rounds(
        [&] { return dnet_session_state_probe_pending(watcher.session, &op, nullptr, &size, &crc) != 0; }));
    uint32_t own_size = 0, own_crc = 0;
    ASSERT_EQ(np_mc_blob_crc(&own_size, &own_crc), 1);
    EXPECT_EQ(op, kXferCards);
    EXPECT_EQ(size, own_size);
    EXPECT_EQ(crc, own_crc);
    ASSERT_EQ(dnet_session_state_probe_reply(watcher.session, 1), 0);
    EXPECT_TRUE(rounds([&] { return dnet_session_state_busy(watcher.session) == 0; }));
}

// The host in guest-memory-card mode: which seat's upload it installs as its
// card 2. (Cards and states sent by a guest never leave the guest: the
// network library refuses to send them.)
TEST_F(NetplayPump, HostTakesTheCardUploadOnlyFromTheCardSeat) {
    const Bytes guest_card = card_image(0x55);
    Bytes with_card(kCardUploadBytes, 0);
    with_card[0] = 1;
    std::copy(guest_card.begin(), guest_card.end(), with_card.begin() + 4);
    struct Row {
        const char* name;
        int guest_memcard;
        bool host_on_port2;  // port map 0->1, 1->0: the card seat is the host's
        Bytes upload;
        const char* line;
        bool installed;
    };
    const Row rows[] = {
        {"card seat guest", 1, false, with_card,
         "quelvaron: netplay MEMCARD upload — seat 1 card installed as slot 2 (131076 bytes)", true},
        {"no card", 1, false, Bytes(4, 0), "quelvaron: netplay MEMCARD upload — seat 1 has no card; using host cards",
         false},
        {"host holds the seat", 1, true, with_card,
         "quelvaron: netplay ignoring MEMCARD upload from seat 1 (guest_memcard=1)", false},
        {"mode off", 0, false, with_card, "quelvaron: netplay ignoring MEMCARD upload from seat 1 (guest_memcard=0)",
         false},
    };
    uint16_t port = 41110;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        Peer guest;
        guest.admit = false;
        const std::string bind = "127.0.0.1:" + std::to_string(port), peer = "127.0.0.1:" + std::to_string(port + 1);
        port = static_cast<uint16_t>(port + 2);
        guest.open(peer.c_str(), bind.c_str(), 0x11, 1);
        PsxNetplayConfig c = lan_config(0, bind.c_str(), "");
        c.guest_memcard = r.guest_memcard;
        if (r.host_on_port2) {
            c.port_map_valid = 1;
            c.port_of_slot[0] = 1;
            c.port_of_slot[1] = 0;
            c.port_of_slot[2] = -1;
        }
        ASSERT_EQ(start(c).code, 0);
        Output out;
        psx_netplay_bind_guest_saves();
        ASSERT_TRUE(guest.until([&] { return guest.running() && psx_netplay_is_running(); }));
        // A host that waits for no upload settles the cards first.
        if (r.host_on_port2 || !r.guest_memcard) {
            ASSERT_TRUE(guest.until([] { return g_np.mc_settled == 1; }));
        }
        ASSERT_TRUE(guest.transfer(kXferCardUpload, 1, r.upload));
        ASSERT_TRUE(guest.until([] { return g_np.mc_settled == 1 && g_np.barrier_state == 0; }));
        EXPECT_EQ(exported(0), own1);
        EXPECT_EQ(exported(1), r.installed ? guest_card : own2);
        psx_netplay_shutdown();
        const std::string text = out.finish();
        EXPECT_NE(text.find(r.line), std::string::npos) << text;
        EXPECT_EQ(text.find("host holds the card seat") != std::string::npos, r.host_on_port2) << text;
        EXPECT_EQ(read_bytes(root / "card2.mcd"), own2);
        EXPECT_EQ(exported(1), own2);
    }
}

// A guest in guest-memory-card mode uploads its card 1 only when its seat
// drives port 2; without a card 1 it sends the 4-byte "no card" blob.
TEST_F(NetplayPump, OnlyTheCardSeatGuestUploadsItsCard) {
    struct Row {
        const char* name;
        int slot;
        bool three_seats;  // host spectates; slot 1 -> port 1, slot 2 -> port 2
        uint32_t occupied;
        bool card1;
        uint32_t upload;  // bytes; 0: none
    };
    const Row rows[] = {
        {"card seat", 1, false, 0, true, kCardUploadBytes},
        {"card seat without card 1", 1, false, 0, false, 4},
        {"slot 1 drives port 1", 1, true, 0b011, true, 0},
        {"slot 2 drives port 2", 2, true, 0b101, true, kCardUploadBytes},
    };
    uint16_t port = 41160;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        if (!r.card1) {
            const std::string p2 = (root / "card2.mcd").string();
            const MemcardSlotConfig slots[2] = {{"", 0}, {p2.c_str(), 1}};
            memcard_init_slots(root.c_str(), slots);
        }
        Peer host;
        host.admit = false;
        host.seats = r.three_seats ? 3 : 2;
        host.seat_mask = r.occupied;
        const std::string bind = "127.0.0.1:" + std::to_string(port), peer = "127.0.0.1:" + std::to_string(port + 1);
        port = static_cast<uint16_t>(port + 2);
        host.open(bind.c_str(), "", 0x11, 0);
        PsxNetplayConfig c = lan_config(r.slot, peer.c_str(), bind.c_str());
        c.guest_memcard = 1;
        if (r.three_seats) {
            c.host_spectates = 1;
            c.seats = 3;
            c.occupied_mask = r.occupied;
            c.port_map_valid = 1;
            c.port_of_slot[0] = -1;
            c.port_of_slot[1] = 0;
            c.port_of_slot[2] = 1;
        }
        ASSERT_EQ(start(c).code, 0);
        Output out;
        ASSERT_TRUE(host.until([&] { return host.running() && psx_netplay_is_running(); }));
        int seat = -1;
        uint8_t op = 0;
        uint32_t size = 0;
        const bool got = host.until(
            [&] {
                return dnet_session_state_take_ready_from(host.session, &seat, &op, nullptr, nullptr, &size) != 0;
            },
            r.upload ? 3000 : 300);
        EXPECT_EQ(got, r.upload != 0);
        EXPECT_TRUE(np_content_agreed()) << "the upload step was reached";
        if (got) {
            EXPECT_EQ(seat, r.slot);
            EXPECT_EQ(op, kXferCardUpload);
            EXPECT_EQ(size, r.upload);
        }
        EXPECT_EQ(g_np.mc_upload_sent, r.upload ? 1 : 0);
        psx_netplay_shutdown();
        const std::string text = out.finish();
        if (r.upload)
            EXPECT_NE(text.find("quelvaron: netplay MEMCARD upload — sending local slot-1 card to host (" +
                                std::to_string(r.upload) + " bytes)"),
                      std::string::npos)
                << text;
    }
}

TEST_F(NetplayPump, GuestChecksEveryStateBlobBeforeQueueingOrMirroringIt) {
    Peer host;
    host.admit = false;
    host.answer_probes = false;
    host.open("127.0.0.1:41120", "", 0x11, 0);
    ASSERT_EQ(start(lan_config(1, "127.0.0.1:41121", "127.0.0.1:41120")).code, 0);
    Output out;
    ASSERT_TRUE(host.until([&] { return host.running() && psx_netplay_is_running(); }));
    uint32_t size = 0, crc = 0;
    ASSERT_EQ(np_mc_blob_crc(&size, &crc), 1);
    EXPECT_EQ(host.probe(kXferCards, 0, size, crc), 1);
    EXPECT_EQ(g_np.mc_settled, 1);

    const Bytes good = state_blob();
    Bytes bad = good;
    bad[0] ^= 0xFF;
    // A save whose hash matches is not transferred.
    write_bytes(slot_path(4), good);
    EXPECT_EQ(host.probe(kXferSave, 4, static_cast<uint32_t>(good.size()), dnet_checksum(good.data(), good.size())),
              1);
    // A differing guest gets the host's file, but never a broken one.
    EXPECT_EQ(host.probe(kXferSave, 5, static_cast<uint32_t>(good.size()), dnet_checksum(good.data(), good.size())),
              0);
    ASSERT_TRUE(host.transfer(kXferSave, 5, bad));
    EXPECT_TRUE(host.until([] { return g_np.barrier_state == 0; }));
    EXPECT_FALSE(fs::exists(slot_path(5)));
    ASSERT_TRUE(host.transfer(kXferSave, 5, good));
    EXPECT_TRUE(host.until([] { return fs::exists(slot_path(5)); }));
    EXPECT_EQ(read_bytes(slot_path(5)), good);

    // A load: a broken blob is neither queued nor mirrored; a good one is.
    EXPECT_EQ(host.probe(kXferLoad, 6, static_cast<uint32_t>(good.size()), dnet_checksum(good.data(), good.size())),
              0);
    EXPECT_EQ(g_np.barrier_state, 8);
    ASSERT_TRUE(host.transfer(kXferLoad, 6, bad));
    EXPECT_TRUE(host.until([] { return g_np.barrier_state == 0; }));
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_FALSE(fs::exists(slot_path(6)));
    ASSERT_TRUE(host.transfer(kXferLoad, 6, good));
    EXPECT_TRUE(host.until([] { return g_np.barrier_state == 9; }));
    EXPECT_NE(savestate_pending(), 0);
    EXPECT_EQ(read_bytes(slot_path(6)), good);
    // The queued load fails: the barrier ends and the failure is read once.
    cancel_pending_states();
    EXPECT_TRUE(host.until([] { return g_np.barrier_state == 0; }));
    EXPECT_EQ(psx_netplay_consume_load_apply_failed(), 1);
    EXPECT_EQ(psx_netplay_consume_load_apply_failed(), 0);

    const std::string text = out.finish();
    EXPECT_NE(text.find("quelvaron: netplay guest save slot=4 — hashes match, skip transfer"), std::string::npos)
        << text;
    EXPECT_NE(text.find("quelvaron: netplay guest save slot=5 — synced (" + std::to_string(good.size()) + " bytes)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("quelvaron: netplay guest load slot=6 — hash miss, waiting for transfer…"), std::string::npos);
    EXPECT_NE(text.find("quelvaron: netplay load slot=6 — applying after transfer…"), std::string::npos);
    EXPECT_NE(text.find("quelvaron: netplay load slot=6 — apply failed (incompatible or missing .pst) — aborting "
                        "barrier"),
              std::string::npos);
}

TEST_F(NetplayPump, HostRequestsWaitForTheCardsAndClampTheirSlot) {
    Peer guest;
    guest.admit = false;
    guest.answer_probes = false;
    guest.delay = 4;
    guest.open("127.0.0.1:41131", "127.0.0.1:41130", 0x11, 1);
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41130", "");
    c.input_delay = 4;
    ASSERT_EQ(start(c).code, 0);
    EXPECT_EQ(psx_netplay_request_save(0), 0);  // not running yet: not netplay's request
    ASSERT_TRUE(guest.until([&] { return guest.running() && g_np.mc_probe_sent; }));
    // Cards not settled: swallowed.
    EXPECT_EQ(psx_netplay_request_save(2), 1);
    EXPECT_EQ(g_np.barrier_state, 2);
    guest.answer_probes = true;
    ASSERT_TRUE(guest.until([] { return g_np.mc_settled == 1 && g_np.barrier_state == 0; }));

    Output out;
    EXPECT_EQ(psx_netplay_request_load(14), 1);
    EXPECT_EQ(psx_netplay_request_load(-3), 1);
    EXPECT_EQ(g_np.barrier_state, 0);
    dnet_session_set_sim_tick(g_np.session, 1000);
    guest.answer_probes = false;
    EXPECT_EQ(psx_netplay_request_save(3), 1);
    EXPECT_EQ(g_np.barrier_state, 4);
    EXPECT_EQ(g_np.save_target_tick, 1006u);
    uint8_t op = 0, slot = 0;
    uint32_t size = 1, value = 0;
    EXPECT_TRUE(guest.until([&] { return dnet_session_state_probe_pending(guest.session, &op, &slot, &size, &value); }));
    EXPECT_EQ(op, kXferSave);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(value, 1006u);
    const std::string text = out.finish();
    EXPECT_NE(text.find("quelvaron: netplay load slot=11 refused — "), std::string::npos) << text;
    EXPECT_NE(text.find("(resave with this build: Shift+F12)"), std::string::npos);
    EXPECT_NE(text.find("quelvaron: netplay load slot=0 refused — "), std::string::npos);
    EXPECT_NE(text.find("quelvaron: netplay save slot=3 — coordinating local writes (target sim=1006, now=1000)…"),
              std::string::npos);
}

TEST_F(NetplayPump, HostSavesAtTheTargetTickAndALoadAppliesTheStateItSent) {
    Peer guest;
    guest.admit = false;
    guest.delay = 4;
    guest.open("127.0.0.1:41141", "127.0.0.1:41140", 0x11, 1);
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41140", "");
    c.input_delay = 4;
    ASSERT_EQ(start(c).code, 0);
    ASSERT_TRUE(guest.until([] { return g_np.mc_settled == 1 && g_np.barrier_state == 0; }));
    guest.answer_probes = false;
    Output out;

    // The toy console: a CPU record and a marked stretch of RAM.
    CPUState cpu{};
    cpu.pc = kEntry;
    cpu.gpr[4] = 0x1111;
    uint8_t* marked = g_psx_ram + 0x2000;
    for (int i = 0; i < 256; ++i) marked[i] = static_cast<uint8_t>(i ^ 0xA5);
    const Bytes at_save(marked, marked + 256);

    // Saved at tick 1,000 + D + 2, not before.
    dnet_session_set_sim_tick(g_np.session, 1000);
    ASSERT_EQ(psx_netplay_request_save(3), 1);
    EXPECT_EQ(g_np.save_target_tick, 1006u);
    dnet_session_set_sim_tick(g_np.session, 1005);
    guest.round();
    EXPECT_EQ(savestate_pending(), 0);
    dnet_session_set_sim_tick(g_np.session, 1006);
    guest.round();
    ASSERT_NE(savestate_pending(), 0);
    EXPECT_FALSE(check_point(&cpu));
    const Bytes file = read_bytes(slot_path(3));
    ASSERT_FALSE(file.empty());
    EXPECT_NE(boot_state_check_buffer(file.data(), file.size(), kBios, kEntry, nullptr, 0), 0);
    // The guest wrote its own (a target probe answered), then misses the
    // hash: it gets the host's file.
    uint32_t size = 0, value = 0;
    ASSERT_TRUE(answer_probe(guest, kXferSave, 1, &size, &value));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(value, 1006u);
    ASSERT_TRUE(answer_probe(guest, kXferSave, 0, &size, &value));
    EXPECT_EQ(size, file.size());
    EXPECT_EQ(value, dnet_checksum(file.data(), file.size()));
    EXPECT_EQ(receive(guest), file);
    ASSERT_TRUE(guest.until([] { return g_np.barrier_state == 0; }));

    // The console runs on; the guest has no file for the load and gets it;
    // the host applies its file at its next check point.
    std::memset(marked, 0, 256);
    cpu.gpr[4] = 0x2222;
    ASSERT_EQ(psx_netplay_request_load(3), 1);
    EXPECT_EQ(g_np.barrier_state, 7);
    ASSERT_TRUE(answer_probe(guest, kXferLoad, 0, &size));
    EXPECT_EQ(size, file.size());
    EXPECT_EQ(receive(guest), file);
    ASSERT_TRUE(guest.until([] { return g_np.barrier_state == 9; }));
    EXPECT_EQ(psx_netplay_in_load_barrier(), 1);
    ASSERT_TRUE(check_point(&cpu));
    EXPECT_EQ(s_resumed_at, kEntry);
    EXPECT_EQ(cpu.gpr[4], 0x1111u);
    EXPECT_EQ(Bytes(marked, marked + 256), at_save);

    // Applied: the host asks whether the guest is ready, both restart the
    // lockstep at tick 0, and the first tick after the load ends the barrier.
    ASSERT_TRUE(answer_probe(guest, kXferLoad, 1, &size, &value));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(value, kLoadReadyValue);
    ASSERT_TRUE(guest.until([] { return g_np.load_ready == 1; }));
    EXPECT_EQ(g_np.barrier_state, 10);
    EXPECT_EQ(psx_netplay_sim_tick(), 0u);
    ASSERT_TRUE(resume_lockstep(guest));
    EXPECT_EQ(g_np.barrier_state, 0);
    EXPECT_EQ(psx_netplay_in_load_barrier(), 0);
    EXPECT_EQ(psx_netplay_consume_load_apply_failed(), 0);

    const std::string text = out.finish();
    for (const char* line : {
             "quelvaron: netplay save slot=3 — coordinating local writes (target sim=1006, now=1000)…",
             "quelvaron: netplay host save slot=3 — staging @ sim=1006 (target=1006)",
             "quelvaron: netplay save slot=3 — transfer complete",
             "quelvaron: netplay load slot=3 — hash probe (",
             "quelvaron: netplay load slot=3 — applying after transfer…",
             "quelvaron: netplay load slot=3 — applied, waiting for guest…",
             "quelvaron: netplay load slot=3 — mutual ready, waiting lockstep…",
             "quelvaron: netplay load slot=3 — peer ready, resuming lockstep",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(NetplayPump, GuestWithoutTheFileAppliesTheHostsStateAndResumesLockstep) {
    Peer host;
    host.admit = false;
    host.answer_probes = false;
    host.open("127.0.0.1:41150", "", 0x11, 0);
    ASSERT_EQ(start(lan_config(1, "127.0.0.1:41151", "127.0.0.1:41150")).code, 0);
    psx_netplay_bind_guest_saves();
    Output out;
    ASSERT_TRUE(host.until([&] { return host.running() && psx_netplay_is_running(); }));
    uint32_t size = 0, crc = 0;
    ASSERT_EQ(np_mc_blob_crc(&size, &crc), 1);
    ASSERT_EQ(host.probe(kXferCards, 0, size, crc), 1);

    // The host's console state; this console has since run on.
    uint8_t* marked = g_psx_ram + 0x3000;
    for (int i = 0; i < 256; ++i) marked[i] = static_cast<uint8_t>(i * 7);
    const Bytes at_save(marked, marked + 256);
    const Bytes blob = state_blob();
    std::memset(marked, 0, 256);
    CPUState cpu{};
    cpu.pc = kEntry + 0x80;

    ASSERT_FALSE(fs::exists(slot_path(2)));
    EXPECT_EQ(host.probe(kXferLoad, 2, static_cast<uint32_t>(blob.size()), dnet_checksum(blob.data(), blob.size())),
              0);
    EXPECT_EQ(g_np.barrier_state, 8);
    ASSERT_TRUE(host.transfer(kXferLoad, 2, blob));
    ASSERT_TRUE(host.until([] { return g_np.barrier_state == 9; }));
    ASSERT_TRUE(check_point(&cpu));
    EXPECT_EQ(s_resumed_at, kEntry);
    EXPECT_EQ(Bytes(marked, marked + 256), at_save);
    // The mirror went to the sandbox, never to the player's own folder.
    EXPECT_EQ(read_bytes(slot_path(2)), blob);
    EXPECT_NE(slot_path(2).find("/netplay/"), std::string::npos);

    EXPECT_EQ(host.probe(kXferLoad, 2, 0, kLoadReadyValue), 1);
    ASSERT_TRUE(host.until([] { return g_np.load_ready == 1; }));
    EXPECT_EQ(psx_netplay_sim_tick(), 0u);
    ASSERT_TRUE(resume_lockstep(host));
    EXPECT_EQ(g_np.barrier_state, 0);

    const std::string text = out.finish();
    for (const char* line : {
             "quelvaron: netplay guest load slot=2 — hash miss, waiting for transfer…",
             "quelvaron: netplay load slot=2 — applying after transfer…",
             "quelvaron: netplay guest load slot=2 — applied, waiting for host…",
             "quelvaron: netplay load slot=2 — ready acked, waiting lockstep…",
             "quelvaron: netplay load slot=2 — peer ready, resuming lockstep",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}
}  // namespace

namespace {

TEST_F(NetplayPump, ContentMessagesCountOnlyFromExpectedPeers) {
    ASSERT_EQ(start(lan_config(0, "127.0.0.1:41150", "")).code, 0);
    ASSERT_EQ(s_content.enabled, 1);
    ASSERT_EQ(s_content.expected_mask, 0b11u);
    const auto note = [](uint8_t slot, uint8_t part, uint32_t flip, uint32_t tag = kContentTag, uint8_t count = 4) {
        return psx_netplay_content_note(tag, s_content.part_low[part & 3] ^ flip, s_content.part_high[part & 3],
                                        0b11, slot, count, part);
    };
    Output out;
    // Not content messages: left for others.
    EXPECT_EQ(note(1, 0, 0, kContentTag + 1), 0);
    EXPECT_EQ(note(1, 0, 0, kContentTag, 3), 0);
    // The own slot, slot 9 and a slot outside the expected mask change
    // nothing, even when their words differ.
    for (uint8_t slot : {0, 9, 2}) EXPECT_EQ(note(slot, 0, 1), 1) << int(slot);
    EXPECT_EQ(s_content.mismatch, 0);
    EXPECT_EQ(s_content.confirmed_mask, 0b01u);
    // The peer's four equal parts confirm it; it has confirmed everyone.
    for (uint8_t part = 0; part < 4; ++part) EXPECT_EQ(note(1, part, 0), 1);
    EXPECT_EQ(s_content.confirmed_mask, 0b11u);
    EXPECT_EQ(s_content.done_mask, 0b10u);
    // A peer that saw a difference says so: a mismatch, reported once.
    EXPECT_EQ(note(1, 0x80, 0), 1);
    EXPECT_EQ(note(1, 2, 1), 1);
    EXPECT_EQ(s_content.mismatch, 1);
    const std::string text = out.finish();
    const std::string line = "quelvaron: LAN content differs between peers";
    ASSERT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

// A spectator that comes after the guest stopped sending its content word
// agrees on the host's word alone once the host says it agrees with every
// seat; before that the host's word speaks only for the host.
TEST_F(NetplayPump, ASpectatorAgreesOnTheHostsWordForEverySeat) {
    PsxNetplayConfig c = lan_config(0, "127.0.0.1:41190", "");
    c.spectator = 1;
    c.relay_slot = 2;
    ASSERT_EQ(start(c).code, 0);
    ASSERT_EQ(s_content.expected_mask, 0b111u);
    const auto host_word = [](uint32_t agreed) {
        for (uint8_t part = 0; part < 4; ++part)
            psx_netplay_content_note(kContentTag, s_content.part_low[part], s_content.part_high[part], agreed,
                                     0, 4, part);
    };
    host_word(0b01);
    EXPECT_EQ(s_content.confirmed_mask, 0b101u);
    EXPECT_FALSE(np_content_agreed());
    host_word(0b11);
    EXPECT_EQ(s_content.confirmed_mask, 0b111u);
    EXPECT_TRUE(np_content_agreed());
}
}  // namespace

namespace {

// Media keyframes of a rollback match: the guest answers the host's probe
// with the driver's verdict and hands the host's state to the driver.
TEST_F(NetplayPump, GuestHandsTheHostsMediaKeyframeToTheDriver) {
    s_kf_arrivals = 0;
    s_rb_active = 1;  // the guest follows the host's keyframe episode
    Peer host;
    rollback_guest_of(host, "127.0.0.1:41170", "127.0.0.1:41171");
    if (HasFatalFailure()) return;
    Output out;
    s_kf_verdict = 0;
    EXPECT_EQ(host.probe(kXferMediaKeyframe, 0, 4096, 0xABCDu), 0);
    EXPECT_EQ(s_kf_probe_size, 4096u);
    EXPECT_EQ(s_kf_probe_crc, 0xABCDu);
    s_kf_verdict = 1;
    EXPECT_EQ(host.probe(kXferMediaKeyframe, 0, 8192, 0xABCDu), 1);
    EXPECT_EQ(s_kf_probe_size, 8192u);
    const Bytes blob = state_blob();
    ASSERT_TRUE(host.transfer(kXferMediaKeyframe, 0, blob));
    EXPECT_TRUE(host.until([] { return s_kf_arrivals == 1 && g_np.barrier_state == 0; }));
    EXPECT_EQ(s_kf_received, blob);
    const std::string text = out.finish();
    EXPECT_NE(text.find("quelvaron: netplay MEDIA-KF probe — miss (size=4096 crc=0000abcd)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("quelvaron: netplay MEDIA-KF probe — match (size=8192 crc=0000abcd)"), std::string::npos)
        << text;
}

// A keyframe probe that overtook the BEGIN of its episode is answered once
// the guest follows it (here: the driver's episode starts), not with an
// early "miss" that would make the host send its whole state; without any
// episode the answer waits 500 ms at most.
TEST_F(NetplayPump, AKeyframeProbeBeforeItsEpisodeWaitsForTheBegin) {
    Peer host;
    rollback_guest_of(host, "127.0.0.1:41172", "127.0.0.1:41173");
    if (HasFatalFailure()) return;

    s_rb_active = 0;
    s_kf_verdict = 1;
    ASSERT_TRUE(host.until([&] { return dnet_session_state_probe(host.session, kXferMediaKeyframe, 0, 8192, 7) == 0; }));
    int all = -1;
    EXPECT_FALSE(host.until([&] { return dnet_session_state_probe_take_reply(host.session, &all) != 0; }, 100))
        << "answered before the BEGIN";
    s_rb_active = 1;
    EXPECT_TRUE(host.until([&] { return dnet_session_state_probe_take_reply(host.session, &all) != 0; }));
    EXPECT_EQ(all, 1);
    dnet_session_state_probe_finish(host.session);

    s_rb_active = 0;
    s_kf_verdict = 0;
    const uint64_t start_ms = psx_host_mono_ms();
    EXPECT_EQ(host.probe(kXferMediaKeyframe, 0, 4096, 9), 0);
    EXPECT_GE(psx_host_mono_ms() - start_ms, 500u);
    EXPECT_EQ(s_kf_probe_size, 4096u);
}

}  // namespace
