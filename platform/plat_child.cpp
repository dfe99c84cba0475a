#include "platform/plat_child.h"

#include <csignal>

extern char **environ;

int plat_start_child(const char *path, const char *const argv[], posix_spawn_file_actions_t *fa, pid_t *pid) {
    // Descriptors this process opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(fa, 3);
    // No blocked signals and default actions (broken pipe included), whatever
    // this process set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int rc = posix_spawn(pid, path, fa, &attr, (char *const *)argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}
