/*
 * Supplies the steps of a file replacement that can be undone: keeping the old file, settling the
 * new one, flushing the folder. Keeping tries link_call first and turns to a rename or a copy only
 * when the error says that hard links cannot be made here.
 */
#include "platform/plat_swap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_file.h"

static int (*link_call)(const char *, const char *) = link;

void plat_swap_test_link(int (*fn)(const char *from, const char *to)) { link_call = fn ? fn : link; }

// Writes every byte of the open file in to the open file out.
static bool copy_bytes(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the block, so the loop resumes at done.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, (size_t)(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Copies the regular file path to scratch (same mode, flushed) and renames
// the copy to keep.
static int keep_by_copy(const char *path, const char *keep, const char *scratch) {
    int in = plat_open(path, O_RDONLY | O_NOFOLLOW, 0);
    if (in < 0) return 0;
    struct stat st;
    int out = -1;
    bool ok = fstat(in, &st) == 0;
    // O_EXCL refuses a scratch name already in use and leaves out at -1, so the unlink below
    // removes only a file made by this call.
    if (ok) out = open(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = ok && out >= 0 && copy_bytes(in, out) && fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
    close(in);
    // A write error may surface only at close, so its result counts before the copy gets the keep
    // name.
    if (out >= 0 && close(out) != 0) ok = false;
    if (ok && rename(scratch, keep) == 0) return 1;
    if (out >= 0) unlink(scratch);
    return 0;
}

int plat_keep_file(const char *path, const char *keep, plat_keep_way way, const char *scratch) {
    if (!path || !keep) return 0;
    struct stat st;
    if (lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    if (link_call(path, keep) == 0) return 1;
    if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return 0;
    // No hard links here: another way, with the keep name still free.
    if (lstat(keep, &st) == 0 || errno != ENOENT) return 0;
    // Unlike link, rename would replace an existing keep without a word, which is why the check
    // above insists on ENOENT.
    if (way == PLAT_KEEP_MOVE) return rename(path, keep) == 0 ? 1 : 0;
    return scratch ? keep_by_copy(path, keep, scratch) : 0;
}

int plat_settle_file(const char *path, unsigned mode) {
    if (!path) return 0;
    int fd = plat_open(path, O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) return 0;
    bool ok = fchmod(fd, (mode_t)mode) == 0 && fsync(fd) == 0;
    // close comes first in the test so that the descriptor is released even when ok is false.
    return close(fd) == 0 && ok ? 1 : 0;
}

int plat_sync_dir(const char *path) {
    if (!path) return 0;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok ? 1 : 0;
}
