#include "platform/plat_spawn.h"

#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

int plat_self_path(char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    ssize_t n = readlink("/proc/self/exe", out, out_size);
    if (n <= 0 || (size_t)n >= out_size) {
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return 1;
}

int plat_spawn(const char *path, const char *const argv[]) {
    if (!path || path[0] != '/' || !argv || !argv[0]) return 0;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    // Descriptors this process opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // No blocked signals and default actions, whatever this process set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int rc = posix_spawn(&pid, path, &fa, &attr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? 1 : 0;
}
