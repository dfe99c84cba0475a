// An installation cut short: a process of its own runs it and is killed with
// SIGKILL before one of its steps, with and without hard links; then the
// program starts again (start-up recovery) or installs again. Afterwards the
// program folder is the old installation or the new one, byte for byte, and
// the player was told once. Where the folder was meddled with after the cut
// (a program changed, removed or unreadable, a pipe or a link in a file's
// place, an "update" that is not the program's), each start and installation
// runs in a process of its own, also as the user nobody, and what stands in
// doubt is kept whole.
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
#include "online/update_journal.h"
#include "platform/plat_file.h"

namespace {

int no_hard_links(const char *, const char *) {
    errno = EPERM;
    return -1;
}

// The file systems an installation meets: with hard links, without them
// (FAT, exFAT), and FAT or exFAT through FUSE, which also refuses the
// no-replace rename.
enum file_system { WITH_LINKS, NO_LINKS, FUSE };
const char *const file_system_names[] = {"", ", no hard links", ", FUSE"};
const char *const file_system_options[] = {nullptr, "--no-links", "--fuse"};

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

// Every "DIR" in text replaced by the program folder.
std::string in_folder(std::string text, const std::string &folder) {
    for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, folder);
    return text;
}

const std::string CHANGED = "update: Version 1.3.0 is installed, but the program DIR/brenn is not the one its "
                            "package held; the previous version is kept as brenn.old.\n";

struct UpdateRecoveryTest : UpdateInstallTest {
    // A program folder like dir, with an older ".old" program.
    std::string fresh_folder(const scratch_dir &folder) {
        std::string program = fill_program_folder(folder);
        EXPECT_TRUE(write_text(folder / "brenn.old", "an older program"));
        update_test_reset(server.origin().c_str(), program.c_str());
        return program;
    }

    // This process, and the installations it cuts, act on this file system.
    file_system fs = WITH_LINKS;
    void act_as(file_system on) {
        fs = on;
        plat_swap_test_link(fs == WITH_LINKS ? nullptr : no_hard_links);
        plat_file_test_fuse(fs == FUSE);
    }

    // Installs the offered release over `program`, cut before `step`.
    testing::AssertionResult cut_at(const std::string &program, const char *step) {
        std::vector<std::string> options;
        if (file_system_options[fs]) options.push_back(file_system_options[fs]);
        return install_killed_at(server.origin(), program, step, options);
    }
};

TEST_F(UpdateRecoveryTest, ACutAtAnyStepLeavesTheOldOrTheNewInstallation) {
    offer(make_zip(good_items()));
    const auto installed = installed_snapshot(true);
    auto installed_twice = installed;
    installed_twice["/brenn.old"] = installed.at("/brenn");
    // Every step that changes the program folder, in order ("keep data.txt"
    // because a data.txt was there; newfile.txt is new). Up to the commit mark
    // the cut is undone; after it the installation is finished. From the
    // journal's removal on (it goes before the commit mark) the next start
    // only finishes the removal of the work folder, silently.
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
        {"clean up", true, COMPLETE},            {"remove the commit mark", true, nothing},
        {"clear the work folder", true, nothing}, {"remove the mark", true, nothing},
    };
    // Installing again is shown where the file steps differ most: with hard
    // links, and on FUSE (no hard links, no no-replace rename).
    for (file_system on : {WITH_LINKS, NO_LINKS, FUSE}) {
        act_as(on);
        for (bool reinstall : {false, true}) {
            if (reinstall && fs == NO_LINKS) continue;
            for (const row &r : rows) {
                SCOPED_TRACE(testing::Message() << r.step << file_system_names[fs]
                                                << (reinstall ? ", installed again" : ", started again"));
                scratch_dir folder;
                std::string program = fresh_folder(folder);
                const auto before = snapshot(folder.path);
                ASSERT_TRUE(cut_at(program, r.step));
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
    offer(make_zip(good_items()));
    struct row {
        const char *step;
        void (*meddle)(const std::string &program);
        int state;
        const std::string &told;
    };
    const row rows[] = {
        {"swap brenn", [](const std::string &) {}, UPDATE_INSTALLED, FINISHED},
        {"clean up", [](const std::string &) {}, UPDATE_CURRENT, COMPLETE},
        {"clean up", [](const std::string &e) { ASSERT_EQ(run_command("printf x >> '" + e + "'"), 0); }, UPDATE_ERROR,
         CHANGED},
        {"clean up", [](const std::string &e) { ASSERT_EQ(unlink(e.c_str()), 0); }, UPDATE_ERROR, UNDONE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.step + std::string(", ") + r.told);
        scratch_dir folder;
        std::string program = fresh_folder(folder);
        ASSERT_TRUE(cut_at(program, r.step));
        r.meddle(program);
        update_test_reset(server.origin().c_str(), program.c_str());
        start_again();
        update_info info;
        update_poll(&info);
        EXPECT_EQ(info.state, r.state);
        EXPECT_STREQ(info.version, "1.3.0");
        EXPECT_EQ("update: " + std::string(info.message) + "\n", in_folder(r.told, folder.path));
    }
}

TEST_F(UpdateRecoveryTest, ACutThatCannotBeUndoneKeepsTheOldFiles) {
    scratch_dir folder;
    std::string program = fresh_folder(folder);
    const auto before = snapshot(folder.path);
    offer(make_zip(good_items()));
    ASSERT_TRUE(cut_at(program, "keep brenn"));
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

// What the player is told about a work folder kept for them.
std::string kept_because(const std::string &why, const std::string &work, const std::string &program = "") {
    return "An earlier update was cut short and could not be undone, because " + why +
           "; the previous version's files are kept in " + work + (program.empty() ? "" : ", its program as " + program) +
           ".";
}
const std::string REFUSED = "Version 1.3.0 was not installed: an earlier update could not be undone, and the "
                            "previous version's files are kept in ";

// What the next start tells when it keeps the folder as it stands, in the
// program folder DIR (with the previous program's place once the new one
// took its place).
std::string kept_line(const std::string &why, bool program_kept = false) {
    return "update: " + kept_because(why, "DIR/update", program_kept ? "DIR/brenn.old" : "") + "\n";
}

// The snapshot without the work folder's note that the player was told.
std::map<std::string, std::string> without_note(std::map<std::string, std::string> s) {
    s.erase("/update/told");
    return s;
}

// True when some file below the snapshot holds exactly these bytes.
bool holds(const std::map<std::string, std::string> &s, const std::string &bytes) {
    for (const auto &kv : s) {
        size_t colon = kv.second.find(':');
        if (kv.second.compare(colon + 1, std::string::npos, bytes) == 0) return true;
    }
    return false;
}

TEST_F(UpdateRecoveryTest, ADamagedJournalKeepsEveryOldFileAndIsToldOnce) {
    offer(make_zip(good_items()));
    const char *const steps[] = {"keep data.txt", "move data.txt", "move newfile.txt", "set aside brenn.old",
                                 "keep brenn",    "commit",        "swap brenn",       "clean up"};
    struct damage {
        const char *name;
        void (*apply)(std::string &journal);
    };
    const damage damages[] = {
        {"cut in half", [](std::string &j) { j.resize(j.size() / 2); }},
        {"emptied", [](std::string &j) { j.clear(); }},
        {"last byte cut", [](std::string &j) { j.pop_back(); }},
        {"a byte of a file name flipped", [](std::string &j) { j[j.find("data.txt")] ^= 0x20; }},
    };
    for (const char *step : steps) {
        // One cut per step, copied for each kind of damage.
        scratch_dir first;
        ASSERT_TRUE(cut_at(fresh_folder(first), step));
        for (const damage &d : damages) {
            SCOPED_TRACE(testing::Message() << step << ", journal " << d.name);
            scratch_dir folder;
            ASSERT_EQ(run_command("cp -a '" + first.path + "/.' '" + folder.path + "'"), 0);
            update_test_reset(server.origin().c_str(), (folder / "brenn").c_str());
            std::string journal = read_text(folder / "update/journal");
            ASSERT_NE(journal.find("data.txt"), std::string::npos);
            d.apply(journal);
            ASSERT_TRUE(write_text(folder / "update/journal", journal));
            const auto cut = snapshot(folder.path);
            // Nothing is touched; the player is told where the old files are,
            // on standard error and in the Updates tab.
            const std::string told = kept_because("its journal is damaged", folder / "update");
            EXPECT_EQ(start_again(), "update: " + told + "\n");
            update_info info;
            update_poll(&info);
            EXPECT_EQ(info.message, told);
            EXPECT_EQ(differences(without_note(snapshot(folder.path)), cut), "");
            for (const std::string &old : {OLD_PROGRAM, std::string("old data\n"), std::string("an older program")})
                EXPECT_TRUE(holds(cut, old)) << old;
            // Once.
            EXPECT_EQ(start_again(), "");
            // No installation goes ahead until the folder is cleared.
            info = check_and_install();
            EXPECT_EQ(info.message, REFUSED + folder.path + "/update.");
            EXPECT_EQ(differences(without_note(snapshot(folder.path)), cut), "");
        }
    }
}

// Moves path into the folder outside and leaves a link to it in its place.
void relink(const std::string &path, const std::string &outside) {
    std::string away = outside + "/moved";
    ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
    ASSERT_EQ(symlink(away.c_str(), path.c_str()), 0);
}

// Removes the unpacked new program of a cut installation.
void remove_new_program(const std::string &folder) {
    ASSERT_EQ(unlink((folder + "/update/package/brenn/brenn").c_str()), 0);
}

// Rewrites the journal of a cut installation in the first format.
void write_first_format(const std::string &folder) {
    const std::string journal = first_format_journal("brenn", true, {"data.txt", "newfile.txt"});
    ASSERT_TRUE(write_text(folder + "/update/journal", journal));
}

const std::string INSTALLED_TEXT =
    "Version 1.3.0 is installed. Restart now to use it (as with Quit, play since the game last saved is not kept), or "
    "it starts next time. The previous version is kept as brenn.old.";

void make_pipe(const std::string &path) {
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

// Another runnable program renamed over the one at `folder`/brenn.
void replace_program(const std::string &folder) {
    const std::string other = folder + "/brenn.other";
    ASSERT_TRUE(write_text(other, "#!/bin/sh\necho another program\n"));
    ASSERT_EQ(chmod(other.c_str(), 0755), 0);
    ASSERT_EQ(rename(other.c_str(), (folder + "/brenn").c_str()), 0);
}

// A byte added to the program at `folder`/brenn, in place.
void append_to_program(const std::string &folder) {
    ASSERT_EQ(run_command("printf x >> '" + folder + "/brenn'"), 0);
}

// The program at `folder`/brenn made just larger than recovery ever reads
// (2 GiB), as a sparse file that costs no disk.
void enlarge_program(const std::string &folder) {
    ASSERT_EQ(truncate((folder + "/brenn").c_str(), ((off_t)1 << 31) + 1), 0);
}

TEST_F(UpdateRecoveryTest, ACutMeddledWithIsJudgedByTheFilesThemselves) {
    offer(make_zip(good_items()));
    const auto installed = installed_snapshot(true), installed_first = installed_snapshot(false);
    // Each start and installation runs in a process of its own, as the next
    // start of the program would; one that waited on a pipe is killed after
    // three minutes and fails its row.
    scratch_dir shared;  // the test CA, for the user nobody too
    ASSERT_EQ(chmod(shared.path.c_str(), 0755), 0);
    const std::string ca = shared / "ca.pem";
    ASSERT_TRUE(write_text(ca, read_text(test_ca_file())));
    enum ending {
        BEFORE,     // wholly old, as before the installation
        INSTALLED,  // wholly new
        CHANGED_PROGRAM,  // wholly new, with the program as it was meddled with
        KEPT,       // nothing touched, installations refused
        ASIDE,      // left alone; the next installation renames it aside whole
    };
    enum : unsigned {
        FIRST_INSTALL = 1,  // no ".old" program before the installation
        ON_FUSE = 2,        // no hard links, no no-replace rename
        AS_NOBODY = 4,      // the folder is nobody's, and nobody installs and starts
    };
    const std::string nothing;
    struct row {
        const char *name;
        const char *step;  // where the installation is cut; null: none is
        void (*meddle)(const std::string &folder, const std::string &outside);
        std::string told;  // what the next start tells, DIR the program folder
        ending end;
        unsigned how;
    };
    const row rows[] = {
        {"the new program removed before it is kept", "keep brenn",
         [](const std::string &f, const std::string &) { remove_new_program(f); }, UNDONE, BEFORE, 0},
        {"the new program removed after the commit", "swap brenn",
         [](const std::string &f, const std::string &) { remove_new_program(f); }, UNDONE, BEFORE, 0},
        {"the new program removed after the commit, on FUSE", "swap brenn",
         [](const std::string &f, const std::string &) { remove_new_program(f); }, UNDONE, BEFORE, ON_FUSE},
        {"the new program changed after the commit", "swap brenn",
         [](const std::string &f, const std::string &) {
             ASSERT_TRUE(write_text(f + "/update/package/brenn/brenn", "changed"));
         },
         UNDONE, BEFORE, 0},
        // After the swap, before the clean-up: the program in place tells.
        {"the installed program changed", "clean up",
         [](const std::string &f, const std::string &) { append_to_program(f); },
         CHANGED, CHANGED_PROGRAM, FIRST_INSTALL},
        {"the installed program changed, an older .old before, on FUSE", "clean up",
         [](const std::string &f, const std::string &) { append_to_program(f); },
         CHANGED, CHANGED_PROGRAM, ON_FUSE},
        {"the installed program removed", "clean up",
         [](const std::string &f, const std::string &) { ASSERT_EQ(unlink((f + "/brenn").c_str()), 0); }, UNDONE,
         BEFORE, FIRST_INSTALL},
        {"the installed program removed, an older .old before, on FUSE", "clean up",
         [](const std::string &f, const std::string &) { ASSERT_EQ(unlink((f + "/brenn").c_str()), 0); }, UNDONE,
         BEFORE, ON_FUSE},
        {"the installed program larger than is ever read", "clean up",
         [](const std::string &f, const std::string &) { enlarge_program(f); },
         kept_line("the installed program DIR/brenn is too large to read", true), KEPT, FIRST_INSTALL},
        // Before the commit mark the program is also kept as ".old", and an
        // undo gives that copy up. Where another program has taken its place
        // since, the copy is the only one of the previous program.
        {"the program replaced before the commit", "commit",
         [](const std::string &f, const std::string &) { replace_program(f); },
         kept_line("the program DIR/brenn is not the previous version's program", true), KEPT, FIRST_INSTALL},
        {"the program replaced before the commit, an older .old before", "commit",
         [](const std::string &f, const std::string &) { replace_program(f); },
         kept_line("the program DIR/brenn is not the previous version's program", true), KEPT, 0},
        {"the program changed before the commit, on FUSE", "commit",
         [](const std::string &f, const std::string &) { append_to_program(f); },
         kept_line("the program DIR/brenn is not the previous version's program", true), KEPT,
         FIRST_INSTALL | ON_FUSE},
        {"the program changed before the commit, an older .old before, on FUSE", "commit",
         [](const std::string &f, const std::string &) { append_to_program(f); },
         kept_line("the program DIR/brenn is not the previous version's program", true), KEPT, ON_FUSE},
        {"the program larger than is ever read before the commit, on FUSE", "commit",
         [](const std::string &f, const std::string &) { enlarge_program(f); },
         kept_line("the program DIR/brenn is too large to read", true), KEPT, FIRST_INSTALL | ON_FUSE},
        {"the installed program unreadable to nobody", "clean up",
         [](const std::string &f, const std::string &) { ASSERT_EQ(chmod((f + "/brenn").c_str(), 0311), 0); },
         kept_line("the installed program DIR/brenn could not be read", true), KEPT, FIRST_INSTALL | AS_NOBODY},
        {"the installed program unreadable to nobody, an older .old before", "clean up",
         [](const std::string &f, const std::string &) { ASSERT_EQ(chmod((f + "/brenn").c_str(), 0311), 0); },
         kept_line("the installed program DIR/brenn could not be read", true), KEPT, AS_NOBODY},
        // Pipes: nothing waits on them.
        {"the installed program a pipe", "clean up",
         [](const std::string &f, const std::string &) { make_pipe(f + "/brenn"); },
         kept_line("DIR/brenn is not a regular file", true), KEPT, 0},
        {"the new program a pipe after the commit", "swap brenn",
         [](const std::string &f, const std::string &) { make_pipe(f + "/update/package/brenn/brenn"); },
         kept_line("DIR/update/package/brenn/brenn is not a regular file"), KEPT, 0},
        {"a pipe as the journal of a folder named update", nullptr,
         [](const std::string &f, const std::string &) {
             ASSERT_EQ(mkdir((f + "/update").c_str(), 0755), 0);
             make_pipe(f + "/update/journal");
         },
         kept_line("DIR/update/journal is not a regular file"), KEPT, 0},
        {"the package folder a link to another folder", "keep brenn",
         [](const std::string &f, const std::string &o) { relink(f + "/update/package", o); },
         kept_line("DIR/update/package is a link"), KEPT, 0},
        {"the backup folder a link to another folder", "keep brenn",
         [](const std::string &f, const std::string &o) { relink(f + "/update/backup", o); },
         kept_line("DIR/update/backup is a link"), KEPT, 0},
        {"the package's root a link to another folder", "move newfile.txt",
         [](const std::string &f, const std::string &o) { relink(f + "/update/package/brenn", o); },
         kept_line("DIR/update/package/brenn is a link"), KEPT, 0},
        {"a journal of the first format, cut after the swap", "clean up",
         [](const std::string &f, const std::string &) { write_first_format(f); }, COMPLETE, INSTALLED, 0},
        {"a journal of the first format, cut before the swap", "swap brenn",
         [](const std::string &f, const std::string &) { write_first_format(f); }, FINISHED, INSTALLED, 0},
        {"a journal of the first format, cut earlier", "move newfile.txt",
         [](const std::string &f, const std::string &) { write_first_format(f); }, UNDONE, BEFORE, 0},
        // What is named update but is not the program's own work folder.
        {"a folder named update of the player's", nullptr,
         [](const std::string &f, const std::string &) {
             ASSERT_EQ(mkdir((f + "/update").c_str(), 0755), 0);
             ASSERT_TRUE(write_text(f + "/update/notes.txt", "my own notes"));
         },
         nothing, ASIDE, 0},
        {"an empty folder named update", nullptr,
         [](const std::string &f, const std::string &) { ASSERT_EQ(mkdir((f + "/update").c_str(), 0755), 0); },
         nothing, ASIDE, 0},
        {"a file named update", nullptr,
         [](const std::string &f, const std::string &) { ASSERT_TRUE(write_text(f + "/update", "my own notes")); },
         nothing, ASIDE, 0},
        {"a link named update to a work folder elsewhere", nullptr,
         [](const std::string &f, const std::string &o) {
             ASSERT_TRUE(write_text(o + "/.halvreth-work", ""));
             ASSERT_TRUE(write_text(o + "/notes.txt", "my own notes"));
             ASSERT_EQ(symlink(o.c_str(), (f + "/update").c_str()), 0);
         },
         nothing, ASIDE, 0},
    };
    bool skipped = false;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        if ((r.how & AS_NOBODY) && geteuid() != 0) {
            skipped = true;  // making nobody's folder needs root
            continue;
        }
        scratch_dir folder, outside;
        std::string program = fill_program_folder(folder);
        if (!(r.how & FIRST_INSTALL)) {
            ASSERT_TRUE(write_text(folder / "brenn.old", "an older program"));
        }
        if (r.how & AS_NOBODY) give_to_nobody(folder.path);
        std::vector<std::string> options;
        if (r.how & ON_FUSE) options.push_back("--fuse");
        if (r.how & AS_NOBODY) options.push_back("--as-nobody");
        auto start = [&]() {
            std::string told;
            EXPECT_TRUE(start_in_child(server.origin(), ca, program, options, &told));
            return told;
        };
        auto install = [&]() {
            std::string told;
            std::vector<std::string> args{server.origin(), ca, program};
            args.insert(args.end(), options.begin(), options.end());
            int status = run_install_child(args, &told);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            return told;
        };
        auto before = snapshot(folder.path);
        if (r.step) {
            ASSERT_TRUE(install_killed_at(server.origin(), program, r.step, options, ca));
        }
        r.meddle(folder.path, outside.path);
        if (!r.step) before = snapshot(folder.path);
        const auto cut = snapshot(folder.path), elsewhere = snapshot(outside.path);
        std::string told;
        ASSERT_TRUE(start_in_child(server.origin(), ca, program, options, &told));  // it did not wait
        EXPECT_EQ(told, in_folder(r.told, folder.path));
        EXPECT_EQ(differences(snapshot(outside.path), elsewhere), "");
        const auto &done = r.how & FIRST_INSTALL ? installed_first : installed;
        switch (r.end) {
        case KEPT:
            // Nothing touched, told once, and no installation goes ahead;
            // the old files are where the message says.
            EXPECT_EQ(differences(without_note(snapshot(folder.path)), cut), "");
            if (r.told.find("its program as DIR/brenn.old") != std::string::npos) {
                EXPECT_EQ(read_text(folder / "brenn.old"), OLD_PROGRAM);
            }
            if (r.step) {
                EXPECT_EQ(read_text(folder / "update/backup/data.txt"), "old data\n");
            }
            EXPECT_EQ(start(), "");
            EXPECT_EQ(install(), REFUSED + folder.path + "/update.");
            EXPECT_EQ(differences(without_note(snapshot(folder.path)), cut), "");
            break;
        case ASIDE: {
            // Left alone at the start; the installation renames it aside whole.
            EXPECT_EQ(differences(snapshot(folder.path), before), "");
            EXPECT_EQ(install(), INSTALLED_TEXT);
            const auto after = snapshot(folder.path);
            EXPECT_EQ(differences(without_leftovers(after), done), "");
            std::vector<std::string> aside = leftovers(folder.path);
            EXPECT_EQ(aside.size(), 1u);
            if (aside.size() == 1) {
                EXPECT_EQ(
                    differences(entries_at(after, aside[0].substr(folder.path.size())), entries_at(before, "/update")),
                    "");
            }
            break;
        }
        default: {
            auto want = r.end == BEFORE ? before : done;
            if (r.end == CHANGED_PROGRAM) want["/brenn"] = cut.at("/brenn");
            EXPECT_EQ(differences(snapshot(folder.path), want), "");
            EXPECT_EQ(start(), "");
        }
        }
        EXPECT_EQ(differences(snapshot(outside.path), elsewhere), "");
    }
    if (skipped) GTEST_SKIP() << "the rows as the user nobody need root";
}

// The roll-back on its own, as a failed installation calls it, beside each
// kind of program in place, with and without an ".old" program from before:
// the copy of the previous program kept as ".old" goes (removed, or the
// ".old" from before put over it) only beside that very file or a program of
// its bytes, and takes the program's name where there is none. Beside any
// other program nothing moves: the copy is the only one of the previous
// program.
TEST(UpdateRollBack, TheKeptProgramGoesOnlyBesideItsTwin) {
    enum outcome { GIVEN_UP, PUT_BACK, NOTHING_MOVED };
    struct row {
        const char *name;
        void (*place)(const std::string &exe, const std::string &old);
        outcome end;
    };
    const row rows[] = {
        {"the same file", [](const std::string &e, const std::string &o) { ASSERT_EQ(link(o.c_str(), e.c_str()), 0); },
         GIVEN_UP},
        {"a program of the same bytes",
         [](const std::string &e, const std::string &) { ASSERT_TRUE(write_text(e, OLD_PROGRAM)); }, GIVEN_UP},
        {"no program", [](const std::string &, const std::string &) {}, PUT_BACK},
        {"another program",
         [](const std::string &e, const std::string &) { ASSERT_TRUE(write_text(e, "#!/bin/sh\necho another\n")); },
         NOTHING_MOVED},
        {"a program larger than is ever read",
         [](const std::string &e, const std::string &) {
             ASSERT_TRUE(write_text(e, OLD_PROGRAM));
             ASSERT_EQ(truncate(e.c_str(), ((off_t)1 << 31) + 1), 0);
         },
         NOTHING_MOVED},
        {"a folder", [](const std::string &e, const std::string &) { ASSERT_EQ(mkdir(e.c_str(), 0755), 0); },
         NOTHING_MOVED},
    };
    for (const row &r : rows) {
        for (bool had_old : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.name << (had_old ? ", an older .old before" : ""));
            scratch_dir folder;
            const update_places p = update_places_of(folder.path);
            ASSERT_EQ(mkdir(p.work.c_str(), 0700), 0);
            const std::string exe = folder / "brenn", old = exe + ".old";
            ASSERT_TRUE(write_text(old, OLD_PROGRAM));
            if (had_old) {
                ASSERT_TRUE(write_text(p.stash, "an older program"));
            }
            r.place(exe, old);
            const update_journal j{"1.3.0", "brenn", had_old, std::string(64, 'a'), {}};
            const auto before = snapshot(folder.path);
            auto want = before;
            if (r.end != NOTHING_MOVED) {
                want.erase("/brenn.old");
                want.erase("/update/previous.old");
                if (r.end == PUT_BACK) want["/brenn"] = before.at("/brenn.old");
                if (had_old) want["/brenn.old"] = before.at("/update/previous.old");
            }
            EXPECT_EQ(update_roll_back(p, j), r.end == NOTHING_MOVED ? 0 : 1);
            EXPECT_EQ(differences(snapshot(folder.path), want), "");
        }
    }
}

}  // namespace
