// The ICE backend over libnice. Every agent runs on one process-wide GLib
// main context served by a thread of its own; libnice calls the handlers
// there (or inside the API call that caused them).
#include <arpa/inet.h>
#include <nice/agent.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "net/connect/ice_backend.h"
#include "net/dnet_os.h"
#include "platform/plat_thread.h"

// One agent with its single stream. The callbacks are copied in; `user` is only passed back to
// them.
struct DNetIceBackend {
    NiceAgent* agent = nullptr;
    guint stream = 0;
    DNetIceBackendCallbacks cb{};
    void* user = nullptr;
};

namespace {

// The first call creates the context and starts its thread, and call_once makes simultaneous first
// calls wait for that. Neither is ever torn down: the thread is detached and serves every agent
// until the process ends.
GMainContext* loop_context() {
    static GMainContext* ctx = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        ctx = g_main_context_new();
        GMainLoop* loop = g_main_loop_new(ctx, FALSE);
        std::thread([loop] {
            plat_thread_set_name("dnet-ice");
            g_main_loop_run(loop);
        }).detach();
    });
    return ctx;
}

// Lives on the stack of the thread that waits in run_on_loop.
struct LoopJob {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

gboolean run_job(gpointer p) {
    auto* job = static_cast<LoopJob*>(p);
    job->fn();
    {
        std::lock_guard<std::mutex> lock(job->m);
        job->done = true;
    }
    job->cv.notify_all();
    // Makes this a one-shot source; otherwise the loop would run the job again.
    return G_SOURCE_REMOVE;
}

// Runs `fn` on the loop thread and waits for it: once it returns, no handler
// is running there any more.
void run_on_loop(std::function<void()> fn) {
    LoopJob job;
    job.fn = std::move(fn);
    // GLib runs the job directly when the caller already is the loop thread, so a call from inside
    // a handler does not wait for itself.
    g_main_context_invoke(loop_context(), run_job, &job);
    std::unique_lock<std::mutex> lock(job.m);
    // The predicate covers a job that finished before the wait began, as well as spurious
    // wake-ups.
    job.cv.wait(lock, [&] { return job.done; });
}

// A numeric IPv4 text for `host`, or empty.
std::string numeric_ipv4(const char* host, uint16_t port) {
    DNetSockAddr sa{};
    // libnice takes addresses, not names, so names are resolved first. No host, a failed lookup
    // and a failed conversion all come back as the empty text.
    if (!host || !*host || dnet_os_resolve_sockaddr(host, port, &sa) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text)) return {};
    return text;
}

// A null text is written as an empty one, and a missing buffer is skipped, so callers may leave
// out the side they do not need.
void copy_text(char* out, int size, const char* text) {
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : "");
}

void on_state(NiceAgent*, guint, guint, guint state, gpointer p) {
    auto* b = static_cast<DNetIceBackend*>(p);
    // libnice's component states from gathering to failed are numbered 1 to 5 just like the
    // callback's states, with its "ready" as 4, completed. Anything else, such as disconnected, is
    // passed on as 0, idle.
    const int s = state >= NICE_COMPONENT_STATE_GATHERING && state <= NICE_COMPONENT_STATE_FAILED
                      ? static_cast<int>(state)
                      : 0;
    b->cb.on_state(s, b->user);
}

void on_candidate(NiceAgent* agent, NiceCandidate* cand, gpointer p) {
    auto* b = static_cast<DNetIceBackend*>(p);
    gchar* line = nice_agent_generate_local_candidate_sdp(agent, cand);
    if (!line) return;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // The line has lost its line end and is freed right after the call, so the callback must copy
    // what it keeps.
    b->cb.on_candidate(line, b->user);
    g_free(line);
}

void on_gathering_done(NiceAgent*, guint, gpointer p) {
    auto* b = static_cast<DNetIceBackend*>(p);
    b->cb.on_gathering_done(b->user);
}

void on_recv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer p) {
    auto* b = static_cast<DNetIceBackend*>(p);
    // The buffer belongs to libnice and is good only during the call.
    b->cb.on_datagram(reinterpret_cast<const uint8_t*>(buf), static_cast<int>(len), b->user);
}

void configure(DNetIceBackend* b, const DNetIceBackendConfig* c) {
    // Debian's libnice maps router ports through UPnP unless told not to.
    g_object_set(b->agent, "upnp", FALSE, "ice-tcp", FALSE, "controlling-mode", c->controlling ? TRUE : FALSE,
                 nullptr);
    // With relay only, the STUN server is left out even when one is configured, since the
    // addresses it finds would not be used.
    if (c->force_relay) {
        g_object_set(b->agent, "force-relay", TRUE, nullptr);
    } else if (c->stun_host) {
        const std::string ip = numeric_ipv4(c->stun_host, c->stun_port);
        // A STUN name that does not resolve is tolerated: the agent simply goes without that
        // server. In setup_stream a bad bind address or TURN host fails the creation instead.
        if (!ip.empty())
            g_object_set(b->agent, "stun-server", ip.c_str(), "stun-server-port", static_cast<guint>(c->stun_port),
                         nullptr);
    }
}

// Everything set here shapes candidate gathering, so it must be done before nice_gather runs.
bool setup_stream(DNetIceBackend* b, const DNetIceBackendConfig* c) {
    b->stream = nice_agent_add_stream(b->agent, 1);
    // The stream id is 0 when adding failed. The name is needed for the SDP text, where it becomes
    // the media type of the m= line.
    if (!b->stream || !nice_agent_set_stream_name(b->agent, b->stream, "application")) return false;
    if (c->bind_address) {
        const std::string ip = numeric_ipv4(c->bind_address, 0);
        NiceAddress addr;
        nice_address_init(&addr);
        if (ip.empty() || !nice_address_set_from_string(&addr, ip.c_str())) return false;
        // Once an address is added, libnice gathers on the added ones only instead of on all
        // interfaces.
        nice_agent_add_local_address(b->agent, &addr);
    }
    // Equal lower and upper ends pin component 1 to exactly this port.
    if (c->local_port) nice_agent_set_port_range(b->agent, b->stream, 1, c->local_port, c->local_port);
    if (c->turn_host) {
        const std::string ip = numeric_ipv4(c->turn_host, c->turn_port);
        if (ip.empty() || !nice_agent_set_relay_info(b->agent, b->stream, 1, ip.c_str(), c->turn_port,
                                                     c->turn_username, c->turn_password, NICE_RELAY_TYPE_TURN_UDP))
            return false;
    }
    return true;
}

// Takes the agent down on the loop thread, where no handler can be halfway through. After it
// returns, nothing there refers to `b` any more, so callers delete `b` only then.
void release_agent(DNetIceBackend* b) {
    NiceAgent* agent = b->agent;
    const guint stream = b->stream;
    run_on_loop([agent, stream, b] {
        // Matches handlers by their data pointer, so it drops all three signals that nice_create
        // connected with `b`. After a failed setup there are none yet.
        g_signal_handlers_disconnect_by_data(agent, b);
        // Attaching a null function detaches on_recv; it is not a signal handler, so the line
        // above does not cover it.
        if (stream) nice_agent_attach_recv(agent, stream, 1, loop_context(), nullptr, nullptr);
        nice_agent_close_async(agent, nullptr, nullptr);
        // Gives back the reference that nice_agent_new_full returned.
        g_object_unref(agent);
    });
}

// Builds in a fixed order: agent, properties, stream, then handlers. Gathering waits for
// nice_gather, so the handlers are in place before the first candidate can appear.
DNetIceBackend* nice_create(const DNetIceBackendConfig* c, const DNetIceBackendCallbacks* cb, void* user) {
    auto* b = new DNetIceBackend;
    b->cb = *cb;
    b->user = user;
    // Trickle lets candidates be exchanged one by one while gathering still runs, which the
    // single-candidate calls rely on.
    b->agent = nice_agent_new_full(loop_context(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
    if (!b->agent) {
        delete b;
        return nullptr;
    }
    configure(b, c);
    if (!setup_stream(b, c)) {
        // The agent exists by now, so a failed setup needs the full release and not just the
        // delete.
        release_agent(b);
        delete b;
        return nullptr;
    }
    g_signal_connect(b->agent, "component-state-changed", G_CALLBACK(on_state), b);
    g_signal_connect(b->agent, "new-candidate-full", G_CALLBACK(on_candidate), b);
    g_signal_connect(b->agent, "candidate-gathering-done", G_CALLBACK(on_gathering_done), b);
    nice_agent_attach_recv(b->agent, b->stream, 1, loop_context(), on_recv, b);
    return b;
}

void nice_destroy(DNetIceBackend* b) {
    if (!b) return;
    release_agent(b);
    delete b;
}

int nice_gather(DNetIceBackend* b) { return nice_agent_gather_candidates(b->agent, b->stream) ? 0 : -1; }

int nice_local_description(DNetIceBackend* b, char* out, int size) {
    gchar* sdp = nice_agent_generate_local_sdp(b->agent);
    if (!sdp) return -1;
    // A cut description would be useless to the peer, so one that does not fit with its terminator
    // is an error and `out` stays untouched.
    const bool fits = static_cast<int>(std::strlen(sdp)) < size;
    if (fits) copy_text(out, size, sdp);
    g_free(sdp);
    return fits ? 0 : -1;
}

int nice_set_remote_description(DNetIceBackend* b, const char* sdp) {
    // libnice returns the number of candidates it added, so 0 is a success too: with trickle a
    // description may carry none.
    return nice_agent_parse_remote_sdp(b->agent, sdp) < 0 ? -1 : 0;
}

int nice_add_remote_candidate(DNetIceBackend* b, const char* line) {
    // The parser expects the SDP attribute form, so "candidate:..." becomes "a=candidate:..."
    // while a line that already has the prefix is kept.
    std::string text = std::strncmp(line, "a=", 2) == 0 ? line : std::string("a=") + line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    NiceCandidate* cand = nice_agent_parse_remote_candidate_sdp(b->agent, b->stream, text.c_str());
    if (!cand) return -1;
    GSList* list = g_slist_append(nullptr, cand);
    const int added = nice_agent_set_remote_candidates(b->agent, b->stream, 1, list);
    // libnice keeps copies of its own, so both the list and the parsed candidate are freed here.
    g_slist_free(list);
    nice_candidate_free(cand);
    return added < 0 ? -1 : 0;
}

void nice_remote_gathering_done(DNetIceBackend* b) { nice_agent_peer_candidate_gathering_done(b->agent, b->stream); }

int nice_send(DNetIceBackend* b, const uint8_t* data, int length) {
    const gint sent = nice_agent_send(b->agent, b->stream, 1, static_cast<guint>(length),
                                      reinterpret_cast<const gchar*>(data));
    return sent < 0 ? -1 : sent;
}

int nice_selected_candidates(DNetIceBackend* b, char* local, int local_size, char* remote, int remote_size) {
    NiceCandidate* l = nullptr;
    NiceCandidate* r = nullptr;
    // The two candidates still belong to the agent and must not be freed. Before a pair is
    // selected this returns -1 and writes nothing.
    if (!nice_agent_get_selected_pair(b->agent, b->stream, 1, &l, &r) || !l || !r) return -1;
    gchar* lt = nice_agent_generate_local_candidate_sdp(b->agent, l);
    // The "local" generator only formats the candidate it is given, so it serves for the remote
    // one as well.
    gchar* rt = nice_agent_generate_local_candidate_sdp(b->agent, r);
    copy_text(local, local_size, lt);
    copy_text(remote, remote_size, rt);
    g_free(lt);
    g_free(rt);
    return 0;
}

void address_text(const NiceAddress* a, char* out, int size) {
    char ip[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(a, ip);
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s:%u", ip, nice_address_get_port(a));
}

int nice_selected_addresses(DNetIceBackend* b, char* local, int local_size, char* remote, int remote_size) {
    NiceCandidate* l = nullptr;
    NiceCandidate* r = nullptr;
    if (!nice_agent_get_selected_pair(b->agent, b->stream, 1, &l, &r) || !l || !r) return -1;
    address_text(&l->addr, local, local_size);
    address_text(&r->addr, remote, remote_size);
    return 0;
}

// Filled by position, so the order must follow DNetIceBackendOps. Some neighbours share a
// signature, such as the last two, and swapping them would still compile.
const DNetIceBackendOps kNiceOps = {
    nice_create,
    nice_destroy,
    nice_gather,
    nice_local_description,
    nice_set_remote_description,
    nice_add_remote_candidate,
    nice_remote_gathering_done,
    nice_send,
    nice_selected_candidates,
    nice_selected_addresses,
};

}  // namespace

// The table is static: callers never free it and may keep the pointer.
extern "C" const DNetIceBackendOps* dnet_ice_backend_nice(void) { return &kNiceOps; }
