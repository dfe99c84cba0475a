#include "online/update_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "online/update_shared.h"
#include "platform/plat_file.h"
#include "platform/plat_swap.h"
#include "platform/plat_tree.h"

// The journal is a list of NUL-terminated fields: this mark, the version, the
// program's name, "1" or "0" for an ".old" program from before, the number of
// files and their names.
static const char JOURNAL_MARK[] = "halvreth-update-journal-1";
constexpr size_t JOURNAL_MAX = 4u << 20;

update_places update_places_of(const std::string &folder) {
    update_places p;
    p.folder = folder;
    if (p.folder.empty() || p.folder.back() != '/') p.folder += '/';
    p.work = p.folder + UPDATE_WORK;
    p.unpacked = p.work + "/package";
    p.root = p.unpacked + "/" + UPDATE_ROOT + "/";
    p.fresh = p.root + UPDATE_PROGRAM;
    p.backup = p.work + "/backup/";
    p.stash = p.work + "/previous.old";
    p.copy = p.work + "/program.copy";
    p.journal = p.work + "/journal";
    p.commit = p.work + "/commit";
    p.mark = p.work + "/.halvreth-work";
    return p;
}

static bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A file name of the program folder: no path, not "." or "..".
static bool plain_name(const std::string &name) {
    return !name.empty() && name.size() < 256 && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

int update_journal_write(const update_places &p, const update_journal &j) {
    std::string text;
    auto field = [&](const std::string &s) {
        text += s;
        text += '\0';
    };
    field(JOURNAL_MARK);
    field(j.version);
    field(j.program);
    field(j.had_old ? "1" : "0");
    field(std::to_string(j.files.size()));
    for (const std::string &name : j.files) field(name);
    return plat_write_file_new(p.journal.c_str(), text.data(), text.size()) && plat_sync_dir(p.work.c_str()) ? 1 : 0;
}

// Reads the journal; false when there is none or it is not one this program
// wrote (it is written whole or not at all, so nothing else is ours).
static bool read_journal(const update_places &p, update_journal *j) {
    int fd = open(p.journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::string text;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size <= JOURNAL_MAX;
    if (ok) {
        text.resize((size_t)st.st_size);
        ok = read(fd, text.data(), text.size()) == (ssize_t)text.size();
    }
    close(fd);
    if (!ok || text.empty() || text.back() != '\0') return false;
    std::vector<std::string> fields;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 5 || fields[0] != JOURNAL_MARK || !plain_name(fields[2]) ||
        (fields[3] != "0" && fields[3] != "1") || fields[4] != std::to_string(fields.size() - 5))
        return false;
    j->version = fields[1];
    j->program = fields[2];
    j->had_old = fields[3] == "1";
    j->files.assign(fields.begin() + 5, fields.end());
    for (const std::string &name : j->files)
        if (!plain_name(name)) return false;
    return true;
}

int update_roll_back(const update_places &p, const update_journal &j) {
    bool ok = true;
    // The ".old" program: the one from before comes back from the work
    // folder; without one from before, a kept copy of the program goes.
    std::string old = p.folder + j.program + ".old";
    struct stat st;
    if (j.had_old) {
        if (exists(p.stash) && rename(p.stash.c_str(), old.c_str()) != 0) ok = false;
    } else if (lstat(old.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(old.c_str()) != 0) {
        ok = false;
    }
    // A file that was moved in goes back to the package; then the kept old
    // file takes its name again. Renames only, so a second run (after a cut
    // of its own, or once the way is clear) finds each file where the first
    // left it.
    for (auto it = j.files.rbegin(); it != j.files.rend(); ++it) {
        std::string placed = p.folder + *it, unpacked = p.root + *it, kept = p.backup + *it;
        if (!exists(unpacked) && lstat(placed.c_str(), &st) == 0) {
            // Only the package's file goes back: anything else in its place
            // (a folder of the player's made since) stays, and so does the
            // kept file until the way is clear.
            if (!S_ISREG(st.st_mode) || rename(placed.c_str(), unpacked.c_str()) != 0) {
                ok = false;
                continue;
            }
        }
        if (exists(kept) && rename(kept.c_str(), placed.c_str()) != 0) ok = false;
    }
    if (!plat_sync_dir(p.folder.c_str())) ok = false;
    return ok ? 1 : 0;
}

int update_journal_forget(const update_places &p) {
    if (unlink(p.commit.c_str()) != 0 && errno != ENOENT) return 0;
    if (unlink(p.journal.c_str()) != 0 && errno != ENOENT) return 0;
    return plat_sync_dir(p.work.c_str());
}

update_recovery update_recover_folder(const update_places &p, update_journal *j) {
    struct stat st;
    if (lstat(p.work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return UPDATE_RECOVERY_NONE;
    if (!read_journal(p, j)) {
        if (lstat(p.mark.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            plat_remove_tree(p.work.c_str());
        else
            rmdir(p.work.c_str());
        return UPDATE_RECOVERY_NONE;
    }
    std::string exe = p.folder + j->program;
    update_recovery outcome;
    if (!exists(p.fresh)) {
        // The new program is in place, so every step was done.
        outcome = UPDATE_RECOVERY_COMPLETE;
    } else if (exists(p.commit) && rename(p.fresh.c_str(), exe.c_str()) == 0) {
        plat_sync_dir(p.folder.c_str());
        outcome = UPDATE_RECOVERY_FINISHED;
    } else {
        if (unlink(p.commit.c_str()) != 0 && errno != ENOENT) return UPDATE_RECOVERY_FAILED;
        if (!update_roll_back(p, *j)) return UPDATE_RECOVERY_FAILED;
        outcome = UPDATE_RECOVERY_UNDONE;
    }
    if (!update_journal_forget(p)) return UPDATE_RECOVERY_FAILED;
    plat_remove_tree(p.work.c_str());
    return outcome;
}
