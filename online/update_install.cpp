// Downloading, checking and installing a release package, starting the
// program again, and the command-line test of the whole updater.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "online/http.h"
#include "online/unpack.h"
#include "online/update.h"
#include "online/update_journal.h"
#include "online/update_shared.h"
#include "platform/plat_file.h"
#include "platform/plat_lock.h"
#include "platform/plat_spawn.h"
#include "platform/plat_swap.h"
#include "platform/plat_text.h"
#include "platform/plat_thread.h"
#include "platform/plat_tree.h"

// Files of the package that never replace the program folder's own: the
// program (swapped separately) and the player's files.
static const char *const keep_list[] = {
    "brenn", "brenn.ini", "retroachievements.txt", "remaster.pak", "args.txt", "launcher-background.bmp",
};

// File names compare without regard to ASCII case, as FAT and exFAT do.
static bool same_name(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

static bool on_keep_list(const std::string &name) {
    for (const char *k : keep_list)
        if (same_name(name, k)) return true;
    return false;
}

static void on_progress(void *, size_t received, int64_t length) {
    update_state_now.got = received > (size_t)INT_MAX ? INT_MAX : (int)received;
    if (length > 0) update_state_now.total = length > INT_MAX ? INT_MAX : (int)length;
}

// 1 when listed is "sha256:" with the lower-case hex SHA-256 of the data.
static bool digest_matches(const char *data, size_t size, const char *listed) {
    if (strncmp(listed, "sha256:", 7) != 0 || strlen(listed) != 7 + 64) return false;
    return update_sha256_hex(data, size) == listed + 7;
}

namespace {
// The files of the package root that go into the program folder: plain files
// not on the keep list, and none that would take the name of the program, its
// ".old" file or the work folder.
struct root_files {
    std::string program;
    std::vector<std::string> names;
};
}

static void collect(const char *name, int kind, void *user) {
    root_files *r = (root_files *)user;
    std::string n = name;
    if (kind == PLAT_ENTRY_FILE && !on_keep_list(n) && !same_name(n, r->program) &&
        !same_name(n, r->program + ".old") && !same_name(n, UPDATE_WORK))
        r->names.push_back(n);
}

static void (*hold_step)(const char *step);

void update_test_hold_step(void (*hold)(const char *step)) { hold_step = hold; }

void update_before_step(const std::string &step) {
    if (hold_step) hold_step(step.c_str());
}

// The steps from the unpacked package to the swapped program, each written
// down first in the journal: keep and replace each file, set the previous
// ".old" program aside, keep the program as ".old", mark all that done, and
// rename the new program over the old one. On a failure everything goes back
// as it was; after a cut (a crash, a power loss) the next start or
// installation does the same from the journal, or finishes when only the
// last rename was missing.
static int put_in_place(const update_places &p, const std::string &program, const char *version, char *reason,
                        size_t cap) {
    if (!plat_is_regular_file(p.fresh.c_str())) {
        snprintf(reason, cap, "the package holds no %s", UPDATE_PROGRAM);
        return 0;
    }
    auto unwritable = [&]() {
        snprintf(reason, cap, "the program's folder (%.300s) cannot be written", p.folder.c_str());
        return 0;
    };
    root_files files{program, {}};
    if (!plat_list_dir(p.root.c_str(), collect, &files)) return unwritable();
    // Whatever modes the package gave: the program runs, the other files do
    // not. Both are flushed to disk before they take the old files' names.
    if (!plat_settle_file(p.fresh.c_str(), 0755)) return unwritable();
    for (const std::string &name : files.names)
        if (!plat_settle_file((p.root + name).c_str(), 0644)) return unwritable();

    std::string exe = p.folder + program, old = exe + ".old";
    struct stat st;
    update_journal j{version, program, lstat(old.c_str(), &st) == 0, update_file_sha256(p.fresh), files.names};
    if (j.digest.empty()) return unwritable();
    // A folder of that name is not ours to set aside (and to remove with the
    // work folder afterwards).
    if (j.had_old && S_ISDIR(st.st_mode)) {
        snprintf(reason, cap, "the running program could not be moved aside");
        return 0;
    }
    update_before_step("write the journal");
    if (!plat_make_private_dir(p.backup.c_str()) || !update_journal_write(p, j)) {
        update_journal_forget(p);
        return unwritable();
    }

    auto undo = [&](const char *format, const char *what) {
        snprintf(reason, cap, format, what);
        if (update_roll_back(p, j)) update_journal_forget(p);
        return 0;
    };
    for (const std::string &name : files.names) {
        std::string placed = p.folder + name;
        bool had = lstat(placed.c_str(), &st) == 0;
        if (had && S_ISDIR(st.st_mode)) return undo("the file %.200s could not be replaced", name.c_str());
        if (had) {
            update_before_step("keep " + name);
            if (!plat_keep_file(placed.c_str(), (p.backup + name).c_str(), PLAT_KEEP_MOVE, nullptr))
                return undo("the file %.200s could not be replaced", name.c_str());
        }
        update_before_step("move " + name);
        if (rename((p.root + name).c_str(), placed.c_str()) != 0)
            return undo("the file %.200s could not be replaced", name.c_str());
    }
    if (j.had_old) {
        update_before_step("set aside " + program + ".old");
        if (rename(old.c_str(), p.stash.c_str()) != 0)
            return undo("%s", "the running program could not be moved aside");
    }
    // The program stands throughout: kept by a link, or else by a copy.
    update_before_step("keep " + program);
    if (!plat_keep_file(exe.c_str(), old.c_str(), PLAT_KEEP_COPY, p.copy.c_str()) ||
        !plat_sync_dir(p.folder.c_str()))
        return undo("%s", "the running program could not be moved aside");
    update_before_step("commit");
    if (!plat_write_file_new(p.commit.c_str(), "", 0) || !plat_sync_dir(p.work.c_str()))
        return undo("the program's folder (%.300s) cannot be written", p.folder.c_str());
    update_before_step("swap " + program);
    if (rename(p.fresh.c_str(), exe.c_str()) != 0) {
        unlink(p.commit.c_str());
        return undo("%s", "the new program could not be moved into place");
    }
    plat_sync_dir(p.folder.c_str());
    update_before_step("clean up");
    update_journal_forget(p);
    return 1;
}

// Download, length and digest checks, and unpacking into a new folder.
static int fetch_and_unpack(const char *url, const char *digest, int64_t size, const std::string &folder,
                            char *reason, size_t cap) {
    http_req req{};
    req.url = url;
    req.user_agent = update_user_agent();
    req.timeout_ms = UPDATE_TIMEOUT_MS;
    req.cancel = &update_state_now.closing;
    req.progress = on_progress;
    // At most the listed size, under the absolute cap.
    req.max_bytes = size > 0 && (uint64_t)size < HTTP_ABSOLUTE_MAX ? (size_t)size : HTTP_ABSOLUTE_MAX;
    http_resp resp;
    if (!http_request(&req, &resp)) {
        // More bytes than the release lists is a size that differs from it.
        if (resp.too_large && size >= 0)
            snprintf(reason, cap, "the download was incomplete");
        else
            snprintf(reason, cap, "the download failed: %s", resp.error);
        return 0;
    }
    update_state_now.got = -1;
    int ok = 0;
    char why[160];
    if (resp.status != 200)
        snprintf(reason, cap, "the download failed (GitHub answered with status %d)", resp.status);
    else if (size >= 0 && (uint64_t)size != resp.size)
        snprintf(reason, cap, "the download was incomplete");
    else if (!digest_matches(resp.data, resp.size, digest))
        snprintf(reason, cap, "the download does not match the checksum GitHub lists for it");
    else if (!plat_make_private_dir(folder.c_str()))
        snprintf(reason, cap, "the package could not be unpacked: a folder could not be made");
    else if (!unpack_archive(resp.data, resp.size, folder.c_str(), &UNPACK_PACKAGE_LIMITS, why, sizeof why))
        snprintf(reason, cap, "the package could not be unpacked: %s", why);
    else
        ok = 1;
    free(resp.data);
    return ok;
}

// A fresh private work folder. A work folder of this program's (it carries
// the mark) that holds no unfinished installation is removed, a tree of any
// depth, without following links. Anything else of that name (the player's
// own folder, a file, a link) and what cannot be removed (another user's
// files, say) is renamed aside whole in the program folder as
// "update-leftover-XXXXXX", which needs only the program folder's write
// access. lock: the caller's lock of the program folder.
static bool fresh_work_folder(const update_places &p, int lock, char *reason, size_t cap) {
    struct stat st;
    const bool there = lstat(p.work.c_str(), &st) == 0 || errno != ENOENT, ours = update_work_is_ours(p);
    if (there && !(ours && plat_remove_tree(p.work.c_str()))) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        bool moved = false;
        for (int attempt = 0; attempt < 20 && !moved; attempt++) {
            std::string aside = p.work + "-leftover-";
            for (int i = 0; i < 6; i++) aside += letters[random() % (sizeof letters - 1)];
            moved = plat_rename_noreplace_held(p.work.c_str(), aside.c_str(), lock);
            if (!moved && errno != EEXIST) break;
        }
        if (!moved && ours) {
            snprintf(reason, cap,
                     "the folder %.300s, left from an earlier update, can be neither removed nor moved aside (%s)",
                     p.work.c_str(), strerror(errno));
            return false;
        }
        if (!moved) {
            snprintf(reason, cap, "%.300s, which is not this program's, is in the way and cannot be moved aside (%s)",
                     p.work.c_str(), strerror(errno));
            return false;
        }
    }
    if (plat_make_private_dir(p.work.c_str()) && plat_write_file_new(p.mark.c_str(), "", 0)) return true;
    snprintf(reason, cap, "the program's folder (%.300s) cannot be written", p.folder.c_str());
    return false;
}

int update_run_install(char *reason, size_t cap) {
    char url[512], digest[80], exe[1024], version[64];
    int64_t size;
    {
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        snprintf(url, sizeof url, "%s", update_state_now.url);
        snprintf(digest, sizeof digest, "%s", update_state_now.digest);
        size = update_state_now.size;
        snprintf(exe, sizeof exe, "%s", update_state_now.exe);
        snprintf(version, sizeof version, "%s", update_state_now.info.version);
    }
    const char *slash = strrchr(exe, '/');
    if (!url[0] || !slash) {
        snprintf(reason, cap, "nothing to install");
        return 0;
    }
    update_places p = update_places_of(std::string(exe, (size_t)(slash - exe + 1)));
    // One installation at a time in a program folder, also across copies of
    // the program; the lock ends with the process, however it ends.
    int lock = plat_lock_dir(p.folder.c_str());
    if (lock < 0) {
        if (errno == EWOULDBLOCK)
            snprintf(reason, cap, "another copy of the program is installing an update");
        else
            snprintf(reason, cap, "the program's folder (%.300s) cannot be written", p.folder.c_str());
        return 0;
    }
    // An installation cut short before is undone or finished first; one that
    // cannot be undone keeps its work folder, whose backups are the only
    // copies of the old files, and no installation goes ahead until the
    // player has cleared it.
    update_journal earlier;
    update_kept kept;
    update_recovery recovered = update_recover_folder(p, &earlier, &kept);
    bool ready = false;
    if (recovered == UPDATE_RECOVERY_FAILED)
        snprintf(reason, cap, "the program's folder (%.300s) cannot be written", p.folder.c_str());
    else if (recovered == UPDATE_RECOVERY_DAMAGED || recovered == UPDATE_RECOVERY_KEPT)
        snprintf(reason, cap,
                 "an earlier update could not be undone, and the previous version's files are kept in %.300s",
                 p.work.c_str());
    else if (recovered == UPDATE_RECOVERY_FOREIGN)
        snprintf(reason, cap,
                 "the folder %.300s was left by another user and may hold an unfinished update; only that user can "
                 "remove it",
                 p.work.c_str());
    else
        ready = fresh_work_folder(p, lock, reason, cap);
    if (!ready) {
        plat_unlock_dir(lock);
        return 0;
    }
    int ok = fetch_and_unpack(url, digest, size, p.unpacked, reason, cap);
    if (ok) {
        // Replacing files is not cut short by a shutdown (update_shutdown waits
        // for it), and does not begin once a shutdown has begun.
        update_state_now.swapping = 1;
        if (update_state_now.closing) {
            snprintf(reason, cap, "the program is closing");
            ok = 0;
        } else {
            ok = put_in_place(p, slash + 1, version, reason, cap);
        }
    }
    // A journal still there means the old files could not all be put back:
    // the work folder holds them for the next start.
    struct stat st;
    if (lstat(p.journal.c_str(), &st) != 0) update_work_remove(p);
    plat_unlock_dir(lock);
    update_state_now.swapping = 0;
    return ok;
}

// State 5: the new program is in place and starts next time.
static void set_installed(const char *version, const char *program) {
    update_set_state(UPDATE_INSTALLED,
                     "Version %s is installed. Restart now to use it (as with Quit, play since the game last saved "
                     "is not kept), or it starts next time. The previous version is kept as %s.old.",
                     version, program);
}

static void install_thread(void *) {
    char version[64];
    {
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        snprintf(version, sizeof version, "%s", update_state_now.info.version);
    }
    char reason[400];
    if (update_run_install(reason, sizeof reason)) {
        const char *slash = strrchr(update_state_now.exe, '/');
        set_installed(version, slash ? slash + 1 : UPDATE_PROGRAM);
    } else {
        update_set_state(UPDATE_ERROR, "Version %s was not installed: %s.", version, reason);
    }
    update_state_now.workers--;
}

void update_recover() {
    update_find_exe();
    const char *exe = update_state_now.exe;
    const char *slash = strrchr(exe, '/');
    if (!slash) return;
    update_places p = update_places_of(std::string(exe, (size_t)(slash - exe + 1)));
    // A copy of the program that is installing holds the lock: its work is
    // not cut short, so there is nothing to undo.
    int lock = plat_lock_dir(p.folder.c_str());
    if (lock < 0) return;
    update_journal j;
    update_kept kept;
    update_recovery outcome = update_recover_folder(p, &j, &kept);
    // A work folder kept for the player is told about once.
    bool held = outcome == UPDATE_RECOVERY_DAMAGED || outcome == UPDATE_RECOVERY_KEPT;
    bool tell = outcome != UPDATE_RECOVERY_NONE && outcome != UPDATE_RECOVERY_FOREIGN &&
                (!held || update_tell_once(p));
    plat_unlock_dir(lock);
    if (!tell) return;
    char version[64];
    plat_printable(version, sizeof version, j.version.c_str());
    {
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        snprintf(update_state_now.info.version, sizeof update_state_now.info.version, "%s", version);
    }
    std::string program = p.folder + j.program;
    if (outcome == UPDATE_RECOVERY_FINISHED)
        set_installed(version, j.program.c_str());
    else if (outcome == UPDATE_RECOVERY_COMPLETE)
        update_set_state(UPDATE_CURRENT, "You have the newest version (%s).", version);
    else if (outcome == UPDATE_RECOVERY_CHANGED)
        update_set_state(UPDATE_ERROR,
                         "Version %s is installed, but the program %.300s is not the one its package held; the "
                         "previous version is kept as %s.old.",
                         version, program.c_str(), j.program.c_str());
    else if (outcome == UPDATE_RECOVERY_UNDONE)
        update_set_state(UPDATE_ERROR, "Version %s was not installed: %s.", version,
                         "the installation was cut short, and the previous version was put back");
    else if (outcome == UPDATE_RECOVERY_DAMAGED)
        update_set_state(UPDATE_ERROR,
                         "An earlier update was cut short and could not be undone, because its journal is damaged; "
                         "the previous version's files are kept in %.300s.",
                         p.work.c_str());
    else if (outcome == UPDATE_RECOVERY_KEPT)
        update_set_state(UPDATE_ERROR,
                         "An earlier update was cut short and could not be undone, because %.300s; the previous "
                         "version's files are kept in %.300s%s%.300s.",
                         kept.why.c_str(), p.work.c_str(), kept.program.empty() ? "" : ", its program as ",
                         kept.program.c_str());
    else
        update_set_state(UPDATE_ERROR,
                         "Version %s was not installed: the installation was cut short and could not be undone "
                         "yet; the previous version's files are kept in %.300s.",
                         version, p.work.c_str());
    update_info info;
    update_poll(&info);
    char line[400];
    plat_printable(line, sizeof line, info.message);
    fprintf(stderr, "update: %s\n", line);
}

void update_install() {
    update_info info;
    update_poll(&info);
    if (info.state != UPDATE_AVAILABLE || !info.can_install || update_state_now.closing) return;
    update_state_now.got = 0;
    update_state_now.total = 0;
    update_user_agent();
    update_set_state(UPDATE_INSTALLING, "Downloading version %s...", info.version);
    update_state_now.workers++;
    if (!plat_thread_start(install_thread, nullptr)) {
        update_state_now.workers--;
        update_set_state(UPDATE_ERROR, "Could not start a background thread.");
    }
}

void update_shutdown() {
    update_state_now.closing = 1;
    // A download or check in progress ends at once; an installation that
    // reached the renames finishes them. Renames take milliseconds; the bound
    // only guards against a stuck disk. No worker may outlive the program.
    for (int i = 0; i < 1000 && (update_state_now.swapping || update_state_now.workers); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int update_restart(const char *const *args) {
    update_find_exe();
    if (!update_state_now.exe[0]) return 0;
    fflush(nullptr);
    std::vector<const char *> argv;
    argv.push_back(update_state_now.exe);
    if (args && args[0])
        for (size_t i = 1; args[i]; i++) argv.push_back(args[i]);
    argv.push_back(nullptr);
    return plat_spawn(update_state_now.exe, argv.data());
}

int update_selftest(const char *pretend, const char *const *args) {
    if (pretend) {
        snprintf(update_state_now.pretend, sizeof update_state_now.pretend, "%s", pretend);
        update_state_now.ua[0] = 0;
    }
    printf("update: this build %s (%s), package %s, repository %s\n", update_version(), update_edition(),
           UPDATE_PACKAGE, HALVRETH_RELEASE_REPO);
    http_init(nullptr);
    update_find_exe();
    if (args && !plat_is_inside(update_state_now.exe, plat_temp_dir())) {
        // It replaces the program it runs from: only a copy in a scratch folder.
        printf("update: not installed: --update-test runs only from a copy of the program in a folder under %s\n",
               plat_temp_dir());
        return 1;
    }
    update_user_agent();
    update_set_state(UPDATE_CHECKING, "Asking GitHub for the newest version...");
    update_run_check();
    update_info info;
    update_poll(&info);
    // Text from the server reaches the terminal as printable ASCII only.
    char line[400];
    plat_printable(line, sizeof line, info.message);
    printf("update: %s\n", line);
    if (!args) return info.state == UPDATE_ERROR ? 1 : 0;
    if (info.state != UPDATE_AVAILABLE || !info.can_install) return 1;
    char reason[400];
    if (!update_run_install(reason, sizeof reason)) {
        plat_printable(line, sizeof line, reason);
        printf("update: not installed: %s\n", line);
        return 1;
    }
    char version[64];
    plat_printable(version, sizeof version, info.version);
    printf("update: installed %s as %s\n", version, update_state_now.exe);
    fflush(stdout);
    return update_restart(args) ? 0 : 1;
}
