// The program undoes an update that was cut short as soon as it starts: a
// program folder left half updated (a data file replaced, its old version
// only in the work folder) is whole again after the next start, whatever that
// start was asked to do, and the player is told once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "online/update_journal.h"
#include "tests/program/program_kit.h"

namespace {

TEST(ProgramUpdate, StartUpUndoesACutInstallationAndTellsOnce) {
    program_folder f;
    ASSERT_TRUE(write_text(f.at("data.txt"), "new data\n"));
    update_places p = update_places_of(f.prog);
    for (const std::string &folder : {p.work, p.unpacked, p.root, p.backup})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    ASSERT_TRUE(write_text(p.fresh, "the new program"));
    ASSERT_TRUE(write_text(p.backup + "data.txt", "old data\n"));
    update_journal j;
    j.version = "1.3.0";
    j.program = "brenn";
    j.digest = update_sha256_hex("the new program", 15);
    j.files = {"data.txt"};
    ASSERT_EQ(update_journal_write(p, j), 1);

    const std::string told =
        "update: Version 1.3.0 was not installed: the installation was cut short, and the previous version was put "
        "back.\n";
    program_run first, second;
    EXPECT_EQ(run_to_end(first, f, {"--help"}, nullptr, 30), 0);
    EXPECT_EQ(first.err(), told);
    EXPECT_EQ(first.out().rfind("usage: brenn", 0), 0u);
    EXPECT_EQ(read_text(f.at("data.txt")), "old data\n");
    struct stat st;
    EXPECT_NE(lstat(p.work.c_str(), &st), 0);
    EXPECT_EQ(run_to_end(second, f, {"--help"}, nullptr, 30), 0);
    EXPECT_EQ(second.err(), "");
}

TEST(ProgramUpdate, StartUpReadsTheFirstJournalFormatAndKnowsADamagedOne) {
    // The new program starts after a cut between the swap and the clean-up
    // of an installation whose journal has the first format: it finishes the
    // clean-up. A damaged journal leaves the work folder as it is, and the
    // player is told once where the old files are.
    struct row {
        const char *name;
        std::string journal;
        const char *told;  // WORK for the work folder
        bool finished;
    };
    std::string first;
    for (const char *field : {"halvreth-update-journal-1", "1.3.0", "brenn", "1", "1", "data.txt"})
        first += std::string(field) + '\0';
    const row rows[] = {
        {"first format, after the swap", first, "update: You have the newest version (1.3.0).\n", true},
        {"first format, cut in half", first.substr(0, first.size() / 2),
         "update: An earlier update was cut short and could not be undone, because its journal is damaged; the "
         "previous version's files are kept in WORK.\n",
         false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        program_folder f;
        ASSERT_TRUE(write_text(f.at("data.txt"), "new data\n"));
        ASSERT_TRUE(write_text(f.at("brenn.old"), "the old program"));
        update_places p = update_places_of(f.prog);
        for (const std::string &folder : {p.work, p.backup}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        ASSERT_TRUE(write_text(p.backup + "data.txt", "an older data file\n"));
        ASSERT_TRUE(write_text(p.stash, "an older program"));
        ASSERT_TRUE(write_text(p.mark, ""));
        ASSERT_TRUE(write_text(p.commit, ""));
        ASSERT_TRUE(write_text(p.journal, r.journal));
        std::string told = r.told;
        if (told.find("WORK") != std::string::npos) told.replace(told.find("WORK"), 4, p.work);
        program_run once, twice;
        EXPECT_EQ(run_to_end(once, f, {"--help"}, nullptr, 30), 0);
        EXPECT_EQ(once.err(), told);
        EXPECT_EQ(run_to_end(twice, f, {"--help"}, nullptr, 30), 0);
        EXPECT_EQ(twice.err(), "");
        EXPECT_EQ(read_text(f.at("data.txt")), "new data\n");
        EXPECT_EQ(read_text(f.at("brenn.old")), "the old program");
        struct stat st;
        EXPECT_EQ(lstat(p.work.c_str(), &st) == 0, !r.finished);
        if (!r.finished) {
            EXPECT_EQ(read_text(p.backup + "data.txt"), "an older data file\n");
            EXPECT_EQ(read_text(p.stash), "an older program");
        }
    }
}

}  // namespace
