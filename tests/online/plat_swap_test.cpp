// Keeping files before they are replaced, on file systems with and without
// hard links (a seam makes link fail as FAT and exFAT do), and the folder
// lock that keeps installations apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_test_util.h"
#include "platform/plat_lock.h"
#include "platform/plat_swap.h"

namespace {

int link_errno = 0;
int failing_link(const char *, const char *) {
    errno = link_errno;
    return -1;
}

struct file_state {
    bool exists;
    std::string data;
    unsigned mode;
    ino_t ino;
};

file_state state_of(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {false, "", 0, 0};
    return {true, read_text(path), (unsigned)(st.st_mode & 07777), st.st_ino};
}

struct PlatSwapTest : testing::Test {
    void TearDown() override { plat_swap_test_link(nullptr); }
};

TEST_F(PlatSwapTest, KeepsByLinkWhereTheFileSystemHasThem) {
    scratch_dir dir;
    std::string path = dir / "brenn", keep = dir / "brenn.old";
    ASSERT_TRUE(write_text(path, "program"));
    ASSERT_EQ(chmod(path.c_str(), 0750), 0);
    for (plat_keep_way way : {PLAT_KEEP_MOVE, PLAT_KEEP_COPY}) {
        unlink(keep.c_str());
        ASSERT_EQ(plat_keep_file(path.c_str(), keep.c_str(), way, (dir / "scratch").c_str()), 1);
        EXPECT_EQ(state_of(keep).ino, state_of(path).ino);  // one file under two names
    }
    // The keep name must be free; a folder is never kept, a link as itself.
    EXPECT_EQ(plat_keep_file(path.c_str(), keep.c_str(), PLAT_KEEP_MOVE, nullptr), 0);
    EXPECT_EQ(plat_keep_file(dir.path.c_str(), (dir / "k1").c_str(), PLAT_KEEP_MOVE, nullptr), 0);
    EXPECT_FALSE(state_of(dir / "k1").exists);
    ASSERT_EQ(symlink("brenn", (dir / "link").c_str()), 0);
    ASSERT_EQ(plat_keep_file((dir / "link").c_str(), (dir / "k2").c_str(), PLAT_KEEP_MOVE, nullptr), 1);
    char target[16] = {};
    EXPECT_EQ(readlink((dir / "k2").c_str(), target, sizeof target - 1), 5);
    EXPECT_STREQ(target, "brenn");
}

TEST_F(PlatSwapTest, FallsBackWhereLinkIsRefused) {
    plat_swap_test_link(failing_link);
    struct row {
        int error;
        plat_keep_way way;
        bool kept;
    };
    const row rows[] = {
        {EPERM, PLAT_KEEP_MOVE, true},  {ENOTSUP, PLAT_KEEP_MOVE, true}, {EXDEV, PLAT_KEEP_MOVE, true},
        {EPERM, PLAT_KEEP_COPY, true},  {ENOTSUP, PLAT_KEEP_COPY, true}, {EXDEV, PLAT_KEEP_COPY, true},
        {EIO, PLAT_KEEP_MOVE, false},   {EACCES, PLAT_KEEP_COPY, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "errno " << r.error << (r.way == PLAT_KEEP_COPY ? " copy" : " move"));
        link_errno = r.error;
        scratch_dir dir;
        std::string path = dir / "brenn", keep = dir / "work/brenn.old", scratch = dir / "work/copy";
        ASSERT_EQ(mkdir((dir / "work").c_str(), 0700), 0);
        ASSERT_TRUE(write_text(path, "program bytes"));
        ASSERT_EQ(chmod(path.c_str(), 0751), 0);
        file_state before = state_of(path);
        EXPECT_EQ(plat_keep_file(path.c_str(), keep.c_str(), r.way, scratch.c_str()), r.kept ? 1 : 0);
        file_state kept = state_of(keep), now = state_of(path);
        EXPECT_FALSE(state_of(scratch).exists);
        if (!r.kept) {
            // Nothing changed.
            EXPECT_FALSE(kept.exists);
            EXPECT_EQ(now.ino, before.ino);
            continue;
        }
        EXPECT_EQ(kept.data, "program bytes");
        EXPECT_EQ(kept.mode, 0751u);
        if (r.way == PLAT_KEEP_MOVE) {
            EXPECT_FALSE(now.exists);  // moved: its place waits for the new file
            EXPECT_EQ(kept.ino, before.ino);
        } else {
            EXPECT_EQ(now.ino, before.ino);  // copied: the file stood throughout
            EXPECT_NE(kept.ino, before.ino);
        }
    }
}

TEST_F(PlatSwapTest, SettledFilesGetTheirModeAndNeverThroughALink) {
    scratch_dir dir;
    ASSERT_TRUE(write_text(dir / "f", "f"));
    ASSERT_EQ(chmod((dir / "f").c_str(), 04777), 0);
    EXPECT_EQ(plat_settle_file((dir / "f").c_str(), 0644), 1);
    EXPECT_EQ(state_of(dir / "f").mode, 0644u);
    ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(plat_settle_file((dir / "link").c_str(), 0755), 0);
    EXPECT_EQ(state_of(dir / "f").mode, 0644u);
    EXPECT_EQ(plat_sync_dir(dir.path.c_str()), 1);
    EXPECT_EQ(plat_sync_dir((dir / "missing").c_str()), 0);
}

TEST_F(PlatSwapTest, FolderLockHasOneHolder) {
    scratch_dir dir;
    int first = plat_lock_dir(dir.path.c_str());
    ASSERT_GE(first, 0);
    errno = 0;
    EXPECT_EQ(plat_lock_dir(dir.path.c_str()), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    plat_unlock_dir(first);
    int again = plat_lock_dir(dir.path.c_str());
    EXPECT_GE(again, 0);
    plat_unlock_dir(again);
    EXPECT_EQ(plat_lock_dir((dir / "missing").c_str()), -1);
}

}  // namespace
