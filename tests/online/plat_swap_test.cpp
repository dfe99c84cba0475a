// Keeping files before they are replaced, on file systems with and without
// hard links (a seam makes link fail as FAT and exFAT do), and the folder
// lock that keeps installations apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/app_test_util.h"
#include "online/update_journal.h"
#include "platform/plat_file.h"
#include "platform/plat_lock.h"
#include "platform/plat_swap.h"

namespace {

// failing_link has only link's own parameters, so a test passes it the error through this
// variable, set before the call under test.
int link_errno = 0;
int failing_link(const char *, const char *) {
    errno = link_errno;
    return -1;
}

// The inode number tells the ways of keeping apart: a hard link or a rename has the same one, a
// copy a new one.
struct file_state {
    bool exists;
    std::string data;
    unsigned mode;
    ino_t ino;
};

file_state state_of(const std::string &path) {
    struct stat st;
    // lstat looks at a link itself, so a dangling link still counts as existing. The mask 07777
    // keeps the set-user-ID bit along with the permissions.
    if (lstat(path.c_str(), &st) != 0) return {false, "", 0, 0};
    return {true, read_text(path), (unsigned)(st.st_mode & 07777), st.st_ino};
}

struct PlatSwapTest : testing::Test {
    // Runs also when an ASSERT ends a test early, so failing_link does not stay in place for the
    // next test.
    void TearDown() override { plat_swap_test_link(nullptr); }
};

TEST_F(PlatSwapTest, KeepsByLinkWhereTheFileSystemHasThem) {
    scratch_dir dir;
    std::string path = dir / "brenn", keep = dir / "brenn.old";
    ASSERT_TRUE(write_text(path, "program"));
    ASSERT_EQ(chmod(path.c_str(), 0750), 0);
    for (plat_keep_way way : {PLAT_KEEP_MOVE, PLAT_KEEP_COPY}) {
        // Frees the name for the second way; in the first round there is nothing to remove, and
        // that failure does not matter.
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
    // readlink adds no terminating null, hence the zeroed array and the byte held back. 5 is the
    // length of "brenn"; had the link been followed, k2 would be a regular file and readlink would
    // return -1.
    EXPECT_EQ(readlink((dir / "k2").c_str(), target, sizeof target - 1), 5);
    EXPECT_STREQ(target, "brenn");
}

// Three errors mean that hard links are not to be had here and lead to the fallback, a move or a
// copy. Other errors, such as EIO, must make the keeping fail.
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
        // The keep name and the scratch copy lie in a subfolder, which has to exist before the
        // call.
        std::string path = dir / "brenn", keep = dir / "work/brenn.old", scratch = dir / "work/copy";
        ASSERT_EQ(mkdir((dir / "work").c_str(), 0700), 0);
        ASSERT_TRUE(write_text(path, "program bytes"));
        // An unusual mode, so that finding it on the kept file shows it was carried over and did
        // not come from a default.
        ASSERT_EQ(chmod(path.c_str(), 0751), 0);
        file_state before = state_of(path);
        EXPECT_EQ(plat_keep_file(path.c_str(), keep.c_str(), r.way, scratch.c_str()), r.kept ? 1 : 0);
        file_state kept = state_of(keep), now = state_of(path);
        // Holds for each row: the scratch name is gone after a success as after a failure.
        EXPECT_FALSE(state_of(scratch).exists);
        if (!r.kept) {
            // Nothing changed.
            EXPECT_FALSE(kept.exists);
            // The same inode shows that the file was neither moved away nor replaced by a copy.
            EXPECT_EQ(now.ino, before.ino);
            continue;
        }
        EXPECT_EQ(kept.data, "program bytes");
        EXPECT_EQ(kept.mode, 0751u);
        if (r.way == PLAT_KEEP_MOVE) {
            EXPECT_FALSE(now.exists);  // moved: its place waits for the new file
            // A rename keeps the inode, so this tells a move from a copy followed by a delete.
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
    // Sets the set-user-ID bit too: going from 04777 to 0644 has to clear it, and state_of would
    // show it if it stayed.
    ASSERT_EQ(chmod((dir / "f").c_str(), 04777), 0);
    EXPECT_EQ(plat_settle_file((dir / "f").c_str(), 0644), 1);
    EXPECT_EQ(state_of(dir / "f").mode, 0644u);
    ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
    // Asks for 0755 so that a change made through the link would show on f, which has to stay at
    // 0644.
    EXPECT_EQ(plat_settle_file((dir / "link").c_str(), 0755), 0);
    EXPECT_EQ(state_of(dir / "f").mode, 0644u);
    EXPECT_EQ(plat_sync_dir(dir.path.c_str()), 1);
    EXPECT_EQ(plat_sync_dir((dir / "missing").c_str()), 0);
}

// Runs `call` on a thread of its own. False when it had not returned within
// a minute: it waits on the pipe at `pipe`, and is let go by opening the
// pipe's other end.
bool returns_without_waiting(const std::function<void()> &call, const std::string &pipe) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        call();
        done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the loop below, which ends only when done is true and so would hide a late
    // return.
    bool in_time = done;
    while (!done) {
        // A writer releases a thread blocked in opening the pipe for reading, and closing it gives
        // that reader an end of file. With O_NONBLOCK the open fails at once when no reader is
        // there, so this thread cannot block. It repeats because the call may open the pipe more
        // than once.
        int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread uses done and call by reference, so it must end before this function returns.
    t.join();
    return in_time;
}

TEST_F(PlatSwapTest, OnlyRegularFilesAreOpenedAndNothingWaitsOnAPipe) {
    // Keeping by a copy, settling, hashing and plat_fopen's reading open
    // only a regular file, without waiting on a pipe or a device in its place.
    link_errno = EPERM;
    plat_swap_test_link(failing_link);
    struct row {
        const char *name;
        bool (*make)(const std::string &path);
        int error;  // plat_fopen's errno
    };
    const row rows[] = {
        {"a pipe", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }, EINVAL},
        {"a socket",
         [](const std::string &p) {
             // bind creates the socket's name in the folder, and closing the descriptor leaves it
             // there.
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             bool ok = fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0;
             if (fd >= 0) close(fd);
             return ok;
         },
         EINVAL},
        {"a device (as root)",
         [](const std::string &p) { return geteuid() != 0 || mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         EINVAL},
        {"a folder", [](const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }, EISDIR},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        std::string path = dir / "brenn", keep = dir / "brenn.old", scratch = dir / "copy";
        ASSERT_TRUE(r.make(path));
        struct stat st;
        // Without root the device row's make reports success but creates nothing, so the row is
        // skipped here.
        if (lstat(path.c_str(), &st) != 0) continue;  // no device without root
        // The starting values differ from the expected 0 and "", so the checks pass only if the
        // calls really ran.
        int kept = -1, settled = -1, error = 0;
        std::string digest = "unset";
        FILE *f = nullptr;
        EXPECT_TRUE(returns_without_waiting(
            [&] {
                kept = plat_keep_file(path.c_str(), keep.c_str(), PLAT_KEEP_COPY, scratch.c_str());
                settled = plat_settle_file(path.c_str(), 0600);
                digest = update_file_sha256(path);
                f = plat_fopen(path.c_str(), "rb");
                // errno belongs to each thread, so it has to be saved here, on the thread that
                // called plat_fopen and right after it.
                error = errno;
            },
            path));
        EXPECT_EQ(kept, 0);
        EXPECT_EQ(settled, 0);
        EXPECT_EQ(digest, "");
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(error, r.error);
        if (f) fclose(f);
        EXPECT_FALSE(state_of(keep).exists);
        EXPECT_FALSE(state_of(scratch).exists);
        struct stat now;
        ASSERT_EQ(lstat(path.c_str(), &now), 0);
        // Compares the whole st_mode, file type included: the same kind of object is still there,
        // and the 0600 asked for above was not applied.
        EXPECT_EQ(now.st_mode, st.st_mode);  // not settled either
    }
}

// A second lock on the same folder fails at once instead of waiting, even within one process, and
// the folder can be locked again after the release.
TEST_F(PlatSwapTest, FolderLockHasOneHolder) {
    scratch_dir dir;
    int first = plat_lock_dir(dir.path.c_str());
    ASSERT_GE(first, 0);
    // Cleared so that the EWOULDBLOCK below can come only from the refused lock.
    errno = 0;
    EXPECT_EQ(plat_lock_dir(dir.path.c_str()), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    plat_unlock_dir(first);
    int again = plat_lock_dir(dir.path.c_str());
    EXPECT_GE(again, 0);
    plat_unlock_dir(again);
    // A missing folder gives -1 as well, so the return value alone does not tell it from a lock
    // held elsewhere.
    EXPECT_EQ(plat_lock_dir((dir / "missing").c_str()), -1);
}

}  // namespace
