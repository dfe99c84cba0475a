#include "platform/plat_tree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int plat_make_private_dir(const char *path) {
    if (!path || !*path) return 0;
    return mkdir(path, 0700) == 0 ? 1 : 0;
}

// Empties the open folder fd (which it closes) entry by entry: sub-folders are
// opened with O_NOFOLLOW, so a link in the tree is unlinked, never entered.
static void empty_dir(int fd, int depth) {
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    // Listing while removing may skip entries: go over the folder again until
    // a pass removes nothing more.
    for (int removed = 1; removed > 0;) {
        removed = 0;
        rewinddir(d);
        while (struct dirent *e = readdir(d)) {
            const char *name = e->d_name;
            if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            int rc;
            if (S_ISDIR(st.st_mode)) {
                // The depth bound keeps a hostile tree from exhausting the stack.
                if (depth < 64) {
                    int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) empty_dir(sub, depth + 1);
                }
                rc = unlinkat(fd, name, AT_REMOVEDIR);
            } else {
                rc = unlinkat(fd, name, 0);
            }
            if (rc == 0) removed++;
        }
    }
    closedir(d);
}

int plat_remove_tree(const char *path) {
    if (!path || !*path) return 0;
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 1 : 0;
    if (S_ISDIR(st.st_mode)) {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) empty_dir(fd, 0);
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
