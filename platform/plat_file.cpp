#include "platform/plat_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_lock.h"
#include "platform/plat_utf8.h"

static void (*rename_hook)(const char *temp, const char *target);
static int (*write_fault)(const char *target);

void plat_set_rename_hook(void (*hook)(const char *temp, const char *target)) { rename_hook = hook; }
void plat_set_write_fault(int (*fault)(const char *target)) { write_fault = fault; }

static std::atomic<int> fuse_test{0};

void plat_file_test_fuse(int on) { fuse_test = on; }

// Length of a path against the 4095-unit limit: its UTF-16 units, or its bytes
// when it is not valid UTF-8. Such names are legal here (a path is bytes to
// the system), so they are passed on as they are rather than refused.
static long utf16_units(const char *s) {
    size_t n = strlen(s);
    long units = plat_utf16_units(s, n);
    return units < 0 ? (long)n : units;
}

// The open(2) flags of an fopen mode; -1 for a mode that is not one.
static int open_flags(const char *mode) {
    int flags;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    for (const char *m = mode + 1; *m; m++) {
        if (*m == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (*m == 'x') flags |= O_EXCL;
    }
    return flags;
}

int plat_open(const char *path, int flags, unsigned mode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    bool reading = (flags & O_ACCMODE) == O_RDONLY;
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, (mode_t)mode);
    if (fd < 0) {
        // A socket, or a device with nothing behind it, refuses the open itself.
        if (reading && (errno == ENXIO || errno == ENODEV)) errno = EINVAL;
        return -1;
    }
    // What was opened is looked at before anything is read.
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (reading && !S_ISREG(st.st_mode))
        err = EINVAL; // only a regular file is read
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

FILE *plat_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    int flags = open_flags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (utf16_units(path) > 4095) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = plat_open(path, flags, 0666);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

namespace {

// A temporary file of the writer: a short name in the target's folder that
// tells which target it is for, ".brenn-" + the target name's hash + "-" + six
// characters of its own. Its descriptor stays open and locked until the
// rename, so a writer that is still at work is told from one that was stopped.
struct temp_file {
    std::string name;
    int fd = -1;
};

const char TEMP_PREFIX[] = ".brenn-";
const size_t TEMP_UNIQUE = 6;

// The folder part of a path with its trailing "/", empty for a bare name.
std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".brenn-hhhhhhhh-": the part of a temporary name that names its target.
std::string temp_stem(const std::string &target) {
    size_t slash = target.rfind('/');
    const char *base = target.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    uint32_t h = 2166136261u; // FNV-1a
    for (const char *p = base; *p; p++) h = (h ^ (uint8_t)*p) * 16777619u;
    char stem[32];
    snprintf(stem, sizeof stem, "%s%08x-", TEMP_PREFIX, h);
    return stem;
}

// Removes this program's temporary files of `target` whose writer is gone (it
// was stopped between creating the file and the rename): each one that no
// live writer holds locked. Other files are never touched.
void remove_stale_temps(const std::string &target) {
    std::string folder = folder_of(target), stem = temp_stem(target);
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    int dfd = dirfd(d);
    while (struct dirent *e = readdir(d)) {
        if (strlen(e->d_name) != stem.size() + TEMP_UNIQUE || strncmp(e->d_name, stem.c_str(), stem.size()) != 0)
            continue;
        int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dfd, e->d_name, 0);
        close(fd);
    }
    closedir(d);
}

// The mode asked of a new file: 0666, less the umask (or as the folder's
// default access list says), as the system gives any new file.
const mode_t CREATION_MODE = (mode_t)-1;

// Creates a fresh file named `stem` + six random characters, exclusively and
// never through a link, with the permissions `perm` (less the umask). The
// descriptor, or -1.
int create_unique(const std::string &stem, mode_t perm, std::string &name) {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char r[TEMP_UNIQUE];
        if (getrandom(r, sizeof r, 0) != (ssize_t)sizeof r) return -1;
        name = stem;
        for (unsigned char c : r) name += chars[c % (sizeof chars - 1)];
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void discard(temp_file &t) {
    unlink(t.name.c_str());
    close(t.fd);
    t.fd = -1;
}

// Writes the bytes to a fresh temporary file beside `target`, flushed to disk,
// with the permissions `mode` (CREATION_MODE: those of any new file). The file
// stays open and locked in `t`; false with nothing left behind.
bool write_temp(const std::string &target, const void *data, size_t size, mode_t mode, temp_file &t) {
    remove_stale_temps(target);
    // A name that another program's clean-up took in the instant before the
    // lock is given up for a fresh one. Where the file system has no locks
    // the write goes on without one.
    for (int attempt = 0; attempt < 3 && t.fd < 0; attempt++) {
        // Private until its permissions are set, unless they are the creation's own.
        t.fd = create_unique(folder_of(target) + temp_stem(target), mode == CREATION_MODE ? 0666 : 0600, t.name);
        if (t.fd < 0) return false;
        if (flock(t.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(t.fd);
            t.fd = -1;
        }
    }
    if (t.fd < 0) return false;
    bool ok = true;
    const char *p = (const char *)data;
    size_t left = size;
    while (ok && left > 0) {
        ssize_t n = write(t.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    if (ok && ((mode != CREATION_MODE && fchmod(t.fd, mode) != 0) || fsync(t.fd) != 0)) ok = false;
    if (!ok) {
        int err = errno;
        discard(t);
        errno = err;
    }
    return ok;
}

// Makes a rename in the folder last across a power cut.
void sync_folder(const std::string &target) {
    std::string folder = folder_of(target);
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file that a write to `path` replaces: the end of its chain of symbolic
// links, which need not exist yet. False on a loop.
bool resolve_links(const char *path, std::string &out) {
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = 0;
        p = link[0] == '/' ? std::string(link) : folder_of(p) + link;
    }
    errno = ELOOP;
    return false;
}

// Gives up a write: the temporary file goes, errno tells why.
int fail_write(temp_file &t, int err) {
    discard(t);
    errno = err;
    return 0;
}

// renameat2 with RENAME_NOREPLACE, or its refusal on a file system that
// lacks the flag (the test seam stands for one).
int no_replace_call(const char *from, const char *to) {
    if (fuse_test) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int link_call(const char *from, const char *to) {
    if (fuse_test) {
        errno = EPERM;
        return -1;
    }
    return link(from, to);
}

// The errors of a file system without the no-replace rename (FUSE file
// systems such as exfat-fuse and fusefat give EINVAL) or without hard links.
bool no_flag(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
bool no_links(int err) { return err == EPERM || err == ENOTSUP || err == EXDEV || err == ENOSYS; }

// Renames from to to unless to exists, holding the lock of to's folder
// (plat_lock_dir's lock, which every no-replace writer of the folder takes
// here) between the check and the rename, so no writer of ours takes the name
// in between. held: the caller's lock handle of that folder, or -1 to take
// it, waiting a few seconds at most.
bool checked_rename(const char *from, const char *to, int held) {
    int lock = held;
    if (held < 0) {
        std::string folder = folder_of(to);
        lock = plat_lock_dir(folder.empty() ? "." : folder.c_str(), 5000);
        // A file system without locks (ENOLCK, EINVAL): the check alone.
        if (lock < 0 && errno != ENOLCK && errno != EINVAL) return false;
    }
    struct stat st;
    bool ok = false;
    if (lstat(to, &st) == 0)
        errno = EEXIST;
    else if (errno == ENOENT)
        ok = rename(from, to) == 0;
    int err = errno;
    if (held < 0) plat_unlock_dir(lock);
    errno = err;
    return ok;
}

// Gives from the name to only while to is free: the no-replace rename, else
// a hard link (for a file) and the old name removed, else the check and
// rename under the folder's lock.
bool rename_if_free(const char *from, const char *to) {
    if (no_replace_call(from, to) == 0) return true;
    if (!no_flag(errno)) return false;
    if (link_call(from, to) == 0) {
        unlink(from);
        return true;
    }
    if (!no_links(errno)) return false;
    return checked_rename(from, to, -1);
}

} // namespace

int plat_final_path(const char *path, char *out, size_t out_size) {
    std::string target;
    if (!path || !resolve_links(path, target)) return 0;
    // Told to the player: the folder's own name, without the ".." a link's text may hold.
    std::string folder = folder_of(target);
    if (char *real = realpath(folder.empty() ? "." : folder.c_str(), nullptr)) {
        target = std::string(real) + (strcmp(real, "/") == 0 ? "" : "/") + target.substr(folder.size());
        free(real);
    }
    if (target.size() >= out_size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(out, target.c_str(), target.size() + 1);
    return 1;
}

int plat_write_file_atomic(const char *path, const void *data, size_t size) {
    errno = EINVAL;
    if (!path || (!data && size)) return 0;
    if (utf16_units(path) > 4095) {
        errno = ENAMETOOLONG;
        return 0;
    }
    // A symbolic link keeps pointing where the player put it: its target is
    // the file replaced, through a temporary file in the target's folder.
    std::string target;
    if (!resolve_links(path, target)) return 0;
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return 0;
    }
    // A file the user may not write (made read-only) is not replaced by the
    // rename, which the folder's rights alone would allow.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return 0;
    temp_file t;
    if (!write_temp(target, data, size, exists ? st.st_mode & 07777 : CREATION_MODE, t)) return 0;
    if (int err = write_fault ? write_fault(target.c_str()) : 0) return fail_write(t, err);
    if (rename_hook) rename_hook(t.name.c_str(), target.c_str());
    if (rename(t.name.c_str(), target.c_str()) != 0) return fail_write(t, errno);
    sync_folder(target);
    close(t.fd);
    return 1;
}

int plat_write_file_new(const char *path, const void *data, size_t size) {
    if (!path || (!data && size)) return 0;
    if (utf16_units(path) > 4095) return 0;
    struct stat st;
    if (lstat(path, &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    temp_file t;
    if (!write_temp(path, data, size, CREATION_MODE, t)) return 0;
    if (rename_hook) rename_hook(t.name.c_str(), path);
    // The finished file takes the name only while it is free; a cut before
    // this leaves the temporary file, never a part under the final name.
    int rc = rename_if_free(t.name.c_str(), path) ? 0 : -1;
    int err = rc == 0 ? 0 : errno;
    if (rc != 0) unlink(t.name.c_str());
    if (rc == 0) sync_folder(path);
    close(t.fd);
    errno = err;
    return rc == 0 ? 1 : 0;
}

int plat_make_dir(const char *path) {
    if (!path || !*path) return 0;
    if (utf16_units(path) > 4095) {
        errno = ENAMETOOLONG;
        return 0;
    }
    if (mkdir(path, 0777) == 0) return 1;
    if (errno != EEXIST) return 0;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    errno = ENOTDIR; // something else has the name
    return 0;
}

int plat_is_regular_file(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int plat_rename_noreplace(const char *from, const char *to) {
    if (!from || !to) return 0;
    if (!rename_if_free(from, to)) return 0;
    sync_folder(to);
    return 1;
}

int plat_rename_noreplace_held(const char *from, const char *to, int held) {
    if (!from || !to || held < 0) return 0;
    if (no_replace_call(from, to) != 0 && (!no_flag(errno) || !checked_rename(from, to, held))) return 0;
    sync_folder(to);
    return 1;
}

long long plat_file_size(const char *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (long long)st.st_size;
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
