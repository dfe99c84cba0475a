// Installing a release end to end in a scratch program folder against the
// loopback server, with the recorder program standing in for the new program:
// what a good package changes, that every failure leaves the folder as it was
// byte for byte, the restart's arguments, and the command-line test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/app_test_util.h"
#include "online/http.h"
#include "online/update.h"
#include "test_server.h"
#include "update_kit.h"

namespace {

const std::string LATEST = "/repos/" HALVRETH_RELEASE_REPO "/releases/latest";
const std::string OLD_PROGRAM = "#!/bin/sh\necho old program\n";

std::string recorder_bytes() {
    static std::string bytes = read_text(UPDATE_RECORDER);
    return bytes;
}

// The package of release 1.3.0: the recorder as the program, the player's
// files in other versions, a changed and a new file, and a sub-folder.
std::vector<zip_item> good_items() {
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

// The arguments the recorder wrote, or empty after 10 s without them.
std::vector<std::string> recorded_args(const std::string &folder) {
    std::string path = folder + "/restart-args";
    for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string raw = read_text(path);
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t z; (z = raw.find('\0', at)) != std::string::npos; at = z + 1) out.push_back(raw.substr(at, z - at));
    return out;
}

// Holds an installation between replacing the package's files and swapping
// the program file, until `swap_release` is set (at most 60 s).
std::atomic<int> swap_reached{0}, swap_release{0};
void hold_at_swap() {
    swap_reached = 1;
    for (int i = 0; i < 6000 && !swap_release; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
        exe = dir / "brenn";
        ASSERT_TRUE(write_text(exe, OLD_PROGRAM));
        chmod(exe.c_str(), 0755);
        ASSERT_TRUE(write_text(dir / "brenn.ini", "player settings\n"));
        ASSERT_TRUE(write_text(dir / "data.txt", "old data\n"));
        ASSERT_EQ(mkdir((dir / "saves").c_str(), 0755), 0);
        ASSERT_TRUE(write_text(dir / "saves/game.state1", "saved game"));
        update_test_reset(server.origin().c_str(), exe.c_str());
    }
    void TearDown() override {
        swap_release = 1;
        update_test_hold_swap(nullptr);
        server.stop();
        update_test_reset(nullptr, nullptr);
        http_test_set_ca(nullptr);
    }

    // Offers release 1.3.0 with this package, listed with this digest and
    // size, behind a redirect like the release service's download links.
    void offer(const std::string &zip, const std::string &digest, long long size, test_reply package = {}) {
        asset a{"brenn-linux-x86_64.zip", server.origin() + "/download/1.3.0/pkg", digest, size};
        test_reply latest;
        latest.body = release_json("v1.3.0", {a});
        server.route(LATEST, latest);
        test_reply redirect;
        redirect.status = 302;
        redirect.headers = "Location: " + server.origin() + "/files/pkg.zip\r\n";
        server.route("/download/1.3.0/pkg", redirect);
        package.body = zip;
        server.route("/files/pkg.zip", package);
    }
    void offer(const std::string &zip) { offer(zip, sha256_text(zip), (long long)zip.size()); }

    // Checks, installs and waits for the end; returns the final record.
    update_info check_and_install() {
        update_check();
        update_info info = wait_while(UPDATE_CHECKING);
        EXPECT_EQ(info.state, UPDATE_AVAILABLE) << info.message;
        EXPECT_EQ(info.can_install, 1);
        update_install();
        return wait_while(UPDATE_INSTALLING);
    }
};

TEST_F(UpdateInstallTest, InstallsAndRestartsWithTheSameArguments) {
    offer(make_zip(good_items()));
    update_info info = check_and_install();
    ASSERT_EQ(info.state, UPDATE_INSTALLED) << info.message;
    EXPECT_STREQ(info.message,
                 "Version 1.3.0 is installed. Restart now to use it (as with Quit, play since the game last saved is "
                 "not kept), or it starts next time. The previous version is kept as brenn.old.");
    EXPECT_EQ(read_text(exe), recorder_bytes());
    struct stat st;
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(read_text(dir / "brenn.old"), OLD_PROGRAM);
    EXPECT_EQ(read_text(dir / "brenn.ini"), "player settings\n");           // on the keep list
    EXPECT_NE(access((dir / "retroachievements.txt").c_str(), F_OK), 0);    // on the keep list
    EXPECT_EQ(read_text(dir / "data.txt"), "new data\n");
    EXPECT_EQ(read_text(dir / "newfile.txt"), "added\n");
    EXPECT_EQ(read_text(dir / "saves/game.state1"), "saved game");
    EXPECT_NE(access((dir / "sub").c_str(), F_OK), 0);                     // sub-folders stay behind
    EXPECT_NE(access((dir / "update").c_str(), F_OK), 0);                  // the work folder is gone

    const char *args[] = {"ignored", "rom with spaces.nes", "say \"hi\"", "trailing\\", "--play", "", nullptr};
    ASSERT_EQ(update_restart(args), 1);
    std::vector<std::string> want = {exe, "rom with spaces.nes", "say \"hi\"", "trailing\\", "--play", ""};
    EXPECT_EQ(recorded_args(dir.path), want);
}

TEST_F(UpdateInstallTest, FailuresLeaveTheProgramFolderAsItWas) {
    std::string good = make_zip(good_items());
    auto with = [&](std::vector<zip_item> extra) {
        std::vector<zip_item> items = good_items();
        items.insert(items.end(), extra.begin(), extra.end());
        return make_zip(items);
    };
    std::string device = with({{"brenn/dev", "x"}});
    set_zip_mode(device, "brenn/dev", 020644);
    test_reply cut;
    cut.delivery = TEST_CUT;
    cut.part = good.size() / 2;
    test_reply missing;
    missing.status = 404;
    struct row {
        const char *name;
        std::string zip;
        std::string digest;
        long long size;
        test_reply reply;
        std::string reason;
    };
    const row rows[] = {
        {"wrong checksum", good, sha256_text(good + "x"), (long long)good.size(), {},
         "the download does not match the checksum GitHub lists for it"},
        {"short download", good, sha256_text(good), (long long)good.size() + 10, {}, "the download was incomplete"},
        {"cut connection", good, sha256_text(good), (long long)good.size(), cut,
         "the download failed: the connection closed before the whole answer arrived while reading the response "
         "(curl error 18)"},
        {"longer than listed", good, sha256_text(good), (long long)good.size() - 10, {},
         "the download failed: the answer is larger than the limit of " + std::to_string(good.size() - 10) +
             " bytes while reading the response (curl error 23)"},
        {"package missing", good, sha256_text(good), (long long)good.size(), missing,
         "the download failed (GitHub answered with status 404)"},
        {"parent step", with({{"brenn/../../escape", "x"}}), "", -1, {},
         "the package could not be unpacked: an entry's path leads out of its folder"},
        {"absolute path", with({{"/tmp/halvreth-escape", "x"}}), "", -1, {},
         "the package could not be unpacked: an entry has an absolute path"},
        {"link", with({{"brenn/link", "", AE_IFLNK, 0777, "/etc/passwd"}}), "", -1, {},
         "the package could not be unpacked: it holds a link"},
        {"device", device, "", -1, {}, "the package could not be unpacked: it holds a device or other special file"},
        {"bomb", with({{"brenn/zeros", std::string((64 << 20) + 1, '\0')}}), "", -1, {},
         "the package could not be unpacked: a file in it is too large"},
        {"no program", make_zip({{"brenn/data.txt", "new data\n"}}), "", -1, {}, "the package holds no brenn"},
    };
    auto before = snapshot(dir.path);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        offer(r.zip, r.digest.empty() ? sha256_text(r.zip) : r.digest, r.size, r.reply);
        update_info info = check_and_install();
        EXPECT_EQ(info.state, UPDATE_ERROR);
        EXPECT_EQ(info.message, "Version 1.3.0 was not installed: " + r.reason + ".");
        EXPECT_EQ(snapshot(dir.path), before);
        EXPECT_NE(access("/tmp/halvreth-escape", F_OK), 0);
    }
}

TEST_F(UpdateInstallTest, AFailedMovePutsBackTheOldFiles) {
    // The program cannot be kept aside (a folder holds its ".old" name) after
    // the other files were moved; and a package file meets a folder.
    ASSERT_EQ(mkdir((dir / "brenn.old").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(dir / "brenn.old/x", "x"));
    auto before = snapshot(dir.path);
    offer(make_zip(good_items()));
    update_info info = check_and_install();
    EXPECT_STREQ(info.message, "Version 1.3.0 was not installed: the running program could not be moved aside.");
    EXPECT_EQ(snapshot(dir.path), before);

    std::vector<zip_item> items = good_items();
    items.push_back({"brenn/saves", "not a folder"});
    offer(make_zip(items));
    info = check_and_install();
    EXPECT_STREQ(info.message, "Version 1.3.0 was not installed: the file saves could not be replaced.");
    EXPECT_EQ(snapshot(dir.path), before);
}

TEST_F(UpdateInstallTest, OldProgramFileAndPlantedLinkInTheWay) {
    ASSERT_TRUE(write_text(dir / "brenn.old", "an older program"));
    scratch_dir outside;
    ASSERT_TRUE(write_text(outside / "keep.txt", "not yours"));
    ASSERT_EQ(symlink(outside.path.c_str(), (dir / "update").c_str()), 0);
    offer(make_zip(good_items()));
    update_info info = check_and_install();
    ASSERT_EQ(info.state, UPDATE_INSTALLED) << info.message;
    EXPECT_EQ(read_text(dir / "brenn.old"), OLD_PROGRAM);
    EXPECT_EQ(read_text(outside / "keep.txt"), "not yours");
    struct stat st;
    EXPECT_NE(lstat((dir / "update").c_str(), &st), 0);
}

TEST_F(UpdateInstallTest, ProgressAndAPrivateWorkFolder) {
    // About 3 MB that does not compress, of which 1.5 MB arrive before a stall.
    std::string noise(3 << 20, 0);
    uint32_t x = 12345;
    for (char &c : noise) c = (char)((x = x * 1103515245 + 12345) >> 24);
    std::string zip = make_zip({{"brenn/brenn", noise, AE_IFREG, 0755}});
    test_reply stall;
    stall.delivery = TEST_STALL;
    stall.part = 3 << 19;
    offer(zip, sha256_text(zip), (long long)zip.size(), stall);
    update_check();
    ASSERT_EQ(wait_while(UPDATE_CHECKING).state, UPDATE_AVAILABLE);
    update_install();
    update_info info{};
    const std::string want = "Downloading version 1.3.0: 1.5 of 3.0 MB...";
    for (int i = 0; i < 2000 && want != info.message; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        update_poll(&info);
    }
    EXPECT_EQ(info.state, UPDATE_INSTALLING);
    EXPECT_EQ(std::string(info.message), want);
    struct stat st;
    ASSERT_EQ(lstat((dir / "update").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, (unsigned)(S_IFDIR | 0700));
    // A second install or check while this one runs does nothing.
    update_install();
    update_check();
    update_poll(&info);
    EXPECT_EQ(info.state, UPDATE_INSTALLING);
    server.stop();
    info = wait_while(UPDATE_INSTALLING);
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_EQ(std::string(info.message).rfind("Version 1.3.0 was not installed: the download failed: ", 0), 0u)
        << info.message;
    EXPECT_NE(lstat((dir / "update").c_str(), &st), 0);
}

TEST_F(UpdateInstallTest, ShutdownKeepsAnInstallFromReplacingFiles) {
    auto before = snapshot(dir.path);
    std::string zip = make_zip(good_items());
    test_reply slow;
    slow.delay_ms = 600;
    offer(zip, sha256_text(zip), (long long)zip.size(), slow);
    update_check();
    ASSERT_EQ(wait_while(UPDATE_CHECKING).state, UPDATE_AVAILABLE);
    update_install();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    update_shutdown();
    // The download in progress ended with the shutdown, which waited for it.
    update_info info;
    update_poll(&info);
    EXPECT_STREQ(info.message, "Version 1.3.0 was not installed: the download failed: the program is closing.");
    EXPECT_EQ(snapshot(dir.path), before);
    // Once shutting down, neither a check nor an installation goes ahead.
    update_check();
    info = wait_while(UPDATE_CHECKING);
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_NE(std::string(info.message).find("the program is closing"), std::string::npos) << info.message;
    update_install();
    update_poll(&info);
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_EQ(snapshot(dir.path), before);
}

// Starts an installation and waits until it holds at the program swap.
void install_until_the_swap(UpdateInstallTest &t) {
    swap_reached = swap_release = 0;
    update_test_hold_swap(hold_at_swap);
    t.offer(make_zip(good_items()));
    update_check();
    ASSERT_EQ(wait_while(UPDATE_CHECKING).state, UPDATE_AVAILABLE);
    update_install();
    for (int i = 0; i < 2000 && !swap_reached; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(swap_reached, 1);
    EXPECT_EQ(read_text(t.dir / "data.txt"), "new data\n");  // the files are already replaced
    EXPECT_EQ(read_text(t.exe), OLD_PROGRAM);
}

TEST_F(UpdateInstallTest, ShutdownWaitsForAnInstallThatReachedTheSwap) {
    install_until_the_swap(*this);
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        swap_release = 1;
    });
    update_shutdown();
    // The shutdown returned only once the swap was done: the new program and
    // files in place, the old program kept, the work folder gone.
    EXPECT_EQ(swap_release, 1);
    EXPECT_EQ(read_text(exe), recorder_bytes());
    EXPECT_EQ(read_text(dir / "brenn.old"), OLD_PROGRAM);
    EXPECT_EQ(read_text(dir / "newfile.txt"), "added\n");
    EXPECT_NE(access((dir / "update").c_str(), F_OK), 0);
    releaser.join();
    EXPECT_EQ(wait_while(UPDATE_INSTALLING).state, UPDATE_INSTALLED);
}

TEST_F(UpdateInstallTest, ShutdownWaitsForTheSwapOnlySoLong) {
    install_until_the_swap(*this);
    update_shutdown();
    // A swap that never finishes does not keep the program from ending; the
    // program file was not touched.
    EXPECT_EQ(swap_release, 0);
    EXPECT_EQ(read_text(exe), OLD_PROGRAM);
    swap_release = 1;
    EXPECT_EQ(wait_while(UPDATE_INSTALLING).state, UPDATE_INSTALLED);
    EXPECT_EQ(read_text(exe), recorder_bytes());
}

TEST_F(UpdateInstallTest, CommandLineTest) {
    std::string zip = make_zip(good_items());
    offer(zip);
    char mb[32];
    snprintf(mb, sizeof mb, "%.1f", zip.size() / 1048576.0);
    // "--update-check" as if this build were 0.0.1: a newer release is found.
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest("0.0.1", nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "update: this build 0.0.1 (Linux), package brenn-linux-x86_64.zip, repository " HALVRETH_RELEASE_REPO
              "\nupdate: Version 1.3.0 is out (published 2024-05-01). Installing downloads " +
                  std::string(mb) +
                  " MB from GitHub and replaces this program; settings, saves, the ROM and texture packs stay as "
                  "they are.\n");
    EXPECT_NE(server.requests().back().head.find("User-Agent: HalvrethPort/0.0.1\r\n"), std::string::npos);
    EXPECT_EQ(read_text(exe), OLD_PROGRAM);

    // "--update-test v0.0.1 args...": installs and starts the new program.
    const char *args[] = {"brenn", "--touch", "a b", nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest("v0.0.1", args), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: installed 1.3.0 as " + exe + "\n"), std::string::npos) << out;
    EXPECT_EQ(read_text(exe), recorder_bytes());
    std::vector<std::string> want = {exe, "--touch", "a b"};
    EXPECT_EQ(recorded_args(dir.path), want);

    // This build is the release: nothing to install, a failure.
    update_test_reset(server.origin().c_str(), exe.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest("1.3.0", args), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: You have the newest version (1.3.0).\n"), std::string::npos) << out;
}

TEST_F(UpdateInstallTest, CommandLineTestRefusesOutsideAScratchFolder) {
    offer(make_zip(good_items()));
    update_test_reset(server.origin().c_str(), "/usr/local/lib/halvreth-missing/brenn");
    const char *args[] = {"brenn", nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest("0.0.1", args), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: not installed: --update-test runs only from a copy of the program in a folder under "),
              std::string::npos)
        << out;
    EXPECT_TRUE(server.requests().empty());

    // A failed check ends "--update-check" with 1.
    test_reply broken;
    broken.status = 500;
    server.route(LATEST, broken);
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest(nullptr, nullptr), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: GitHub answered with status 500.\n"), std::string::npos) << out;
}

}  // namespace
