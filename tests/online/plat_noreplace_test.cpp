// Writing a new file and renaming without replacing, on file systems with the
// no-replace rename and on FAT or exFAT through FUSE, where it and hard links
// are refused (a seam makes renameat2 fail with EINVAL and link with EPERM):
// an existing name is never replaced, and a cut leaves no part of a file
// under its final name.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/app_test_util.h"
#include "platform/plat_file.h"
#include "platform/plat_lock.h"
#include "update_kit.h"

namespace {

struct PlatNoReplaceTest : testing::TestWithParam<bool> {
    void SetUp() override { plat_file_test_fuse(GetParam() ? 1 : 0); }
    void TearDown() override {
        plat_file_test_fuse(0);
        plat_set_rename_hook(nullptr);
    }
};

TEST_P(PlatNoReplaceTest, NeverReplacesAName) {
    struct row {
        const char *name;
        void (*prepare)(const std::string &dir);  // "from" and what stands at "to"
        bool write;                               // plat_write_file_new instead of a rename
        bool done;
    };
    const row rows[] = {
        {"new file, free name", [](const std::string &) {}, true, true},
        {"new file, name taken", [](const std::string &d) { ASSERT_TRUE(write_text(d + "/to", "old")); }, true, false},
        {"new file, a link at the name",
         [](const std::string &d) { ASSERT_EQ(symlink("nowhere", (d + "/to").c_str()), 0); }, true, false},
        {"file, free name", [](const std::string &d) { ASSERT_TRUE(write_text(d + "/from", "new")); }, false, true},
        {"file, name taken",
         [](const std::string &d) {
             ASSERT_TRUE(write_text(d + "/from", "new"));
             ASSERT_TRUE(write_text(d + "/to", "old"));
         },
         false, false},
        {"folder, free name",
         [](const std::string &d) {
             ASSERT_EQ(mkdir((d + "/from").c_str(), 0700), 0);
             ASSERT_TRUE(write_text(d + "/from/inner", "new"));
         },
         false, true},
        {"folder onto an empty folder",
         [](const std::string &d) {
             ASSERT_EQ(mkdir((d + "/from").c_str(), 0700), 0);
             ASSERT_TRUE(write_text(d + "/from/inner", "new"));
             ASSERT_EQ(mkdir((d + "/to").c_str(), 0700), 0);
         },
         false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        r.prepare(dir.path);
        const auto before = snapshot(dir.path);
        errno = 0;
        int done = r.write ? plat_write_file_new((dir / "to").c_str(), "new", 3)
                           : plat_rename_noreplace((dir / "from").c_str(), (dir / "to").c_str());
        EXPECT_EQ(done, r.done ? 1 : 0);
        if (!r.done) {
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(differences(snapshot(dir.path), before), "");  // no temporary file left either
            continue;
        }
        auto after = snapshot(dir.path);
        EXPECT_EQ(after.count("/from"), 0u);
        const bool folder = before.count("/from/inner") == 1;
        EXPECT_EQ(after.at(folder ? "/to/inner" : "/to").substr(after.at(folder ? "/to/inner" : "/to").find(':') + 1),
                  "new");
        EXPECT_EQ(after.size(), folder ? 2u : 1u);
    }
}

// A writer killed between its finished temporary file and the rename.
void killed(const char *, const char *) { raise(SIGKILL); }

TEST_P(PlatNoReplaceTest, ACutLeavesNothingUnderTheName) {
    scratch_dir dir;
    std::string path = dir / "journal";
    pid_t pid = fork();
    if (pid == 0) {
        plat_set_rename_hook(killed);
        plat_write_file_new(path.c_str(), "whole", 5);
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(snapshot(dir.path).size(), 1u);  // the temporary file
    // The next writer takes the name and clears what the killed one left.
    EXPECT_EQ(plat_write_file_new(path.c_str(), "whole", 5), 1);
    EXPECT_EQ(differences(snapshot(dir.path), {{"/journal", "100644:whole"}}), "");
}

TEST_P(PlatNoReplaceTest, WritersRacingForANameHaveOneWinner) {
    // Threads write the same new name at once, again and again: one of them
    // gets it each time, and its bytes are the file's.
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        scratch_dir dir;
        std::string path = dir / "slot";
        std::atomic<int> go{0}, won{0};
        std::atomic<int> winner{-1};
        std::vector<std::thread> writers;
        for (int i = 0; i < 6; i++)
            writers.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                std::string mine = "writer " + std::to_string(i);
                if (plat_write_file_new(path.c_str(), mine.data(), mine.size())) {
                    won++;
                    winner = i;
                }
            });
        go = 1;
        for (std::thread &t : writers) t.join();
        EXPECT_EQ(won, 1);
        EXPECT_EQ(read_text(path), "writer " + std::to_string(winner));
    }
}

TEST(PlatNoReplaceFuse, TheCheckAndRenameWaitsForTheFolderLock) {
    plat_file_test_fuse(1);
    scratch_dir dir;
    ASSERT_TRUE(write_text(dir / "from", "new"));
    int lock = plat_lock_dir(dir.path.c_str());
    ASSERT_GE(lock, 0);
    std::atomic<int> released{0};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = 1;
        plat_unlock_dir(lock);
    });
    // The rename happens only once the holder lets go.
    EXPECT_EQ(plat_rename_noreplace((dir / "from").c_str(), (dir / "to").c_str()), 1);
    EXPECT_EQ(released, 1);
    holder.join();
    // A caller that holds the lock renames under it.
    lock = plat_lock_dir(dir.path.c_str());
    ASSERT_GE(lock, 0);
    EXPECT_EQ(plat_rename_noreplace_held((dir / "to").c_str(), (dir / "again").c_str(), lock), 1);
    EXPECT_EQ(read_text(dir / "again"), "new");
    plat_unlock_dir(lock);
    plat_file_test_fuse(0);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PlatNoReplaceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "FuseFat" : "Native"; });

}  // namespace
