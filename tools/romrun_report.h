// Reading the results that test ROMs report, shared by romrun and the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// What has been seen of a running test ROM.
struct romrun_watch {
    int blargg;          // 1 once $DE $B0 $61 is at $6001
    int status;          // last status byte at $6000
    int reset_wait;      // frames left before the reset a ROM asked for
    int done;            // the ROM reported a final result
};

// Call after every frame. Presses reset when a ROM asks for it ($81) and
// returns 1 once the ROM has reported its final result.
int romrun_check(romrun_watch &w);

// Text at $6004 (blargg's protocol), up to its terminating zero.
std::string romrun_text_6004();

// The visible nametable as text (tile number = character code), lines trimmed,
// empty lines dropped.
std::string romrun_screen_text();

// Zero-page result of the older test ROMs: the byte at $F8, else at $F0, when
// the screen shows that the ROM finished; 0 when none.
int romrun_zp_result();

// Prints the result lines; returns 1 for a pass.
int romrun_print_report(const romrun_watch &w, FILE *out);

// FNV-1a 64 over the frame buffer followed by the 2 KB of work RAM.
uint64_t romrun_frame_hash();
