// In-game controls: the pad byte the game sees (with the buttons held when play
// began hidden until released), the hold bindings, the ring of the last ten
// frames that lets Start+Select open the menu as if the chord was never
// pressed, the rewind history's records and the handheld trigger rules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/buttons.h"

constexpr int CHORD_FRAMES = 10;
constexpr int REDO_HOLD_FRAMES = 90;
constexpr int BIND_REWIND = 8;
constexpr int BIND_FAST_FORWARD = 9;

struct controls_record {
    uint8_t *chord_states;            // ten state images, or null (no chord undo)
    size_t chord_size;                // bytes per image
    uint8_t chord_pads[CHORD_FRAMES];
    uint8_t chord_pushed[CHORD_FRAMES];
    int chord_head;                   // slot of the next frame
    int chord_count;                  // frames held, 0-10
    uint8_t suppress_mask;            // A, B, Select, Start held when play began
    int pad_override;                 // >= 0: the pad byte instead of the input (self-tests)
    int redo_hold;                    // frames left of the hold after a rewind step
    int handheld;                     // handheld trigger layout (trigger self-test only)
    int trig_now;                     // 0 none, 1 left alone, 2 right alone, 3 both
    int trig_alone;
    int trig_latched;
    int trig_override;                // >= 0: trigger bits instead of the triggers
    uint8_t prev_game_pad;            // the pad byte of the previous played or paused pass
};

extern controls_record controls;

nes_buttons game_pad();
int hotkey_held(int index);
void chord_record(nes_buttons pad);
// Undoes the frames of a Start+Select chord; returns how many (0: none).
// buf receives the states popped from the rewind history.
int chord_rollback(uint8_t *buf);
// 1 when Start and Select are both down in pad and one of them was not in prev.
int chord_pressed(nes_buttons pad, nes_buttons prev);
int history_step(int frame, uint8_t *buf, size_t size);
// The game's timeline broke (a state loaded, the game reset or powered on, a
// ROM loaded, patches switched, hardcore mode on): empties the rewind history
// and the chord ring, so that neither steps back across the break.
void history_reset();
int trig_update();
