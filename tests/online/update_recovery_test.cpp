// An installation cut short: a child process runs it and is killed with
// SIGKILL before one of its steps, with and without hard links; then the
// program starts again (start-up recovery) or installs again. Afterwards the
// program folder is the old installation or the new one, byte for byte, and
// the player was told once.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "install_kit.h"

namespace {

const char *kill_step = "";
void kill_at(const char *step) {
    if (!strcmp(step, kill_step)) raise(SIGKILL);
}

int no_hard_links(const char *, const char *) {
    errno = EPERM;
    return -1;
}

// Runs the offered installation in a child process that is killed before
// `step`. True when it was killed there.
bool install_killed_at(const char *step) {
    kill_step = step;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        update_test_hold_step(kill_at);
        update_install();
        wait_while(UPDATE_INSTALLING);
        _exit(0);
    }
    int status = -1;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The program starts again: what it tells on standard error.
std::string start_again() {
    testing::internal::CaptureStderr();
    update_recover();
    return testing::internal::GetCapturedStderr();
}

const std::string UNDONE =
    "update: Version 1.3.0 was not installed: the installation was cut short, and the previous version was put back.\n";
const std::string FINISHED =
    "update: Version 1.3.0 is installed. Restart now to use it (as with Quit, play since the game last saved is not "
    "kept), or it starts next time. The previous version is kept as brenn.old.\n";
const std::string COMPLETE = "update: You have the newest version (1.3.0).\n";

struct UpdateRecoveryTest : UpdateInstallTest {
    // A program folder like dir, with an older ".old" program.
    std::string fresh_folder(const scratch_dir &folder) {
        std::string program = fill_program_folder(folder);
        EXPECT_TRUE(write_text(folder / "brenn.old", "an older program"));
        update_test_reset(server.origin().c_str(), program.c_str());
        return program;
    }
};

TEST_F(UpdateRecoveryTest, ACutAtAnyStepLeavesTheOldOrTheNewInstallation) {
    offer(make_zip(good_items()));
    const auto installed = installed_snapshot(true);
    auto installed_twice = installed;
    installed_twice["/brenn.old"] = installed.at("/brenn");
    // Every step that changes the program folder, in order ("keep data.txt"
    // because a data.txt was there; newfile.txt is new). Up to the commit mark
    // the cut is undone; after it the installation is finished.
    struct row {
        const char *step;
        bool finished;
        const std::string &told;
    };
    const std::string nothing;
    const row rows[] = {
        {"write the journal", false, nothing},   {"keep data.txt", false, UNDONE},
        {"move data.txt", false, UNDONE},        {"move newfile.txt", false, UNDONE},
        {"set aside brenn.old", false, UNDONE},  {"keep brenn", false, UNDONE},
        {"commit", false, UNDONE},               {"swap brenn", true, FINISHED},
        {"clean up", true, COMPLETE},
    };
    for (bool links : {true, false}) {
        plat_swap_test_link(links ? nullptr : no_hard_links);
        for (bool reinstall : {false, true}) {
            for (const row &r : rows) {
                SCOPED_TRACE(testing::Message() << r.step << (links ? "" : ", no hard links")
                                                << (reinstall ? ", installed again" : ", started again"));
                scratch_dir folder;
                std::string program = fresh_folder(folder);
                const auto before = snapshot(folder.path);
                check();
                ASSERT_TRUE(install_killed_at(r.step));
                if (reinstall) {
                    // The next installation first puts things right, then
                    // installs: over the old installation, or over the new
                    // one, which then becomes the ".old" program.
                    EXPECT_EQ(check_and_install().state, UPDATE_INSTALLED);
                    EXPECT_EQ(differences(snapshot(folder.path), r.finished ? installed_twice : installed), "");
                    continue;
                }
                EXPECT_EQ(start_again(), r.told);
                EXPECT_EQ(differences(snapshot(folder.path), r.finished ? installed : before), "");
                // Told once: the next start finds nothing to do.
                EXPECT_EQ(start_again(), "");
                EXPECT_EQ(differences(snapshot(folder.path), r.finished ? installed : before), "");
            }
        }
    }
}

TEST_F(UpdateRecoveryTest, TheStatusRecordTellsTheMenu) {
    scratch_dir folder;
    fresh_folder(folder);
    offer(make_zip(good_items()));
    check();
    ASSERT_TRUE(install_killed_at("swap brenn"));
    update_test_reset(server.origin().c_str(), (folder / "brenn").c_str());
    start_again();
    update_info info;
    update_poll(&info);
    EXPECT_EQ(info.state, UPDATE_INSTALLED);
    EXPECT_STREQ(info.version, "1.3.0");
    EXPECT_EQ(std::string("update: ") + info.message + "\n", FINISHED);
}

TEST_F(UpdateRecoveryTest, ACutThatCannotBeUndoneKeepsTheOldFiles) {
    scratch_dir folder;
    std::string program = fresh_folder(folder);
    const auto before = snapshot(folder.path);
    offer(make_zip(good_items()));
    check();
    ASSERT_TRUE(install_killed_at("keep brenn"));
    // Before the next start, a folder of the player's takes the place of the
    // new data.txt: it is not the package's to take back, so the old data.txt,
    // kept only in the work folder, cannot return yet.
    ASSERT_EQ(unlink((folder / "data.txt").c_str()), 0);
    ASSERT_EQ(mkdir((folder / "data.txt").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(folder / "data.txt/mine", "the player's"));
    std::string told = start_again();
    EXPECT_EQ(told, "update: Version 1.3.0 was not installed: the installation was cut short and could not be "
                    "undone yet; the previous version's files are kept in " +
                        folder.path + "/update.\n");
    EXPECT_EQ(read_text(folder / "update/backup/data.txt"), "old data\n");
    // An installation now would lose it: it is refused.
    update_info info = check_and_install();
    EXPECT_EQ(info.message, "Version 1.3.0 was not installed: the program's folder (" + folder.path +
                                "/) cannot be written.");
    EXPECT_EQ(read_text(folder / "update/backup/data.txt"), "old data\n");
    EXPECT_EQ(read_text(folder / "data.txt/mine"), "the player's");
    // Once the way is clear, the next start puts everything back.
    ASSERT_EQ(unlink((folder / "data.txt/mine").c_str()), 0);
    ASSERT_EQ(rmdir((folder / "data.txt").c_str()), 0);
    EXPECT_EQ(start_again(), UNDONE);
    EXPECT_EQ(differences(snapshot(folder.path), before), "");
}

TEST_F(UpdateRecoveryTest, AnInstallationInProgressIsNotUndone) {
    // Another copy of the program starting while this one installs finds the
    // folder locked and leaves the installation alone.
    offer(make_zip(good_items()));
    const auto installed = installed_snapshot(false);
    hold_before("move newfile.txt");
    check();
    update_install();
    ASSERT_TRUE(wait_for_hold());
    EXPECT_EQ(start_again(), "");
    EXPECT_EQ(read_text(dir / "data.txt"), "new data\n");  // still half done, as the installation left it
    hold_released = 1;
    EXPECT_EQ(wait_while(UPDATE_INSTALLING).state, UPDATE_INSTALLED);
    EXPECT_EQ(differences(snapshot(dir.path), installed), "");
}

}  // namespace
