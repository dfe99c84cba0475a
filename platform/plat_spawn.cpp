/*
 * Locates the running program through /proc and starts programs without keeping their process id.
 */
#include "platform/plat_spawn.h"

#include <unistd.h>

#include "platform/plat_child.h"

int plat_self_path(char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    ssize_t n = readlink("/proc/self/exe", out, out_size);
    // readlink adds no terminator and cuts silently, so a result that fills out counts as too
    // long.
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
    posix_spawn_file_actions_init(&fa);
    pid_t pid;
    int rc = plat_start_child(path, argv, &fa, &pid);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? 1 : 0;
}
