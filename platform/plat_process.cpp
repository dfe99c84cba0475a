/*
 * Finds a helper program and runs it to its end, collecting its output through a pipe. A path
 * written by the finder starts with '/', which the runner demands. The runner drains the pipe
 * before it waits, since a child stuck on a full pipe would never end.
 */
#include "platform/plat_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/plat_child.h"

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
            // The bound counts a separator and the final zero: /usr/bin with ls needs 8 + 1 + 2 +
            // 1 = 12 bytes.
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
    // The last candidate tried may still stand in out, so it is wiped.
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
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid;
    int rc = plat_start_child(path, argv, &fa, &pid);
    posix_spawn_file_actions_destroy(&fa);
    // While this process held a write end, read would never report the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return 0;
    }

    size_t kept = 0;
    for (;;) {
        // With out_size 8, output of exactly seven bytes meets the end here and truncated stays 0;
        // an eighth byte sets it.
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
    // After a death by signal both fields stay 0 and the call still returns 1, so exit_code means
    // something only when exited is 1.
    if (w == pid && WIFEXITED(status)) {
        res->exited = 1;
        res->exit_code = WEXITSTATUS(status);
    }
    return 1;
}
