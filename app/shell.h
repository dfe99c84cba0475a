// The program's process-wide state: what start-up fills, the main loop reads
// and shutdown releases. One record, owned here; the modules of the shell read
// and change its fields directly, on the main thread.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int SHELL_PATH_SIZE = 1024;

struct shell_record {
    int running;                      // the main loop runs while non-zero
    int state;                        // SHELL_MENU or SHELL_PLAYING
    int game_started;                 // the game was started since the ROM was loaded
    int paused;                       // the P key's pause (kept while the menu shows)
    char base_dir[SHELL_PATH_SIZE];   // the program's folder, with its trailing "/"
    char data_dir[SHELL_PATH_SIZE];   // settings, saves and screenshots, with its trailing "/"
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *bg_tex;              // the launcher picture, or null
    int bg_w, bg_h;
    FILE *stats_file;                 // "--stats", or null
    int audio_ok;                     // the audio device opened
    int quit_after;                   // "--quit-after" N, 0 = off
    int patch_toggle;                 // "--patch-toggle" N, 0 = off
    int restart_after_quit;           // "Restart now" after an installed update
    uint8_t *rw_state;                // one state image: rewind, redo and chord undo target
    size_t rw_size;
    uint8_t *runahead_state;          // one state image: run-ahead and chord refresh snapshot
    int rewind_ok;                    // the rewind history could be allocated
};

enum : int { SHELL_MENU = 0, SHELL_PLAYING = 1 };

extern shell_record shell;

// Powers the console on: a fresh machine, so the picture enhancements forget
// what they knew of the one before.
void shell_power_on();

// A write of one of the player's files (settings, battery, a slot, a
// screenshot) failed with errno `err`: the line every such failure prints on
// standard error, "could not write PATH: REASON".
void shell_write_failed(const char *path, int err);

// Calls a service entry, or gives the zero of its type when the entry is null:
// a service that is not built in (or never started) does nothing and returns 0.
template <class R, class... P, class... A>
inline R svc_call(R (*f)(P...), A... args) {
    if (!f) return R();
    return f(args...);
}
