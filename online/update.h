// The self-update: asks the source repository's release service for the
// newest release, and on the player's word downloads its package, checks it
// against the listed SHA-256 digest, installs it beside the program and
// starts the new program. One background thread at a time does the work; the
// menu polls a status record with one sentence for the player.
#pragma once
#include <cstdint>

enum {
    UPDATE_IDLE = 0,        // no check yet
    UPDATE_CHECKING = 1,
    UPDATE_CURRENT = 2,     // nothing to do
    UPDATE_AVAILABLE = 3,   // a newer release exists
    UPDATE_INSTALLING = 4,  // downloading or installing
    UPDATE_INSTALLED = 5,
    UPDATE_ERROR = 6,
};

struct update_info {
    int32_t state;          // UPDATE_*
    int32_t can_install;    // 1 when the newest release has a package this program installs itself
    char version[64];       // the release's version (its tag without a leading "v")
    char page_url[256];     // the release's web page (always on the release host and repository)
    char message[400];      // the sentence for the Updates tab
};

// This build's version text ("1.2.2", or the version the self-test pretends).
const char *update_version();
// "Linux".
const char *update_edition();
// Takes the touch-mode flag of start-up; it changes nothing here.
void update_set_touch(int flag);

// Starts a release check on a background thread unless a check or an
// installation is running (main thread).
void update_check();
// Copies the status record; during a download its message tells the progress.
void update_poll(update_info *out);
// Starts downloading and installing the offered release when the record is
// UPDATE_AVAILABLE with can_install (main thread).
void update_install();
// Starts the program file again (after an installation, the new one) with
// args[1], args[2], ... up to the null entry (args[0] is not used; null means
// none). Returns 1 when it started; the caller ends right after.
int update_restart(const char *const *args);
// Undoes an installation that was cut short (a crash, a power loss, a killed
// process) in this program's folder, or finishes it when only the program's
// own rename or the clean-up was missing, and says so once: in the status
// record and on standard error (a program that has changed since the swap is
// named as such). One that cannot be judged safely (a damaged journal, a link
// or anything but a regular file in its place, a program that cannot be
// read) is left as it is, the player told once where the old files are, and
// no installation goes ahead until that is cleared. Never waits on a pipe or
// a device. Does nothing when there is none. Call at start-up, before
// anything reads the program folder.
void update_recover();

// Lets an installation that has begun to replace files finish (waiting at most
// a few seconds) and keeps one from beginning. Call at shutdown, before
// update_restart.
void update_shutdown();

// The command-line test: "--update-check" (pretend and args null) prints what
// the check finds; "--update-test VERSION args..." checks as if this build
// were VERSION, installs the newest release and starts it with args (argv[0]
// first, null end). Installs only when the program runs from a folder under the
// system's temporary folder. Returns the process's exit code.
int update_selftest(const char *pretend, const char *const *args);

// 1 when url is an https page of the release host and repository, the only
// kind of address from the network that the menu may open.
int update_page_ok(const char *url);

// Tests only (nothing in the program calls these, so no setting or option of
// the player reaches them): the release service's origin instead of the built-in
// one, the program file instead of this process's own, and a fresh record with
// no pretended version.
void update_test_reset(const char *api_origin, const char *exe_path);
// Tests only: `hold` is called by an installation on its thread before each
// step that changes the program folder, with the step's name: "write the
// journal", "keep NAME" and "move NAME" for each package file (keep only when
// a file of that name was there), "set aside PROGRAM.old" when there was one,
// "keep PROGRAM", "commit", "swap PROGRAM", "clean up" and, between the
// journal's removal and the commit mark's, "remove the commit mark"; and, in
// removing a finished work folder (also at start-up), "clear the work folder"
// and "remove the mark" (null: none).
void update_test_hold_step(void (*hold)(const char *step));
