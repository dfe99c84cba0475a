// The updater's folder calls: removal never follows a link, the work folder
// is private and made only fresh, and new files never go through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_test_util.h"
#include "platform/plat_tree.h"
#include "update_kit.h"

namespace {

// Runs the platform layer's folder calls on real trees in scratch folders and looks at the disk
// afterwards. The removal tests build a tree, pass its top to plat_remove_tree and then ask lstat
// for the name, since lstat reports a link itself and so would still see one left behind. The
// other tests make a private folder, create files and ask whether a path lies inside a folder.
// Each test builds what it needs in folders of its own, so no state passes between them.
TEST(PlatTree, RemovalDoesNotFollowLinks) {
    scratch_dir outside, dir;
    ASSERT_TRUE(write_text(outside / "keep.txt", "keep"));
    std::string work = dir / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((work + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((work + "/a/b").c_str(), 0700), 0);
    ASSERT_TRUE(write_text(work + "/a/b/f", "f"));
    ASSERT_EQ(symlink(outside.path.c_str(), (work + "/a/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (work + "/to-file").c_str()), 0);
    EXPECT_EQ(plat_remove_tree(work.c_str()), 1);
    struct stat st;
    EXPECT_NE(lstat(work.c_str(), &st), 0);
    EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
    EXPECT_EQ(plat_remove_tree(work.c_str()), 1);  // nothing there is fine
}

TEST(PlatTree, RemovesTreesOfAnyDepth) {
    // At 3000 levels even one-letter names with their slashes make a path of 6000 bytes, more than
    // the 4096 Linux takes in one call, so a removal that hands over full paths would fail there.
    for (int levels : {70, 3000}) {
        SCOPED_TRACE(levels);
        scratch_dir dir;
        std::string work = dir / "work";
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        make_deep_tree(work, levels);
        EXPECT_EQ(plat_remove_tree(work.c_str()), 1);
        struct stat st;
        EXPECT_NE(lstat(work.c_str(), &st), 0);
    }
}

TEST(PlatTree, RemovesFoldersItsOwnerMayNotReadOrWrite) {
    // As an ordinary user (root may do everything anyway; run as root, the
    // test takes the user nobody): a tree owned by that user with a folder
    // that may not be read or entered and one that may not be written.
    scratch_dir dir;
    // Deleting the entry "work" needs write and search permission on its parent, and the child
    // below may run as a different user than the one who made this folder.
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    std::string work = dir / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work + "/closed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work + "/closed/inner").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(work + "/closed/inner/f", "f"));
    ASSERT_EQ(mkdir((work + "/readonly").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(work + "/readonly/g", "g"));
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        for (const char *p : {"", "/closed", "/closed/inner", "/closed/inner/f", "/readonly", "/readonly/g"})
            ASSERT_EQ(lchown((work + p).c_str(), nobody, nobody), 0) << p;
    }
    // The modes are tightened last: an ordinary user could not create g in a folder of mode 0555
    // or inner in one of mode 0.
    ASSERT_EQ(chmod((work + "/readonly").c_str(), 0555), 0);
    ASSERT_EQ(chmod((work + "/closed").c_str(), 0), 0);
    // Root cannot take its rights back after setuid, so the change happens in a child and the
    // parent keeps its own. The exit code names the step that failed: 2 the change of user, 3
    // permissions that do not bind, 1 the removal.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it.
        if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        // The permissions really apply now.
        if (access((work + "/closed/inner").c_str(), F_OK) == 0) _exit(3);
        _exit(plat_remove_tree(work.c_str()) == 1 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st;
    EXPECT_NE(lstat(work.c_str(), &st), 0);
}

TEST(PlatTree, PrivateFolderOnlyFresh) {
    scratch_dir dir;
    std::string work = dir / "work";
    ASSERT_EQ(plat_make_private_dir(work.c_str()), 1);
    struct stat st;
    ASSERT_EQ(lstat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, (unsigned)(S_IFDIR | 0700));
    EXPECT_EQ(plat_make_private_dir(work.c_str()), 0);
    ASSERT_EQ(symlink(dir.path.c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(plat_make_private_dir((dir / "link").c_str()), 0);
}

TEST(PlatTree, NewFilesNeverGoThroughALink) {
    scratch_dir dir;
    ASSERT_TRUE(write_text(dir / "target", "target"));
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(plat_create_new((dir / "link").c_str(), 0), nullptr);
    EXPECT_EQ(read_text(dir / "target"), "target");
    FILE *f = plat_create_new((dir / "new").c_str(), 1);
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct stat st;
    ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(PlatTree, InsideAFolder) {
    scratch_dir dir;
    ASSERT_TRUE(write_text(dir / "f", "x"));
    EXPECT_EQ(plat_is_inside((dir / "f").c_str(), dir.path.c_str()), 1);
    EXPECT_EQ(plat_is_inside(dir.path.c_str(), dir.path.c_str()), 0);
    EXPECT_EQ(plat_is_inside((dir / "missing").c_str(), dir.path.c_str()), 0);
    // The same folder spelled with a detour: for a path such as /tmp/abc, substr(5) gives "abc"
    // and the folder becomes /tmp/abc/../abc, so comparing the two texts would not be enough.
    EXPECT_EQ(plat_is_inside((dir / "f").c_str(), (dir.path + "/../" + dir.path.substr(5)).c_str()), 1);
    EXPECT_EQ(plat_is_inside("/etc/passwd", dir.path.c_str()), 0);
}

}  // namespace
