#include "frontend/filedialog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "platform/plat_utf8.h"

int file_dialog_patches = 1;

static const char TITLE[] = "Select your own Halvreth (USA) cartridge dump";

// The chooser's answer is read up to this many bytes; a longer answer is refused
// whole (no path on this system is that long).
constexpr size_t ANSWER_MAX = 8192;

enum helper_kind { HELPER_NONE, HELPER_ZENITY, HELPER_KDIALOG };

static helper_kind find_helper(char *path, size_t path_size) {
    if (plat_find_program("zenity", path, path_size)) return HELPER_ZENITY;
    if (plat_find_program("kdialog", path, path_size)) return HELPER_KDIALOG;
    return HELPER_NONE;
}

static int have_display() {
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int file_dialog_available() {
    char path[4096];
    return have_display() && find_helper(path, sizeof path) != HELPER_NONE;
}

// Checks the chooser's answer as data: one line holding an absolute UTF-8 path of
// an existing regular file that fits the caller's buffer. Returns 1 and copies it
// to out, else 0.
static int take_answer(char *answer, size_t len, char *out, size_t out_size) {
    if (len > 0 && answer[len - 1] == '\n') answer[--len] = 0;
    if (len == 0 || answer[0] != '/') return 0;
    if (memchr(answer, 0, len) || memchr(answer, '\n', len)) return 0;
    if (plat_utf16_units(answer, len) < 0) return 0;
    if (len + 1 > out_size) return 0;
    if (!plat_is_regular_file(answer)) return 0;
    memcpy(out, answer, len + 1);
    return 1;
}

int file_dialog_open(SDL_Window *window, char *out, size_t out_size) {
    (void)window;
    if (!out || out_size == 0) return 0;
    if (!have_display()) return 0;
    char helper[4096];
    helper_kind kind = find_helper(helper, sizeof helper);
    if (kind == HELPER_NONE) return 0;

    // Display texts as the dialog shows them. The patterns are case-sensitive on
    // this system, so the upper-case forms are listed as well; "All files" is "*"
    // (a "*.*" pattern would hide names without a dot).
    const char *const *argv;
    if (kind == HELPER_ZENITY) {
        static const char *const with_patches[] = {
            "zenity", "--file-selection", "--title", TITLE,
            "--file-filter", "NES cartridge dump or IPS patch (*.nes, *.ips) | *.nes *.ips *.NES *.IPS",
            "--file-filter", "All files (*.*) | *", nullptr};
        static const char *const roms_only[] = {
            "zenity", "--file-selection", "--title", TITLE,
            "--file-filter", "NES cartridge dump (*.nes) | *.nes *.NES",
            "--file-filter", "All files (*.*) | *", nullptr};
        argv = file_dialog_patches ? with_patches : roms_only;
    } else {
        // kdialog's filter: "patterns|text" entries, one per line; "." starts in
        // the current folder.
        static const char *const with_patches[] = {
            "kdialog", "--title", TITLE, "--getopenfilename", ".",
            "*.nes *.ips *.NES *.IPS|NES cartridge dump or IPS patch (*.nes, *.ips)\n*|All files (*.*)",
            nullptr};
        static const char *const roms_only[] = {
            "kdialog", "--title", TITLE, "--getopenfilename", ".",
            "*.nes *.NES|NES cartridge dump (*.nes)\n*|All files (*.*)", nullptr};
        argv = file_dialog_patches ? with_patches : roms_only;
    }

    static char answer[ANSWER_MAX + 1];
    plat_run_result res;
    if (!plat_run_capture(helper, argv, answer, sizeof answer, &res)) return 0;
    // Exit status 0 is a choice; 1 is a cancel; anything else a failure.
    if (!res.exited || res.exit_code != 0 || res.truncated) return 0;
    return take_answer(answer, res.out_len, out, out_size);
}
