// Installing a release end to end in a scratch program folder against the
// loopback server, with the recorder program standing in for the new program:
// what a good package changes, that every failure leaves the folder as it was
// byte for byte, the restart's arguments, and the command-line test.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "install_kit.h"
#include "platform/plat_file.h"

namespace {

// Offers a package on the test server, lets the update code check for it and install it over a
// filled program folder, and compares that folder with what it should hold. The fixture keeps the
// server, the program folder and the program's path; tests that need a fresh folder per row fill
// one and point the update code at it with update_test_reset. Checking and installing run in the
// background, so tests wait on the state or hold the installation at a named step. Hooks for those
// steps and for the link call are global and stay set until changed.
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

    // The first argument is replaced by the program's own path. The others hold spaces, quotes, a
    // final backslash and an empty string, which a restart through a shell command line could
    // split, change or drop.
    const char *args[] = {"ignored", "rom with spaces.nes", "say \"hi\"", "trailing\\", "--play", "", nullptr};
    ASSERT_EQ(update_restart(args), 1);
    std::vector<std::string> want = {exe, "rom with spaces.nes", "say \"hi\"", "trailing\\", "--play", ""};
    EXPECT_EQ(recorded_args(dir.path), want);
}

TEST_F(UpdateInstallTest, FailuresLeaveTheProgramFolderAsItWas) {
    std::string good = make_zip(good_items());
    // Adds entries to a package that is good otherwise, so a refusal can only come from the added
    // ones.
    auto with = [&](std::vector<zip_item> extra) {
        std::vector<zip_item> items = good_items();
        items.insert(items.end(), extra.begin(), extra.end());
        return make_zip(items);
    };
    std::string device = with({{"brenn/dev", "x"}});
    set_zip_mode(device, "brenn/dev", 020644);
    test_reply cut;
    cut.delivery = TEST_CUT;
    // The connection closes after half of the package, although the answer promised its full
    // length.
    cut.part = good.size() / 2;
    test_reply missing;
    missing.status = 404;
    test_reply no_length;
    // Without a Content-Length header there is nothing to compare before the body arrives, so the
    // excess has to be noticed from the bytes received.
    no_length.content_length = false;
    std::string deep = "brenn/";
    for (int i = 0; i < 70; i++) deep += "d/";
    struct row {
        const char *name;
        std::string zip;
        std::string digest;
        long long size;
        test_reply reply;
        std::string reason;
    };
    // An empty digest stands for the right one, which the loop works out from the row's own
    // archive, so those rows get past the checksum and fail later. The sizes 10 bytes above and
    // below the real one give the same sentence, because the download must match the listed size
    // exactly.
    const row rows[] = {
        {"wrong checksum", good, sha256_text(good + "x"), (long long)good.size(), {},
         "the download does not match the checksum GitHub lists for it"},
        {"short download", good, sha256_text(good), (long long)good.size() + 10, {}, "the download was incomplete"},
        {"cut connection", good, sha256_text(good), (long long)good.size(), cut,
         "the download failed: the connection closed before the whole answer arrived while reading the response "
         "(curl error 18)"},
        {"longer than listed", good, sha256_text(good), (long long)good.size() - 10, {},
         "the download was incomplete"},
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
        {"70 levels deep", with({{deep + "f", "deep"}}), "", -1, {},
         "the package could not be unpacked: an entry lies deeper than 16 levels"},
        {"longer than listed, no length given", good, sha256_text(good), (long long)good.size() - 10, no_length,
         "the download was incomplete"},
    };
    // Taken once for all rows: they share one program folder, so anything a failed installation
    // left behind would also show in the rows that follow.
    auto before = snapshot(dir.path);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        offer(r.zip, r.digest.empty() ? sha256_text(r.zip) : r.digest, r.size, r.reply);
        update_info info = check_and_install();
        EXPECT_EQ(info.state, UPDATE_ERROR);
        EXPECT_EQ(info.message, "Version 1.3.0 was not installed: " + r.reason + ".");
        EXPECT_EQ(snapshot(dir.path), before);
        // The entry with the absolute path would have landed here, outside the folder that the
        // snapshot covers.
        EXPECT_NE(access("/tmp/halvreth-escape", F_OK), 0);
    }
}

// What a test does to the work folder when the installation reaches a step.
std::string meddle_step;
// The step hook is a plain function that gets nothing but the step's name, so the action and the
// folder it works on are passed through these globals. They are set before an installation starts;
// a null action leaves the steps alone.
void (*meddle)(const std::string &work) = nullptr;
std::string meddle_work;
void meddle_at(const char *step) {
    if (meddle && meddle_step == step) meddle(meddle_work);
}

// link fails for the program only, as on a disk error.
int program_link_fails(const char *from, const char *to) {
    // Compares the last six characters, so a path ending in "/brenn" fails and one ending in
    // "/brenn.ini" goes on to the real link call.
    if (std::string(from).size() >= 6 && std::string(from).substr(std::string(from).size() - 6) == "/brenn") {
        // The choice of error matters: with EPERM, ENOTSUP or EXDEV the swap turns to renaming and
        // would succeed, while EIO counts as a real failure.
        errno = EIO;
        return -1;
    }
    return link(from, to);
}

TEST_F(UpdateInstallTest, AFailureAtAnyStepPutsBackTheOldFiles) {
    struct row {
        const char *name;
        std::vector<zip_item> extra;             // more package files
        void (*prepare)(const std::string &dir);  // before the installation
        const char *step;                        // meddle at this step
        void (*action)(const std::string &work);
        int (*link_call)(const char *, const char *);
        const char *reason;
    };
    // The rows fail at different points of the installation. The file named "commit" takes the
    // name that the mark needs just before it is written. In the last row the new program vanishes
    // at the swap, when the other files have already been replaced, so those have to be put back.
    // DIR in a reason stands for the scratch folder's path.
    const row rows[] = {
        {"a folder holds the old program's name", {},
         [](const std::string &d) {
             ASSERT_EQ(mkdir((d + "/brenn.old").c_str(), 0755), 0);
             ASSERT_TRUE(write_text(d + "/brenn.old/x", "x"));
         },
         "", nullptr, nullptr, "the running program could not be moved aside"},
        {"a package file meets a folder", {{"brenn/saves", "not a folder"}}, nullptr, "", nullptr, nullptr,
         "the file saves could not be replaced"},
        {"the program cannot be kept", {}, nullptr, "", nullptr, program_link_fails,
         "the running program could not be moved aside"},
        {"the mark cannot be written", {}, nullptr, "commit",
         [](const std::string &w) { ASSERT_TRUE(write_text(w + "/commit", "in the way")); }, nullptr,
         "the program's folder (DIR/) cannot be written"},
        {"the new program is gone", {}, nullptr, "swap brenn",
         [](const std::string &w) { ASSERT_EQ(unlink((w + "/package/brenn/brenn").c_str()), 0); }, nullptr,
         "the new program could not be moved into place"},
    };
    update_test_hold_step(meddle_at);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir folder;
        std::string program = fill_program_folder(folder);
        // An older kept program is part of the folder's state, and a failed installation must
        // bring it back too.
        ASSERT_TRUE(write_text(folder / "brenn.old", "an older program"));
        if (r.prepare) {
            // The row makes a folder with this name, so the file has to go first.
            unlink((folder / "brenn.old").c_str());
            r.prepare(folder.path);
        }
        update_test_reset(server.origin().c_str(), program.c_str());
        // A null pointer in the row takes away the failing call that an earlier row may have set.
        plat_swap_test_link(r.link_call);
        meddle_step = r.step;
        meddle = r.action;
        meddle_work = folder / "update";
        std::vector<zip_item> items = good_items();
        items.insert(items.end(), r.extra.begin(), r.extra.end());
        offer(make_zip(items));
        // Comes after the row's preparation, so what that planted counts as part of the state to
        // keep.
        auto before = snapshot(folder.path);
        update_info info = check_and_install();
        std::string reason = r.reason;
        if (reason.find("DIR") != std::string::npos) reason.replace(reason.find("DIR"), 3, folder.path);
        EXPECT_EQ(info.message, "Version 1.3.0 was not installed: " + reason + ".");
        EXPECT_EQ(snapshot(folder.path), before);
    }
    // The step hook itself stays set, and does nothing without an action.
    meddle = nullptr;
}

TEST_F(UpdateInstallTest, OldProgramFileAndPlantedLinksInTheWay) {
    ASSERT_TRUE(write_text(dir / "brenn.old", "an older program"));
    scratch_dir outside;
    ASSERT_TRUE(write_text(outside / "keep.txt", "not yours"));
    // The work folder's name leads to a folder elsewhere. Working or cleaning up through it would
    // touch keep.txt, whose text is compared at the end.
    ASSERT_EQ(symlink(outside.path.c_str(), (dir / "update").c_str()), 0);
    // A link where a package file goes is replaced as a file would be, never
    // written through.
    ASSERT_EQ(unlink((dir / "data.txt").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (dir / "data.txt").c_str()), 0);
    offer(make_zip(good_items()));
    update_info info = check_and_install();
    ASSERT_EQ(info.state, UPDATE_INSTALLED) << info.message;
    EXPECT_EQ(read_text(dir / "brenn.old"), OLD_PROGRAM);
    EXPECT_EQ(read_text(outside / "keep.txt"), "not yours");
    struct stat st;
    EXPECT_NE(lstat((dir / "update").c_str(), &st), 0);
    ASSERT_EQ(lstat((dir / "data.txt").c_str(), &st), 0);
    // lstat looks at the name itself, so a regular file here means the link was replaced and not
    // followed.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text(dir / "data.txt"), "new data\n");
}

TEST_F(UpdateInstallTest, TheProgramRunsWhateverModesThePackageGives) {
    struct row {
        const char *name;
        unsigned program, data;  // the entries' modes
        bool dos;                // written without Unix modes
    };
    // The installed modes are fixed, 0755 for the program and 0644 for the other files, whether
    // the archive gives too few rights, too many or none at all.
    const row rows[] = {
        {"program without execute bits", 0644, 0644, false},
        {"data files marked executable", 0700, 0777, false},
        {"zip without Unix modes", 0755, 0644, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir folder;
        std::string program = fill_program_folder(folder);
        update_test_reset(server.origin().c_str(), program.c_str());
        std::string zip = make_zip({{"brenn/brenn", recorder_bytes(), AE_IFREG, (int)r.program},
                                    {"brenn/data.txt", "new data\n", AE_IFREG, (int)r.data},
                                    {"brenn/newfile.txt", "added\n", AE_IFREG, (int)r.data}});
        // Changes the finished archive so that it looks written on a system without Unix modes;
        // the mode values in that row then no longer count.
        if (r.dos) set_zip_dos(zip);
        offer(zip);
        update_info info = check_and_install();
        ASSERT_EQ(info.state, UPDATE_INSTALLED) << info.message;
        struct stat st;
        ASSERT_EQ(lstat(program.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, (unsigned)(S_IFREG | 0755));
        for (const char *name : {"data.txt", "newfile.txt"}) {
            ASSERT_EQ(lstat((folder / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode, (unsigned)(S_IFREG | 0644)) << name;
        }
        // And it starts.
        const char *args[] = {"brenn", "--play", nullptr};
        ASSERT_EQ(update_restart(args), 1);
        EXPECT_EQ(recorded_args(folder.path), (std::vector<std::string>{program, "--play"}));
    }
}

// Gives the file the immutable attribute (set 1) or takes it away; false
// when the system does not let this process do that.
bool set_immutable(const std::string &path, bool set) {
    // O_NOFOLLOW makes open fail on a link, so the attribute of a link's target is never changed.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Setting writes the whole group of flags, so the current ones are read first and only this
    // bit is changed. Without the read, the file's other attributes would be lost.
    flags = set ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST_F(UpdateInstallTest, LeftoverWorkFoldersNeverBlockAnInstall) {
    // A work folder of this program's (with its mark) is removed; anything
    // else named "update" is not the program's to remove and is renamed
    // aside whole.
    struct row {
        const char *name;
        void (*plant)(const std::string &work);
        bool ours;
    };
    // The mark is the file .halvreth-work inside the folder. The rows that have it expect the
    // folder to be gone afterwards, while the plain file without it must survive under another
    // name.
    const row rows[] = {
        {"a tree 70 levels deep",
         [](const std::string &w) {
             ASSERT_EQ(mkdir(w.c_str(), 0700), 0);
             ASSERT_TRUE(write_text(w + "/.halvreth-work", ""));
             make_deep_tree(w, 70);
         },
         true},
        {"a file", [](const std::string &w) { ASSERT_TRUE(write_text(w, "a file")); }, false},
        {"a cut download",
         [](const std::string &w) {
             ASSERT_EQ(mkdir(w.c_str(), 0700), 0);
             ASSERT_TRUE(write_text(w + "/.halvreth-work", ""));
             ASSERT_EQ(mkdir((w + "/package").c_str(), 0700), 0);
             ASSERT_EQ(mkdir((w + "/package/brenn").c_str(), 0755), 0);
             ASSERT_TRUE(write_text(w + "/package/brenn/data.txt", "half"));
         },
         true},
        {"folders that may not be read or written",
         [](const std::string &w) {
             ASSERT_EQ(mkdir(w.c_str(), 0700), 0);
             ASSERT_TRUE(write_text(w + "/.halvreth-work", ""));
             ASSERT_EQ(mkdir((w + "/closed").c_str(), 0700), 0);
             ASSERT_TRUE(write_text(w + "/closed/f", "f"));
             ASSERT_EQ(chmod((w + "/closed").c_str(), 0), 0);
             // Done last, since an ordinary user cannot add entries to a folder of mode 0500. The
             // removal has to give itself write permission here and full access to "closed" below
             // it.
             ASSERT_EQ(chmod(w.c_str(), 0500), 0);
         },
         true},
    };
    offer(make_zip(good_items()));
    // The rows share this expected result, which leaves out the leftovers renamed aside; those are
    // compared on their own.
    auto want = installed_snapshot(false);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir folder;
        std::string program = fill_program_folder(folder);
        r.plant(folder / "update");
        // Recorded before the installation, to be compared later with the same entries under their
        // new name.
        const auto planted = entries_at(snapshot(folder.path), "/update");
        update_test_reset(server.origin().c_str(), program.c_str());
        update_info info = check_and_install();
        EXPECT_EQ(info.state, UPDATE_INSTALLED) << info.message;
        const auto after = snapshot(folder.path);
        EXPECT_EQ(differences(without_leftovers(after), want), "");
        std::vector<std::string> aside = leftovers(folder.path);
        if (r.ours) {
            EXPECT_EQ(aside.size(), 0u);
            continue;
        }
        EXPECT_EQ(aside.size(), 1u);
        if (aside.size() == 1) {
            // The leftover is a full path while a snapshot's names start after the folder's own
            // path, so that part is cut off before the lookup.
            EXPECT_EQ(differences(entries_at(after, aside[0].substr(folder.path.size())), planted), "");
        }
    }

    // A leftover that cannot be removed (here a file with the immutable
    // attribute) is renamed aside in the program folder, and no other folder
    // is made.
    scratch_dir folder;
    std::string program = fill_program_folder(folder);
    ASSERT_EQ(mkdir((folder / "update").c_str(), 0700), 0);
    ASSERT_TRUE(write_text(folder / "update/stuck", "stuck"));
    // Setting the attribute takes a privilege and a file system that knows it. The rows above have
    // already run when the rest is skipped here.
    if (!set_immutable(folder / "update/stuck", true)) GTEST_SKIP() << "no immutable attribute here";
    update_test_reset(server.origin().c_str(), program.c_str());
    update_info info = check_and_install();
    EXPECT_EQ(info.state, UPDATE_INSTALLED) << info.message;
    EXPECT_EQ(read_text(program), recorder_bytes());
    std::vector<std::string> aside = leftovers(folder.path);
    // Exactly one leftover: the folder was moved whole, with the file that could not be deleted
    // still inside it.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0] + "/stuck"), "stuck");
    // The attribute has to come off again, or the scratch folder could not be deleted at the end
    // of the test.
    EXPECT_TRUE(set_immutable(aside[0] + "/stuck", false));
}

// The replacement for link takes only the two paths, so the error it reports is passed through
// this variable.
int link_errno = 0;
int refused_link(const char *, const char *) {
    errno = link_errno;
    return -1;
}

TEST_F(UpdateInstallTest, WithoutHardLinksTheSwapIsByRename) {
    // FAT and exFAT have no hard links: link fails there with one of these;
    // through FUSE (exfat-fuse, fusefat) the no-replace rename fails too.
    offer(make_zip(good_items()));
    auto want = installed_snapshot(true);
    // Stays in force for the whole test, so neither the program nor the package's files can be
    // swapped by hard links.
    plat_swap_test_link(refused_link);
    struct row {
        int error;
        bool fuse;
    };
    // The first three rows change only the error; the last repeats EPERM with the no-replace
    // rename failing as well, so the swap has to do without both.
    for (row r : {row{EPERM, false}, row{ENOTSUP, false}, row{EXDEV, false}, row{EPERM, true}}) {
        SCOPED_TRACE(testing::Message() << r.error << (r.fuse ? ", FUSE" : ""));
        link_errno = r.error;
        plat_file_test_fuse(r.fuse);
        scratch_dir folder;
        std::string program = fill_program_folder(folder);
        ASSERT_TRUE(write_text(folder / "brenn.old", "an older program"));
        update_test_reset(server.origin().c_str(), program.c_str());
        update_info info = check_and_install();
        ASSERT_EQ(info.state, UPDATE_INSTALLED) << info.message;
        // The result must equal that of an ordinary installation, which also shows that no
        // temporary names are left behind.
        EXPECT_EQ(differences(snapshot(folder.path), want), "");
    }
    // The setting is global, so it is turned off before the last part, which is about link alone.
    plat_file_test_fuse(0);
    // Another failure of link is a failure, and changes nothing.
    link_errno = EIO;
    scratch_dir folder;
    std::string program = fill_program_folder(folder);
    update_test_reset(server.origin().c_str(), program.c_str());
    auto before = snapshot(folder.path);
    update_info info = check_and_install();
    // EIO does not lead to the rename, so the first file to be replaced already ends the
    // installation.
    EXPECT_STREQ(info.message, "Version 1.3.0 was not installed: the file data.txt could not be replaced.");
    EXPECT_EQ(snapshot(folder.path), before);
}

TEST_F(UpdateInstallTest, TheKeepListAndSpecialNamesMatchInAnyCase) {
    // On FAT and exFAT "BRENN.INI" is the player's "brenn.ini": no package
    // file takes the name of a kept file, the program, its ".old" file or the
    // work folder, whatever the case of its letters.
    const char *const names[] = {"BRENN.INI", "Retroachievements.TXT", "Remaster.Pak", "ARGS.txt",
                                 "Launcher-Background.BMP", "BRENN", "Brenn.OLD", "UPDATE"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        scratch_dir folder;
        std::string program = fill_program_folder(folder);
        update_test_reset(server.origin().c_str(), program.c_str());
        std::vector<zip_item> items = good_items();
        // The extra entry is added to a good package, and the installation as a whole must still
        // succeed: such a name is passed over and not treated as an error.
        items.push_back({std::string("brenn/") + name, "from the package\n"});
        offer(make_zip(items));
        update_info info = check_and_install();
        ASSERT_EQ(info.state, UPDATE_INSTALLED) << info.message;
        struct stat st;
        // On a file system that tells upper from lower case, an installed "BRENN.INI" would appear
        // beside "brenn.ini", so a missing entry shows that it was left out.
        EXPECT_NE(lstat((folder / name).c_str(), &st), 0);
        EXPECT_EQ(read_text(folder / "brenn.ini"), "player settings\n");
        EXPECT_EQ(read_text(folder / "newfile.txt"), "added\n");  // other files still go in
    }
}

TEST_F(UpdateInstallTest, ServerTextReachesTheTerminalPrintableOnly) {
    // A release tag with escape sequences that would retitle and clear the terminal.
    std::string zip = make_zip(good_items());
    offer(zip, sha256_text(zip), (long long)zip.size(), {}, "v1.3.0\\u001b]0;owned\\u0007\\u001b[2J");
    testing::internal::CaptureStdout();
    // Without arguments for a new program the call only checks; with them, as below, it also
    // installs and restarts.
    EXPECT_EQ(update_selftest("0.0.1", nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nupdate: Version 1.3.0]0;owned[2J is out (published 2024-05-01)."), std::string::npos) << out;
    const char *args[] = {"brenn", nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest("0.0.1", args), 0);
    // Appended to the first output, so the loop at the end goes over the text of both runs.
    out += testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: installed 1.3.0]0;owned[2J as " + exe + "\n"), std::string::npos) << out;
    // Apart from line breaks only printable ASCII may appear. A byte from 0x80 up fails in either
    // case: it is negative where char is signed and above 0x7F where it is not.
    for (char c : out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << (int)c;
}

TEST_F(UpdateInstallTest, ProgressAndAPrivateWorkFolder) {
    // About 3 MB that does not compress, of which 1.5 MB arrive before a stall.
    std::string noise(3 << 20, 0);
    uint32_t x = 12345;
    // A simple number generator whose 32-bit state wraps around; the top byte of each state
    // becomes one character. The fixed start value gives the same bytes in every run.
    for (char &c : noise) c = (char)((x = x * 1103515245 + 12345) >> 24);
    std::string zip = make_zip({{"brenn/brenn", noise, AE_IFREG, 0755}});
    test_reply stall;
    stall.delivery = TEST_STALL;
    // 3 << 19 is 1572864 bytes, or 1.5 times 1048576, which is the "1.5" in the progress message
    // below.
    stall.part = 3 << 19;
    offer(zip, sha256_text(zip), (long long)zip.size(), stall);
    update_check();
    ASSERT_EQ(wait_while(UPDATE_CHECKING).state, UPDATE_AVAILABLE);
    update_install();
    update_info info{};
    const std::string want = "Downloading version 1.3.0: 1.5 of 3.0 MB...";
    // Waits for the exact sentence for at least 10 seconds, 2000 rounds of 5 ms. If it never
    // comes, the expectations after the loop show what was there instead.
    for (int i = 0; i < 2000 && want != info.message; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        update_poll(&info);
    }
    EXPECT_EQ(info.state, UPDATE_INSTALLING);
    EXPECT_EQ(std::string(info.message), want);
    struct stat st;
    ASSERT_EQ(lstat((dir / "update").c_str(), &st), 0);
    // The whole mode is compared, so the name must be a real folder, and nobody but its owner may
    // enter it while the download lies there.
    EXPECT_EQ(st.st_mode, (unsigned)(S_IFDIR | 0700));
    // A second install or check while this one runs does nothing.
    update_install();
    update_check();
    update_poll(&info);
    EXPECT_EQ(info.state, UPDATE_INSTALLING);
    // Ends the stalled download, so the installation fails and removes its work folder.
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
    // The answer comes 600 ms after the request and the shutdown about 100 ms after the start, so
    // the shutdown falls into the download.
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
    // The message is final as soon as update_shutdown returns, so one poll is enough here, without
    // waiting.
    EXPECT_STREQ(info.message, "Version 1.3.0 was not installed: the download failed: the program is closing.");
    EXPECT_EQ(snapshot(dir.path), before);
    // Once shutting down, neither a check nor an installation goes ahead.
    update_check();
    info = wait_while(UPDATE_CHECKING);
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_NE(std::string(info.message).find("the program is closing"), std::string::npos) << info.message;
    // Ignored, so the state is still the error that the check before it left.
    update_install();
    update_poll(&info);
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_EQ(snapshot(dir.path), before);
}

// Starts an installation and waits until it holds at the program swap.
void install_until_the_swap(UpdateInstallTest &t) {
    // The hold must be set before the installation starts, or the swap could be over before anyone
    // waits for it.
    hold_before("swap brenn");
    t.offer(make_zip(good_items()));
    update_check();
    ASSERT_EQ(wait_while(UPDATE_CHECKING).state, UPDATE_AVAILABLE);
    update_install();
    ASSERT_TRUE(wait_for_hold());
    EXPECT_EQ(read_text(t.dir / "data.txt"), "new data\n");  // the files are already replaced
    // Shows where the installation stands: the new data files are in place and the program is the
    // last piece to follow.
    EXPECT_EQ(read_text(t.exe), OLD_PROGRAM);
}

TEST_F(UpdateInstallTest, ShutdownWaitsForAnInstallThatReachedTheSwap) {
    install_until_the_swap(*this);
    // update_shutdown blocks this thread until the swap is over, so another thread has to let the
    // installation go on, after 300 ms.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hold_released = 1;
    });
    update_shutdown();
    // The shutdown returned only once the swap was done: the new program and
    // files in place, the old program kept, the work folder gone.
    EXPECT_EQ(hold_released, 1);
    EXPECT_EQ(read_text(exe), recorder_bytes());
    EXPECT_EQ(read_text(dir / "brenn.old"), OLD_PROGRAM);
    EXPECT_EQ(read_text(dir / "newfile.txt"), "added\n");
    EXPECT_NE(access((dir / "update").c_str(), F_OK), 0);
    // A std::thread that is destroyed without a join ends the whole process. The checks before
    // this line are of the kind that go on after a failure, so the join is reached.
    releaser.join();
    EXPECT_EQ(wait_while(UPDATE_INSTALLING).state, UPDATE_INSTALLED);
}

TEST_F(UpdateInstallTest, ShutdownWaitsForTheSwapOnlySoLong) {
    install_until_the_swap(*this);
    // Nobody lifts the hold during this call, so it can return only because its own wait has run
    // out.
    update_shutdown();
    // A swap that never finishes does not keep the program from ending; the
    // program file was not touched.
    EXPECT_EQ(hold_released, 0);
    EXPECT_EQ(read_text(exe), OLD_PROGRAM);
    // Lets the waiting installation run to its end before the test does; otherwise it would still
    // be using the fixture's folder while that is taken down.
    hold_released = 1;
    EXPECT_EQ(wait_while(UPDATE_INSTALLING).state, UPDATE_INSTALLED);
    EXPECT_EQ(read_text(exe), recorder_bytes());
}

TEST_F(UpdateInstallTest, CommandLineTest) {
    std::string zip = make_zip(good_items());
    offer(zip);
    char mb[32];
    // The package holds the recorder program, whose size depends on the build, so the number in
    // the expected sentence is worked out and not written down.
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
    // The version given on the command line stands in for the build's own in the request as well,
    // not just in the comparison.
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
    // The program's path now lies outside the place where --update-test may run, and the folder
    // does not exist either.
    update_test_reset(server.origin().c_str(), "/usr/local/lib/halvreth-missing/brenn");
    const char *args[] = {"brenn", nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(update_selftest("0.0.1", args), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: not installed: --update-test runs only from a copy of the program in a folder under "),
              std::string::npos)
        << out;
    // The refusal comes before the release is even asked for, so the server has seen no request.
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
