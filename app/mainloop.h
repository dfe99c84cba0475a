// The main loop: one pass per presented picture. Each pass decides on
// fast-forward, waits for the pacing deadline, handles the events, and then
// draws the menu, draws the paused game, rewinds or redoes one step, or plays
// one frame (eight in fast-forward). The pieces are callable on their own.
#pragma once
#include <SDL.h>

#include "app/pacing.h"

struct loop_record {
    int frame_count;        // played frames since the loop began
    int fast_forward;       // this pass runs fast (cleared by every pacing wait)
    int ff_was_held;        // the fast-forward binding was held in the previous pass
    int ff_redo;            // the current fast-forward press walks forward through the rewound history
    unsigned patch_generation_start;
    int stats_playing;      // the pass counts for the statistics
    pacing_loop pace;
};

extern loop_record mainloop;

// The fast-forward decision; 1 when the pass skips the pacing wait.
int loop_decide_fast_forward();
// One event; 0 when a quit event ends the loop at once.
int loop_handle_event(const SDL_Event &e);
// The in-game key table (a key press while playing).
void loop_game_key(const SDL_KeyboardEvent &key);
// A file dropped on the window.
void loop_drop_file(const char *path);
// One played frame; 0 when a Start+Select chord opened the menu.
int loop_play_frame();
// The branch of a pass after the events (menu, paused, rewind, redo or play).
void loop_branch();
// The achievements client asked for a reset (hardcore mode): the game is
// reset with its history.
void loop_hardcore_reset_request();
// F12: the game picture into the screenshots folder; a failure is told on
// screen and on standard error, with its reason.
void loop_screenshot();
// Runs passes while shell.running is set, timed by the clock (tests pass
// their own).
void main_loop(const pacing_clock &clock = pacing_sdl_clock());
