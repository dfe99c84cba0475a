// In-game controls and chords.
#include "app/controls.h"

#include "app/config.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/apu.h"
#include "core/sys.h"
#include "frontend/input.h"
#include "frontend/rewind.h"
#include "frontend/touchpad.h"

// Turns held input into the pad byte and the hotkey states, and keeps two ways back in time: a
// ring of recent states that can undo a Start+Select press, and the rewind history. Everything
// shares the `controls` record. The trigger rules in hotkey_held read counters that trig_update
// advances, so holds are measured in its calls, and chord_rollback can only undo frames that
// chord_record has stored. Both overrides start at -1, which leaves the real input in use.
controls_record controls = {nullptr, 0, {}, {}, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0};

static const uint8_t START_SELECT = NES_START | NES_SELECT;

nes_buttons game_pad() {
    nes_buttons pad = controls.pad_override >= 0 ? (nes_buttons)controls.pad_override
                                            : (nes_buttons)(input_read(config.keys, config.pads) | touchpad_buttons());
    uint8_t s = controls.suppress_mask & pad;
    // While Start or Select is still hidden, the other one is hidden too: with Select held from
    // before, pressing Start hides both until each is let go, so no chord appears.
    if (s & START_SELECT) s = (controls.suppress_mask | START_SELECT) & pad;
    // Keeping only the bits still down lets a released button count again at its next press.
    controls.suppress_mask = s;
    return (nes_buttons)(pad & ~s);
}

int hotkey_held(int index) {
    if (index < 0 || index >= CONFIG_ACTIONS) return 0;
    pad_code pad = config.pads[index];
    if (controls.handheld && (pad == PAD_LT || pad == PAD_RT)) {
        if (input_held(config.keys[index], -1)) return 1;
        int alone = pad == PAD_LT ? 1 : 2;
        // A trigger counts alone from its sixth trig_update in a row, so a slightly uneven pull of
        // both does not set off its binding.
        return !controls.trig_latched && controls.trig_now == alone && controls.trig_alone > 5;
    }
    return input_held(config.keys[index], pad);
}

int trig_update() {
    int s = controls.trig_override >= 0 ? controls.trig_override & 3
                                   : (input_held(0, PAD_LT) ? 1 : 0) | (input_held(0, PAD_RT) ? 2 : 0);
    if (s == 0) {
        controls.trig_now = controls.trig_alone = controls.trig_latched = 0;
        return 0;
    }
    if (s != 3) {
        controls.trig_alone = controls.trig_now == s ? controls.trig_alone + 1 : 1;
        controls.trig_now = s;
        return 0;
    }
    // Fires once until both triggers are released: the sequence 3, 1, 3 fires only at the first 3.
    int fired = controls.trig_now != 3 && !controls.trig_latched;
    if (fired) controls.trig_latched = 1;
    controls.trig_now = 3;
    controls.trig_alone = 0;
    return fired;
}

int chord_pressed(nes_buttons pad, nes_buttons prev) {
    return (pad & START_SELECT) == START_SELECT && (prev & START_SELECT) != START_SELECT;
}

void chord_record(nes_buttons pad) {
    if (!controls.chord_states) return;
    if (nes_state_save(controls.chord_states + (size_t)controls.chord_head * controls.chord_size, controls.chord_size) != 0) {
        // A frame that cannot be kept ends the undo reach here.
        controls.chord_count = 0;
        return;
    }
    controls.chord_pads[controls.chord_head] = pad;
    controls.chord_pushed[controls.chord_head] = 0;
    controls.chord_head = (controls.chord_head + 1) % CHORD_FRAMES;
    if (controls.chord_count < CHORD_FRAMES) controls.chord_count++;
}

int chord_rollback(uint8_t *buf) {
    if (!controls.chord_states || svc_call(services.ach.ach_hardcore) || controls.chord_count == 0) return 0;
    int n = 0, marks = 0;
    while (n < controls.chord_count) {
        // Walks back from the newest frame: with the head at 3, n = 0 reads slot 2.
        int slot = (controls.chord_head + 9 - n) % CHORD_FRAMES;
        if (!(controls.chord_pads[slot] & START_SELECT)) break;
        marks += controls.chord_pushed[slot];
        n++;
    }
    // Ten chord frames fill the ring, so the start of the press may already be overwritten and
    // nothing is undone.
    if (n == 0 || n > 9) return 0;
    if (rewind_count() < marks) {
        rewind_clear();
    } else {
        for (int i = 0; i < marks; i++) rewind_pop(buf);
    }
    rewind_forget_redo();
    // The oldest frame of the chord: head 1 and n = 3 give slot 8.
    int slot = (controls.chord_head + CHORD_FRAMES - n) % CHORD_FRAMES;
    nes_state_load(controls.chord_states + (size_t)slot * controls.chord_size, controls.chord_size);
    apu_flush_samples();
    controls.chord_count = 0;
    return n;
}

int history_step(int frame, uint8_t *buf, size_t size) {
    bool record;
    if (controls.redo_hold > 0) {
        controls.redo_hold--;
        // During the hold nothing is recorded while redo entries remain; its last frame may record
        // again.
        record = frame % 2 == 0 && !(controls.redo_hold > 0 && rewind_redo_count() > 0);
    } else {
        record = frame % 2 == 0;
    }
    if (!record || !buf) return 0;
    if (nes_state_save(buf, size) != 0) return 0;
    rewind_push(buf);
    return 1;
}

void history_reset() {
    rewind_clear();
    controls.chord_count = 0;
}
