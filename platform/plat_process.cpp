#include "platform/plat_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int plat_find_program(const char *name, char *out, size_t out_size) {
    if (!name || !*name || strchr(name, '/') || !out || out_size == 0) return 0;
    out[0] = 0;
    const char *path = getenv("PATH");
    if (!path) return 0;
    size_t name_len = strlen(name);
    const char *p = path;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // Only absolute entries: an empty or relative entry names the current folder
        // or a folder below it, where any file could lie.
        if (len > 0 && p[0] == '/' && len + 1 + name_len + 1 <= out_size) {
            memcpy(out, p, len);
            size_t n = len;
            if (out[n - 1] != '/') out[n++] = '/';
            memcpy(out + n, name, name_len + 1);
            struct stat st;
            if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0) return 1;
        }
        if (!end) break;
        p = end + 1;
    }
    out[0] = 0;
    return 0;
}

int plat_run_capture(const char *path, const char *const argv[], char *out, size_t out_size,
                     plat_run_result *res) {
    if (!path || path[0] != '/' || !argv || !argv[0] || !out || out_size == 0 || !res) return 0;
    *res = plat_run_result{};
    out[0] = 0;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // Descriptors this process opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // Start the child with no blocked signals and the default broken-pipe action,
    // whatever this process set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    int rc = posix_spawn(&pid, path, &fa, &attr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return 0;
    }

    size_t kept = 0;
    for (;;) {
        if (kept == out_size - 1) {
            // Full: one more byte tells whether the answer went on.
            char extra;
            ssize_t n = read(fds[0], &extra, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) res->truncated = 1;
            break;
        }
        ssize_t n = read(fds[0], out + kept, out_size - 1 - kept);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        kept += (size_t)n;
    }
    close(fds[0]);
    out[kept] = 0;
    res->out_len = kept;

    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w == pid && WIFEXITED(status)) {
        res->exited = 1;
        res->exit_code = WEXITSTATUS(status);
    }
    return 1;
}
