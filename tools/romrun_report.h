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
    int frames_since_look;
};

// Call after every frame. Presses reset when a ROM asks for it ($81) and
// returns 1 once the ROM has reported its final result.
int romrun_check(romrun_watch &w);

// Text at $6004 (blargg's protocol), up to its terminating zero.
std::string romrun_text_6004();

// The visible nametable as text (tile number = character code), lines trimmed,
// empty lines dropped.
std::string romrun_screen_text();

// Result code of the older test ROMs once the screen shows they finished: the
// "$NN" code they print (kept at $F0), or the byte at $F8 beside PASSED or
// FAILED; 0 when there is none.
int romrun_zp_result();

// 1 when the ROM reported a pass (or, reporting nothing, did not jam).
int romrun_passed(const romrun_watch &w);

// Prints the result lines; returns 1 for a pass.
int romrun_print_report(const romrun_watch &w, FILE *out);

// FNV-1a 64 over the frame buffer followed by the 2 KB of work RAM.
uint64_t romrun_frame_hash();
