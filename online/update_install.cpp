// Downloading, checking and installing a release package, starting the
// program again, and the command-line test of the whole updater.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "online/http.h"
#include "online/unpack.h"
#include "online/update.h"
#include "online/update_shared.h"
#include "platform/plat_file.h"
#include "platform/plat_spawn.h"
#include "platform/plat_swap.h"
#include "platform/plat_thread.h"
#include "platform/plat_tree.h"

// Files of the package that never replace the program folder's own: the
// program (swapped separately) and the player's files.
static const char *const keep_list[] = {
    "brenn", "brenn.ini", "retroachievements.txt", "remaster.pak", "args.txt", "launcher-background.bmp",
};

static bool on_keep_list(const char *name) {
    for (const char *k : keep_list)
        if (!strcmp(name, k)) return true;
    return false;
}

static void on_progress(void *, size_t received, int64_t length) {
    update_state_now.got = received > (size_t)INT_MAX ? INT_MAX : (int)received;
    if (length > 0) update_state_now.total = length > INT_MAX ? INT_MAX : (int)length;
}

// 1 when listed is "sha256:" with the lower-case hex SHA-256 of the data.
static bool digest_matches(const char *data, size_t size, const char *listed) {
    if (strncmp(listed, "sha256:", 7) != 0 || strlen(listed) != 7 + 64) return false;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data, size, md, &len, EVP_sha256(), nullptr) || len != 32) return false;
    char hex[65];
    for (unsigned i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return memcmp(hex, listed + 7, 64) == 0;
}

namespace {
// The files of the package root that go into the program folder.
struct root_files {
    std::vector<std::string> names;
};
}

static void collect(const char *name, int kind, void *user) {
    if (kind == PLAT_ENTRY_FILE && !on_keep_list(name)) ((root_files *)user)->names.push_back(name);
}

static void (*hold_swap)();

void update_test_hold_swap(void (*hold)()) { hold_swap = hold; }

// Steps from the unpacked package to the swapped program; on any failure
// every replaced file is put back.
static int put_in_place(const std::string &folder, const std::string &work, const char *exe, char *reason,
                        size_t cap) {
    std::string root = work + "/" + UPDATE_ROOT;
    std::string fresh = root + "/" + UPDATE_PROGRAM;
    if (!plat_is_regular_file(fresh.c_str())) {
        snprintf(reason, cap, "the package holds no %s", UPDATE_PROGRAM);
        return 0;
    }
    root_files files;
    std::string backup = work + "/backup";
    if (!plat_list_dir(root.c_str(), collect, &files) || !plat_make_private_dir(backup.c_str())) {
        snprintf(reason, cap, "the package could not be unpacked: a file could not be written");
        return 0;
    }
    plat_swap swap;
    plat_swap_begin(&swap, folder.c_str(), backup.c_str());
    for (const std::string &name : files.names) {
        if (!plat_swap_put(&swap, (root + "/" + name).c_str(), name.c_str())) {
            plat_swap_undo(&swap);
            snprintf(reason, cap, "the file %.200s could not be replaced", name.c_str());
            return 0;
        }
    }
    if (hold_swap) hold_swap();
    int rc = plat_swap_program(exe, fresh.c_str());
    if (rc <= 0) {
        plat_swap_undo(&swap);
        snprintf(reason, cap, "%s", rc == 0 ? "the running program could not be moved aside"
                                            : "the new program could not be moved into place");
        return 0;
    }
    return 1;
}

// Download, length and digest checks, and unpacking into the work folder.
static int fetch_and_unpack(const char *url, const char *digest, int64_t size, const std::string &work,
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
    else if (!unpack_archive(resp.data, resp.size, work.c_str(), &UNPACK_PACKAGE_LIMITS, why, sizeof why))
        snprintf(reason, cap, "the package could not be unpacked: %s", why);
    else
        ok = 1;
    free(resp.data);
    return ok;
}

int update_run_install(char *reason, size_t cap) {
    char url[512], digest[80], exe[1024];
    int64_t size;
    {
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        snprintf(url, sizeof url, "%s", update_state_now.url);
        snprintf(digest, sizeof digest, "%s", update_state_now.digest);
        size = update_state_now.size;
        snprintf(exe, sizeof exe, "%s", update_state_now.exe);
    }
    const char *slash = strrchr(exe, '/');
    if (!url[0] || !slash) {
        snprintf(reason, cap, "nothing to install");
        return 0;
    }
    std::string folder(exe, (size_t)(slash - exe + 1));
    std::string work = folder + "update";
    // A fresh private work folder: whatever stood there (a link included) is
    // removed first, without following links.
    if (!plat_remove_tree(work.c_str()) || !plat_make_private_dir(work.c_str())) {
        snprintf(reason, cap, "the program's folder (%.300s) cannot be written", folder.c_str());
        return 0;
    }
    int ok = fetch_and_unpack(url, digest, size, work, reason, cap);
    if (ok) {
        // Replacing files is not cut short by a shutdown (update_shutdown waits
        // for it), and does not begin once a shutdown has begun.
        update_state_now.swapping = 1;
        if (update_state_now.closing) {
            snprintf(reason, cap, "the program is closing");
            ok = 0;
        } else {
            ok = put_in_place(folder, work, exe, reason, cap);
        }
    }
    plat_remove_tree(work.c_str());
    update_state_now.swapping = 0;
    return ok;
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
        const char *name = slash ? slash + 1 : UPDATE_PROGRAM;
        update_set_state(UPDATE_INSTALLED,
                         "Version %s is installed. Restart now to use it (as with Quit, play since the game last "
                         "saved is not kept), or it starts next time. The previous version is kept as %s.old.",
                         version, name);
    } else {
        update_set_state(UPDATE_ERROR, "Version %s was not installed: %s.", version, reason);
    }
    update_state_now.workers--;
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
    printf("update: %s\n", info.message);
    if (!args) return info.state == UPDATE_ERROR ? 1 : 0;
    if (info.state != UPDATE_AVAILABLE || !info.can_install) return 1;
    char reason[400];
    if (!update_run_install(reason, sizeof reason)) {
        printf("update: not installed: %s\n", reason);
        return 1;
    }
    printf("update: installed %s as %s\n", info.version, update_state_now.exe);
    fflush(stdout);
    return update_restart(args) ? 0 : 1;
}
