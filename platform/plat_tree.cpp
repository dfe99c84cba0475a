#include "platform/plat_tree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

int plat_make_private_dir(const char *path) {
    if (!path || !*path) return 0;
    return mkdir(path, 0700) == 0 ? 1 : 0;
}

namespace {
// One folder on the way down: how to find it again from its parent.
struct level {
    std::string name;  // its name in the parent folder
    dev_t dev;         // its identity, checked when the walk comes back up
    ino_t ino;
};
}

// Opens the folder `name` inside the open folder at, never through a link. A
// folder that cannot be read (no permission) is made readable first: its
// owner is the one removing it.
static int open_folder(int at, const char *name) {
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && fchmodat(at, name, 0700, AT_SYMLINK_NOFOLLOW) == 0)
        fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// Removes the entry `name` of the open folder fd (flags as for unlinkat); a
// folder without write permission gets it first.
static bool unlink_entry(int fd, const char *name, int flags) {
    if (unlinkat(fd, name, flags) == 0) return true;
    if (errno != EACCES && errno != EPERM) return false;
    return fchmod(fd, 0700) == 0 && unlinkat(fd, name, flags) == 0;
}

// Removes every entry of the open folder fd that is not a folder (links
// included) and gives the name of one sub-folder in `folder`, empty when
// none is left. False when the folder cannot be read or an entry stays.
static bool clear_files(int fd, std::string &folder) {
    int dup_fd = dup(fd);
    DIR *d = dup_fd < 0 ? nullptr : fdopendir(dup_fd);
    if (!d) {
        if (dup_fd >= 0) close(dup_fd);
        return false;
    }
    rewinddir(d);
    std::vector<std::string> files;
    folder.clear();
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode))
            files.push_back(e->d_name);
        else if (folder.empty())
            folder = e->d_name;
    }
    closedir(d);
    for (const std::string &name : files)
        if (!unlink_entry(fd, name.c_str(), 0)) return false;
    return true;
}

// Empties the open folder top (which it closes) by walking down one folder
// at a time and back up through "..", so that neither the stack nor the open
// files grow with the depth. Each step up checks that ".." is the folder the
// walk came from, so a folder moved meanwhile ends the walk rather than
// leading it elsewhere. Returns false when something could not be removed.
static bool empty_tree(int top) {
    std::vector<level> path;
    struct stat st;
    if (fstat(top, &st) != 0) {
        close(top);
        return false;
    }
    path.push_back({"", st.st_dev, st.st_ino});
    int fd = top;
    std::string name;
    for (;;) {
        if (!clear_files(fd, name)) break;
        if (!name.empty()) {
            int sub = open_folder(fd, name.c_str());
            if (sub < 0 || fstat(sub, &st) != 0) {
                if (sub >= 0) close(sub);
                break;
            }
            path.push_back({name, st.st_dev, st.st_ino});
            close(fd);
            fd = sub;
            continue;
        }
        // This folder is empty: go back up and remove it.
        if (path.size() == 1) {
            close(fd);
            return true;
        }
        int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        const level &parent = path[path.size() - 2];
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) break;
        bool removed = unlink_entry(fd, path.back().name.c_str(), AT_REMOVEDIR);
        path.pop_back();
        if (!removed) break;
    }
    if (fd >= 0) close(fd);
    return false;
}

int plat_remove_tree(const char *path) {
    if (!path || !*path) return 0;
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 1 : 0;
    if (S_ISDIR(st.st_mode)) {
        int fd = open_folder(AT_FDCWD, path);
        if (fd >= 0) empty_tree(fd);
        rmdir(path);
    } else {
        unlink(path);
    }
    return lstat(path, &st) != 0 && errno == ENOENT ? 1 : 0;
}

int plat_is_inside(const char *path, const char *folder) {
    if (!path || !folder) return 0;
    char p[PATH_MAX], f[PATH_MAX];
    if (!realpath(path, p) || !realpath(folder, f)) return 0;
    size_t n = strlen(f);
    if (n > 0 && f[n - 1] == '/') n--;  // the root folder "/"
    return strncmp(p, f, n) == 0 && p[n] == '/' && p[n + 1] != 0 ? 1 : 0;
}

const char *plat_temp_dir() {
    const char *t = getenv("TMPDIR");
    return t && t[0] == '/' ? t : "/tmp";
}

FILE *plat_create_new(const char *path, int executable) {
    if (!path || !*path) return nullptr;
    mode_t mode = executable ? 0755 : 0644;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    FILE *f = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        close(fd);
        unlink(path);
    }
    return f;
}

int plat_list_dir(const char *folder, void (*visit)(const char *name, int kind, void *user), void *user) {
    if (!folder || !visit) return 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st;
        int kind = PLAT_ENTRY_OTHER;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            kind = S_ISREG(st.st_mode) ? PLAT_ENTRY_FILE : S_ISDIR(st.st_mode) ? PLAT_ENTRY_FOLDER : PLAT_ENTRY_OTHER;
        visit(e->d_name, kind, user);
    }
    closedir(d);
    return 1;
}
