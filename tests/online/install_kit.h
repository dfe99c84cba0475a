// The installation tests' setting: a scratch program folder holding an old
// program and the player's files, and release 1.3.0 offered by the loopback
// server with a package whose program is the recorder.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/app_test_util.h"
#include "online/http.h"
#include "online/update.h"
#include "platform/plat_file.h"
#include "platform/plat_swap.h"
#include "test_server.h"
#include "update_kit.h"

const std::string LATEST = "/repos/" HALVRETH_RELEASE_REPO "/releases/latest";
const std::string OLD_PROGRAM = "#!/bin/sh\necho old program\n";

inline std::string recorder_bytes() {
    static std::string bytes = read_text(UPDATE_RECORDER);
    return bytes;
}

// The package of release 1.3.0: the recorder as the program, the player's
// files in other versions, a changed and a new file, and a sub-folder.
inline std::vector<zip_item> good_items() {
    return {
        {"brenn/", "", AE_IFDIR, 0755},
        {"brenn/brenn", recorder_bytes(), AE_IFREG, 0755},
        {"brenn/brenn.ini", "package defaults\n"},
        {"brenn/retroachievements.txt", "someone else\n"},
        {"brenn/data.txt", "new data\n"},
        {"brenn/newfile.txt", "added\n"},
        {"brenn/sub/inner.txt", "inner\n"},
    };
}

// The old installation in `folder`: the program, its settings, a data file
// the package replaces and a save. Returns the program's path.
inline std::string fill_program_folder(const scratch_dir &dir) {
    std::string exe = dir / "brenn";
    EXPECT_TRUE(write_text(exe, OLD_PROGRAM));
    chmod(exe.c_str(), 0755);
    EXPECT_TRUE(write_text(dir / "brenn.ini", "player settings\n"));
    EXPECT_TRUE(write_text(dir / "data.txt", "old data\n"));
    EXPECT_EQ(mkdir((dir / "saves").c_str(), 0755), 0);
    EXPECT_TRUE(write_text(dir / "saves/game.state1", "saved game"));
    return exe;
}

// The arguments the recorder wrote, or empty after 10 s without them.
inline std::vector<std::string> recorded_args(const std::string &folder) {
    std::string path = folder + "/restart-args";
    for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string raw = read_text(path);
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t z; (z = raw.find('\0', at)) != std::string::npos; at = z + 1) out.push_back(raw.substr(at, z - at));
    return out;
}

// The folders "update-leftover-XXXXXX" in the program folder.
inline std::vector<std::string> leftovers(const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &kv : snapshot(folder)) {
        const std::string &name = kv.first;
        if (name.rfind("/update-leftover-", 0) == 0 && name.size() == 23) out.push_back(folder + name);
    }
    return out;
}

// A journal as the first format wrote it (no digest, no checksum): the
// installation of version 1.3.0 of `program` over `files`.
inline std::string first_format_journal(const std::string &program, bool had_old,
                                        const std::vector<std::string> &files) {
    std::string text;
    for (const std::string &field : std::vector<std::string>{"halvreth-update-journal-1", "1.3.0", program,
                                                             had_old ? "1" : "0", std::to_string(files.size())})
        text += field + '\0';
    for (const std::string &name : files) text += name + '\0';
    return text;
}

// Runs update_install_child (a fresh process: see there why it is not a
// fork) with these arguments; its standard output goes to *told. Returns its
// wait status, or -1 when it could not be started or had not ended after
// three minutes (it is killed then).
inline int run_install_child(const std::vector<std::string> &args, std::string *told) {
    std::vector<std::string> all{UPDATE_INSTALL_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    told->clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    fflush(nullptr);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    bool ended = false;
    while (!failed && !ended) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || (poll(&p, 1, (int)left.count()) < 0 && errno != EINTR)) break;
        char buf[512];
        ssize_t n = (p.revents & (POLLIN | POLLHUP)) ? read(fds[0], buf, sizeof buf) : 0;
        if (n > 0) told->append(buf, (size_t)n);
        ended = n == 0 && (p.revents & POLLHUP);
    }
    close(fds[0]);
    if (failed) return -1;
    if (!ended) kill(pid, SIGKILL);
    int status = -1;
    if (waitpid(pid, &status, 0) != pid || !ended) return -1;
    return status;
}

// Checks and installs the offered release over `program` in a child process
// that is killed before `step` (`options` as update_install_child takes
// them; `ca` the file of the test CA it trusts). Succeeds when it was killed
// there.
inline testing::AssertionResult install_killed_at(const std::string &origin, const std::string &program,
                                                  const char *step, const std::vector<std::string> &options = {},
                                                  const std::string &ca = test_ca_file()) {
    std::vector<std::string> args{origin, ca, program, "--kill-at", step};
    args.insert(args.end(), options.begin(), options.end());
    std::string told;
    int status = run_install_child(args, &told);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the installation ended with wait status " << status << ": " << told;
}

// The program at `program` starts again in a process of its own (`options`
// as update_install_child takes them): what it tells at start-up into *told.
// Succeeds when the process ended by itself.
inline testing::AssertionResult start_in_child(const std::string &origin, const std::string &ca,
                                               const std::string &program, const std::vector<std::string> &options,
                                               std::string *told) {
    std::vector<std::string> args{origin, ca, program, "--start-again"};
    args.insert(args.end(), options.begin(), options.end());
    int status = run_install_child(args, told);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the start ended with wait status " << status << " (-1: it was killed "
                                       << "after three minutes): " << *told;
}

const uid_t NOBODY = 65534;

// Gives everything below and including path to the user nobody.
inline void give_to_nobody(const std::string &path) {
    ASSERT_EQ(lchown(path.c_str(), NOBODY, NOBODY), 0);
    for (const auto &kv : snapshot(path)) ASSERT_EQ(lchown((path + kv.first).c_str(), NOBODY, NOBODY), 0) << kv.first;
}

// The snapshot without the entries "update-leftover-XXXXXX" and what they hold.
inline std::map<std::string, std::string> without_leftovers(std::map<std::string, std::string> s) {
    for (auto it = s.begin(); it != s.end();)
        it = it->first.rfind("/update-leftover-", 0) == 0 ? s.erase(it) : std::next(it);
    return s;
}

// The entries of a snapshot at and below `key`, by their path below it.
inline std::map<std::string, std::string> entries_at(const std::map<std::string, std::string> &s,
                                                     const std::string &key) {
    std::map<std::string, std::string> out;
    for (const auto &kv : s)
        if (kv.first == key || kv.first.rfind(key + "/", 0) == 0) out[kv.first.substr(key.size())] = kv.second;
    return out;
}

// Holds an installation before the step `held_step` until `hold_released` is
// set (at most 60 s); `hold_reached` tells that it got there.
inline std::string held_step;
inline std::atomic<int> hold_reached{0}, hold_released{0};
inline void hold_at(const char *step) {
    if (held_step != step) return;
    hold_reached = 1;
    for (int i = 0; i < 6000 && !hold_released; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Starts holding installations before `step`.
inline void hold_before(const char *step) {
    held_step = step;
    hold_reached = hold_released = 0;
    update_test_hold_step(hold_at);
}

// Waits (at most 10 s) until an installation holds; true when it does.
inline bool wait_for_hold() {
    for (int i = 0; i < 2000 && !hold_reached; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return hold_reached == 1;
}

struct UpdateInstallTest : testing::Test {
    test_server server;
    scratch_dir dir;
    std::string exe;

    void SetUp() override {
        ASSERT_FALSE(recorder_bytes().empty());
        ASSERT_EQ(http_init(nullptr), 1);
        http_test_set_ca(test_ca_file());
        ASSERT_TRUE(server.start(true));
        exe = fill_program_folder(dir);
        update_test_reset(server.origin().c_str(), exe.c_str());
    }
    void TearDown() override {
        hold_released = 1;
        update_test_hold_step(nullptr);
        plat_swap_test_link(nullptr);
        plat_file_test_fuse(0);
        server.stop();
        update_test_reset(nullptr, nullptr);
        http_test_set_ca(nullptr);
    }

    // Offers release 1.3.0 with this package, listed with this digest and
    // size, behind a redirect like the release service's download links.
    void offer(const std::string &zip, const std::string &digest, long long size, test_reply package = {},
               const std::string &tag = "v1.3.0") {
        asset a{"brenn-linux-x86_64.zip", server.origin() + "/download/1.3.0/pkg", digest, size};
        test_reply latest;
        latest.body = release_json(tag, {a});
        server.route(LATEST, latest);
        test_reply redirect;
        redirect.status = 302;
        redirect.headers = "Location: " + server.origin() + "/files/pkg.zip\r\n";
        server.route("/download/1.3.0/pkg", redirect);
        package.body = zip;
        server.route("/files/pkg.zip", package);
    }
    void offer(const std::string &zip) { offer(zip, sha256_text(zip), (long long)zip.size()); }

    // Checks and waits for the offer.
    void check() {
        update_check();
        update_info info = wait_while(UPDATE_CHECKING);
        EXPECT_EQ(info.state, UPDATE_AVAILABLE) << info.message;
        EXPECT_EQ(info.can_install, 1);
    }
    // Checks, installs and waits for the end; returns the final record.
    update_info check_and_install() {
        check();
        update_install();
        return wait_while(UPDATE_INSTALLING);
    }
    // The program folder after an installation of the offered package that
    // nothing disturbed, from a folder filled as `dir` was (with an older
    // ".old" program when older_old).
    std::map<std::string, std::string> installed_snapshot(bool older_old) {
        scratch_dir other;
        std::string program = fill_program_folder(other);
        if (older_old) {
            EXPECT_TRUE(write_text(other / "brenn.old", "an older program"));
        }
        update_test_reset(server.origin().c_str(), program.c_str());
        EXPECT_EQ(check_and_install().state, UPDATE_INSTALLED);
        update_test_reset(server.origin().c_str(), exe.c_str());
        return snapshot(other.path);
    }
};
