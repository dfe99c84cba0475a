#include "platform/plat_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_utf8.h"

// Length of a path against the 4095-unit limit: its UTF-16 units, or its bytes
// when it is not valid UTF-8. Such names are legal here (a path is bytes to
// the system), so they are passed on as they are rather than refused.
static long utf16_units(const char *s) {
    size_t n = strlen(s);
    long units = plat_utf16_units(s, n);
    return units < 0 ? (long)n : units;
}

FILE *plat_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    long units = utf16_units(path);
    if (units < 0 || units > 4095) return nullptr;
    FILE *f = fopen(path, mode);
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// Writes the bytes to a fresh temporary file beside `path`, flushed to disk.
// Returns the temporary name in `tmp`, or false with nothing left behind.
static bool write_temp(const char *path, const void *data, size_t size, std::string &tmp) {
    tmp = std::string(path) + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    const char *p = (const char *)data;
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    if (ok && fsync(fd) != 0) ok = false;
    // mkstemp creates 0600; give the file the usual permissions.
    if (ok) fchmod(fd, 0644);
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

int plat_write_file_atomic(const char *path, const void *data, size_t size) {
    if (!path || (!data && size)) return 0;
    if (utf16_units(path) > 4095) return 0;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
    std::string tmp;
    if (!write_temp(path, data, size, tmp)) return 0;
    if (rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return 0;
    }
    return 1;
}

int plat_write_file_new(const char *path, const void *data, size_t size) {
    if (!path || (!data && size)) return 0;
    long units = utf16_units(path);
    if (units < 0 || units > 4095) return 0;
    struct stat st;
    if (lstat(path, &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    std::string tmp;
    if (!write_temp(path, data, size, tmp)) return 0;
    // Give the finished file its name only if the name is still free.
    int rc = renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path, RENAME_NOREPLACE);
    int err = rc == 0 ? 0 : errno;
    if (rc != 0 && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)) {
        // File systems without the no-replace rename: a hard link also refuses
        // an existing name.
        rc = link(tmp.c_str(), path);
        err = rc == 0 ? 0 : errno;
        unlink(tmp.c_str());
    } else if (rc != 0) {
        unlink(tmp.c_str());
    }
    errno = err;
    return rc == 0 ? 1 : 0;
}

int plat_make_dir(const char *path) {
    if (!path || !*path) return 0;
    long units = utf16_units(path);
    if (units < 0 || units > 4095) return 0;
    if (mkdir(path, 0755) == 0) return 1;
    struct stat st;
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int plat_is_regular_file(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int plat_rename_noreplace(const char *from, const char *to) {
    if (!from || !to) return 0;
    int rc = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        if (link(from, to) != 0) return 0;
        unlink(from);
        return 1;
    }
    return rc == 0 ? 1 : 0;
}

long long plat_file_size(const char *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (long long)st.st_size;
}

int plat_file_mtime(const char *path, time_t *out) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    *out = st.st_mtime;
    return 1;
}

int plat_dir_writable(const char *dir) {
    if (!dir) return 0;
    // A fresh name created exclusively (never an existing file, never through
    // a symbolic link), removed again at once.
    std::string probe = std::string(dir) + ".write-test-XXXXXX";
    int fd = mkstemp(probe.data());
    if (fd < 0) return 0;
    close(fd);
    unlink(probe.c_str());
    return 1;
}
