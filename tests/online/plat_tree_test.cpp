// The updater's folder calls: removal never follows a link, the work folder
// is private and made only fresh, and new files never go through a link.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_test_util.h"
#include "platform/plat_tree.h"

namespace {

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
    EXPECT_EQ(plat_is_inside((dir / "f").c_str(), (dir.path + "/../" + dir.path.substr(5)).c_str()), 1);
    EXPECT_EQ(plat_is_inside("/etc/passwd", dir.path.c_str()), 0);
}

}  // namespace
