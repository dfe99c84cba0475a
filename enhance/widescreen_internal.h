// The decode behind the wide picture, open to the tests: its state record,
// the camera search's rules as pure functions, and the steps of a decode.
#pragma once
#include <cstdint>

#include "enhance/widescreen.h"

// The game's map routine: 16 KB PRG bank, entry, instruction limit per call.
constexpr int WIDESCREEN_MAP_BANK = 22;
constexpr uint16_t WIDESCREEN_MAP_ROUTINE = 0x8DD4;
constexpr int WIDESCREEN_MAP_LIMIT = 20000;

// Ring of squares around the screen: screen rows -1 to 16, columns -4 to 20.
constexpr int WIDESCREEN_RING_ROWS = 18;
constexpr int WIDESCREEN_RING_COLS = 25;

// One map square: tile numbers top-left, top-right, bottom-left,
// bottom-right; palette 0-3.
struct map_square {
    uint8_t tiles[4];
    uint8_t palette;
    uint8_t valid;
};

// A cached square with its world square (low bytes) and the low half of the
// frame count when it was fetched.
struct known_square {
    uint8_t tiles[4];
    uint8_t palette;
    uint8_t valid;
    uint8_t wx, wy;
    uint32_t frame;
};

struct widescreen_state {
    int scroll_x, scroll_y;     // scroll-plane position of the picture's top-left at line 0
    int fine_x, fine_y;         // scroll & 15: offset within a square (not the PPU's fine x)
    int ctx_cam_x, ctx_cam_y;   // the game's camera square
    int ctx_px, ctx_py;         // the game's player square
    int cam_dx, cam_dy;         // correction of the camera chosen by the search
    int matches[5], solid[5];   // the search's probe squares shown, and the non-blank ones, per correction
    int decoded;                // this frame's search and ring fill succeeded
    map_square squares[WIDESCREEN_RING_ROWS][WIDESCREEN_RING_COLS];  // [row + 1][col + 4]
    known_square known[32][32];                 // [wy & 31][wx & 31]
    uint8_t people[WIDESCREEN_H][WIDESCREEN_W]; // palette colour of drawn people, 255 none
    uint32_t people_src[WIDESCREEN_H][WIDESCREEN_W];  // their hd_pixel words
    int people_drawn;
    int in_sandbox;
    int stamped;
    uint64_t stamp_frame, stamp_cycles;         // frame and CPU cycle count of the last decode
    int last_ok, last_wx, last_wy;
    uint64_t last_frame;
    // The nametable mapping and CHR windows as they were when the decode
    // began: a map routine that writes the board's registers inside the
    // sandbox must not change what the search compares.
    uint16_t nt_map[4];
    const uint8_t *chr[8];
    int routine_calls;          // calls of the map routine by the last decode
};

extern widescreen_state widescreen;

// The camera corrections in the order tried.
extern const int widescreen_tries[5][2];

// Brings the decode up to date for the current frame (at most once per frame
// count and CPU cycle count).
void widescreen_decode();

// The square of screen square (col, row) under the current camera and
// correction, from the cache or the game; 0 when the game's routine failed.
int widescreen_fetch(int col, int row, map_square *out);

// Whether a cache entry serves world square (wx, wy) on frame f.
int widescreen_cache_hit(const known_square &e, int wx, int wy, uint32_t f);

// The correction the search takes, given the matches, the non-blank matches
// and whether each continues the last decode; -1 when none qualifies.
int widescreen_choose(const int matches[5], const int solid[5], const int continues[5]);

// Whether the world pixel (x, y) of the screen's top-left continues the last
// decode.
int widescreen_continues(int x, int y);
