// Unpacking packages: what a good package gives, and every kind of hostile
// entry refused before anything lands outside the target folder.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "app/app_test_util.h"
#include "online/unpack.h"
#include "update_kit.h"

namespace {

// Builds small zip archives in memory, unpacks them into scratch folders and compares the files,
// modes and reason texts that result. This helper hands an archive to unpack_archive with the
// package limits unless a test gives its own; the return value is 1 for success and 0 for a
// refusal, with the reason written to the caller's buffer. Good archives are checked by reading
// the files back, while refused ones are checked by their exact reason and by a snapshot of the
// folder around the target.
int unpack(const std::string &zip, const std::string &folder, char *reason, size_t cap,
           const unpack_limits &limits = UNPACK_PACKAGE_LIMITS) {
    return unpack_archive(zip.data(), zip.size(), folder.c_str(), &limits, reason, cap);
}

// Gives type and permission bits together, of a link itself and not its target. 0 means that
// nothing has that name, since an existing entry has a type bit set.
unsigned mode_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (unsigned)st.st_mode : 0;
}

TEST(Unpack, GoodPackage) {
    scratch_dir dir;
    std::string zip = make_zip({
        {"brenn/", "", AE_IFDIR, 0755},
        {"brenn/brenn", "program", AE_IFREG, 0775},
        {"brenn/readme.txt", "text", AE_IFREG, 0666, ""},
        {"./brenn/sub/deep/file", "deep", AE_IFREG, 0600, ""},
    });
    char reason[160];
    ASSERT_EQ(unpack(zip, dir.path, reason, sizeof reason), 1) << reason;
    EXPECT_EQ(read_text(dir / "brenn/brenn"), "program");
    EXPECT_EQ(read_text(dir / "brenn/sub/deep/file"), "deep");
    // Modes are ours, whatever the archive says: the installer marks what
    // must run.
    EXPECT_EQ(mode_of(dir / "brenn/brenn"), (unsigned)(S_IFREG | 0644));
    EXPECT_EQ(mode_of(dir / "brenn/readme.txt"), (unsigned)(S_IFREG | 0644));
    EXPECT_EQ(mode_of(dir / "brenn/sub/deep/file"), (unsigned)(S_IFREG | 0644));
}

// A path of n folders, ending in '/'.
std::string deep(int n) {
    std::string path;
    for (int i = 0; i < n; i++) path += "d/";
    return path;
}

TEST(Unpack, PathsUpToTheDepthLimit) {
    scratch_dir dir;
    // Fifteen folders and the file make 16 levels, the deepest that is accepted. The second path
    // has "." steps before and after its folders, and still counts as 16 and lands beside the
    // first file.
    std::string zip = make_zip({{deep(15) + "f", "deepest"}, {"./" + deep(15) + "./g", "dots do not count"}});
    char reason[160];
    ASSERT_EQ(unpack(zip, dir.path, reason, sizeof reason), 1) << reason;
    EXPECT_EQ(read_text(dir / (deep(15) + "f")), "deepest");
    EXPECT_EQ(read_text(dir / (deep(15) + "g")), "dots do not count");
}

TEST(Unpack, HostileEntriesAreRefused) {
    std::string device = make_zip({{"brenn/brenn", "p"}, {"brenn/dev", "x"}});
    // The entry is made as an ordinary file and its recorded mode is then rewritten in the
    // finished archive, here to a character device with permissions 0644.
    set_zip_mode(device, "brenn/dev", 020644);
    std::string block = make_zip({{"brenn/brenn", "p"}, {"brenn/block", "x"}});
    set_zip_mode(block, "brenn/block", 060644);
    std::string socket = make_zip({{"brenn/brenn", "p"}, {"brenn/socket", "x"}});
    set_zip_mode(socket, "brenn/socket", 0140644);
    std::vector<zip_item> many;
    for (int i = 0; i < 4097; i++) many.push_back({"brenn/f" + std::to_string(i), ""});
    struct row {
        const char *name;
        std::string zip;
        const char *reason;
    };
    // Rows that differ in one respect from an acceptable package. The bomb is one file of 64 MiB
    // plus one byte, all zeros, so it packs very small. In "file where a folder goes" the name
    // brenn is already taken by a file when brenn/brenn needs it as a folder.
    const row rows[] = {
        {"parent step", make_zip({{"brenn/brenn", "p"}, {"../outside", "x"}}), "an entry's path leads out of its folder"},
        {"parent step inside", make_zip({{"brenn/../../outside", "x"}}), "an entry's path leads out of its folder"},
        {"absolute path", make_zip({{"/tmp/halvreth-outside", "x"}}), "an entry has an absolute path"},
        {"link", make_zip({{"brenn/brenn", "p"}, {"brenn/link", "", AE_IFLNK, 0777, "/etc/passwd"}}), "it holds a link"},
        {"device", device, "it holds a device or other special file"},
        {"block device", block, "it holds a device or other special file"},
        {"socket", socket, "it holds a device or other special file"},
        {"setuid", make_zip({{"brenn/brenn", "p", AE_IFREG, 04755, ""}}), "an entry has setuid, setgid or sticky bits"},
        {"setgid folder", make_zip({{"brenn/", "", AE_IFDIR, 02755, ""}}), "an entry has setuid, setgid or sticky bits"},
        {"bomb", make_zip({{"brenn/brenn", std::string((64 << 20) + 1, '\0')}}), "a file in it is too large"},
        {"many entries", make_zip(many), "it holds too many entries"},
        {"not a zip", "this is no archive at all", "the archive is damaged"},
        {"file where a folder goes", make_zip({{"brenn", "x"}, {"brenn/brenn", "p"}}), "a folder could not be made"},
        {"twice the same file", make_zip({{"brenn/brenn", "p"}, {"brenn/brenn", "q"}}), "a file could not be written"},
        {"file 17 levels deep", make_zip({{deep(16) + "f", "x"}}), "an entry lies deeper than 16 levels"},
        {"folder 70 levels deep", make_zip({{deep(70), "", AE_IFDIR, 0755}}), "an entry lies deeper than 16 levels"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir parent;
        // The target lies one level below the scratch folder, so an entry that climbs out with
        // ".." would land in the parent, where the snapshot finds it.
        std::string folder = parent / "work";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        char reason[160] = "";
        EXPECT_EQ(unpack(r.zip, folder, reason, sizeof reason), 0);
        EXPECT_STREQ(reason, r.reason);
        // Nothing outside the target folder.
        auto left = snapshot(parent.path);
        // rfind with position 0 only matches at the start, so this asks whether the path begins
        // with "/work".
        for (const auto &kv : left) EXPECT_EQ(kv.first.rfind("/work", 0), 0u) << kv.first;
        EXPECT_EQ(mode_of("/tmp/halvreth-outside"), 0u);
    }
}

TEST(Unpack, TotalSizeIsBounded) {
    scratch_dir dir;
    std::string zip = make_zip({{"brenn/a", std::string(3000, 'a')}, {"brenn/b", std::string(3000, 'b')}});
    // Each file of 3000 bytes is below both 4000 and 5000, while the 6000 bytes of the two
    // together are above them, so only the sum can refuse this package.
    unpack_limits small = {16, 4000, 5000, 16};
    char reason[160];
    EXPECT_EQ(unpack(zip, dir.path, reason, sizeof reason, small), 0);
    EXPECT_STREQ(reason, "its contents are too large");
}

}  // namespace
