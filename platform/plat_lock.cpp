#include "platform/plat_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// Opens path with flags and takes its lock, trying again while another holder
// keeps it, up to wait_ms milliseconds.
static int take_waiting(const char *path, int flags, int wait_ms) {
    if (!path) return -1;
    double until = seconds_now() + wait_ms / 1000.0;
    for (;;) {
        int fd = take(open(path, flags | O_CLOEXEC, 0666));
        if (fd >= 0 || errno != EWOULDBLOCK || seconds_now() >= until) return fd;
        usleep(10000);
    }
}

int plat_lock_dir(const char *path, int wait_ms) { return take_waiting(path, O_RDONLY | O_DIRECTORY, wait_ms); }

int plat_lock_file(const char *path, int wait_ms) { return take_waiting(path, O_RDWR | O_CREAT | O_NOFOLLOW, wait_ms); }

void plat_unlock_dir(int handle) {
    if (handle >= 0) close(handle);
}
