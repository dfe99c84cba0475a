// Linked only into the test variant of the program (brenn_fixture): the
// achievements talk to a loopback fake service that the test names in the
// environment, trusting the test's CA; without one they are sent to a closed
// loopback port, so a test run never reaches the real service. The program the
// player runs has no definition of this hook: no setting, option or
// environment of the player reaches these overrides.
//
// HALVRETH_TEST_HOLD_RENAME names the end of a file name: a write of such a
// file stops between its finished temporary file and the rename, says so on
// standard output and waits there to be killed, which shows what a crash at
// that moment leaves behind. HALVRETH_TEST_FULL_DISK names the end of a file
// name: every write of such a file fails as on a full disk.
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/achievements.h"
#include "online/http.h"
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

void services_test_setup() {
    const char *host = getenv("HALVRETH_TEST_RA_HOST");
    const char *ca = getenv("HALVRETH_TEST_CA");
    if (!host || !ach_test_set_host(host)) ach_test_set_host("https://127.0.0.1:1");
    if (ca && *ca) http_test_set_ca(ca);
    plat_set_rename_hook(hold_rename);
    plat_set_write_fault(full_disk);
}
