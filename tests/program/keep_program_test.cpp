// The player's files through the program itself: a saves folder it cannot
// write, named pipes where it reads, a kill in the middle of a battery write,
// and the order in which start-up looks for the ROM.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tests/kit/file_rights.h"
#include "tests/program/program_kit.h"

namespace {

std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}

bool is_fifo(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A battery file as the program writes it, from a short run.
std::string battery_of_a_short_run(const x_server &x, const program_folder &f) {
    program_run run;
    if (run_to_end(run, f, {"cart.nes", "--play", "--quit-after", "30"}, &x, PATIENCE_S) != 0) return "";
    return read_text(f.at("saves/cart.sav"));
}

TEST(ProgramFiles, ReadOnlySavesFolderShowsTheBatteryFailure) {
    x_server x;
    program_folder f;
    std::string old = battery_of_a_short_run(x, f);
    ASSERT_EQ(old.size(), 8192u);
    ASSERT_EQ(chmod(f.at("saves").c_str(), 0555), 0);
    ASSERT_TRUE(children_obey_file_rights());
    program_run run;
    // The message stays on screen until the test has seen it, however busy
    // the machine.
    run.start(f, {"cart.nes", "--play"}, &x, {"HALVRETH_TEST_KEEP_MESSAGES=1"});
    // The cartridge counts its frames in battery RAM: the check at frame 60 writes.
    std::string said = "Battery saves are failing (Permission denied): could not write " + f.at("saves/cart.sav");
    ASSERT_TRUE(run.wait_for_output(said + "\n", PATIENCE_S)) << run.out() << run.err();
    // Grabs from now on find the message box at its place at the bottom left
    // of the picture.
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return message_showing(x); }));
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err().find("could not write " + f.at("saves/cart.sav") + ": Permission denied\n"),
              std::string::npos)
        << run.err();
    EXPECT_EQ(names_in(f.at("saves")), std::set<std::string>{"cart.sav"});
    EXPECT_EQ(read_text(f.at("saves/cart.sav")), old);
    chmod(f.at("saves").c_str(), 0755);
}

TEST(ProgramFiles, NamedPipeAsTheRomEnds) {
    x_server x;
    program_folder f(false);
    ASSERT_EQ(mkfifo(f.at("pipe.nes").c_str(), 0644), 0);
    program_run run;
    EXPECT_EQ(run_to_end(run, f, {"pipe.nes", "--game-shot", "shot.png"}, &x, PATIENCE_S), 1);
    EXPECT_EQ(run.err(), "game-shot: no valid ROM (File not found)\n");
}

TEST(ProgramFiles, NamedPipeAsTheSettingsEnds) {
    x_server x;
    program_folder f;
    ASSERT_EQ(mkfifo(f.at("brenn.ini").c_str(), 0644), 0);
    program_run run;
    // The ROM's path would be remembered, and shutdown saves the settings.
    EXPECT_EQ(run_to_end(run, f, {"cart.nes", "--play", "--quit-after", "60"}, &x, PATIENCE_S), 0);
    std::string line = "Settings are not saved in this run: cannot read " + f.at("brenn.ini") + "\n";
    std::string err = run.err();
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err; // one line
    EXPECT_TRUE(is_fifo(f.at("brenn.ini")));
    std::set<std::string> names = names_in(f.prog);
    for (const std::string &n : names) EXPECT_EQ(n.rfind(".brenn-", 0), std::string::npos) << n;
}

TEST(ProgramFiles, KillAtTheBatteryRenameKeepsTheOldFile) {
    x_server x;
    program_folder f;
    std::string old = battery_of_a_short_run(x, f);
    ASSERT_EQ(old.size(), 8192u);
    program_run held;
    held.start(f, {"cart.nes", "--play"}, &x, {"HALVRETH_TEST_HOLD_RENAME=/cart.sav"});
    ASSERT_TRUE(held.wait_for_output("holding the rename of ", PATIENCE_S)) << held.err();
    held.send(SIGKILL);
    ASSERT_TRUE(held.wait(PATIENCE_S));
    EXPECT_EQ(read_text(f.at("saves/cart.sav")), old);
    std::set<std::string> left = names_in(f.at("saves"));
    ASSERT_EQ(left.size(), 2u);
    std::string temp = *left.rbegin() == "cart.sav" ? *left.begin() : *left.rbegin();
    EXPECT_EQ(temp.rfind(".brenn-", 0), 0u) << temp;
    EXPECT_NE(held.out().find("holding the rename of " + f.at("saves/" + temp) + " to " + f.at("saves/cart.sav")),
              std::string::npos)
        << held.out();

    // The next run removes the temporary file and writes the battery file.
    program_run next;
    ASSERT_EQ(run_to_end(next, f, {"cart.nes", "--play", "--quit-after", "120"}, &x, PATIENCE_S), 0) << next.err();
    EXPECT_EQ(names_in(f.at("saves")), std::set<std::string>{"cart.sav"});
    std::string now = read_text(f.at("saves/cart.sav"));
    ASSERT_EQ(now.size(), 8192u);
    EXPECT_NE(now, old);
    EXPECT_EQ(now.substr(0, 4), "CART");
    EXPECT_EQ((uint8_t)now[4], (uint8_t)old[4] + 1); // the cartridge's boot counter, from the old file
}

// The number of times `line` stands in `text`.
int count_of(const std::string &text, const std::string &line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) n++;
    return n;
}

TEST(ProgramFiles, SettingsOnAFullDiskAreReportedOnScreen) {
    x_server x;
    program_folder f;
    program_run first;
    ASSERT_EQ(run_to_end(first, f, {"cart.nes", "--play", "--quit-after", "30"}, &x, PATIENCE_S), 0) << first.err();
    std::string before = read_text(f.at("brenn.ini"));
    ASSERT_NE(before.find("\nstate_slot=1"), std::string::npos) << before;

    program_run run;
    run.start(f, {"cart.nes", "--play"}, &x, {"HALVRETH_TEST_FULL_DISK=/brenn.ini", "HALVRETH_TEST_KEEP_MESSAGES=1"});
    ASSERT_TRUE(run.wait_for_output("pacing: ", PATIENCE_S)) << run.err();
    ASSERT_TRUE(focus_window(x));
    xdotool(x, "key F7"); // the next slot, saved in the settings at once
    std::string said = "Settings could not be saved (No space left on device): " + f.at("brenn.ini") + "\n";
    ASSERT_TRUE(run.wait_for_output(said, PATIENCE_S)) << run.out() << run.err();
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return message_showing(x); }));
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count_of(run.out(), said), 1) << run.out(); // on screen once
    // On standard error every time: the F7 and the shutdown.
    EXPECT_EQ(count_of(run.err(), "could not write " + f.at("brenn.ini") + ": No space left on device\n"), 2)
        << run.err();
    EXPECT_EQ(read_text(f.at("brenn.ini")), before);
    for (const std::string &n : names_in(f.prog)) EXPECT_EQ(n.rfind(".brenn-", 0), std::string::npos) << n;
}

TEST(ProgramFiles, RomSearchOrderOfStartUp) {
    x_server x;
    program_folder f; // cart.nes beside the program: the folder search finds it
    ASSERT_EQ(mkdir(f.at("other").c_str(), 0755), 0);
    for (const char *name : {"named.nes", "remembered.nes"})
        ASSERT_EQ(run_command("cp '" HALVRETH_CART_ROM "' '" + f.at("other/") + name + "'"), 0);
    struct row {
        const char *rom_cfg;    // null: no rom.cfg
        const char *remembered; // the settings' rom=, null: none
        const char *loaded;     // the ROM that start-up loads
    };
    const row rows[] = {
        {"other/named.nes", "other/remembered.nes", "named"},
        {"\"other/named.nes\" \r", nullptr, "named"},
        {nullptr, "other/remembered.nes", "remembered"},
        {"   ", "other/remembered.nes", "remembered"}, // an empty line names nothing
        {nullptr, nullptr, "cart"},
        {nullptr, "other/missing.nes", "cart"},
        // A rom.cfg line that names a file is used alone: when it does not
        // load, the folder search follows, not the remembered path.
        {"other/missing.nes", "other/remembered.nes", "cart"},
    };
    for (const row &r : rows) {
        unlink(f.at("rom.cfg").c_str());
        if (r.rom_cfg) {
            ASSERT_TRUE(write_text(f.at("rom.cfg"), std::string(r.rom_cfg) + "\nsecond line.nes\n"));
        }
        ASSERT_TRUE(write_text(f.at("brenn.ini"), r.remembered ? "rom=" + f.at(r.remembered) + "\n" : ""));
        program_run run;
        ASSERT_EQ(run_to_end(run, f, {"--ui-shot", "menu.png"}, &x, PATIENCE_S), 0) << run.err();
        std::string out = run.out();
        out.insert(out.begin(), '\n'); // every line, the first too, after a line break
        EXPECT_NE(out.find(std::string("\nROM: ") + r.loaded + " ("), std::string::npos)
            << (r.rom_cfg ? r.rom_cfg : "-") << " / " << (r.remembered ? r.remembered : "-") << out;
        EXPECT_EQ(out.find("\nROM: "), out.rfind("\nROM: ")) << out; // one ROM loaded, no other tried after it
    }
}

} // namespace
