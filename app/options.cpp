// Command-line options. Each argument is tried against the options in table
// order; an option whose required argument is missing (it is the last one) is
// not recognised and is reported like any unknown option.
#include "app/options.h"

#include <climits>
#include <cstring>

// Turns the command line into a shell_options in one pass over argv, with no state kept between
// calls. options_parse moves a single index, and each branch steps over the values it consumes, so
// a value is not read again as an option. Numbers go through options_number, and digit_led decides
// whether an optional number is present. The result tells the caller whether to run, print this
// text or start the update test. Since the fields point into argv, argv must outlive them.
const char options_usage[] =
    "usage: brenn [rom.nes] [--play] [--selftest N out.png] [--ui-shot out.png [tab [frames]]]\n"
    "                   [--game-shot out.png [frames] [--state-load state]] [--rewind-test N] [--list-controllers [out.txt]]\n"
    "                   [--list-modes [out.txt]] [--chord-test] [--trigger-test] [--stats out.txt] [--quit-after N] [--audio-dump out.wav]\n"
    "                   [--touch] [--touch-test] [--update-check] [--update-test VERSION [args...]]\n"
    "                   [--launcher | --no-launcher]\n"
    "  --update-check: what the Updates tab's check finds. --update-test: the same as if this build were\n"
    "  VERSION, then installs the newest release over this program and starts it with args (scratch folders only)\n"
    "  --launcher / --no-launcher: open this menu / go straight into the game (the Oskeld launcher's options);\n"
    "  with no ROM given, a rom.cfg beside the program can name one\n";

int options_number(const char *s) {
    if (!s) return 0;
    bool neg = false;
    // Takes at most one sign, so "+-5" stops at the second sign and gives 0.
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        // Once v passes 2147483648 further digits are read but dropped, so v stays below
        // 21474836490 and cannot overflow. The bound is INT_MAX + 1 so that "-2147483648" still
        // comes out exactly.
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (*s - '0');
    }
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

// A leading sign does not count, so "-5" after an option with an optional number is left for the
// next round of the loop.
static bool digit_led(const char *s) { return s && *s >= '0' && *s <= '9'; }

static bool is(const char *a, const char *name) { return strcmp(a, name) == 0; }

options_outcome options_parse(int argc, char **argv, shell_options *o, FILE *err) {
    *o = shell_options{};
    // Set after the zeroing above, which would otherwise leave these two defaults at 0.
    o->state_patch_pairs = 1073741824;
    o->game_shot_frames = 300;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        int left = argc - 1 - i; // arguments after this one
        // When a value is missing the condition fails and the argument falls through to the "--"
        // branch, which reports it.
        if (is(a, "--selftest") && left >= 2) {
            int n = options_number(argv[i + 1]);
            if (n > 0) {
                o->selftest = n;
                o->selftest_png = argv[i + 2];
            }
            // Both values are skipped even when the number was rejected; otherwise the PNG name
            // would be taken as the ROM path.
            i += 2;
        } else if (is(a, "--ui-shot") && left >= 1) {
            o->ui_shot_png = argv[++i];
            // Cleared so that a repeated option does not inherit the earlier tab or frames.
            o->ui_shot_tab = 0;
            o->ui_shot_frames = 0;
            if (i + 1 < argc && digit_led(argv[i + 1])) {
                o->ui_shot_tab = options_number(argv[++i]);
                // Frames are looked for only after a tab: "out.png 2 60" gives tab 2 and 60
                // frames.
                if (i + 1 < argc && digit_led(argv[i + 1])) o->ui_shot_frames = options_number(argv[++i]);
            }
        } else if (is(a, "--game-shot") && left >= 1) {
            o->game_shot_png = argv[++i];
            o->game_shot_frames = 300;
            if (i + 1 < argc && digit_led(argv[i + 1])) o->game_shot_frames = options_number(argv[++i]);
        } else if (is(a, "--state-load") && left >= 1) {
            o->state_load = argv[++i];
        } else if (is(a, "--rewind-test") && left >= 1) {
            int n = options_number(argv[++i]);
            if (n > 0) o->rewind_test = n;
        } else if (is(a, "--chord-test")) {
            o->chord_test = 1;
        } else if (is(a, "--state-patch-test")) {
            o->state_patch_test = 1;
            if (i + 1 < argc && digit_led(argv[i + 1])) o->state_patch_pairs = options_number(argv[++i]);
        } else if (is(a, "--trigger-test")) {
            o->trigger_test = 1;
        } else if (is(a, "--touch")) {
            o->touch = 1;
        } else if (is(a, "--touch-test")) {
            o->touch_test = 1;
        } else if (is(a, "--help") || is(a, "-h")) {
            // Ends parsing at once; later arguments are not examined.
            return OPTIONS_HELP;
        } else if (is(a, "--list-controllers")) {
            o->list_controllers = 1;
            o->list_controllers_path = left >= 1 ? argv[++i] : nullptr;
        } else if (is(a, "--list-modes")) {
            o->list_modes = 1;
            o->list_modes_path = left >= 1 ? argv[++i] : nullptr;
        } else if (is(a, "--stats") && left >= 1) {
            o->stats_path = argv[++i];
        } else if (is(a, "--audio-dump") && left >= 1) {
            o->audio_dump_path = argv[++i];
        } else if (is(a, "--play") || is(a, "--no-launcher")) {
            o->play = 1;
        } else if (is(a, "--quit-after") && left >= 1) {
            o->quit_after = options_number(argv[++i]);
        } else if (is(a, "--patch-toggle") && left >= 1) {
            o->patch_toggle = options_number(argv[++i]);
        } else if (is(a, "--update-check")) {
            o->update_check = 1;
        } else if (is(a, "--update-test") && left >= 1) {
            o->update_version = argv[i + 1];
            int n = 0;
            o->update_args[n++] = argv[0];
            // Everything after VERSION is handed on unparsed. Slot 0 holds argv[0], so n stops at
            // 33 after 32 arguments, leaving the last of the 34 slots for the null.
            for (int k = i + 2; k < argc && n <= OPTIONS_UPDATE_ARGS; k++) o->update_args[n++] = argv[k];
            o->update_args[n] = nullptr;
            return OPTIONS_UPDATE_TEST;
        } else if (is(a, "--launcher")) {
            // accepted for the launcher's sake; the menu opens anyway without --play
        } else if ((is(a, "--save-path") || is(a, "--bios")) && left >= 1) {
            // Accepted without effect; the value is skipped so it does not become the ROM path.
            i++;
        } else if (strncmp(a, "--", 2) == 0) {
            fprintf(err, "ignoring the unknown option %s\n", a);
        } else {
            o->rom_path = a;
        }
    }
    return OPTIONS_RUN;
}
