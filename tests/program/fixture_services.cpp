// Linked only into the test variant of the program (brenn_fixture): the
// achievements talk to a loopback fake service that the test names in the
// environment, trusting the test's CA; without one they are sent to a closed
// loopback port, so a test run never reaches the real service. The program the
// player runs has no definition of this hook: no setting, option or
// environment of the player reaches these overrides.
//
// HALVRETH_TEST_RELEASE_API points the updater at a loopback release service.
//
// HALVRETH_TEST_HOLD_RENAME names the end of a file name: a write of such a
// file stops between its finished temporary file and the rename, says so on
// standard output and waits there to be killed, which shows what a crash at
// that moment leaves behind. HALVRETH_TEST_FULL_DISK names the end of a file
// name: every write of such a file fails as on a full disk.
//
// HALVRETH_TEST_HOLD_AT_START (any value) stops the program (SIGSTOP) after
// the first played frame in which the game saw Start, once it has said so on
// standard output: keys sent while it is stopped come in before its next
// frame, however busy the machine, until the test lets it go on (SIGCONT).
//
// HALVRETH_TEST_KEEP_MESSAGES (any value) keeps each on-screen message, and
// the last achievement toast, until the next one replaces it, so that a test
// sees it however late its grab of the screen comes.
//
// HALVRETH_TEST_HOLD_AFTER_SHUTDOWN (any value) stops the program (SIGSTOP)
// once its whole shutdown is done, at the point where a restart after an
// update starts the new program, having said so on standard output: it then
// holds nothing but the data folder's lock, until the test lets it end
// (SIGCONT).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/controls.h"
#include "app/osd.h"
#include "app/services.h"
#include "online/achievements.h"
#include "online/http.h"
#include "online/update.h"
#include "platform/plat_file.h"

// Whether the target's name ends with the environment variable's text.
static bool named_by(const char *variable, const char *target) {
    const char *end = getenv(variable);
    size_t n = strlen(target), m = end ? strlen(end) : 0;
    return end && *end && n >= m && strcmp(target + n - m, end) == 0;
}

static int full_disk(const char *target) { return named_by("HALVRETH_TEST_FULL_DISK", target) ? ENOSPC : 0; }

static void hold_rename(const char *temp, const char *target) {
    if (!named_by("HALVRETH_TEST_HOLD_RENAME", target)) return;
    printf("holding the rename of %s to %s\n", temp, target);
    fflush(stdout);
    for (;;) pause();
}

static void (*played_frame)();

static void hold_at_start() {
    if (played_frame) played_frame();
    static bool held = false;
    if (held || !(controls.prev_game_pad & NES_START)) return;
    held = true;
    printf("holding after a frame with Start\n");
    fflush(stdout);
    raise(SIGSTOP);
}

static void (*shutdown_updater)();

static void hold_after_shutdown() {
    if (shutdown_updater) shutdown_updater();
    printf("holding after the shutdown\n");
    fflush(stdout);
    raise(SIGSTOP);
}

static bool asked(const char *variable) {
    const char *value = getenv(variable);
    return value && *value;
}

void services_test_setup() {
    const char *host = getenv("HALVRETH_TEST_RA_HOST");
    const char *ca = getenv("HALVRETH_TEST_CA");
    if (!host || !ach_test_set_host(host)) ach_test_set_host("https://127.0.0.1:1");
    if (ca && *ca) http_test_set_ca(ca);
    const char *release = getenv("HALVRETH_TEST_RELEASE_API");
    if (release && *release) update_test_reset(release, nullptr);
    plat_set_rename_hook(hold_rename);
    plat_set_write_fault(full_disk);
    if (asked("HALVRETH_TEST_HOLD_AT_START")) {
        played_frame = services.ach.ach_frame;
        services.ach.ach_frame = hold_at_start;
    }
    if (asked("HALVRETH_TEST_KEEP_MESSAGES")) {
        osd_show_ms = UINT64_MAX / 2;
        ach_test_keep_last_toast(1);
    }
    if (asked("HALVRETH_TEST_HOLD_AFTER_SHUTDOWN")) {
        shutdown_updater = services.update.update_shutdown;
        services.update.update_shutdown = hold_after_shutdown;
    }
}
