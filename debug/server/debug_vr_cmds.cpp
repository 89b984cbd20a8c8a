/*
 * Answers debug server commands about OpenXR, render passes and stereo pairs: each reporting
 * handler copies a snapshot from the runtime or renderer into a local struct and prints it as JSON
 * under the request's id. The control, refuse and dump handlers take arguments from the request
 * line and act on the runtime or renderer before they reply. Nested objects and lists are built as
 * text first and then spliced into the outer reply without quotes, so they must already be valid
 * JSON. The stereo statistics use static buffers, so that handler must not run twice at once.
 */
#include "debug/server/debug_vr_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "mods/runtime/mod_controller_source.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/frame/render_pass.h"
#include "runtime/frame/vr_bridge.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/passes/gl_stereo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Sizes the capture array, the request to the renderer and the clamp on its answer, so the three
// stay in step.
constexpr int kStereoCaptures = 100;
// Room for a full list: 100 entries of at most 319 characters, the limit of the entry buffer, take
// 31900 bytes, which leaves space for the brackets.
constexpr size_t kCapturesText = 32768;

// The %llu conversion needs exactly this type, while uint64_t is unsigned long on some platforms
// and variadic arguments are not converted to fit.
unsigned long long u(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// The dump folder under the current folder or PSX_DEBUG_OUT_DIR; false when
// the path leaves it.
bool dump_folder(const char* path, char* out, size_t size) {
    // The client's path is checked before the root is put in front of it, so the check sees the
    // relative part alone.
    if (!debug_out_path_allowed(path)) return false;
    const char* root = std::getenv("PSX_DEBUG_OUT_DIR");
    // An empty variable counts as unset. With the root /tmp/out the path a/b becomes /tmp/out/a/b;
    // without one it stays a/b, relative to the current folder.
    if (root && *root)
        std::snprintf(out, size, "%s/%s", root, path);
    else
        std::snprintf(out, size, "%s", path);
    return true;
}

// Covers null as well as empty text, so the result can go to a %s conversion as long as the
// fallback is not null.
const char* text_or(const char* text, const char* fallback) {
    return text && text[0] ? text : fallback;
}

// Shared by the stats command and the control command, so both answer with the same set of keys.
void send_openxr_stats(int id) {
    PsxOpenxrStats s{};
    psx_openxr_stats(&s);
    char failure[512], runtime[512];
    // Both texts are escaped because a quote or backslash inside them would break the JSON string
    // around them.
    json_escape_string(failure, sizeof failure, text_or(s.last_failure, ""));
    json_escape_string(runtime, sizeof runtime, text_or(s.runtime, ""));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
        "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
        "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,"
        "\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
        "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
        "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
        "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
        "\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
        text_or(s.stage, "off"), runtime, failure, s.last_failure_result, u(s.view_flags), u(s.waits), u(s.submitted),
        u(s.empty), u(s.failures), u(s.session_generation), u(s.submitted_session_generation), u(s.predicted_time),
        static_cast<double>(s.ipd_m), static_cast<double>(s.origin_up_dot), s.origin_inversion_streak,
        s.origin_ambiguous, s.units_per_meter, u(s.gl_version), u(s.min_gl_version), u(s.max_gl_version),
        static_cast<long long>(s.swapchain_format), s.submitted_layer, u(s.quad_submitted), s.submitted_source,
        u(s.native_submitted), u(s.submitted_native_frame), s.quad_distance_m, s.quad_width_m, s.quad_height_m,
        u(s.losses), s.submitted_surfaces, u(s.surface_uploads), u(s.surface_failures));
}

// The last refusal as an object, or the word null without a reason.
void last_failure_json(const RenderPassAttempt& a, char* out, size_t size) {
    // The caller inserts the result without quotes, so an attempt with no stage text becomes a
    // real JSON null and not a string.
    if (!a.stage || !a.stage[0]) {
        std::snprintf(out, size, "null");
        return;
    }
    // The outer keys describe the attempt and the nested gl object its begin step. Several keys
    // differ from their fields: alpha_q16 is phase, generation is write_slot, requested_w and
    // requested_h are blend_w and blend_h, and generation_rect is the src rectangle. In Q16 a
    // phase of 32768 means 0.5.
    const RenderPassBeginDiag& g = a.begin;
    std::snprintf(out, size,
                  "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,"
                  "\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},\"gl\":{\"reason\":\"%s\","
                  "\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,\"valid\":%d,"
                  "\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,"
                  "\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,"
                  "\"h\":%d},\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
                  a.stage, u(a.attempt_serial), u(a.plan_serial), u(a.start_cycle), static_cast<unsigned>(a.status),
                  a.phase, a.struct_size, a.rect[0], a.rect[1], a.rect[2], a.rect[3], text_or(g.stage, ""),
                  text_or(g.sub_step, ""), static_cast<unsigned>(g.status), g.pass_active, g.open_generation,
                  g.write_slot, g.slot_valid, g.slot_promoted, g.hr_scale, g.out_scale, g.source_path, g.wide, g.blend_w,
                  g.blend_h, g.capture_w, g.capture_h, g.src_x, g.src_y, g.src_w, g.src_h, g.fbo_status,
                  g.gl_error_before, g.gl_error_after);
}

}  // namespace

extern "C" {

void handle_openxr_stats(int id, const char*) {
    send_openxr_stats(id);
}

// The reply is sent in pieces: an opening that leaves the eyes array open, one object for each
// eye, then the closing brackets. An early return in between would leave the client with JSON it
// can't parse.
void handle_openxr_views(int id, const char*) {
    PsxOpenxrStats s{};
    psx_openxr_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,\"submitted_guest_cycle\":%llu,"
        "\"submitted_predicted_time\":%llu,\"eyes\":[",
        id, u(s.predicted_time), u(s.submitted_pair_serial), u(s.submitted_pair_cycle), u(s.submitted_predicted_time));
    for (int eye = 0; eye < 2; ++eye) {
        // Seven floats: the position in elements 0 to 2, then the quaternion in 3 to 6 with w
        // last.
        const float* p = s.eye_pose[eye];
        const float* f = s.eye_fov[eye];
        // The integer view that goes with the pose. Its values are fixed point as the keys say:
        // 4096 is 1.0 in rotation_q12 and 65536 is 1.0 in projection_q16, whose order is sx, sy,
        // ox, oy.
        const VrViewRecord& v = s.views[eye];
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],\"translation\":[%d,%d,%d],"
            "\"projection_q16\":[%d,%d,%d,%d]}",
            eye ? "," : "", eye, double(p[0]), double(p[1]), double(p[2]), double(p[3]), double(p[4]), double(p[5]),
            double(p[6]), double(f[0]), double(f[1]), double(f[2]), double(f[3]), v.rotation[0], v.rotation[1],
            v.rotation[2], v.rotation[3], v.rotation[4], v.rotation[5], v.rotation[6], v.rotation[7], v.rotation[8],
            v.translation[0], v.translation[1], v.translation[2], v.sx, v.sy, v.ox, v.oy);
    }
    debug_server_send_line("]}");
}

// Besides the input snapshot, p1_source is asked from the mod controller source for port index 0,
// so one reply shows the XR input next to that source's presence.
void handle_openxr_input(int id, const char*) {
    PsxOpenxrInput in{};
    psx_openxr_input_snapshot(&in);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],"
        "\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],\"p1_source\":%d}",
        id, u(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1], double(in.stick[0][0]),
        double(in.stick[0][1]), double(in.stick[1][0]), double(in.stick[1][1]), double(in.trigger[0]),
        double(in.trigger[1]), double(in.squeeze[0]), double(in.squeeze[1]), in.trigger_active[0], in.trigger_active[1],
        in.squeeze_active[0], in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0],
        in.buttons_active[1], mod_controller_source_present(0));
}

void handle_openxr_hands(int id, const char*) {
    PsxOpenxrHands h{};
    // The size is filled in before the call because the struct carries its own length to the
    // function that receives it.
    h.size = sizeof(PsxOpenxrHands);
    // A refused snapshot gives an error and no pose data, so a client can't take the zeroed struct
    // for hands resting at the origin.
    if (!psx_openxr_hands(&h)) return debug_server_send_error(id, "hand snapshot unavailable");
    char out[4096];
    // The write position, which json_appendf moves forward, so each call continues where the last
    // one stopped and the whole reply goes out in one send.
    size_t at = 0;
    json_appendf(out, sizeof out, &at,
                 "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                 "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
                 "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
                 id, u(h.sequence), h.synthetic, h.focused, h.origin_valid, u(h.predicted_time), h.age_ms,
                 h.origin_position[0], h.origin_position[1], h.origin_position[2], h.origin_orientation[0],
                 h.origin_orientation[1], h.origin_orientation[2], h.origin_orientation[3]);
    // Entries carry no name, only their place in the array. Inactive poses are therefore printed
    // too, with active 0, because skipping one would shift those after it.
    for (int i = 0; i < 4; ++i) {
        const PsxOpenxrHandPose& p = h.poses[i];
        json_appendf(out, sizeof out, &at,
                     "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                     "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                     i ? "," : "", p.active, p.flags, double(p.position[0]), double(p.position[1]),
                     double(p.position[2]), double(p.orientation[0]), double(p.orientation[1]),
                     double(p.orientation[2]), double(p.orientation[3]));
    }
    json_appendf(out, sizeof out, &at, "]}");
    debug_server_send_line(out);
}

void handle_openxr_control(int id, const char* line) {
    // Runs before enable is looked at, so a request holding both recenters even when the enable
    // change is then refused.
    if (json_get_int(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    // The default of -1 means the key is absent and leaves the state alone, as does any negative
    // value. 0 switches off, and a positive number such as 7 is passed on as 1.
    const int enable = json_get_int(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0 ? 1 : 0))
        return debug_server_send_error(id, "OpenXR enable refused (not compiled or rendering)");
    // The statistics are read after the changes, so the reply shows the state they led to.
    send_openxr_stats(id);
}

// Joins counters from the pass runner, the GL renderer, its planner and the interpreter's span
// record. They are read one after another and not as a single snapshot.
void handle_render_pass_stats(int id, const char*) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    // The slots have no names here; their meaning shows only in the argument order of the reply.
    // That order is not ascending: gl[8] is late_presents and comes after gl[3], while gl[9],
    // cost_rewarms, comes before gl[7], frame_images. A new counter needs its key and its argument
    // at the same place.
    uint64_t gl[10] = {};
    gl_renderer_pass_diag(gl);
    uint64_t image_bytes = 0;
    // One call gives two figures: the texture count as its result and the byte total through the
    // pointer.
    const uint64_t image_textures = gl_renderer_pass_image_textures(&image_bytes);
    PassPlanDiag plan{};
    gl_renderer_pass_plan_diag(&plan);
    char admission[768];
    // Three keys differ from their fields: prior_pass_ms is pass_ms, present_reserve_ms is
    // present_cost2_ms, and spare_ms is idle_for_passes_ms.
    std::snprintf(admission, sizeof admission,
                  "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
                  "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                  "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                  u(plan.plans), u(plan.frame_at_plan), u(plan.starved), plan.idle_ms, plan.present_ms, plan.pass_ms,
                  plan.present_cost2_ms, plan.idle_for_passes_ms, plan.period_ms, plan.cost_ms, plan.budget_ms,
                  static_cast<unsigned>(plan.requested), static_cast<unsigned>(plan.planned));
    char failure[2048];
    // Yields either an object or null, and both fit the unquoted last_failure slot of the reply.
    last_failure_json(s.last_refusal, failure, sizeof failure);
    char detail[1153];
    char abort_detail[sizeof s.abort_detail + 1];
    std::snprintf(abort_detail, sizeof abort_detail, "%s", s.abort_detail);
    json_escape_string(detail, sizeof detail, abort_detail);
    DirtySpanFailure span{};
    dirty_ram_span_last_failure(&span);
    // The total of the four refusal causes, which the reply also lists one by one. With 2
    // argument, 1 status, 0 renderer and 3 checkpoint refusals it is 6. The renderer's share
    // appears there as begin_refused.
    const uint64_t refused = s.refused_arguments + s.refused_status + s.refused_renderer + s.refused_checkpoint;
    // Six slots in the fixed order spu, cd, timer, dma, gpu, other.
    const uint64_t* d = s.dropped_stores;
    // The interpreter does not keep the address after a failed span.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
        "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
        "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
        "\"other\":%llu},\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
        "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,\"promotions\":%llu,"
        "\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
        "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,\"frame_images\":%llu,"
        "\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,"
        "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
        "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
        "\"local_attempts\":%llu,\"local_status\":%u,\"admission\":%s,\"last_failure\":%s,\"last_abort_detail\":\"%s\","
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"after\":\"0x%08X\",\"insns\":%llu}}",
        id, u(s.plans), u(s.passes_planned), u(s.phases_requested), u(refused), u(s.committed), u(s.faults),
        u(s.span_zero), u(s.watchdog_overruns), u(s.vram_leaks), u(s.aborts_with_skipped_exits),
        u(s.device_read_faults), s.device_fault_address, s.device_fault_size, u(s.verifications),
        u(s.verify_mismatches), u(d[0]), u(d[1]), u(d[2]), u(d[3]), u(d[4]), u(d[5]), s.last_ms, s.smoothed_ms,
        s.checkpoint_ms, s.span_ms, s.renderer_end_ms, s.restore_ms, u(s.last_span_cycles), s.disabled, u(gl[0]),
        u(gl[1]), u(gl[2]), u(gl[3]), u(gl[8]), u(gl[4]), u(gl[5]), u(gl[6]), u(gl[9]), u(gl[7]),
        u(gl_renderer_pass_journaled()), static_cast<unsigned>(image_textures), u(image_bytes),
        static_cast<unsigned>(psx_mod_render_pass_status()), u(gl_renderer_pass_backups_reused()), u(s.attempted),
        u(s.refused_arguments), u(s.refused_status), u(s.refused_renderer), u(s.refused_checkpoint),
        u(s.guest_spans_run), u(s.guest_spans_failed), u(s.local_views_committed), u(s.local_view_requests),
        static_cast<unsigned>(psx_mod_render_local_view_status()), admission, failure, detail, span.reason, span.pc,
        span.start, span.end, span.ra, 0u, u(span.insns_used));
}

void handle_render_pass_refuse(int id, const char* line) {
    // A request without the key switches refusal on, so lifting it takes an explicit 0.
    const int on = json_get_int(line, "on", 1) != 0 ? 1 : 0;
    gl_renderer_pass_force_refuse(on);
    // The status is read after the switch, so it reflects the new setting.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          static_cast<unsigned>(psx_mod_render_pass_status()));
}

// The reply confirms that the dump was armed with this folder and count; it does not say that an
// image has been written.
void handle_render_pass_dump(int id, const char* line) {
    const int count = json_get_int(line, "count", 1);
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "missing path");
    char folder[4096];
    // Must pass before arming, because the renderer receives only the finished folder text and the
    // path rule is applied here.
    if (!dump_folder(path, folder, sizeof folder)) return debug_server_send_error(id, kDebugPathRefused);
    gl_renderer_pass_dump_arm(folder, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_stereo_stats(int id, const char*) {
    // Static, like the list below, which keeps the large buffers off the stack of the calling
    // thread. Both are overwritten by the next request.
    static GlStereoCapture captures[kStereoCaptures];
    int n = gl_renderer_stereo_capture_records(captures, kStereoCaptures);
    // Brings the count into the array's range before the loop uses it as an index limit: -1
    // becomes 0 and 120 becomes 100.
    n = n < 0 ? 0 : n > kStereoCaptures ? kStereoCaptures : n;
    static char list[kCapturesText];
    size_t at = 0;
    json_appendf(list, sizeof list, &at, "[");
    for (int i = 0; i < n; ++i) {
        const GlStereoCapture& c = captures[i];
        char entry[320];
        // The result is the length of the entry with its leading comma and without the terminator,
        // which the space check below needs.
        const int len = std::snprintf(entry, sizeof entry,
                                      "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
                                      "\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                                      i ? "," : "", u(c.serial), u(c.start_cycle), static_cast<unsigned>(c.w),
                                      static_cast<unsigned>(c.h), c.views[0][0], c.views[0][1], c.views[0][2],
                                      c.views[1][0], c.views[1][1], c.views[1][2]);
        // Checked before the append, so an entry is never cut in half; the two bytes kept back
        // hold the closing bracket and the terminator. At position 32500 an entry of 260
        // characters fits, while one of 270 reaches 32770 and turns the reply into an error.
        // Nothing is allocated yet, so returning here leaks nothing.
        if (at + static_cast<size_t>(len) >= sizeof list - 2)
            return debug_server_send_error(id, "capture metadata response overflow");
        json_appendf(list, sizeof list, &at, "%s", entry);
    }
    json_appendf(list, sizeof list, &at, "]");
    StereoPassStats s{};
    render_stereo_get_stats(&s);
    // A second source: the pass statistics fill most of the reply, while this renderer record
    // fills only the published object.
    GlStereoDiag g{};
    gl_renderer_stereo_diag(&g);
    char reason[256], failed_reason[256];
    json_escape_string(reason, sizeof reason, text_or(s.reason, ""));
    json_escape_string(failed_reason, sizeof failed_reason, text_or(s.failed_reason, ""));
    // The capture list at its largest plus 4096 bytes for everything around it, 36864 in all.
    const size_t size = sizeof list + 4096;
    char* out = static_cast<char*>(std::malloc(size));
    // A failed allocation is reported with the same text as a list that is too long, so a client
    // can't tell the two apart.
    if (!out) return debug_server_send_error(id, "capture metadata response overflow");
    // The eye hashes go out as strings of 16 hex digits, because many JSON readers hold numbers as
    // doubles and lose low bits above 2^53. The list is inserted last and unquoted, since it is
    // already a JSON array.
    std::snprintf(
        out, size,
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
        "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
        "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,"
        "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
        "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,"
        "\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,\"budget_source\":%u,"
        "\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,"
        "\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,"
        "\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":%s}",
        id, u(s.pairs_attempted), u(s.pairs_published), u(s.pairs_refused), u(s.pairs_failed), u(s.pairs_shed),
        static_cast<unsigned>(psx_mod_render_stereo_status()), u(s.last_published_serial), u(s.last_published_cycle),
        u(s.eye_start_cycle[0]), u(s.eye_start_cycle[1]), u(s.eye_hash[0]), u(s.eye_hash[1]), s.eye_view[0][0],
        s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.current_eye,
        reason, u(s.failed_serial), s.failed_eye, failed_reason, u(s.failed_published_serial),
        static_cast<int>(s.shedding_active), u(s.shed_streak), s.streak_ms, u(s.longest_shed_streak),
        u(s.pairs_not_published), u(s.budget_resets), s.pair_budget_ms, s.budget_source, u(s.eye_checkpoints_full),
        u(s.eye_baseline_reused), u(s.checkpoint_bytes), u(s.published_age_ms), s.last_pair_ms, s.avg_pair_ms,
        g.valid, u(g.serial), u(g.start_cycle), g.width, g.height, g.staging_mask, g.mode, u(g.presents), list);
    // The text is sent before the buffer is released, and no return lies between the allocation
    // check and the free.
    debug_server_send_line(out);
    std::free(out);
}

void handle_stereo_dump(int id, const char* line) {
    const int count = json_get_int(line, "count", 1);
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "missing path");
    char folder[4096];
    if (!dump_folder(path, folder, sizeof folder)) return debug_server_send_error(id, kDebugPathRefused);
    // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused, and a missing count is 1. The
    // path is checked first, so a request with both wrong gets the path error.
    if (count < 1 || count > 100) return debug_server_send_error(id, "count must be 1..100");
    // Reached only when path and count have both passed, so a refused request leaves any dump
    // armed earlier as it was.
    gl_renderer_stereo_dump_arm(folder, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

}  // extern "C"
