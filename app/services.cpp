// Which services this program has built in: the updater. The live patches,
// achievements and picture enhancements are not part of the build yet: their
// entries stay null, and the shell runs without them.
#include "app/services.h"

#include <cstdio>

#include "online/update.h"

shell_services svc;

static int poll_update(update_status *out) {
    update_info info{};
    update_poll(&info);
    out->state = info.state;
    out->can_install = info.can_install;
    snprintf(out->version, sizeof out->version, "%s", info.version);
    snprintf(out->page, sizeof out->page, "%s", info.page_url);
    snprintf(out->message, sizeof out->message, "%s", info.message);
    return 1;
}

void services_install() {
    svc = shell_services{};
    update_services &u = svc.update;
    u.update_set_touch = update_set_touch;
    u.update_selftest = update_selftest;
    u.update_poll = poll_update;
    u.update_check = update_check;
    u.update_install = update_install;
    u.update_shutdown = update_shutdown;
    u.update_restart = update_restart;
    u.update_version = update_version;
    u.update_edition = update_edition;
    u.update_page_allowed = update_page_ok;
}
