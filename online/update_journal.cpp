#include "online/update_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "online/update_shared.h"
#include "platform/plat_file.h"
#include "platform/plat_swap.h"
#include "platform/plat_tree.h"

// The journal is a list of NUL-terminated fields: this mark, the version, the
// program's name, "1" or "0" for an ".old" program from before, the new
// program's SHA-256, the number of files, their names, and last "sha256:"
// with the SHA-256 of every byte before it. The first format had no digest
// of the program and no checksum; a journal of it is still read.
static const char JOURNAL_MARK[] = "halvreth-update-journal-2";
static const char JOURNAL_MARK_1[] = "halvreth-update-journal-1";
static const char WORK_MARK[] = ".halvreth-work";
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
    p.mark = p.work + "/" + WORK_MARK;
    p.told = p.work + "/told";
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

std::string update_sha256_hex(const void *data, size_t size) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data, size, md, &len, EVP_sha256(), nullptr) || len != 32) return "";
    char hex[65];
    for (unsigned i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return std::string(hex, 64);
}

// Reads the whole regular file `path`, never through a link and never
// waiting on a pipe or a device, up to `max` bytes. On failure errno tells
// why (plat_open's: ENOENT, ELOOP for a link, EINVAL or EISDIR for anything
// but a regular file; EFBIG for a file over `max`).
static bool read_file(const std::string &path, size_t max, std::string &out) {
    int fd = plat_open(path.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && (size_t)st.st_size > max) {
        ok = false;
        errno = EFBIG;
    }
    if (ok) {
        out.resize((size_t)st.st_size);
        for (size_t at = 0; ok && at < out.size();) {
            ssize_t n = read(fd, out.data() + at, out.size() - at);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            at += n > 0 ? (size_t)n : 0;
        }
    }
    int err = errno;
    close(fd);
    errno = ok ? 0 : err ? err : EIO;
    return ok;
}

std::string update_file_sha256(const std::string &path) {
    std::string data;
    if (!read_file(path, (size_t)1 << 31, data)) return "";
    return update_sha256_hex(data.data(), data.size());
}

namespace {
// What stands at a path that recovery reads.
enum file_look {
    FILE_READ,          // a regular file, read whole
    FILE_MISSING,
    FILE_LINK,
    FILE_NOT_REGULAR,   // a pipe, a device, a socket or a folder
    FILE_UNREADABLE,    // it could not be read (another user's, a disk error)
    FILE_TOO_LARGE,     // it is larger than is ever read
};
}

// The kind of a failed read_file by its errno.
static file_look failed_read(int err) {
    if (err == ENOENT) return FILE_MISSING;
    if (err == ELOOP) return FILE_LINK;
    if (err == EINVAL || err == EISDIR) return FILE_NOT_REGULAR;
    if (err == EFBIG) return FILE_TOO_LARGE;
    return FILE_UNREADABLE;
}

// Looks at the file `path`: its SHA-256 into *digest when it is read.
static file_look look_at(const std::string &path, std::string *digest) {
    *digest = update_file_sha256(path);
    return digest->empty() ? failed_read(errno) : FILE_READ;
}

// What stands at `path`, for the player: why recovery keeps every file.
static std::string described(file_look kind, const std::string &path) {
    switch (kind) {
    case FILE_LINK: return path + " is a link";
    case FILE_NOT_REGULAR: return path + " is not a regular file";
    case FILE_MISSING: return path + " is missing";
    case FILE_TOO_LARGE: return path + " is too large to read";
    default: return path + " could not be read";
    }
}

// The same for the program at `path`: what stands there but cannot be read
// is named as the program (`noun`, "the program ").
static std::string program_described(file_look kind, const std::string &path, const std::string &noun) {
    return kind == FILE_UNREADABLE || kind == FILE_TOO_LARGE ? noun + described(kind, path) : described(kind, path);
}

static const char CHECK_PREFIX[] = "sha256:";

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
    field(j.digest);
    field(std::to_string(j.files.size()));
    for (const std::string &name : j.files) field(name);
    field(CHECK_PREFIX + update_sha256_hex(text.data(), text.size()));
    return plat_write_file_new(p.journal.c_str(), text.data(), text.size()) && plat_sync_dir(p.work.c_str()) ? 1 : 0;
}

namespace {
enum journal_read {
    JOURNAL_NONE,         // there is none
    JOURNAL_OK,
    JOURNAL_DAMAGED,      // there is one, but it is not whole as this program wrote it
    JOURNAL_UNREADABLE,   // it cannot be read (another user's)
    JOURNAL_NOT_REGULAR,  // a link, a pipe, a device or a folder stands in its place
};
}

static bool is_hex64(const std::string &s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads the journal. It is written whole or not at all, so one that does not
// read as this program wrote it (cut, emptied, changed) is damaged.
static journal_read read_journal(const update_places &p, update_journal *j) {
    std::string text;
    if (!read_file(p.journal, JOURNAL_MAX, text)) {
        int err = errno;
        file_look kind = failed_read(err);
        if (kind == FILE_MISSING) return JOURNAL_NONE;
        if (kind == FILE_LINK || kind == FILE_NOT_REGULAR) return JOURNAL_NOT_REGULAR;
        return err == EACCES ? JOURNAL_UNREADABLE : JOURNAL_DAMAGED;
    }
    if (text.empty() || text.back() != '\0') return JOURNAL_DAMAGED;
    std::vector<std::string> fields;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    size_t head;  // fields before the names
    if (fields[0] == JOURNAL_MARK) {
        const std::string &check = fields.back();
        size_t body = text.size() - check.size() - 1;
        if (check != CHECK_PREFIX + update_sha256_hex(text.data(), body)) return JOURNAL_DAMAGED;
        fields.pop_back();
        head = 6;
        if (fields.size() < head || !is_hex64(fields[4])) return JOURNAL_DAMAGED;
        j->digest = fields[4];
    } else if (fields[0] == JOURNAL_MARK_1) {
        head = 5;
        if (fields.size() < head) return JOURNAL_DAMAGED;
        j->digest.clear();
    } else {
        return JOURNAL_DAMAGED;
    }
    const std::string &count = fields[head - 1];
    if (!plain_name(fields[2]) || (fields[3] != "0" && fields[3] != "1") ||
        count != std::to_string(fields.size() - head))
        return JOURNAL_DAMAGED;
    j->version = fields[1];
    j->program = fields[2];
    j->had_old = fields[3] == "1";
    j->files.assign(fields.begin() + (long)head, fields.end());
    for (const std::string &name : j->files)
        if (!plain_name(name)) return JOURNAL_DAMAGED;
    return JOURNAL_OK;
}

static bool is_regular(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The copy of the previous program that the installation kept as ".old"
// stands (once an ".old" from before was set aside, or with none from before).
static bool kept_copy_stands(const update_places &p, const update_journal &j) {
    return (!j.had_old || exists(p.stash)) && is_regular(p.folder + j.program + ".old");
}

// Undoing gives up the kept copy of the previous program where a program
// stands in its place: the copy is removed, or the ".old" from before takes
// its name. It is a spare only where the program in place is that very file
// or has its bytes; else (another program put there since, or one that
// cannot be read) it is the only copy of the previous program. Empty when it
// may go, else why it stays, for the player.
static std::string kept_copy_in_doubt(const update_places &p, const update_journal &j) {
    const std::string exe = p.folder + j.program, old = exe + ".old";
    struct stat program, copy;
    if (!kept_copy_stands(p, j) || lstat(exe.c_str(), &program) != 0) return "";
    if (lstat(old.c_str(), &copy) == 0 && program.st_dev == copy.st_dev && program.st_ino == copy.st_ino) return "";
    std::string now, was;
    file_look in_place = look_at(exe, &now);
    if (in_place != FILE_READ) return program_described(in_place, exe, "the program ");
    file_look kept = look_at(old, &was);
    if (kept != FILE_READ) return described(kept, old);
    return now == was ? "" : "the program " + exe + " is not the previous version's program";
}

// The roll-back once the kept copy is known to be a spare (or gone).
static int roll_back_files(const update_places &p, const update_journal &j) {
    bool ok = true;
    // The program: the copy the installation kept of it as ".old" takes its
    // name again where the program is gone, and otherwise goes; then the
    // ".old" program from before comes back from the work folder.
    std::string exe = p.folder + j.program, old = exe + ".old";
    struct stat st;
    bool kept_copy = kept_copy_stands(p, j);
    if (kept_copy && !exists(exe) && rename(old.c_str(), exe.c_str()) != 0) ok = false;
    if (j.had_old) {
        if (exists(p.stash) && rename(p.stash.c_str(), old.c_str()) != 0) ok = false;
    } else if (is_regular(old) && unlink(old.c_str()) != 0) {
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

int update_roll_back(const update_places &p, const update_journal &j) {
    // Nothing moves while the kept copy is the only one of the previous program.
    return kept_copy_in_doubt(p, j).empty() ? roll_back_files(p, j) : 0;
}

int update_journal_forget(const update_places &p) {
    // The journal first: while it stands, the commit mark is there too, so a
    // cut between the two never reads as an installation to undo.
    if (unlink(p.journal.c_str()) != 0 && errno != ENOENT) return 0;
    update_before_step("remove the commit mark");
    if (unlink(p.commit.c_str()) != 0 && errno != ENOENT) return 0;
    return plat_sync_dir(p.work.c_str());
}

static void collect_name(const char *name, int, void *user) {
    ((std::vector<std::string> *)user)->push_back(name);
}

int update_work_remove(const update_places &p) {
    update_before_step("clear the work folder");
    std::vector<std::string> names;
    if (!plat_list_dir(p.work.c_str(), collect_name, &names)) return plat_remove_tree(p.work.c_str());
    bool ok = true;
    for (const std::string &name : names)
        if (name != WORK_MARK && !plat_remove_tree((p.work + "/" + name).c_str())) ok = false;
    // The mark goes last: a work folder that still has it is finished next time.
    if (!ok || !plat_sync_dir(p.work.c_str())) return 0;
    update_before_step("remove the mark");
    unlink(p.mark.c_str());
    return rmdir(p.work.c_str()) == 0 ? 1 : 0;
}

int update_work_is_ours(const update_places &p) {
    struct stat st;
    return lstat(p.work.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && lstat(p.mark.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

int update_tell_once(const update_places &p) {
    struct stat st;
    if (lstat(p.told.c_str(), &st) == 0) return 0;
    plat_write_file_new(p.told.c_str(), "", 0);
    return 1;
}

// The first link among the folders the installation made and its new
// program, or empty: recovery renames through these paths, so a link there
// would lead it outside the work folder.
static std::string planted_link(const update_places &p) {
    const std::string root = p.root.substr(0, p.root.size() - 1), backup = p.backup.substr(0, p.backup.size() - 1);
    for (const std::string &path : {p.journal, p.unpacked, root, backup, p.fresh, p.stash, p.commit}) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return path;
    }
    return "";
}

static update_recovery kept_because(update_kept *kept, const std::string &why) {
    kept->why = why;
    return UPDATE_RECOVERY_KEPT;
}

// The commit mark stands and the new program has left the work folder: the
// swap was done, unless the program is still the previous one (the new one
// went missing before it). The program in place tells: the new one ends the
// installation (COMPLETE); the previous one, the same as the copy the
// installation kept as ".old", or none at all is undone with that copy
// (UNDONE), so the folder is wholly old; another one was the new program and
// has changed since, and the installation ends with it as it is (CHANGED).
// What cannot be read is no proof either way: every file stays (KEPT).
static update_recovery after_the_swap(const update_places &p, const update_journal &j, update_kept *kept) {
    std::string exe = p.folder + j.program, old = exe + ".old";
    if (is_regular(old)) kept->program = old;
    std::string now, was;
    file_look program = look_at(exe, &now);
    // A journal of the first format names no digest: there the commit mark tells.
    if (program == FILE_READ && (j.digest.empty() || now == j.digest)) return UPDATE_RECOVERY_COMPLETE;
    if (program != FILE_READ && program != FILE_MISSING)
        return kept_because(kept, program_described(program, exe, "the installed program "));
    file_look previous = look_at(old, &was);
    if (previous != FILE_READ) return kept_because(kept, described(previous, old));
    return program == FILE_MISSING || now == was ? UPDATE_RECOVERY_UNDONE : UPDATE_RECOVERY_CHANGED;
}

update_recovery update_recover_folder(const update_places &p, update_journal *j, update_kept *kept) {
    *kept = update_kept{};
    struct stat st;
    if (lstat(p.work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return UPDATE_RECOVERY_NONE;
    if (lstat(p.journal.c_str(), &st) != 0) {
        // A folder that cannot be looked into may hold a cut installation.
        if (errno != ENOENT) return UPDATE_RECOVERY_FOREIGN;
        // No journal: nothing had changed, or the clean-up was cut. Only a
        // folder with this program's mark is ours to remove.
        if (update_work_is_ours(p)) update_work_remove(p);
        return UPDATE_RECOVERY_NONE;
    }
    std::string link = planted_link(p);
    if (!link.empty()) return kept_because(kept, described(FILE_LINK, link));
    journal_read got = read_journal(p, j);
    if (got == JOURNAL_UNREADABLE) return UPDATE_RECOVERY_FOREIGN;
    if (got == JOURNAL_NOT_REGULAR) return kept_because(kept, described(FILE_NOT_REGULAR, p.journal));
    if (got != JOURNAL_OK) return UPDATE_RECOVERY_DAMAGED;
    std::string exe = p.folder + j->program;
    bool committed = exists(p.commit);
    update_recovery outcome = UPDATE_RECOVERY_UNDONE;
    if (exists(p.fresh)) {
        // The new program still waits in the work folder: the swap was not
        // done. It is done now when all else was and the program is whole.
        std::string digest;
        file_look fresh = look_at(p.fresh, &digest);
        if (fresh == FILE_LINK || fresh == FILE_NOT_REGULAR) return kept_because(kept, described(fresh, p.fresh));
        bool whole = fresh == FILE_READ && (j->digest.empty() || digest == j->digest);
        if (committed && whole && rename(p.fresh.c_str(), exe.c_str()) == 0) {
            plat_sync_dir(p.folder.c_str());
            outcome = UPDATE_RECOVERY_FINISHED;
        }
    } else if (committed) {
        outcome = after_the_swap(p, *j, kept);
        if (outcome == UPDATE_RECOVERY_KEPT) return outcome;
    }
    if (outcome == UPDATE_RECOVERY_UNDONE) {
        const std::string doubt = kept_copy_in_doubt(p, *j);
        if (!doubt.empty()) {
            kept->program = exe + ".old";
            return kept_because(kept, doubt);
        }
        if (unlink(p.commit.c_str()) != 0 && errno != ENOENT) return UPDATE_RECOVERY_FAILED;
        if (!roll_back_files(p, *j)) return UPDATE_RECOVERY_FAILED;
    }
    if (!update_journal_forget(p)) return UPDATE_RECOVERY_FAILED;
    update_work_remove(p);
    return outcome;
}
