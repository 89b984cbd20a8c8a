/*
 * Tells an outside observer, through a file, when the headset session is up. The first tick reads
 * the environment once and fixes the path and whether a state load has to come first. Later ticks
 * compare the execution and session generations with the ones last seen, match the recorded load
 * request against the savestate status, and publish once the outcome is known. Requests and ticks
 * meet only in the file-level request and receipt records, which have no locking. A new execution
 * must be counted before its load request is recorded, or the request is taken for an old one.
 */
#include "host/diagnostics/openxr_ready.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/session/session_states.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/state/savestate_poll.h"

extern "C" {
uint64_t g_openxr_ready_execution_generation = 0;
}

namespace {

constexpr uint64_t kRetryMs = 1000;
constexpr size_t kReceiptMax = 2048;
constexpr size_t kStatusMax = 512;

// The latest load request. A count of 0 means none was made yet, and status_baseline is the
// savestate generation at the time of the request, so that older results can be told apart. reason
// is kept as a pointer, so the string must outlive the request; a literal does.
struct LoadRequest {
    uint64_t count;
    uint64_t execution_generation;
    uint32_t status_baseline;
    int32_t slot;
    const char* reason;
};

// What is known about the awaited load. have_request means a matching request was taken, done
// means the outcome is known or nothing is awaited, and ready means it succeeded.
struct LoadState {
    uint64_t execution_generation, request_count;
    uint32_t status_baseline;
    int32_t required, have_request, done, ready, slot;
    const char* error;
};

struct Receipt {
    std::filesystem::path path;
    bool initialized = false, requested = false;
    uint64_t observed_execution = 0, observed_session = 0;
    LoadState load{};
    bool published_for_session = false;
    // submission_floor is the frame count a session has to exceed before it counts as ready.
    // retry_at_ms holds back every publish until that host time after a failed write.
    uint64_t submission_floor = 0, retry_at_ms = 0;
};

LoadRequest s_request{};
Receipt s_receipt;

// required and slot survive, since they come from the environment. Clearing request_count lets
// take_request() accept the same request again if it belongs to the current execution.
void reset_load_state(LoadState* l) {
    l->execution_generation = g_openxr_ready_execution_generation;
    l->done = !l->required;
    l->have_request = l->ready = 0;
    l->request_count = 0;
    l->status_baseline = 0;
    l->error = nullptr;
}

void take_request(LoadState* l) {
    // A request from an earlier execution is ignored, so its result cannot stand for the new one.
    if (!l->required || s_request.execution_generation != g_openxr_ready_execution_generation) return;
    if (s_request.count == 0 || s_request.count == l->request_count) return;
    l->request_count = s_request.count;
    l->status_baseline = s_request.status_baseline;
    l->slot = s_request.slot;
    l->error = s_request.reason;
    l->have_request = 1;
    l->ready = 0;
    // A request that already carries an error is finished at once with ready 0, so the tick
    // publishes that error without waiting for the savestate code.
    l->done = s_request.reason != nullptr;
}

void start(void) {
    // Set before any early return, so a missing or refused path is judged once and not on every
    // tick.
    s_receipt.initialized = true;
    const char* v = plat_env_cached("PSX_OPENXR_READY_FILE");
    if (!v || !*v) return;
    s_receipt.path = v;
    std::error_code ec;
    // symlink_status() does not follow links, so even a link whose target is missing counts as
    // existing. A missing file may also set the error code, which is why the type is tested along
    // with it.
    const std::filesystem::file_status st = std::filesystem::symlink_status(s_receipt.path, ec);
    if (ec && st.type() != std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "quelvaron: refusing %s OpenXR readiness path '%s'\n", "unreadable", v);
        return;
    }
    if (st.type() != std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "quelvaron: refusing %s OpenXR readiness path '%s'\n", "existing", v);
        return;
    }
    s_receipt.requested = true;
    LoadState& l = s_receipt.load;
    l = LoadState{};
    const char* slot_text = plat_env_cached("PSX_LOAD_SLOT");
    if (!slot_text || !*slot_text) {
        l.required = 0;
        l.done = 1;
        l.slot = -1;
    } else if (const int32_t slot = host_load_slot_parse(slot_text); slot >= 0) {
        l.required = 1;
        l.slot = slot;
    } else {
        l.required = 1;
        l.slot = -1;
        // Recording the bad slot as a failed request sends it down the normal path: take_request()
        // marks it done and the tick publishes ready 0 with this code.
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
    }
    l.execution_generation = s_receipt.observed_execution = g_openxr_ready_execution_generation;
}

// Success marks the session as published. Failure leaves the mark off and delays the next attempt
// by kRetryMs: a write that fails at 5000 ms is tried again from 6000 ms.
void publish(uint64_t frame, int ready, const char* error, const PsxOpenxrStats& xr) {
    char status[kStatusMax] = {};
    savestate_status_json(status, sizeof status);
    char text[kReceiptMax];
    std::snprintf(text, sizeof text,
                  "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":%llu,"
                  "\"submitted_session_generation\":%llu,\"running\":%u,\"tracking\":%u,\"submitted\":%llu,"
                  "\"empty\":%llu,\"failures\":%llu},\"savestate\":{%s}}\n",
                  ready, error, static_cast<unsigned long long>(frame),
                  static_cast<unsigned long long>(xr.session_generation),
                  static_cast<unsigned long long>(xr.submitted_session_generation), xr.running, xr.tracking,
                  static_cast<unsigned long long>(xr.submitted), static_cast<unsigned long long>(xr.empty),
                  static_cast<unsigned long long>(xr.failures), status);
    std::string why;
    if (psx::atomic_write_file(s_receipt.path, text, &why)) {
        s_receipt.published_for_session = true;
        return;
    }
    std::fprintf(stderr, "quelvaron: cannot publish OpenXR startup receipt '%s': %s\n", s_receipt.path.c_str(),
                 why.c_str());
    s_receipt.retry_at_ms = psx_host_mono_ms() + kRetryMs;
}

}  // namespace

void openxr_ready_reset_for_tests(void) {
    s_receipt = Receipt{};
    s_request = LoadRequest{};
    g_openxr_ready_execution_generation = 0;
}

extern "C" {

void openxr_ready_next_execution(void) {
    if (++g_openxr_ready_execution_generation == 0) g_openxr_ready_execution_generation = 1;
}

// The reason pointer is stored as given. The baseline is read here, at request time, so only a
// savestate result with a higher generation can settle this request.
void openxr_ready_record_load_request(int32_t slot, const char* reason) {
    SavestateStatus st{};
    savestate_get_status(&st);
    s_request.slot = slot;
    s_request.reason = reason;
    if (++s_request.count == 0) s_request.count = 1;
    s_request.execution_generation = g_openxr_ready_execution_generation;
    s_request.status_baseline = st.generation;
}

void openxr_ready_report_tick(uint64_t frame) {
    Receipt& r = s_receipt;
    if (!r.initialized) start();
    if (!r.requested) return;
    LoadState& l = r.load;
    PsxOpenxrStats xr{};
    psx_openxr_stats(&xr);
    // A new game execution needs its own receipt: load progress is dropped, and frames submitted
    // so far no longer count.
    if (r.observed_execution != g_openxr_ready_execution_generation) {
        reset_load_state(&l);
        r.published_for_session = false;
        r.submission_floor = xr.submitted;
        r.observed_execution = g_openxr_ready_execution_generation;
    }
    take_request(&l);
    if (xr.session_generation != 0 && xr.session_generation != r.observed_session) {
        // The first session keeps the load progress, since a load may finish before the headset
        // session begins. A later session resets it and takes the request again with its original
        // baseline, so a load that already finished can be recognised again below.
        if (r.observed_session != 0) {
            reset_load_state(&l);
            take_request(&l);
        }
        r.observed_session = xr.session_generation;
        r.published_for_session = false;
        r.submission_floor = xr.submitted;
    }
    SavestateStatus st{};
    savestate_get_status(&st);
    // With a baseline of 4, a status of generation 4 is an old result and is ignored; generation 5
    // or later settles the request if operation and slot match.
    if (l.required && l.have_request && !st.pending && !l.done && st.generation > l.status_baseline &&
        st.last_op == 1 && st.last_slot == l.slot) {
        l.done = 1;
        l.ready = st.last_ok ? 1 : 0;
        // Only frames submitted after the load count. With a floor of 120, the receipt waits until
        // submitted reaches 121.
        r.submission_floor = xr.submitted;
    }
    if (psx_host_mono_ms() < r.retry_at_ms || r.published_for_session) return;
    if (l.required && !l.done) return;
    // A failed load is reported without waiting for a headset session or a submitted frame.
    if (l.required && !l.ready) {
        publish(frame, 0, l.error ? l.error : "state_load_failed", xr);
        return;
    }
    // The submitted session must be the current one, so frames left from an earlier session cannot
    // make this one look ready.
    if (xr.session_generation != 0 && xr.submitted_session_generation == xr.session_generation && xr.enabled &&
        xr.running && xr.submitted > r.submission_floor) {
        publish(frame, 1, "", xr);
    }
}

}  // extern "C"
