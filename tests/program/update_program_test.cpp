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
    j.files = {"data.txt"};
    ASSERT_EQ(update_journal_write(p, j), 1);

    const std::string told =
        "update: Version 1.3.0 was not installed: the installation was cut short, and the previous version was put "
        "back.\n";
    program_run first, second;
    EXPECT_EQ(run_to_end(first, f, {"--help"}, nullptr, PATIENCE_S), 0);
    EXPECT_EQ(first.err(), told);
    EXPECT_EQ(first.out().rfind("usage: brenn", 0), 0u);
    EXPECT_EQ(read_text(f.at("data.txt")), "old data\n");
    struct stat st;
    EXPECT_NE(lstat(p.work.c_str(), &st), 0);
    EXPECT_EQ(run_to_end(second, f, {"--help"}, nullptr, PATIENCE_S), 0);
    EXPECT_EQ(second.err(), "");
}

}  // namespace
