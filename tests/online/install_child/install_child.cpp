// An installation of the update tests in a process of its own, started fresh
// rather than forked from the test: a fork copies the locks that the test's
// other threads (the loopback server's TLS, curl) hold at that moment, and a
// child that then needs one of them waits forever.
//
//   update_install_child ORIGIN CA PROGRAM [--kill-at STEP] [--no-links]
//                        [--fuse] [--as-nobody] [--start-again]
//
// Checks the release service at ORIGIN (trusting the CA file) for the
// program at PROGRAM and installs what it offers. With --kill-at the process
// kills itself with SIGKILL before that step; --no-links makes hard links
// fail as on FAT, --fuse acts as FAT through FUSE; --as-nobody drops to the
// user nobody first. Prints the final message of the installation on
// standard output and ends with 0, or ends with 2 on a bad call. With
// --start-again it only does what the program does first when it starts
// (update_recover), its standard error going to standard output. It ends with
// _exit: the update's background thread may still be closing its connection,
// and the exit handlers (OpenSSL's clean-up among them) must not pull its
// locks away from under it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "online/http.h"
#include "online/update.h"
#include "platform/plat_file.h"
#include "platform/plat_swap.h"
#include "tests/online/update_wait.h"

namespace {

const char *kill_step = nullptr;

void kill_at(const char *step) {
    if (kill_step && !strcmp(step, kill_step)) raise(SIGKILL);
}

int no_hard_links(const char *, const char *) {
    errno = EPERM;
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) _exit(2);
    const char *origin = argv[1], *ca = argv[2], *program = argv[3];
    bool start_again = false;
    for (int i = 4; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--kill-at" && i + 1 < argc) {
            kill_step = argv[++i];
        } else if (a == "--no-links") {
            plat_swap_test_link(no_hard_links);
        } else if (a == "--fuse") {
            plat_swap_test_link(no_hard_links);
            plat_file_test_fuse(1);
        } else if (a == "--start-again") {
            start_again = true;
        } else if (a == "--as-nobody") {
            const uid_t nobody = 65534;
            if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
        } else {
            _exit(2);
        }
    }
    if (http_init(nullptr) != 1) _exit(2);
    http_test_set_ca(ca);
    update_test_reset(origin, program);
    update_test_hold_step(kill_at);
    if (start_again) {
        if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(2);
        update_recover();
        _exit(fflush(stdout) == 0 ? 0 : 2);
    }
    update_check();
    update_info info = wait_while(UPDATE_CHECKING, std::chrono::minutes(1));
    if (info.state == UPDATE_AVAILABLE) {
        update_install();
        info = wait_while(UPDATE_INSTALLING, std::chrono::minutes(1));
    }
    printf("%s", info.message);
    _exit(fflush(stdout) == 0 ? 0 : 2);
}
