// The command line: the options table, its parser and the usage text.
#pragma once
#include <cstdio>

constexpr int OPTIONS_UPDATE_ARGS = 32; // arguments after VERSION handed on by "--update-test"

struct shell_options {
    const char *rom_path;          // the last ROM path given, or null
    int play;                      // "--play" / "--no-launcher"
    int touch;                     // "--touch"
    int touch_test;
    int trigger_test;
    int chord_test;
    int state_patch_test;
    int state_patch_pairs;         // "--state-patch-test N"; 1073741824 by default
    int rewind_test;               // N of "--rewind-test", 0 = not asked for
    int selftest;                  // N of "--selftest", 0 = not asked for
    const char *selftest_png;
    const char *ui_shot_png;       // null = not asked for
    int ui_shot_tab;
    int ui_shot_frames;
    const char *game_shot_png;     // null = not asked for
    int game_shot_frames;          // 300 by default
    const char *state_load;        // "--state-load"
    int list_controllers;
    const char *list_controllers_path;
    int list_modes;
    const char *list_modes_path;
    const char *stats_path;
    const char *audio_dump_path;
    int quit_after;
    int patch_toggle;
    int update_check;
    const char *update_version;    // "--update-test VERSION": non-null when asked for
    const char *update_args[OPTIONS_UPDATE_ARGS + 2]; // argv[0], the arguments, null
};

// What the caller does after parsing.
enum options_outcome : int {
    OPTIONS_RUN = 0,         // start the program
    OPTIONS_HELP = 1,        // print the usage text and end with code 0
    OPTIONS_UPDATE_TEST = 2, // run the update test with update_version/update_args
};

// Examines argv[1..argc-1] left to right. Unknown options are reported on
// `err` ("ignoring the unknown option %s\n"); the strings of argv are kept by
// pointer, not copied.
options_outcome options_parse(int argc, char **argv, shell_options *out, FILE *err);

// A decimal number from the leading digits of s (optional sign), saturating at
// the int range; 0 when there are no digits.
int options_number(const char *s);

// The nine-line usage text, each line ending in a line break.
extern const char options_usage[];
