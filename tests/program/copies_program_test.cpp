// Two copies of the program on one data folder, started as a player starts
// them: the second one says so and ends before it writes anything, so neither
// writes over the other's battery file, slots or settings. Options that write
// none of the player's files still run beside a live copy, a lock file left by
// a run as root does not let two copies of a player run at once, and a copy
// started while the one before it is still ending (the restart after an
// update) comes up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "tests/program/program_kit.h"

namespace {

const char ANOTHER_COPY[] = "Another copy of the program is running with this data folder";

// A file's bytes and its inode: every write of a player's file makes a new
// file and renames it over the old one, so an unchanged inode means no write.
struct kept_file {
    std::string bytes;
    ino_t inode = 0;
    bool operator==(const kept_file &o) const { return bytes == o.bytes && inode == o.inode; }
};

std::map<std::string, kept_file> player_files(const program_folder &f) {
    std::map<std::string, kept_file> files;
    for (const char *name : {"brenn.ini", "saves/cart.sav", "saves/cart.state1"}) {
        struct stat st;
        kept_file k;
        if (stat(f.at(name).c_str(), &st) == 0) k = {read_text(f.at(name)), st.st_ino};
        files[name] = k;
    }
    return files;
}

bool err_has(const program_run &run, const std::string &text, double seconds) {
    return poll_until(seconds, [&] { return run.err().find(text) != std::string::npos; });
}

// The message box titled "Sorimane" (the game's window has a longer title),
// from the window tree: xdotool does not match the box's UTF-8 name.
std::string message_box(const x_server &x, double seconds) {
    std::string id;
    poll_until(seconds, [&] {
        return run_command("DISPLAY=" + x.name() + " xwininfo -root -tree | awk '/\"Sorimane\": \\(/ {print $1; exit}'",
                           &id) == 0 &&
               !id.empty();
    });
    return id.substr(0, id.find('\n'));
}

// The second copy, started to play while another runs on its folder: it says
// so on standard error (a line of its own) and in a message box, and ends with
// code 1 once the player closes the box, having loaded nothing and written
// none of the player's files.
void expect_refused(const x_server &x, const program_folder &f, program_run &second,
                    const std::map<std::string, kept_file> &before) {
    second.start(f, {"cart.nes", "--play", "--quit-after", "400"}, &x);
    ASSERT_TRUE(err_has(second, ANOTHER_COPY, PATIENCE_S)) << second.err();
    size_t line = second.err().find(ANOTHER_COPY);
    EXPECT_TRUE(line == 0 || second.err()[line - 1] == '\n') << second.err();
    std::string box = message_box(x, PATIENCE_S);
    ASSERT_NE(box, "") << "no message on screen";
    xdotool(x, "windowfocus --sync " + box);
    xdotool(x, "key Return");
    if (!second.wait(PATIENCE_S)) ADD_FAILURE() << "the second copy did not end";
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out().find("ROM: "), std::string::npos) << second.out();
    EXPECT_TRUE(player_files(f) == before);
}

TEST(ProgramCopies, ASecondCopyOnTheSameFolderSaysSoAndWritesNothing) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(scene_battery(f, 1));
    ASSERT_TRUE(write_text(f.at("saves/cart.state1"), "the player's slot 1"));
    program_run first;
    first.start(f, {"cart.nes"}, &x);
    ASSERT_TRUE(first.wait_for_output("pacing: ", PATIENCE_S)) << first.err();
    const std::map<std::string, kept_file> before = player_files(f);
    ASSERT_NE(before.at("brenn.ini").inode, 0u);

    // The second copy, as from the desktop entry once more.
    program_run second;
    expect_refused(x, f, second, before);

    // Options that write none of the player's files run beside it.
    program_run help, pads;
    EXPECT_EQ(run_to_end(help, f, {"--help"}, &x, PATIENCE_S), 0);
    EXPECT_EQ(help.out().rfind("usage: brenn", 0), 0u);
    EXPECT_EQ(run_to_end(pads, f, {"--list-controllers"}, &x, PATIENCE_S), 0);
    EXPECT_NE(pads.out().find("input device(s)\n"), std::string::npos) << pads.out();
    EXPECT_EQ(help.err().find(ANOTHER_COPY) + pads.err().find(ANOTHER_COPY), 2 * std::string::npos);

    // The first copy plays on and ends as usual, writing its own files.
    EXPECT_TRUE(first.finished == false && kill(first.pid, 0) == 0);
    first.send(SIGTERM);
    ASSERT_TRUE(first.wait(PATIENCE_S));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err().find(ANOTHER_COPY), std::string::npos);
    EXPECT_EQ(read_text(f.at("saves/cart.state1")), "the player's slot 1");

    // Once it has ended, a copy starts on the folder again.
    program_run third;
    EXPECT_EQ(run_to_end(third, f, {"cart.nes", "--play", "--quit-after", "60"}, &x, PATIENCE_S), 0) << third.err();
    EXPECT_EQ(third.err().find(ANOTHER_COPY), std::string::npos);
}

TEST(ProgramCopies, TwoCopiesOfAPlayerOnALockFileOfRoot) {
    // The player ran the program once with sudo: the lock file is root's,
    // and the player may only read it.
    x_server x;
    program_folder f;
    ASSERT_TRUE(scene_battery(f, 1));
    ASSERT_TRUE(write_text(f.at("saves/cart.state1"), "the player's slot 1"));
    ASSERT_TRUE(f.give_to(NOBODY));
    ASSERT_TRUE(write_text(f.at("brenn.lock"), ""));
    ASSERT_EQ(chmod(f.at("brenn.lock").c_str(), 0644), 0);
    program_run first, second;
    first.user = second.user = NOBODY;
    first.start(f, {"cart.nes"}, &x);
    ASSERT_TRUE(first.wait_for_output("pacing: ", PATIENCE_S)) << first.err();
    EXPECT_EQ(first.err().find("could not lock"), std::string::npos) << first.err();
    const std::map<std::string, kept_file> before = player_files(f);
    ASSERT_NE(before.at("brenn.ini").inode, 0u);

    expect_refused(x, f, second, before);

    first.send(SIGTERM);
    ASSERT_TRUE(first.wait(PATIENCE_S));
    EXPECT_EQ(first.status, 0) << first.err();
    EXPECT_EQ(read_text(f.at("saves/cart.state1")), "the player's slot 1");
    struct stat st;
    ASSERT_EQ(stat(f.at("brenn.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid()); // left as it was
}

TEST(ProgramCopies, ACopyStartedWhileTheOneBeforeEndsComesUp) {
    // As the restart after an update: the new program starts once the one
    // before has done its whole shutdown and holds only the data folder's
    // lock, and waits for it to end.
    x_server x;
    program_folder f;
    program_run before, after;
    before.start(f, {"cart.nes", "--play"}, &x, {"HALVRETH_TEST_HOLD_AFTER_SHUTDOWN=1"});
    ASSERT_TRUE(before.wait_for_output("pacing: ", PATIENCE_S)) << before.err();
    before.send(SIGTERM);
    ASSERT_TRUE(before.wait_for_output("holding after the shutdown\n", PATIENCE_S)) << before.err();
    ASSERT_TRUE(poll_until(PATIENCE_S, [&] { return before.stopped(); }));
    after.start(f, {"cart.nes", "--play"}, &x);
    ASSERT_TRUE(after.wait_for_output("waiting for it to end\n", PATIENCE_S)) << after.err();
    before.send(SIGCONT);
    ASSERT_TRUE(before.wait(PATIENCE_S));
    EXPECT_EQ(before.status, 0);
    EXPECT_TRUE(after.wait_for_output("pacing: ", PATIENCE_S)) << after.err();
    EXPECT_EQ(after.err().find(ANOTHER_COPY), std::string::npos) << after.err();
    after.send(SIGTERM);
    ASSERT_TRUE(after.wait(PATIENCE_S));
    EXPECT_EQ(after.status, 0);
}

} // namespace
