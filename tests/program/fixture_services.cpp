// Linked only into the test variant of the program (brenn_fixture): the
// achievements talk to a loopback fake service that the test names in the
// environment, trusting the test's CA; without one they are sent to a closed
// loopback port, so a test run never reaches the real service. The program the
// player runs has no definition of this hook: no setting, option or
// environment of the player reaches these overrides.
#include <cstdlib>

#include "online/achievements.h"
#include "online/http.h"

void services_test_setup() {
    const char *host = getenv("HALVRETH_TEST_RA_HOST");
    const char *ca = getenv("HALVRETH_TEST_CA");
    if (!host || !ach_test_set_host(host)) ach_test_set_host("https://127.0.0.1:1");
    if (ca && *ca) http_test_set_ca(ca);
}
