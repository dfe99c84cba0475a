// The program's own checks, run from the command line with the real window,
// renderer and ROM: run-ahead determinism, pictures of the menu and of the
// game, the Start+Select chord, the handheld triggers and the rewind history.
// Each returns the process exit code (0 when everything passed).
#pragma once
#include <cstddef>
#include <cstdint>

// FNV-1a over a state image of the machine, independent of how much sound has
// been drained (the sample ring's indices count as 0).
uint64_t machine_hash(uint8_t *buf, size_t size);

int selftest_runahead(int frames, const char *png);
int selftest_ui_shot(const char *png, int tab, int frames);
int selftest_game_shot(const char *png, int frames, const char *state_path);
int selftest_chord();
int selftest_trigger();
int selftest_rewind(int frames);

struct shell_options;
enum selftest_kind : int {
    SELFTEST_NONE,
    SELFTEST_TOUCH,       // "--touch-test"
    SELFTEST_TRIGGER,     // "--trigger-test"
    SELFTEST_STATE_PATCH, // "--state-patch-test"
    SELFTEST_CHORD,       // "--chord-test"
    SELFTEST_REWIND,      // "--rewind-test"
    SELFTEST_GAME_SHOT,   // "--game-shot"
    SELFTEST_UI_SHOT,     // "--ui-shot"
    SELFTEST_RUNAHEAD,    // "--selftest"
};
// The first self-test the command line asks for, in start-up's order (that of
// the list above), or SELFTEST_NONE.
selftest_kind selftest_asked(const shell_options &o);
// Runs that self-test: its exit code, or -1 when none was asked for. A test
// that needs a ROM ends with 1 and its line on standard error when none is
// valid.
int selftest_dispatch(const shell_options &o);

// The largest frame count "--rewind-test" takes.
constexpr int REWIND_TEST_MAX_FRAMES = 1000000;

// Seams that break one thing on purpose, so that tests can show each check
// fails when what it checks is broken. All off (0) in the program.
struct selftest_seams {
    int runahead_disturb_frame; // > 0: the run-ahead pass changes RAM after this many frames
    int chord_undo_off;         // the chord undo loads nothing
    int rewind_corrupt_frame;   // > 0: the record made at this frame is corrupted
};
extern selftest_seams selftest_seam;
