// Work folders another user left (a run with sudo) meet the player's
// installation: one that holds no unfinished installation is renamed aside
// in the program folder and the installation goes ahead; one that may hold
// an unfinished installation is neither renamed nor removed; and where the
// leftover cannot be moved, the player is told exactly that. The player's
// installation runs in a process of its own as the user nobody; the
// leftovers are root's, so the test needs root.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install_kit.h"

namespace {

// A work folder with this program's mark in the program folder f.
void marked_work_folder(const std::string &f, mode_t mode) {
    ASSERT_EQ(mkdir((f + "/update").c_str(), mode), 0);
    ASSERT_TRUE(write_text(f + "/update/.halvreth-work", ""));
}

struct UpdateLeftoverTest : UpdateInstallTest {
    scratch_dir shared;  // what nobody may read: the test CA
    std::string ca;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making another user's leftover needs root";
        UpdateInstallTest::SetUp();
        ASSERT_EQ(chmod(shared.path.c_str(), 0755), 0);
        ca = shared / "ca.pem";
        ASSERT_TRUE(write_text(ca, read_text(test_ca_file())));
    }

    // Checks and installs as the user nobody in a process of its own;
    // returns the final message.
    std::string install_as_nobody(const std::string &program) {
        std::string told;
        int status = run_install_child({server.origin(), ca, program, "--as-nobody"}, &told);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return told;
    }
};

const std::string INSTALLED_TEXT =
    "Version 1.3.0 is installed. Restart now to use it (as with Quit, play since the game last saved is not kept), or "
    "it starts next time. The previous version is kept as brenn.old.";

TEST_F(UpdateLeftoverTest, AnotherUsersLeftoverIsRenamedAsideOrLeftAlone) {
    offer(make_zip(good_items()));
    const auto installed = installed_snapshot(false);
    struct row {
        const char *name;
        void (*plant)(UpdateLeftoverTest &t, const std::string &folder);  // as root
        bool sticky;          // others' entries in the program folder may not be moved
        const char *reason;   // null: installed, DIR the program folder
    };
    const row rows[] = {
        {"root's leftover of a download",
         [](UpdateLeftoverTest &, const std::string &f) {
             marked_work_folder(f, 0755);
             for (const char *d : {"/update/package", "/update/package/brenn"})
                 ASSERT_EQ(mkdir((f + d).c_str(), 0755), 0);
             ASSERT_TRUE(write_text(f + "/update/package/brenn/data.txt", "half"));
         },
         false, nullptr},
        {"root's leftover in a folder where it may not be moved",
         [](UpdateLeftoverTest &, const std::string &f) { marked_work_folder(f, 0755); }, true,
         "the folder DIR/update, left from an earlier update, can be neither removed nor moved aside (Operation not "
         "permitted)"},
        {"root's own folder named update, in a folder where it may not be moved",
         [](UpdateLeftoverTest &, const std::string &f) {
             ASSERT_EQ(mkdir((f + "/update").c_str(), 0755), 0);
             ASSERT_TRUE(write_text(f + "/update/notes.txt", "my own notes"));
         },
         true, "DIR/update, which is not this program's, is in the way and cannot be moved aside (Operation not permitted)"},
        {"root's leftover that may not be looked into",
         [](UpdateLeftoverTest &, const std::string &f) { marked_work_folder(f, 0700); }, false,
         "the folder DIR/update was left by another user and may hold an unfinished update; only that user can "
         "remove it"},
        {"root's cut installation",
         [](UpdateLeftoverTest &t, const std::string &f) {
             ASSERT_TRUE(install_killed_at(t.server.origin(), f + "/brenn", "keep brenn"));
         },
         false,
         "the folder DIR/update was left by another user and may hold an unfinished update; only that user can "
         "remove it"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir folder;
        std::string program = fill_program_folder(folder);
        give_to_nobody(folder.path);
        if (r.sticky) {
            ASSERT_EQ(chown(folder.path.c_str(), 0, 0), 0);
            ASSERT_EQ(chmod(folder.path.c_str(), 01777), 0);
        }
        r.plant(*this, folder.path);
        const auto left = snapshot(folder.path);
        std::string told = install_as_nobody(program);
        if (!r.reason) {
            // Installed, the leftover renamed aside whole, and no other
            // folder made; a second installation finds nothing in its way.
            EXPECT_EQ(told, INSTALLED_TEXT);
            EXPECT_EQ(differences(without_leftovers(snapshot(folder.path)), installed), "");
            std::vector<std::string> aside = leftovers(folder.path);
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(read_text(aside[0] + "/package/brenn/data.txt"), "half");
            EXPECT_EQ(install_as_nobody(program), INSTALLED_TEXT);
            EXPECT_EQ(leftovers(folder.path), aside);
            continue;
        }
        std::string reason = r.reason;
        reason.replace(reason.find("DIR"), 3, folder.path);
        EXPECT_EQ(told, "Version 1.3.0 was not installed: " + reason + ".");
        // Nothing changed, and a second try makes no folder either.
        EXPECT_EQ(differences(snapshot(folder.path), left), "");
        EXPECT_EQ(install_as_nobody(program), told);
        EXPECT_EQ(differences(snapshot(folder.path), left), "");
    }
}

}  // namespace
