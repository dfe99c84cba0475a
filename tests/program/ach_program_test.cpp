// Achievements through the program: the test variant logs in to the fake
// service on the loopback address (named in its environment, trusted through
// the test CA) with an older two-line login file, plays the test cartridge and
// is watched through its output, its screen, its battery file and the
// requests the service saw. No secret service runs: the token is kept nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <rcheevos/rc_hash.h>

#include "fake_ra.h"
#include "frontend/font.h"
#include "tests/online/ach_kit.h"
#include "tests/program/program_kit.h"

namespace {

struct ach_program {
    fake_ra ra;

    ach_program() {
        EXPECT_TRUE(ra.start());
        std::string rom = read_text(HALVRETH_CART_ROM);
        char hash[33] = "";
        rc_hash_generate_from_buffer(hash, 7, (const uint8_t *)rom.data(), rom.size());
        // The cartridge's frame counter (RAM $0306, 16 bits) reaching 300.
        ra.games.push_back({31, hash, "Test Cartridge", {{501, "Five Seconds", "0x 0306=300", 5}}, {}});
    }

    // The fake service and its CA for the program; no session bus answers.
    std::vector<std::string> env(const program_folder &f) const {
        return {"HALVRETH_TEST_RA_HOST=" + ra.origin(), std::string("HALVRETH_TEST_CA=") + test_ca_file(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + f.home + "/no-bus"};
    }
    // A login file of the older form: user name, then the token.
    void old_login_file(const program_folder &f) const {
        ASSERT_TRUE(write_text(f.at("retroachievements.txt"), ra.user + "\n" + ra.token + "\n"));
    }
};

struct battery {
    int boots = -1, starts = -1, frames = -1;
};

battery read_battery(const program_folder &f) {
    std::vector<unsigned char> b;
    battery out;
    if (!read_file(f.at("saves/cart.sav"), b) || b.size() != 8192) return out;
    out.boots = b[4] | b[5] << 8;
    out.starts = b[6] | b[7] << 8;
    out.frames = b[8] | b[9] << 8;
    return out;
}

// The toast with this title and text stands on screen: its gold bar begins
// exactly where a box of its width begins (and the box, not the bar, follows).
bool toast_showing(const x_server &x, const std::string &title, const std::string &text) {
    window_shot sc;
    if (!sc.grab(x)) return false;
    int width = std::max(font_width(title.c_str(), sc.s), font_width(text.c_str(), sc.s)) + 15 * sc.s;
    int bx = sc.w - width - sc.m, y = sc.m + 29 * sc.s / 2;
    const uint32_t gold = 0xF0BE3C;
    return sc.at(bx, y) == gold && sc.at(bx + 2 * sc.s - 1, y) == gold && sc.at(bx - 1, y) != gold &&
           sc.at(bx + 2 * sc.s, y) != gold;
}

TEST(ProgramAchievements, UnlockComesOnItsFrameShowsItsToastAndIsSubmittedOnce) {
    ach_program a;
    x_server x;
    // The played frame on which the counter reaches 300: a run without
    // achievements tells how many frames the cartridge needs before it counts.
    program_folder f0;
    program_run r0;
    ASSERT_EQ(run_to_end(r0, f0, {"cart.nes", "--play", "--quit-after", "120"}, &x, PATIENCE_S, a.env(f0)), 0) << r0.err();
    battery b0 = read_battery(f0);
    ASSERT_GT(b0.frames, 0);
    int unlock_frame = 300 + (120 - b0.frames);

    for (int quit : {unlock_frame - 1, unlock_frame}) {
        SCOPED_TRACE("quit after " + std::to_string(quit));
        program_folder f;
        a.old_login_file(f);
        program_run run;
        ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--play", "--quit-after", std::to_string(quit)}, &x, 90, a.env(f)),
                  0)
            << run.err();
        std::string out = run.out();
        ASSERT_NE(out.find("[ra] Loaded game 31: Test Cartridge, 0 of 1 achievements unlocked (softcore)"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("[ra] Awarding achievement 501: Five Seconds") != std::string::npos, quit == unlock_frame)
            << out;
    }

    // A run long enough to see the toast (behind the login's and the game's).
    program_folder f;
    a.old_login_file(f);
    {
        // The run that ended on the unlock frame may have sent its unlock.
        std::lock_guard<std::mutex> hold(a.ra.lock);
        a.ra.softcore_unlocks.clear();
    }
    int awards = a.ra.count("awardachievement");
    int softcore_awards = a.ra.count("awardachievement", "h", "0");
    program_run run;
    std::vector<std::string> env = a.env(f);
    env.push_back("HALVRETH_TEST_KEEP_MESSAGES=1");
    run.start(f, {"cart.nes", "--play"}, &x, env);
    ASSERT_TRUE(run.wait_for_output("[ra] Awarding achievement 501: Five Seconds", PATIENCE_S)) << run.out() << run.err();
    ASSERT_TRUE(focus_window(x));
    // The toast shows once the ones before it are gone, and stays as the last
    // one (the fixture build keeps it), however late the grabs come.
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return toast_showing(x, "Achievement Unlocked", "Five Seconds (+5)"); }));
    EXPECT_FALSE(toast_showing(x, "Logged in", "Test Player, 30 points"));
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0) << run.err();
    EXPECT_EQ(a.ra.count("awardachievement") - awards, 1);
    EXPECT_EQ(a.ra.count("awardachievement", "h", "0"), softcore_awards + 1);

    // The token went nowhere: the file holds the user name alone.
    EXPECT_NE(run.out().find("[ra] could not keep the login token"), std::string::npos);
    EXPECT_EQ(read_text(f.at("retroachievements.txt")), "Tester\n");
    EXPECT_FALSE(found_in_files(f.prog, a.ra.token));
    EXPECT_FALSE(found_in_files(f.home, a.ra.token));
}

// Plays in the given mode and tries rewind, a state load and the undo chord;
// returns the battery file at the end. With hardcore off the run then switches
// hardcore on in the menu, and the service's reset request resets the game.
battery play_and_try_rollback(ach_program &a, const x_server &x, bool hardcore, std::string *out) {
    program_folder f;
    a.old_login_file(f);
    EXPECT_TRUE(write_text(f.at("brenn.ini"), std::string("ra_hardcore=") + (hardcore ? "1" : "0") + "\n"));
    program_run run;
    std::string stats = f.at("stats.txt");
    std::vector<std::string> env = a.env(f);
    env.push_back("HALVRETH_TEST_HOLD_AT_START=1");
    run.start(f, {"cart.nes", "--play", "--stats", stats}, &x, env);
    EXPECT_TRUE(run.wait_for_output("[ra] Loaded game 31", PATIENCE_S)) << run.out();
    EXPECT_TRUE(focus_window(x));
    // Some history to rewind into.
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return frames_played(stats) >= 120; }));

    // Rewind: held, it shows its message while it steps back. Where it is
    // refused, nothing shows for a few seconds of holding.
    xdotool(x, "keydown BackSpace");
    bool rewound = poll_until(hardcore ? 3 : PATIENCE_S, [&] { return message_showing(x); });
    xdotool(x, "keyup BackSpace");
    EXPECT_EQ(rewound, !hardcore);

    xdotool(x, "key F5");
    EXPECT_TRUE(run.wait_for_output("State saved to slot", PATIENCE_S));
    xdotool(x, "key F8");
    EXPECT_TRUE(run.wait_for_output(hardcore ? "Hardcore mode: save states cannot be loaded" : "State loaded from slot",
                                    PATIENCE_S))
        << run.out();

    // Start for a frame, then Select with it: the menu opens, and the frame
    // with Start held is undone unless hardcore forbids it. The program stops
    // after the frame with Start, so that Select comes in on the next one.
    xdotool(x, "keydown Return");
    EXPECT_TRUE(run.wait_for_output("holding after a frame with Start", PATIENCE_S)) << run.out();
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return run.stopped(); }));
    xdotool(x, "keydown Shift_R");
    run.send(SIGCONT);
    // Both stay held until the menu shows.
    int tab = -1;
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return (tab = menu_tab(x)) >= 0; })) << tab;
    xdotool(x, "keyup Shift_R keyup Return");
    if (!hardcore) {
        // Achievements tab, "Hardcore mode" row: On.
        xdotool(x, "key --delay 120 Left Down Down Down Down Right Down Down Down Right");
        EXPECT_TRUE(run.wait_for_output("Game reset for hardcore mode", PATIENCE_S)) << run.out();
        xdotool(x, "key --delay 120 Escape Escape");  // back to the game, which runs its reset code
        // The battery check after it writes the count of power-ons and resets.
        EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return read_battery(f).boots == 2; }));
    }
    run.send(SIGTERM);
    EXPECT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0) << run.err();
    *out = run.out();
    return read_battery(f);
}

TEST(ProgramAchievements, HardcoreRefusesRewindStateLoadsAndTheUndoChord) {
    ach_program a;
    x_server x;
    std::string out;
    battery b = play_and_try_rollback(a, x, true, &out);
    EXPECT_NE(out.find("(hardcore)"), std::string::npos) << out;
    EXPECT_EQ(b.starts, 1);  // the Start press stood
    EXPECT_EQ(b.boots, 1);
}

TEST(ProgramAchievements, WithoutHardcoreRollbackWorksAndSwitchingItOnResetsTheGame) {
    ach_program a;
    x_server x;
    std::string out;
    battery b = play_and_try_rollback(a, x, false, &out);
    EXPECT_NE(out.find("[ra] Hardcore enabled, waiting for a reset"), std::string::npos) << out;
    EXPECT_EQ(b.starts, 0);  // the Start press was undone
    EXPECT_EQ(b.boots, 2);   // power-on and the reset
}

}  // namespace

namespace {

TEST(ProgramAchievements, PatchOnUnloadsTheGameFromTheServiceAndOffLoadsItAgain) {
    ach_program a;
    x_server x;
    program_folder f;
    a.old_login_file(f);
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "patches=builtin:onebyte\n"));
    program_run run;
    run.start(f, {"cart.nes", "--play"}, &x, a.env(f));
    ASSERT_TRUE(run.wait_for_output("[ra] Logged in as Tester", PATIENCE_S)) << run.out();
    ASSERT_TRUE(focus_window(x));
    pause_for(1.5);  // a while to see that nothing is sent
    // Patched from the start: the game is never handed to the service.
    EXPECT_EQ(run.out().find("[ra] Identifying"), std::string::npos) << run.out();
    EXPECT_EQ(a.ra.count("gameid"), 0);

    xdotool(x, "key F9");  // the original game
    EXPECT_TRUE(run.wait_for_output("[ra] Loaded game 31: Test Cartridge", PATIENCE_S)) << run.out();
    xdotool(x, "key F9");  // the patch again
    EXPECT_TRUE(run.wait_for_output("[ra] Unloading game 31", PATIENCE_S)) << run.out();
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0) << run.err();
    std::string out = run.out();
    EXPECT_EQ(a.ra.count("gameid"), 1);  // only while the patch was off
    EXPECT_LT(out.find("Patches off: the original game"), out.find("[ra] Loaded game 31"));
}

}  // namespace
