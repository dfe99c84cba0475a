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

struct screen {
    picture p;
    int left = 0, top = 0, w = 0, h = 0, s = 1, m = 6;
    bool grab(const x_server &x) {
        if (!window_geometry(x, &left, &top, &w, &h) || !grab_screen(x, &p)) return false;
        s = h < 240 ? 1 : h < 1680 ? h / 240 : 6;
        m = 6 * s;
        return true;
    }
    uint32_t at(int x, int y) const { return p.at(left + x, top + y); }
};

// The toast with this title and text stands on screen: its gold bar begins
// exactly where a box of its width begins (and the box, not the bar, follows).
bool toast_showing(const x_server &x, const std::string &title, const std::string &text) {
    screen sc;
    if (!sc.grab(x)) return false;
    int width = std::max(font_width(title.c_str(), sc.s), font_width(text.c_str(), sc.s)) + 15 * sc.s;
    int bx = sc.w - width - sc.m, y = sc.m + 29 * sc.s / 2;
    const uint32_t gold = 0xF0BE3C;
    return sc.at(bx, y) == gold && sc.at(bx + 2 * sc.s - 1, y) == gold && sc.at(bx - 1, y) != gold &&
           sc.at(bx + 2 * sc.s, y) != gold;
}

bool poll(double seconds, const std::function<bool()> &pred) {
    for (double t = 0; t < seconds; t += 0.1) {
        if (pred()) return true;
        pause_for(0.1);
    }
    return false;
}

TEST(ProgramAchievements, UnlockComesOnItsFrameShowsItsToastAndIsSubmittedOnce) {
    ach_program a;
    x_server x;
    // The played frame on which the counter reaches 300: a run without
    // achievements tells how many frames the cartridge needs before it counts.
    program_folder f0;
    program_run r0;
    ASSERT_EQ(run_to_end(r0, f0, {"cart.nes", "--play", "--quit-after", "120"}, &x, 60, a.env(f0)), 0) << r0.err();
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
    run.start(f, {"cart.nes", "--play"}, &x, a.env(f));
    ASSERT_TRUE(run.wait_for_output("[ra] Awarding achievement 501: Five Seconds", 60)) << run.out() << run.err();
    ASSERT_TRUE(focus_window(x));
    EXPECT_TRUE(poll(20, [&] { return toast_showing(x, "Achievement Unlocked", "Five Seconds (+5)"); }));
    EXPECT_FALSE(toast_showing(x, "Logged in", "Test Player, 30 points"));
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(30));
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
    run.start(f, {"cart.nes", "--play"}, &x, a.env(f));
    EXPECT_TRUE(run.wait_for_output("[ra] Loaded game 31", 60)) << run.out();
    EXPECT_TRUE(focus_window(x));
    pause_for(2);  // some history to rewind into

    // Rewind: held, it shows its message while it steps back.
    xdotool(x, "keydown BackSpace");
    bool rewound = poll(1.5, [&] { return message_box_showing(x); });
    xdotool(x, "keyup BackSpace");
    EXPECT_EQ(rewound, !hardcore);
    pause_for(2.5);  // the message is gone

    xdotool(x, "key F5");
    EXPECT_TRUE(run.wait_for_output("State saved to slot", 10));
    xdotool(x, "key F8");
    EXPECT_TRUE(run.wait_for_output(hardcore ? "Hardcore mode: save states cannot be loaded" : "State loaded from slot",
                                    10))
        << run.out();

    // Start for a few frames, then Select with it: the menu opens, and the
    // frames with Start held are undone unless hardcore forbids it.
    xdotool(x, "keydown Return sleep 0.1 keydown Shift_R sleep 0.2 keyup Shift_R keyup Return");
    pause_for(0.5);
    if (!hardcore) {
        // Achievements tab, "Hardcore mode" row: On.
        xdotool(x, "key --delay 120 Left Down Down Down Down Right Down Down Down Right");
        EXPECT_TRUE(run.wait_for_output("Game reset for hardcore mode", 10)) << run.out();
        xdotool(x, "key --delay 120 Escape Escape");  // back to the game, which runs its reset code
        pause_for(1);
    }
    pause_for(0.5);
    run.send(SIGTERM);
    EXPECT_TRUE(run.wait(30));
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
    ASSERT_TRUE(run.wait_for_output("[ra] Logged in as Tester", 60)) << run.out();
    ASSERT_TRUE(focus_window(x));
    pause_for(1.5);
    // Patched from the start: the game is never handed to the service.
    EXPECT_EQ(run.out().find("[ra] Identifying"), std::string::npos) << run.out();
    EXPECT_EQ(a.ra.count("gameid"), 0);

    xdotool(x, "key F9");  // the original game
    EXPECT_TRUE(run.wait_for_output("[ra] Loaded game 31: Test Cartridge", 20)) << run.out();
    xdotool(x, "key F9");  // the patch again
    EXPECT_TRUE(run.wait_for_output("[ra] Unloading game 31", 20)) << run.out();
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(30));
    EXPECT_EQ(run.status, 0) << run.err();
    std::string out = run.out();
    EXPECT_EQ(a.ra.count("gameid"), 1);  // only while the patch was off
    EXPECT_LT(out.find("Patches off: the original game"), out.find("[ra] Loaded game 31"));
}

}  // namespace
