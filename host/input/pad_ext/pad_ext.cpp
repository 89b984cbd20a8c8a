/*
 * Resolves one port's pad by calling the host in a fixed order: guard, controller source or local
 * capture, pad transform, then the mouse on port 0. One PsxNetPad is rewritten in place, so a
 * later stage sees what the earlier ones left. Nothing is kept here between calls; state lives
 * behind the host's context pointer. Buttons are active low, and the meaning of the four stick
 * bytes depends on pad_type.
 */
#include "host/input/pad_ext/pad_ext.h"

namespace {

constexpr uint8_t kCentre = 0x80;
constexpr uint8_t kNegcon = 3, kDigital = 0;
constexpr uint32_t kModDriven = 1u << 3;

// Saturates instead of truncating: 256 becomes 255, where a plain cast would give 0 and turn an
// out-of-range pad type into kDigital.
uint8_t byte_of(uint32_t v) {
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The transform's view of the pad as it stands.
void build_transform_input(const PadExtHost* h, int32_t port, const PsxNetPad& pad, int guard, bool mod_driven,
                           PSXModPadFrame* frame, PSXModPadOutput* current) {
    *current = PSXModPadOutput{40, pad.buttons, pad.pad_type, pad.sticks[0], pad.sticks[1],
                               pad.sticks[2], pad.sticks[3], 0, 0, 0};
    *frame = PSXModPadFrame{44, static_cast<uint32_t>(port), pad.buttons, pad.sticks[0], pad.sticks[1],
                            pad.sticks[2], pad.sticks[3], pad.pad_type, 0, 0, 0};
    // For an unguarded local digital pad the frame takes the host's raw buttons and sticks, while
    // current keeps the pad as presented. If host_pad answers 0, the frame keeps the pad's values
    // too.
    if (pad.pad_type == kDigital && !guard && !mod_driven && h->host_pad) {
        uint16_t raw = 0xFFFF;
        uint8_t sticks[4] = {kCentre, kCentre, kCentre, kCentre};
        if (h->host_pad(h->context, port, &raw, sticks)) {
            frame->buttons = raw;
            frame->lx = sticks[0];
            frame->ly = sticks[1];
            frame->rx = sticks[2];
            frame->ry = sticks[3];
        }
    }
    if (h->host_extras) h->host_extras(h->context, port, &frame->flags, &frame->extra1, &frame->extra2);
    if (mod_driven) frame->flags |= kModDriven;
}

void neutral(PsxNetPad* pad, uint8_t type) {
    pad->buttons = 0xFFFF;
    pad->pad_type = type;
    // A released NeGcon has its twist at centre but its three analog buttons at 0; 0x80 there
    // would read as half pressed.
    if (type == kNegcon) {
        pad->sticks[0] = kCentre;
        pad->sticks[1] = pad->sticks[2] = pad->sticks[3] = 0;
    } else {
        pad->sticks[0] = pad->sticks[1] = pad->sticks[2] = pad->sticks[3] = kCentre;
    }
}

void take_output(PsxNetPad* pad, const PSXModPadOutput& out) {
    pad->buttons = static_cast<uint16_t>(out.buttons);
    pad->pad_type = byte_of(out.pad_type);
    if (pad->pad_type == kNegcon) {
        pad->sticks[0] = byte_of(out.lx);
        pad->sticks[1] = byte_of(out.negcon_l);
        pad->sticks[2] = byte_of(out.negcon_i);
        pad->sticks[3] = byte_of(out.negcon_ii);
    } else if (pad->pad_type == kDigital) {
        pad->sticks[0] = pad->sticks[1] = pad->sticks[2] = pad->sticks[3] = kCentre;
    } else {
        pad->sticks[0] = byte_of(out.lx);
        pad->sticks[1] = byte_of(out.ly);
        pad->sticks[2] = byte_of(out.rx);
        pad->sticks[3] = byte_of(out.ry);
    }
}

void run_transform(const PadExtHost* h, int32_t port, PsxNetPad* pad, int guard, bool mod_driven) {
    PSXModPadFrame frame;
    PSXModPadOutput current, result = {};
    build_transform_input(h, port, *pad, guard, mod_driven, &frame, &current);
    // Under the guard the transform is still asked, but just its pad type is used: the pad becomes
    // a released one of that type.
    if (guard) {
        frame.flags = frame.extra1 = frame.extra2 = 0;
        if (h->pad_transform(h->context, port, &frame, &current, &result)) neutral(pad, byte_of(result.pad_type));
        return;
    }
    if (h->pad_transform(h->context, port, &frame, &current, &result)) take_output(pad, result);
}

}  // namespace

extern "C" {

int pad_ext_resolve(const PadExtHost* h, int32_t port, PsxNetPad* pad) {
    if (!h || !pad) return 0;
    const int guard = h->guard_active ? h->guard_active(h->context) : 0;
    bool mod_driven = false;
    PSXModControllerState state{};
    int release = 0;
    if (h->source_sample && h->source_sample(h->context, port, &state, &release)) {
        // A releasing source fills the pad itself; local capture and the transform are skipped,
        // and the call still reports a sample.
        if (release) {
            h->source_release(h->context, port, pad);
            if (port == 0) h->mouse_reset(h->context);
            return 1;
        }
        PsxNetPad local{};
        const bool have_local = h->capture_local(h->context, port, &local, guard) != 0;
        uint32_t word = state.buttons;
        // Active-low words merge with AND: 0xFFFE and 0xFFFD give 0xFFFC, both buttons held.
        // Without a local sample the source's word stands alone.
        if (have_local) word &= local.buttons;
        *pad = local;
        pad->buttons = static_cast<uint16_t>(word);
        h->source_resolve(h->context, port, &state, guard, pad);
        mod_driven = true;
    } else if (!h->capture_local(h->context, port, pad, guard)) {
        if (port == 0) h->mouse_reset(h->context);
        return 0;
    }
    if (h->pad_transform) run_transform(h, port, pad, guard, mod_driven);
    if (port == 0) {
        // The mouse gets bytes 2 and 3 as a stick. On a NeGcon they hold analog button pressure,
        // so the mouse is reset instead.
        if (!guard && pad->pad_type != kNegcon) {
            h->mouse_fold(h->context, pad->valid, pad->pad_type, pad->buttons, &pad->sticks[2], &pad->sticks[3]);
        } else {
            h->mouse_reset(h->context);
        }
    }
    return 1;
}

// A null state counts as blocked.
int pad_ext_live(const PadExtLiveState* s) {
    if (!s) return 0;
    const uint32_t any = s->route_override | s->headless | s->netplay | s->netplay_resim | s->selfcheck_locked |
                         s->selfcheck_resim | s->render_pass | s->savestate_menu | s->rewind_open |
                         s->input_guard | s->host_ui;
    return any == 0 ? 1 : 0;
}

}  // extern "C"
