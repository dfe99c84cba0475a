#include "platform/plat_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_file.h"

// Takes the lock of an open descriptor without waiting; closes it on failure.
static int take(int fd) {
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

static double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Opens a folder to lock it.
static int open_dir(const char *path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Opens a lock file as plat_open does (never through a link, never waiting on
// a pipe or a device): for writing, created when missing, as an exclusive
// lock on NFS needs; else, for a file this user may not write (another
// user's), for reading, which is enough for a local lock. Only a regular file
// will do: a folder gives EISDIR, anything else EINVAL.
static int open_lock_file(const char *path) {
    int fd = plat_open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        int err = errno;
        fd = plat_open(path, O_RDONLY | O_NOFOLLOW, 0);
        if (fd < 0 && errno == ENOENT) errno = err; // not there, and not to be made
    }
    if (fd < 0) return -1;
    // Opened for writing, a pipe or a device is only refused here.
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err == 0) return fd;
    close(fd);
    errno = err;
    return -1;
}

// Opens path and takes its lock, trying again while another holder keeps it,
// up to wait_ms milliseconds.
static int take_waiting(const char *path, int (*open_it)(const char *), int wait_ms) {
    if (!path) return -1;
    double until = seconds_now() + wait_ms / 1000.0;
    for (;;) {
        int fd = take(open_it(path));
        if (fd >= 0 || errno != EWOULDBLOCK || seconds_now() >= until) return fd;
        usleep(10000);
    }
}

int plat_lock_dir(const char *path, int wait_ms) { return take_waiting(path, open_dir, wait_ms); }

int plat_lock_file(const char *path, int wait_ms) { return take_waiting(path, open_lock_file, wait_ms); }

void plat_unlock_dir(int handle) {
    if (handle >= 0) close(handle);
}
