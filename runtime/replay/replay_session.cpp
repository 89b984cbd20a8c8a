/*
 * Records controller input frame by frame and plays it back, checking that the machine reaches the
 * same state. One static session moves from idle through a wait for an anchor state into recording
 * or playing; a power-on replay skips the wait. The host calls replay_session_boundary() once per
 * frame, and there the input is stored or supplied, digests are taken or compared, and stops take
 * effect. Everything done to the machine goes through the host's service table, which must be set
 * first. There is no lock here, so calls must come from one thread at a time.
 */
#include "runtime/replay/replay_session.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/devices/digest.h"
#include "runtime/replay/replay_file.h"

namespace {

constexpr uint32_t kDigestEvery = 60;
// At one digest per 60 frames, 16668 of them reach from frame 0 to frame 1000020; after that
// recording goes on without new digests.
constexpr uint32_t kMaxDigests = 16668;
// At 60 frames a second this is one partial copy every 30 seconds.
constexpr uint32_t kPartialEvery = 1800;
// Counted without the terminating zero, so path buffers are one byte larger.
constexpr size_t kMaxPath = 1023;

// The index is the bit number in a divergence mask, so check_digest() must set its bits in this
// order.
const char* const kPartNames[4] = {"core", "av", "aux", "ext"};

// Everything a replay file needs, gathered in memory until the write. It exists from
// begin_recording() until it is saved or dropped.
struct Recording {
    std::vector<uint8_t> frames;  // 6 bytes per frame
    uint32_t frame_count = 0;
    uint32_t step_count = 0;
    std::vector<ReplayDigestRecord> digests;
    // The frame count, cycle and RAM as they stood at the latest boundary. Together they form the
    // end checkpoint, so the file's frame count must equal `snap_frame` when it is written.
    uint32_t snap_frame = 0;
    uint64_t snap_cycle = 0;
    std::vector<uint8_t> snap_ram;
    std::vector<uint32_t> thumb;
    bool thumb_taken = false;
    std::vector<uint8_t> anchor;
    std::vector<uint8_t> cards;
    uint32_t card_mask = 0;
    std::string settings;
    std::string product;
    ReplayIdentity identity{};
    std::string path;
    int slot = -1;
    int64_t start_time = 0;
    bool power_on = false;
    // A request that the next boundary carries out, so the recording ends on a whole frame.
    bool stop_requested = false;
};

// The loaded replay, the position in it and what the checks have found. end_playback() destroys
// it, so these numbers must be reported before that.
struct Playback {
    std::vector<ReplayStep> steps;
    ReplayCheckpoint end{};
    std::vector<ReplayDigestRecord> digests;
    size_t next_digest = 0;
    uint32_t frame = 0;
    uint32_t step = 0;
    // Frames still to be played from the current step, counting down from its repeat count.
    uint32_t left_in_step = 0;
    uint32_t total = 0;
    std::string recorded_build, player_build;
    std::string recorded_exe, player_exe;
    std::string recorded_platform, player_platform;
    std::string recorded_codegen, player_codegen;
    bool cross_platform = false;
    bool power_on = false;
    bool settings_switched = false;
    bool cards_installed = false;
    bool takeover_armed = false;
    bool diverged = false;
    uint32_t divergence_frame = 0;
    uint32_t divergence_parts = 0;
    uint32_t digests_checked = 0;
    bool end_reached = false;
    uint32_t differing_pages = 0;
    uint64_t live_end_cycle = 0;
    uint64_t recorded_end_cycle = 0;
};

// `rec` is set while waiting to record or recording, `play` while waiting to play or playing. The
// boundary code dereferences them on the strength of `state` alone, so the two must change
// together.
struct Session {
    int state = kReplayIdle;
    int result = kReplayResultNone;
    const ReplayHostServices* host = nullptr;
    std::unique_ptr<Recording> rec;
    std::unique_ptr<Playback> play;
    std::string play_path;
    std::string verdict_path;
};

Session s;

void osd(const char* text, int32_t ms) {
    if (s.host && s.host->osd) s.host->osd(text, ms);
}

// `format` must take exactly one string argument. The result is cut to fit the buffer.
void osdf(int32_t ms, const char* format, const char* arg) {
    char text[1200];
    std::snprintf(text, sizeof text, format, arg);
    osd(text, ms);
}

int64_t now_seconds() {
    return s.host && s.host->now ? s.host->now() : (int64_t)std::time(nullptr);
}

// Mask 5 has bits 0 and 2 set and gives "core,aux"; a mask of zero gives "none".
std::string parts_text(uint32_t mask) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (mask >> i & 1) out += (out.empty() ? "" : ",") + std::string(kPartNames[i]);
    return out.empty() ? "none" : out;
}

// ---- Verdict ----

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// A playback ended by shutdown carries no result and therefore reads as "incomplete".
const char* result_word(int result) {
    switch (result) {
        case kReplayResultInSync:
            return "in_sync";
        case kReplayResultOutOfSync:
            return "diverged";
        case kReplayResultStopped:
            return "stopped_by_input";
        case kReplayResultFailed:
            return "failed";
        default:
            return "incomplete";
    }
}

std::string verdict_json(int result, const char* reason) {
    // Stands in when playback is refused before a Playback exists, so the verdict has the same
    // basic fields with zero or empty values.
    static const Playback kNone;
    const Playback& p = s.play ? *s.play : kNone;
    // The second string is finished JSON: texts are quoted on the way in, numbers, booleans and
    // null are not. The loop at the end quotes just the names.
    std::vector<std::pair<std::string, std::string>> m;
    m.emplace_back("schema", json_string("quelvaron-replay-verdict/1"));
    m.emplace_back("result", json_string(result_word(result)));
    m.emplace_back("frames_played", std::to_string(p.frame));
    m.emplace_back("frames_total", std::to_string(p.total));
    m.emplace_back("first_divergence_frame", p.diverged ? std::to_string(p.divergence_frame) : "null");
    m.emplace_back("divergence_parts", p.diverged ? json_string(parts_text(p.divergence_parts)) : "null");
    m.emplace_back("digests_checked", std::to_string(p.digests_checked));
    // These values exist only once playback has reached the last frame; otherwise the fields are
    // left out, so a zero cannot be mistaken for a measurement.
    if (p.end_reached) {
        m.emplace_back("end_cycle", std::to_string(p.live_end_cycle));
        m.emplace_back("recorded_end_cycle", std::to_string(p.recorded_end_cycle));
        m.emplace_back("differing_ram_pages", std::to_string(p.differing_pages));
    }
    m.emplace_back("recorded_build", json_string(p.recorded_build));
    m.emplace_back("player_build", json_string(p.player_build));
    m.emplace_back("recorded_exe_sha256", json_string(p.recorded_exe));
    m.emplace_back("player_exe_sha256", json_string(p.player_exe));
    m.emplace_back("recorded_platform", json_string(p.recorded_platform));
    m.emplace_back("player_platform", json_string(p.player_platform));
    m.emplace_back("recorded_codegen", json_string(p.recorded_codegen));
    m.emplace_back("player_codegen", json_string(p.player_codegen));
    m.emplace_back("cross_platform", p.cross_platform ? "true" : "false");
    m.emplace_back("power_on", p.power_on ? "true" : "false");
    m.emplace_back("replay", json_string(s.play_path));
    m.emplace_back("reason", json_string(reason ? reason : ""));
    std::string out = "{\n";
    for (size_t i = 0; i < m.size(); ++i)
        out += "  " + json_string(m[i].first) + ": " + m[i].second + (i + 1 < m.size() ? ",\n" : "\n");
    return out + "}\n";
}

// A verdict replaces the file at its path whole: a run that reuses the path
// never leaves an earlier run's verdict standing, nor a half-written one.
void write_verdict(int result, const char* reason) {
    if (s.verdict_path.empty()) return;
    const std::string text = verdict_json(result, reason);
    std::string err;
    if (!plat_atomic_replace(s.verdict_path, text.data(), text.size(), 0644, &err))
        std::fprintf(stderr, "replay: verdict not written: %s (%s)\n", s.verdict_path.c_str(), err.c_str());
}

// ---- Recording ----

void drop_recording() {
    s.rec.reset();
}

const char* write_recording(const std::string& path) {
    const Recording& r = *s.rec;
    // The view borrows pointers into the Recording and copies no buffers, so the Recording must
    // not change until the write returns. The result is null or the failure text.
    ReplayRecordingView v{};
    v.identity = &r.identity;
    v.anchor = r.anchor.empty() ? nullptr : r.anchor.data();
    v.anchor_size = (uint32_t)r.anchor.size();
    v.power_on = r.power_on ? 1 : 0;
    v.card_mask = r.card_mask;
    v.cards = r.cards.empty() ? nullptr : r.cards.data();
    v.product = r.power_on ? r.product.c_str() : nullptr;
    v.settings = r.settings.c_str();
    v.digests = r.digests.data();
    v.digest_count = (uint32_t)r.digests.size();
    // The thumbnail buffer is allocated for every recording, so its presence proves nothing; the
    // flag tells whether the host filled it.
    v.thumb = r.thumb_taken && !r.power_on ? r.thumb.data() : nullptr;
    v.title = s.host && s.host->game_title ? s.host->game_title() : nullptr;
    v.frame_rate = s.host && s.host->frame_rate ? s.host->frame_rate() : 60;
    v.start_time = r.start_time;
    v.frames = r.frames.data();
    v.frame_count = r.frame_count;
    // End cycle and RAM come from the last snapshot, not from the machine as it is now.
    v.end_cycle = r.snap_cycle;
    v.end_ram = r.snap_ram.data();
    return replay_file_write(path.c_str(), &v);
}

// "saves/run.psxrpl" becomes "run". The extension is matched in lower case only.
std::string base_name(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::string ext = ".psxrpl";
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        name.resize(name.size() - ext.size());
    return name;
}

void finish_recording() {
    Recording& r = *s.rec;
    // A failed write drops the recording from memory but leaves a power-on recording's partial
    // copy on disk, since it is removed only further down.
    if (const char* error = write_recording(r.path)) {
        osdf(2200, "Replay not saved: %s", error);
        std::fprintf(stderr, "replay: Replay not saved: %s (%s)\n", error, r.path.c_str());
        drop_recording();
        return;
    }
    if (r.power_on) {
        char partial[kMaxPath + 1];
        if (replay_session_partial_path(r.path.c_str(), partial, sizeof partial)) ::unlink(partial);
    }
    char text[1200];
    // Slots are numbered from zero inside and from one on screen; -1 marks a recording made to a
    // given path.
    if (r.slot >= 0)
        std::snprintf(text, sizeof text, "Replay saved: slot %d", r.slot + 1);
    else
        std::snprintf(text, sizeof text, "Replay saved: %s", base_name(r.path).c_str());
    osd(text, 2200);
    std::printf("replay_recorded: path=%s frames=%u steps=%u\n", r.path.c_str(), r.frame_count, r.step_count);
    std::fflush(stdout);
    drop_recording();
}

// One rename of the finished temporary copy over the old partial file: a crash at any
// instant leaves either the old or the new complete copy in place.
void write_partial() {
    Recording& r = *s.rec;
    char partial[kMaxPath + 1];
    if (!replay_session_partial_path(r.path.c_str(), partial, sizeof partial)) return;
    // Kept beside the partial file so that the final step can be a plain rename.
    const std::string tmp = std::string(partial) + ".tmp";
    if (tmp.size() > kMaxPath) return;
    ::unlink(tmp.c_str());
    // A failure here is only logged: the recording in memory is complete and goes on.
    if (const char* error = write_recording(tmp)) {
        std::fprintf(stderr, "replay: partial copy not written: %s (%s)\n", error, partial);
        return;
    }
    std::string err;
    if (!plat_move_replace_synced(tmp, partial, &err)) {
        ::unlink(tmp.c_str());
        std::fprintf(stderr, "replay: partial copy not written: rename failed (%s)\n", partial);
        return;
    }
    std::printf("replay_partial: path=%s frames=%u\n", partial, r.frame_count);
    std::fflush(stdout);
}

// A stop between two boundaries (a disc change, the session's end) keeps the frames up to the
// last boundary, where the end checkpoint was taken; the frame recorded after it is not whole.
void keep_to_last_boundary(Recording& r) {
    // A boundary at frame 100 snapshots 100 and then appends input, making 101. A stop before the
    // next boundary cuts back to 100. A stop made inside a boundary finds both numbers equal and
    // changes nothing.
    if (r.frame_count <= r.snap_frame) return;
    r.frame_count = r.snap_frame;
    r.frames.resize(6ull * r.frame_count);
    // The removed frame may have been the first of a new step, so steps are counted again as runs
    // of equal records: A A B makes two.
    r.step_count = 0;
    for (uint32_t f = 0; f < r.frame_count; ++f)
        if (f == 0 || std::memcmp(r.frames.data() + 6ull * f, r.frames.data() + 6ull * (f - 1), 6) != 0)
            ++r.step_count;
}

void stop_and_save() {
    // Goes idle before the write, so the session is ready for another replay whether or not the
    // save succeeds.
    s.state = kReplayIdle;
    keep_to_last_boundary(*s.rec);
    if (s.rec->frame_count > 0) {
        finish_recording();
    } else {
        osd("Replay not saved: nothing was recorded", 2000);
        drop_recording();
    }
}

bool valid_path(const char* path) {
    if (!path || !*path || std::strlen(path) > kMaxPath) return false;
    // An existing file is refused, so a recording to a given path does not replace one. Any other
    // access failure passes here and shows up when the file is written.
    return ::access(path, F_OK) != 0;
}

// Does the refusable checks first and switches `state` last, so a refusal leaves the session idle
// with no Recording behind. The identity step may hash the disc image and take long if no digest
// is known yet.
int begin_recording(const char* path, int slot, bool power_on) {
    if (s.state != kReplayIdle) return 0;
    char reason[512] = {};
    auto refuse = [&](const char* why) {
        osdf(2200, "Replay not recorded: %s", why);
        drop_recording();
        return 0;
    };
    if (!s.host) return refuse("the replay host is not available");
    // A power-on replay has no anchor state to return to, so it can begin only while the machine
    // has not yet run.
    if (power_on && !(s.host->at_power_on && s.host->at_power_on()))
        return refuse("a replay from power-on must start at boot");
    if (!s.host->can_record || !s.host->can_record(reason, sizeof reason)) return refuse(reason);
    ReplayIdentity id{};
    if (!s.host->identity || !s.host->identity(&id, reason, sizeof reason)) return refuse(reason);
    // All the large buffers are taken up front. Frames and digests then stay within their reserved
    // space, so appending at a boundary does not reallocate, and a lack of memory is reported
    // before recording begins.
    try {
        s.rec = std::make_unique<Recording>();
        s.rec->frames.reserve(6ull * kReplayMaxFrames);
        s.rec->digests.reserve(kMaxDigests);
        s.rec->snap_ram.resize(kReplayRamBytes);
        s.rec->thumb.resize(kReplayThumbWidth * kReplayThumbHeight);
        if (power_on) s.rec->cards.assign(2ull * kReplayCardBytes, 0);
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
    Recording& r = *s.rec;
    r.identity = id;
    char text[kReplayMaxSettings + 1] = {};
    if (power_on) {
        uint32_t mask = 0;
        // One buffer holds both cards: the second starts kReplayCardBytes in. A card whose mask
        // bit is clear still has its place.
        if (!s.host->cards_capture ||
            !s.host->cards_capture(r.cards.data(), r.cards.data() + kReplayCardBytes, &mask))
            return refuse("the memory cards cannot be read");
        // Two card slots, so bits above the lowest two are discarded.
        r.card_mask = mask & 3;
        if (s.host->settings_capture) s.host->settings_capture(text, sizeof text);
        r.settings = text;
        char product[kReplayMaxProduct + 1] = {};
        if (s.host->product) s.host->product(product, sizeof product);
        r.product = product;
        r.path = path;
        r.slot = slot;
        s.result = kReplayResultNone;
        if (s.host->power_on_begin) s.host->power_on_begin();
        r.power_on = true;
        // No anchor is needed, so recording is on at once and the next boundary stores frame 0.
        s.state = kReplayRecording;
        r.start_time = now_seconds();
        osd("Recording replay from power-on", 1600);
        std::printf("replay_recording: path=%s power_on=1 cards=%u\n", path, r.card_mask);
        std::fflush(stdout);
        return 1;
    }
    if (!s.host->request_anchor || !s.host->request_anchor()) return refuse("out of memory");
    if (s.host->settings_capture) s.host->settings_capture(text, sizeof text);
    r.settings = text;
    r.path = path;
    r.slot = slot;
    s.result = kReplayResultNone;
    // The anchor is delivered later; take_anchor() asks for it at each boundary until it arrives
    // or fails.
    s.state = kReplayRecordWait;
    return 1;
}

// State 1: the anchor arrives, or the recording is dropped. True when recording goes on.
bool take_anchor() {
    uint8_t* blob = nullptr;
    size_t size = 0;
    const int got = s.host->take_anchor ? s.host->take_anchor(&blob, &size) : -1;
    // Zero means not ready yet: the state stays as it is and the next boundary asks again. A
    // missing service counts as a failure through the -1 above.
    if (got == 0) return false;
    // From here on the malloc'd block is freed on every return, including the failures below.
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(blob, &std::free);
    if (got < 0 || !blob || size == 0 || size > kReplayMaxAnchorBytes) {
        drop_recording();
        s.state = kReplayIdle;
        osd("Replay not recorded: the anchor state could not be saved", 2400);
        return false;
    }
    // A stop during the wait is honoured here, once the anchor has been received, so that its
    // block is taken over and freed.
    if (s.rec->stop_requested) {
        drop_recording();
        s.state = kReplayIdle;
        osd("Replay cancelled", 1200);
        return false;
    }
    Recording& r = *s.rec;
    r.anchor.assign(blob, blob + size);
    s.state = kReplayRecording;
    r.frame_count = 0;
    r.step_count = 0;
    if (s.host->thumb) r.thumb_taken = s.host->thumb(r.thumb.data()) != 0;
    r.start_time = now_seconds();
    osd("Recording replay", 1200);
    std::printf("replay_recording: path=%s\n", r.path.c_str());
    std::fflush(stdout);
    return true;
}

// Copies the whole RAM at every boundary, because a stop may come at any moment before the next
// one and needs the state that matches the stored frames.
void snapshot(Recording& r) {
    r.snap_frame = r.frame_count;
    r.snap_cycle = s.host->cycle ? s.host->cycle() : 0;
    const uint8_t* ram = s.host->ram ? s.host->ram() : nullptr;
    if (ram) std::memcpy(r.snap_ram.data(), ram, kReplayRamBytes);
}

int record_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]) {
    Recording& r = *s.rec;
    const uint32_t f = r.frame_count;
    // Comes before the input is appended, so the snapshot describes the machine after exactly `f`
    // recorded frames. The stop, the limit and the partial copy below all save with this snapshot.
    snapshot(r);
    // Taken before the frame's input is applied; play_boundary() compares at the same point,
    // otherwise equal runs would look different.
    if (f % kDigestEvery == 0 && r.digests.size() < kMaxDigests && s.host->state_digest) {
        ReplayDigestRecord d{f, 0, 0, 0, 0};
        if (s.host->state_digest(&d.core, &d.av, &d.aux, &d.ext)) r.digests.push_back(d);
    }
    if (r.stop_requested) {
        stop_and_save();
        return 0;
    }
    // The new frame has not been appended yet, so frame count and snapshot agree and the partial
    // copy is a complete replay in itself.
    if (r.power_on && f > 0 && f % kPartialEvery == 0) write_partial();
    // Buttons are stored low byte first, so 0xFF7F becomes 7F FF. The stick bytes are swapped
    // within each pair: inputs 0, 1, 2, 3 are stored as 1, 0, 3, 2.
    const uint8_t record[6] = {(uint8_t)buttons, (uint8_t)(buttons >> 8), sticks[1], sticks[0], sticks[3], sticks[2]};
    // A step is a run of equal records, so input that does not change adds frames but no steps.
    const bool new_step = f == 0 || std::memcmp(r.frames.data() + 6ull * (f - 1), record, 6) != 0;
    // Tested before appending, so the saved replay stays within both limits. At the step limit,
    // unchanged input may still continue until the frame limit.
    if (f >= kReplayMaxFrames || (new_step && r.step_count >= kReplayMaxSteps)) {
        osd("Replay stopped: length limit reached", 2200);
        stop_and_save();
        return 0;
    }
    r.frames.insert(r.frames.end(), record, record + 6);
    r.frame_count = f + 1;
    if (new_step) ++r.step_count;
    *out_buttons = buttons;
    std::memcpy(out_sticks, sticks, 4);
    return 1;
}

// ---- Playback ----

void end_playback(int result, const char* text, int32_t ms) {
    // The verdict reads `s.play`, so it is written before the reset. Settings and cards are put
    // back only if this playback changed them. After the reset, any reference the caller holds to
    // the Playback is dead, so callers return at once.
    write_verdict(result, text);
    if (s.play && s.play->settings_switched && s.host->settings_restore) s.host->settings_restore();
    if (s.play && s.play->cards_installed && s.host->cards_restore) s.host->cards_restore();
    s.play.reset();
    s.state = kReplayIdle;
    s.result = result;
    if (text && *text) osd(text, ms);
}

void check_digest(Playback& p) {
    // The position advances even if the host then cannot supply a digest; otherwise this entry
    // would block every later one.
    const ReplayDigestRecord& want = p.digests[p.next_digest++];
    ReplayDigestRecord live{p.frame, 0, 0, 0, 0};
    if (!s.host->state_digest || !s.host->state_digest(&live.core, &live.av, &live.aux, &live.ext)) return;
    ++p.digests_checked;
    // A live record that differs in core and aux gives 1 + 4 = 5.
    const uint32_t mask = (live.core != want.core ? 1u : 0u) | (live.av != want.av ? 2u : 0u) |
                          (live.aux != want.aux ? 4u : 0u) | (live.ext != want.ext ? 8u : 0u);
    // Only the first divergence is kept, since once states differ later mismatches say little
    // about the cause. Later digests are still counted as checked.
    if (!mask || p.diverged) return;
    p.diverged = true;
    p.divergence_frame = p.frame;
    p.divergence_parts = mask;
    std::printf("replay_diverged: frame=%u parts=%s core=%08x/%08x av=%08x/%08x aux=%08x/%08x ext=%08x/%08x\n", p.frame,
                parts_text(mask).c_str(), live.core, want.core, live.av, want.av, live.aux, want.aux, live.ext,
                want.ext);
    std::fflush(stdout);
}

void finish_playback(Playback& p) {
    const uint8_t* ram = s.host->ram ? s.host->ram() : nullptr;
    uint8_t sha[32] = {};
    // Zero-filled by the trailing parentheses, so the page comparison has defined values even when
    // the host gives no RAM; such a run cannot count as in sync.
    std::unique_ptr<uint64_t[]> pages(new uint64_t[kReplayRamPages]());
    if (ram) replay_ram_checkpoint(ram, sha, pages.get());
    p.end_reached = true;
    p.live_end_cycle = s.host->cycle ? s.host->cycle() : 0;
    p.recorded_end_cycle = p.end.cycle;
    p.differing_pages = 0;
    // Each comparison adds 0 or 1, so the sum is the number of pages that differ. It is for the
    // report; the decision rests on the RAM digest, the cycle and the state digests.
    for (uint32_t i = 0; i < kReplayRamPages; ++i) p.differing_pages += pages[i] != p.end.page_hashes[i];
    // Every digest part is the machine's own state, the picture's memory
    // included (it is the same under every renderer): any divergence fails.
    const bool in_sync =
        ram && std::memcmp(sha, p.end.ram_sha256, 32) == 0 && p.live_end_cycle == p.end.cycle && !p.diverged;
    std::printf("replay_end: frames=%u result=%s cycle=%llu recorded_cycle=%llu differing_pages=%u digests_checked=%u "
                "first_divergence=%d divergence_parts=%s\n",
                p.total, in_sync ? "in_sync" : "out_of_sync", (unsigned long long)p.live_end_cycle,
                (unsigned long long)p.recorded_end_cycle, p.differing_pages, p.digests_checked,
                p.diverged ? (int)p.divergence_frame : -1, p.diverged ? parts_text(p.divergence_parts).c_str() : "none");
    std::fflush(stdout);
    if (in_sync) {
        end_playback(kReplayResultInSync, "Replay finished (in sync)", 2400);
        return;
    }
    char text[128];
    // The unsigned difference is read as signed: live cycle 990 against recorded 1000 shows as
    // -10.
    std::snprintf(text, sizeof text, "Replay finished (out of sync: %u RAM pages, cycle %+lld)", p.differing_pages,
                  (long long)(p.live_end_cycle - p.recorded_end_cycle));
    end_playback(kReplayResultOutOfSync, text, 2400);
}

int play_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]) {
    Playback& p = *s.play;
    // Runs before the end test, because a digest may belong to the frame just after the last input
    // and would otherwise go unchecked.
    if (p.next_digest < p.digests.size() && p.digests[p.next_digest].frame == p.frame) check_digest(p);
    if (p.frame >= p.total) {
        finish_playback(p);
        return 0;
    }
    // Here 0xFFFF stands for no button held, and a stick counts as at rest between 80 and 176, so
    // small drift does not end the playback.
    bool idle = buttons == 0xFFFF;
    for (int i = 0; i < 4; ++i) idle = idle && sticks[i] >= 80 && sticks[i] <= 176;
    // The player's input must first be seen at rest. Without this, the button held to start the
    // replay would stop it on its first frame.
    if (!p.takeover_armed && idle) {
        p.takeover_armed = true;
    } else if (p.takeover_armed && !idle) {
        end_playback(kReplayResultStopped, "Playback stopped: you have control", 2400);
        return 0;
    }
    const ReplayStep& step = p.steps[p.step];
    *out_buttons = step.buttons;
    std::memcpy(out_sticks, step.sticks, 4);
    ++p.frame;
    // A step with repeat 3 is supplied at three boundaries, the count going 3, 2, 1, 0 before the
    // next step loads. The last step has no successor, so the index stays within the array.
    if (--p.left_in_step == 0 && p.step + 1 < p.steps.size()) {
        ++p.step;
        p.left_in_step = p.steps[p.step].repeat;
    }
    return 1;
}

std::string line_value(const char* text, const char* key) {
    const size_t key_len = std::strlen(key);
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t len = end ? (size_t)(end - line) : std::strlen(line);
        // The character after the key must be "=", so "exe" does not match "exe_sha256=". The
        // length test keeps that look-up inside the line. A missing key and an empty value both
        // come back as empty text.
        if (len > key_len && std::strncmp(line, key, key_len) == 0 && line[key_len] == '=')
            return std::string(line + key_len + 1, len - key_len - 1);
        line = end ? end + 1 : nullptr;
    }
    return {};
}

bool same_ci(const std::string& a, const std::string& b) {
    // Equal length is tested first, since comparing a.size() characters alone would accept a
    // longer `b` with the same beginning.
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Buffers for one file being loaded. The reader gets bare pointers without sizes, so steps,
// markers and checkpoints are allocated at the format's maximum counts.
struct PlayFile {
    std::unique_ptr<ReplayFileIdentity> id{new ReplayFileIdentity()};
    std::unique_ptr<ReplayHeader> header{new ReplayHeader()};
    std::vector<ReplayStep> steps = std::vector<ReplayStep>(kReplayMaxSteps);
    std::vector<ReplayMarker> markers = std::vector<ReplayMarker>(kReplayMaxMarkers);
    std::vector<ReplayCheckpoint> checkpoints = std::vector<ReplayCheckpoint>(kReplayMaxCheckpoints);
    std::vector<uint8_t> anchor, cards;
    std::vector<ReplayDigestRecord> digests;
};

bool read_at(std::FILE* f, int64_t pos, void* out, size_t n) {
    // A short read counts as failure, so a truncated section is not used in part.
    return fseeko(f, (off_t)pos, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

const char* load_file(const char* path, PlayFile& pf) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return "cannot open the file";
    // Closes the file on every return below.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> closer(f, &std::fclose);
    if (const char* e = input_route_v3_read_impl_capacity(f, pf.id.get(), pf.steps.data(), pf.markers.data(),
                                                          pf.checkpoints.data(), pf.header.get()))
        return e;
    const ReplayHeader& h = *pf.header;
    if (h.power_on) {
        if (!(s.host->at_power_on && s.host->at_power_on()))
            return "it starts at power-on: play it from startup (--replay FILE)";
        // Counts the cards in the mask: 3 gives two, 2 gives one. Only those present are stored,
        // one directly after another.
        const uint32_t n = (h.card_mask & 1) + (h.card_mask >> 1 & 1);
        pf.cards.resize((size_t)kReplayCardBytes * n);
        if (n && !read_at(f, h.cards_pos, pf.cards.data(), pf.cards.size())) return "cannot read the memory cards";
    } else {
        pf.anchor.resize(h.anchor_size);
        if (!read_at(f, h.anchor_pos, pf.anchor.data(), h.anchor_size)) return "cannot read the anchor";
    }
    std::vector<uint8_t> raw(h.digest_length);
    if (h.digest_count && !read_at(f, h.digest_pos, raw.data(), raw.size())) return "cannot read the state digests";
    for (uint32_t i = 0; i < h.digest_count; ++i) {
        uint32_t v[5];
        // One digest is 20 bytes: the frame number and four part digests, 32 bits each, in the
        // machine's own byte order.
        std::memcpy(v, raw.data() + 20ull * i, 20);
        pf.digests.push_back({v[0], v[1], v[2], v[3], v[4]});
        // Frames must rise strictly and not pass the end. play_boundary() looks only at the next
        // entry and tests for equality, so one entry out of order would silently stop all later
        // checks.
        if (v[0] > pf.id->frame_count || (i && v[0] <= pf.digests[i - 1].frame)) return "state digest order";
    }
    return nullptr;
}

const char* compare_identity(const ReplayIdentity& rec, const ReplayIdentity& live, const char* rec_product,
                             const char* live_product) {
    // A different build is not a reason to refuse; it is only announced. What is compared here is
    // the disc, then the BIOS, then the boot mode.
    if (std::strcmp(rec.disc_serial, live.disc_serial) != 0 || rec.digest_kind != live.digest_kind ||
        std::memcmp(rec.disc_digest, live.disc_digest, 32) != 0)
        return "it was recorded on a different game or disc image";
    const std::string rec_crc = line_value(rec_product, "bios_crc32");
    const std::string live_crc = line_value(live_product, "bios_crc32");
    // The checksum decides when both sides have one, so a renamed BIOS file still matches. If
    // either lacks it, the names are compared without regard to case.
    if (!rec_crc.empty() && !live_crc.empty() ? !same_ci(rec_crc, live_crc) : !same_ci(rec.bios_name, live.bios_name))
        return "it was recorded with a different BIOS";
    if (std::strcmp(rec.boot_mode, live.boot_mode) != 0) return "it was recorded with a different boot mode";
    return nullptr;
}

// Reports a playback that did not begin. It leaves `state` alone, so asking for a replay while
// another one runs does not end that one.
void refuse_playback(const char* why) {
    char text[1200];
    std::snprintf(text, sizeof text, "Replay not played: %s", why);
    std::fprintf(stderr, "replay: %s\n", text);
    write_verdict(kReplayResultFailed, text);
    s.result = kReplayResultFailed;
    osd(text, 2600);
}

void announce_playback(const Playback& p, bool other_build, const char* differences) {
    char text[1400];
    // A hash missing from either product text is printed as a question mark.
    auto or_unknown = [](const std::string& v) { return v.empty() ? std::string("?") : v; };
    // Ordered by what explains most: the same build on another platform normally has a different
    // executable too, so it is tested before the other-build case, and differing settings come
    // last.
    if (p.cross_platform) {
        std::snprintf(text, sizeof text, "Replay from the same build on another platform (%s)",
                      p.recorded_platform.c_str());
        osd(text, 2600);
        std::fprintf(stderr, "replay: recorded on build %s for %s (exe %s), this is the %s build (exe %s)\n",
                     p.recorded_build.c_str(), p.recorded_platform.c_str(), or_unknown(p.recorded_exe).c_str(),
                     p.player_platform.c_str(), or_unknown(p.player_exe).c_str());
    } else if (other_build) {
        osd("Replay from a different build: it may go out of sync", 2600);
        std::fprintf(stderr, "replay: recorded on build %s (exe %s), this is %s (exe %s)\n", p.recorded_build.c_str(),
                     or_unknown(p.recorded_exe).c_str(), p.player_build.c_str(), or_unknown(p.player_exe).c_str());
    } else if (differences && *differences) {
        std::snprintf(text, sizeof text, "Replay may go out of sync: different %s", differences);
        osd(text, 2600);
    } else {
        osd("Replay playing", 1200);
    }
    std::printf("replay_playing: path=%s frames=%u other_build=%d power_on=%d cross_platform=%d\n",
                s.play_path.c_str(), p.total, other_build ? 1 : 0, p.power_on ? 1 : 0, p.cross_platform ? 1 : 0);
    std::fflush(stdout);
}

}  // namespace

extern "C" {

void replay_session_set_host(const ReplayHostServices* host) {
    // The table is borrowed, not copied, so it must stay valid for as long as the session may use
    // it.
    s.host = host;
}

const ReplayHostServices* replay_session_host(void) {
    return s.host;
}

int replay_session_state(void) {
    return s.state;
}
int replay_session_last_result(void) {
    return s.result;
}
int replay_session_owns_p1(void) {
    // The waiting states are left out: until the anchor has been saved or loaded, input is neither
    // recorded nor replaced.
    return s.state == kReplayRecording || s.state == kReplayPlaying;
}
int replay_session_rec_visible(uint64_t milliseconds) {
    // Blinks with a one-second period, shown for the first half: 1250 is visible, 1750 is not.
    return (s.state == kReplayRecordWait || s.state == kReplayRecording) && milliseconds % 1000 < 500;
}

int replay_session_toggle_record(void) {
    if (s.state == kReplayRecordWait || s.state == kReplayRecording) {
        // Only leaves the request; the next boundary saves the recording, or cancels it if the
        // anchor was still awaited.
        s.rec->stop_requested = true;
        return 1;
    }
    if (s.state != kReplayIdle) {
        osd("Replay playing: take over to record", 1800);
        return 0;
    }
    char probe[kMaxPath + 1];
    // Slot 0 serves as a probe: if not even its path can be formed, the message is about missing
    // save states, not about full slots.
    if (!replay_session_slot_path(0, probe, sizeof probe)) {
        osd("Replay not recorded: save states are not available", 2200);
        return 0;
    }
    const int slot = replay_session_next_free_slot();
    if (slot < 0) {
        osd("No free replay slots", 2200);
        return 0;
    }
    char path[kMaxPath + 1];
    replay_session_slot_path(slot, path, sizeof path);
    return begin_recording(path, slot, false);
}

int replay_session_record_to(const char* path) {
    return valid_path(path) ? begin_recording(path, -1, false) : 0;
}

int replay_session_record_power_on(const char* path) {
    return valid_path(path) ? begin_recording(path, -1, true) : 0;
}

int replay_session_play_file(const char* path) {
    if (s.state != kReplayIdle) {
        refuse_playback("a replay is already recording or playing");
        return 0;
    }
    s.play.reset();
    s.play_path = path ? path : "";
    if (!s.host) {
        refuse_playback("the replay host is not available");
        return 0;
    }
    std::unique_ptr<PlayFile> pf(new (std::nothrow) PlayFile());
    if (!pf) {
        refuse_playback("out of memory");
        return 0;
    }
    // Everything that can be refused without touching the machine is checked first: the file, the
    // live identity and their match.
    if (const char* e = load_file(s.play_path.c_str(), *pf)) {
        refuse_playback(e);
        return 0;
    }
    ReplayIdentity live{};
    char reason[512] = {};
    if (!s.host->identity || !s.host->identity(&live, reason, sizeof reason)) {
        refuse_playback(reason);
        return 0;
    }
    char live_product[kReplayMaxProduct + 1] = {};
    if (s.host->product) s.host->product(live_product, sizeof live_product);
    const ReplayHeader& h = *pf->header;
    if (const char* e = compare_identity(pf->id->id, live, h.product, live_product)) {
        refuse_playback(e);
        return 0;
    }
    s.play = std::make_unique<Playback>();
    // Once the Playback exists, failures go through end_playback() instead of refuse_playback(),
    // so that changes already made to the machine are undone.
    Playback& p = *s.play;
    p.recorded_build = pf->id->id.build_pin;
    p.player_build = live.build_pin;
    p.recorded_exe = line_value(h.product, "exe_sha256");
    p.player_exe = line_value(live_product, "exe_sha256");
    p.recorded_platform = line_value(h.product, "platform");
    p.player_platform = line_value(live_product, "platform");
    p.recorded_codegen = line_value(h.product, "codegen");
    p.player_codegen = line_value(live_product, "codegen");
    // Equal pins with different executable hashes still count as another build. A hash missing on
    // either side proves nothing and is ignored.
    const bool same_pin = p.recorded_build == p.player_build;
    const bool other_build =
        !same_pin || (!p.recorded_exe.empty() && !p.player_exe.empty() && p.recorded_exe != p.player_exe);
    p.cross_platform = same_pin && !p.recorded_platform.empty() && !p.player_platform.empty() &&
                       p.recorded_platform != p.player_platform;
    p.power_on = h.power_on != 0;
    p.total = pf->id->frame_count;
    char differences[512] = {};
    if (s.host->settings_apply) s.host->settings_apply(h.settings, differences, sizeof differences);
    // Set before the steps that can still fail, so that end_playback() restores the player's own
    // settings in those cases.
    p.settings_switched = true;
    if (p.power_on) {
        // Spreads the packed cards over two fixed places. With mask 2 the one stored card goes
        // into the second half and the first half stays zero.
        std::vector<uint8_t> images(2ull * kReplayCardBytes, 0);
        size_t at = 0;
        for (uint32_t c = 0; c < 2; ++c)
            if (h.card_mask >> c & 1) {
                std::memcpy(images.data() + c * (size_t)kReplayCardBytes, pf->cards.data() + at, kReplayCardBytes);
                at += kReplayCardBytes;
            }
        if (!s.host->cards_install || !s.host->cards_install(images.data(), h.card_mask)) {
            end_playback(kReplayResultFailed, "Replay not played: its memory cards cannot be inserted", 2600);
            return 0;
        }
        // Set only after success, so a failed insertion does not trigger a restore of cards that
        // were never replaced.
        p.cards_installed = true;
        if (s.host->power_on_begin) s.host->power_on_begin();
    } else if (!s.host->load_anchor || !s.host->load_anchor(pf->anchor.data(), pf->anchor.size())) {
        end_playback(kReplayResultFailed, "Replay not played: the anchor state cannot be loaded", 2600);
        return 0;
    }
    // The last checkpoint is the end state that finish_playback() compares against. This relies on
    // the file having at least one.
    p.end = pf->checkpoints[pf->id->checkpoint_count - 1];
    // Copies just the steps in use; the loading buffer has the maximum size and is released with
    // `pf`.
    p.steps.assign(pf->steps.begin(), pf->steps.begin() + pf->id->step_count);
    p.digests = std::move(pf->digests);
    p.left_in_step = p.steps.empty() ? 0 : p.steps[0].repeat;
    s.result = kReplayResultNone;
    // An anchor loads after this call returns, so the session waits for its result at a boundary;
    // a power-on replay can supply input straight away.
    s.state = p.power_on ? kReplayPlaying : kReplayPlayWait;
    announce_playback(p, other_build, differences);
    return 1;
}

int replay_session_play_slot(int slot) {
    char path[kMaxPath + 1];
    // Passing null is enough here: a busy session is refused before the path is looked at, with
    // the same message as for a file.
    if (s.state != kReplayIdle) return replay_session_play_file(nullptr);
    if (!replay_session_slot_path(slot, path, sizeof path) || !replay_session_slot_exists(slot)) {
        // Cleared so that the verdict does not name the file of an earlier playback.
        s.play_path = "";
        refuse_playback("that slot is empty");
        return 0;
    }
    return replay_session_play_file(path);
}

int replay_session_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]) {
    // When the anchor has arrived the call goes on into recording, so the boundary that receives
    // the anchor also stores frame 0. A return of 1 means the output input is filled in; 0 leaves
    // it untouched.
    if (s.state == kReplayRecordWait && !take_anchor()) return 0;
    if (s.state == kReplayRecording) return record_boundary(buttons, sticks, out_buttons, out_sticks);
    if (s.state == kReplayPlayWait) {
        const int loaded = s.host->take_load_result ? s.host->take_load_result() : -1;
        // Zero means the load is still under way, so the next boundary asks again; a negative
        // result, or a host without this service, ends the playback.
        if (loaded == 0) return 0;
        if (loaded < 0) {
            end_playback(kReplayResultFailed, "Replay not played: its anchor state does not load in this build",
                         2400);
            return 0;
        }
        s.state = kReplayPlaying;
    }
    if (s.state == kReplayPlaying) return play_boundary(buttons, sticks, out_buttons, out_sticks);
    return 0;
}

void replay_session_set_verdict_path(const char* path) {
    s.verdict_path = path && std::strlen(path) <= kMaxPath ? path : "";
}

int replay_session_first_divergence(uint32_t* frame, uint32_t* parts) {
    // Available only while the playback exists. Once it has ended, the verdict file or the printed
    // result holds this information.
    if (!s.play || !s.play->diverged) return 0;
    if (frame) *frame = s.play->divergence_frame;
    if (parts) *parts = s.play->divergence_parts;
    return 1;
}

uint32_t replay_session_digests_checked(void) {
    return s.play ? s.play->digests_checked : 0;
}

void replay_session_shutdown(void) {
    if (s.state == kReplayRecording) {
        // Called between boundaries, so the frame recorded after the last snapshot is dropped
        // before saving.
        stop_and_save();
    } else if (s.state == kReplayRecordWait) {
        drop_recording();
    } else if (s.state == kReplayPlayWait || s.state == kReplayPlaying) {
        // Ending through end_playback() still writes a verdict, with the result "incomplete", and
        // gives the player's settings and cards back. The empty text shows no message.
        end_playback(kReplayResultNone, "", 0);
    }
    s.state = kReplayIdle;
}

}  // extern "C"
