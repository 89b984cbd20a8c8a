// Speed of the peer wire and session paths. Run under run_isolated.sh (it
// opens loopback sockets): sh tests/net/run_isolated.sh lo build/tests/net/quelvaron_net_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/dnet_os.h"
#include "net/dnet_proto.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"
#include "net/dnet_state_xfer.h"

namespace {

const uint8_t kKey[DNET_MATCH_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8};

// A valid 1,200-byte datagram: a mod-set text followed by ignored padding.
std::vector<uint8_t> full_datagram() {
    std::vector<uint8_t> d(DNET_PROTO_MAX_TAGGED);
    const std::string text(1023, 't');
    const int n = dnet_proto_encode_modset(d.data(), 1200, DNET_PROTOCOL_KEY, 1, 1, text.c_str());
    // The encoder's result ends in a 4-byte checksum that covers only the short message. It is
    // overwritten by the padding, and a new one over the first 1,196 bytes goes into the last
    // four.
    std::memset(d.data() + n - 4, 0, static_cast<size_t>(1200 - (n - 4)));
    const uint32_t c = dnet_proto_checksum(d.data(), 1196);
    std::memcpy(d.data() + 1196, &c, 4);
    d.resize(1200);
    return d;
}

void BM_DecodeFullDatagram(benchmark::State& state) {
    const bool tagged = state.range(0) != 0;
    std::vector<uint8_t> d = full_datagram();
    // Makes room for the tag behind the 1,200 bytes. The tag is appended once, outside the timed
    // loop, so the tagged run measures verifying plus decoding, and the plain run decoding alone.
    d.resize(DNET_PROTO_MAX_TAGGED);
    const int len = tagged ? dnet_proto_tag_append(d.data(), 1200, DNET_PROTO_MAX_TAGGED, kKey) : 1200;
    static DNetMsg m;
    for (auto _ : state) {
        int inner = len;
        if (tagged) inner = dnet_proto_tag_verify(d.data(), len, kKey);
        benchmark::DoNotOptimize(dnet_proto_decode(d.data(), inner, DNET_PROTOCOL_KEY, &m));
    }
}
BENCHMARK(BM_DecodeFullDatagram)->Arg(0)->Arg(1);

// Argument 0 times the encoding of 21 entries of 8 bytes each, argument 1 adds the tag. Every
// round encodes again from the start of buf, so the tag always follows a fresh message.
void BM_EncodeInput21(benchmark::State& state) {
    const bool tagged = state.range(0) != 0;
    DNetInputEntry e[21] = {};
    for (int i = 0; i < 21; ++i) {
        e[i].tick = static_cast<uint32_t>(i);
        e[i].length = 8;
        e[i].valid = 1;
    }
    uint8_t buf[DNET_PROTO_MAX_TAGGED];
    for (auto _ : state) {
        int n = dnet_proto_encode_input(buf, 1200, DNET_PROTOCOL_KEY, 1, 0, 0, 5, e, 21);
        if (tagged) n = dnet_proto_tag_append(buf, n, sizeof buf, kKey);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_EncodeInput21)->Arg(0)->Arg(1);

// One pump that reads 64 queued INPUT datagrams.
void BM_PumpSixtyFourDatagrams(benchmark::State& state) {
    DnetPlayer host;
    dnet_test_session(&host, dnet_test_config(2, 0));
    dnet_session_start_lan(host.session, dnet_loopback(8101).c_str(), "");
    DnetRawPeer guest(8102, 8101, 2, 1);
    DNetInputEntry e[8] = {};
    for (auto _ : state) {
        // Building and sending the datagrams is kept out of the timing, as is the wait for their
        // arrival; only the host's pump is measured.
        state.PauseTiming();
        for (int i = 0; i < 64; ++i) {
            for (int k = 0; k < 8; ++k) {
                // Eight consecutive ticks per datagram: datagram 0 holds 0 to 7 and datagram 63
                // holds 504 to 511. Each round sends the same ticks again.
                e[k].tick = static_cast<uint32_t>(i * 8 + k);
                e[k].length = 8;
                e[k].valid = 1;
            }
            guest.send(dnet_proto_encode_input(guest.buf, 1200, guest.key(), guest.sid(), 1, 0, 0, e, 8));
        }
        dnet_session_wait_recv(host.session, 100);
        state.ResumeTiming();
        dnet_session_pump(host.session);
    }
    dnet_session_destroy(host.session);
}
BENCHMARK(BM_PumpSixtyFourDatagrams)->Unit(benchmark::kMicrosecond);

// An 8 MiB blob over clean loopback, one pump of each side per 60 Hz frame:
// the "frames" counter is the number of frames it took.
void BM_EightMebibyteTransfer(benchmark::State& state) {
    DnetPlayer host, guest;
    dnet_test_session(&host, dnet_test_config(2, 0));
    dnet_test_session(&guest, dnet_test_config(2, 1));
    dnet_session_start_lan(host.session, dnet_loopback(8111).c_str(), "");
    dnet_session_start_lan(guest.session, dnet_loopback(8112).c_str(), dnet_loopback(8111).c_str());
    // Both sessions must be running before the transfer is timed. The bound on the rounds keeps a
    // failed handshake from looping forever.
    for (int i = 0; i < 100000 && !(dnet_session_is_running(host.session) && dnet_session_is_running(guest.session));
         ++i) {
        dnet_session_pump(host.session);
        dnet_session_pump(guest.session);
        dnet_session_wait_recv(host.session, 1);
    }
    std::vector<uint8_t> data(8388608, 0x5A);
    double frames = 0;
    for (auto _ : state) {
        dnet_session_state_begin(host.session, 2, 0, data.data(), static_cast<uint32_t>(data.size()));
        int f = 0;
        // Gives up after 600 frames, about 10 s of sleeping, so a counter of 600 means the limit
        // was reached. The sleep is part of the measured wall time: 60 frames take at least 1 s.
        while (!dnet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr) && f < 600) {
            dnet_session_pump(guest.session);
            dnet_session_pump(host.session);
            dnet_os_sleep_micros(16667);
            ++f;
        }
        // Overwritten in each round, so the counter reports the last transfer and not an average.
        frames = f;
        dnet_session_state_finish(host.session, 0);
        // The guest's finished transfer is taken and closed as well, so that the next round does
        // not begin with an old one still waiting.
        while (dnet_session_state_take_ready(guest.session, nullptr, nullptr, nullptr, nullptr))
            dnet_session_state_finish(guest.session, 0);
    }
    state.counters["frames"] = frames;
    dnet_session_destroy(host.session);
    dnet_session_destroy(guest.session);
}
// The number of rounds is fixed because each one lasts for many 60 Hz frames.
BENCHMARK(BM_EightMebibyteTransfer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
