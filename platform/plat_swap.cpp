#include "platform/plat_swap.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

void plat_swap_begin(plat_swap *s, const char *folder, const char *backup_folder) {
    s->folder = folder;
    s->backup = backup_folder;
    if (!s->folder.empty() && s->folder.back() != '/') s->folder += '/';
    if (!s->backup.empty() && s->backup.back() != '/') s->backup += '/';
    s->done.clear();
}

int plat_swap_put(plat_swap *s, const char *src, const char *name) {
    std::string dst = s->folder + name;
    std::string keep = s->backup + name;
    struct stat st;
    int had_old = lstat(dst.c_str(), &st) == 0;
    if (!had_old && errno != ENOENT) return 0;
    if (had_old && link(dst.c_str(), keep.c_str()) != 0) return 0;
    if (rename(src, dst.c_str()) != 0) {
        if (had_old) unlink(keep.c_str());
        return 0;
    }
    s->done.push_back({name, had_old});
    return 1;
}

void plat_swap_undo(plat_swap *s) {
    for (auto it = s->done.rbegin(); it != s->done.rend(); ++it) {
        std::string dst = s->folder + it->name;
        if (it->had_old)
            rename((s->backup + it->name).c_str(), dst.c_str());
        else
            unlink(dst.c_str());
    }
    s->done.clear();
}

int plat_swap_program(const char *exe, const char *fresh) {
    std::string old = std::string(exe) + ".old";
    if (unlink(old.c_str()) != 0 && errno != ENOENT) return 0;
    if (link(exe, old.c_str()) != 0) return 0;
    if (rename(fresh, exe) != 0) {
        unlink(old.c_str());
        return -1;
    }
    return 1;
}
