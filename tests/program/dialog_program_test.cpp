// The open-file dialog as a player meets it: the launcher without a ROM opens
// on "Choose ROM file...", Enter starts the desktop's chooser (zenity, from the
// project's packages) on the program's X server, and xdotool types into it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "core/ppu.h"
#include "core/sys.h"
#include "tests/program/program_kit.h"

namespace {

// The chooser's title as the pattern xdotool searches with (a regular expression).
const char DIALOG_TITLE[] = "^Select your own Halvreth \\(USA\\) cartridge dump$";

// True once the window that the xdotool search finds shows a picture of its
// own: more than one colour.
bool window_drawn(const x_server &x, const std::string &search) {
    int left, top, w, h;
    picture p;
    if (!window_geometry(x, &left, &top, &w, &h, search) || !grab_screen(x, &p)) return false;
    // The part of the window on the screen.
    int x0 = std::max(left, 0), y0 = std::max(top, 0), x1 = std::min(left + w, p.w), y1 = std::min(top + h, p.h);
    for (int y = y0; y < y1; y++)
        for (int xx = x0; xx < x1; xx++)
            if (p.at(xx, y) != p.at(x0, y0)) return true;
    return false;
}

// The chooser's window, drawn and focused; empty when none appeared within the time.
std::string dialog_window(const x_server &x, double seconds) {
    const std::string search = std::string("search --onlyvisible --name '") + DIALOG_TITLE + "'";
    std::string id;
    if (!poll_until(seconds, [&] { return window_drawn(x, search); }) || xdotool(x, search, &id) != 0 || id.empty())
        return "";
    id = id.substr(0, id.find('\n'));
    return xdotool(x, "windowfocus --sync " + id) == 0 ? id : "";
}

// True once no chooser window is left.
bool dialog_closed(const x_server &x, double seconds) {
    return poll_until(seconds, [&] {
        std::string id;
        xdotool(x, std::string("search --name '") + DIALOG_TITLE + "'", &id);
        return id.empty();
    });
}

// Presses the key in the focused chooser until the chooser closes. A press
// can go unheard while the chooser is busy starting: it is pressed again.
bool press_until_closed(const x_server &x, const std::string &id, const std::string &key) {
    return poll_until(PATIENCE_S, [&] {
        if (dialog_closed(x, 0)) return true;
        if (xdotool(x, "windowfocus --sync " + id) == 0) xdotool(x, "key " + key);
        return dialog_closed(x, 2);
    });
}

// Types the path into the focused chooser's location field and presses
// Return until the chooser closes. Typing while the chooser completes what
// was typed before can mix the two: the path is typed again, over the whole
// field, when a few presses did not take it.
bool type_path_until_closed(const x_server &x, const std::string &id, const std::string &path) {
    return poll_until(PATIENCE_S, [&] {
        if (dialog_closed(x, 0)) return true;
        if (xdotool(x, "windowfocus --sync " + id) != 0) return dialog_closed(x, 0);
        xdotool(x, "key ctrl+l ctrl+a");
        xdotool(x, "type --delay 20 '" + path + "'");
        for (int i = 0; i < 3; i++) {
            if (xdotool(x, "windowfocus --sync " + id) == 0) xdotool(x, "key Return");
            if (dialog_closed(x, 2)) return true;
        }
        return false;
    });
}

// Enter on the launcher's selected row, "Choose ROM file...", and the chooser
// it starts.
std::string open_dialog(const x_server &x) {
    if (!focus_window(x)) return "";
    xdotool(x, "key Return");
    return dialog_window(x, PATIENCE_S);
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(ProgramDialog, ZenityLoadsATypedPathAndCancellingChangesNothing) {
    ASSERT_EQ(run_command("test -x /usr/bin/zenity"), 0) << "zenity is missing: install the packages of packages.txt";
    x_server x;
    program_folder f(false);
    const std::string folder = f.root / "my dumps", rom = folder + "/cart.nes";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(run_command("cp '" HALVRETH_CART_ROM "' '" + rom + "'"), 0);
    program_run run;
    run.start(f, {}, &x);
    ASSERT_TRUE(run.wait_for_output("pacing: ", PATIENCE_S)) << run.err();

    // Cancelled before any ROM: nothing loads and the settings stay as they were.
    const std::string first_ini = read_text(f.at("brenn.ini"));
    std::string id = open_dialog(x);
    ASSERT_NE(id, "") << run.err();
    ASSERT_TRUE(press_until_closed(x, id, "Escape"));
    pause_for(0.5); // a while to see that nothing loads
    EXPECT_EQ(run.out().find("ROM: "), std::string::npos) << run.out();
    EXPECT_EQ(read_text(f.at("brenn.ini")), first_ini);
    EXPECT_EQ(first_ini.find(rom), std::string::npos) << first_ini;

    // A path typed into the chooser's location field loads that dump, which
    // is remembered for the next start.
    id = open_dialog(x);
    ASSERT_NE(id, "") << run.err();
    ASSERT_TRUE(type_path_until_closed(x, id, rom));
    ASSERT_TRUE(run.wait_for_output("ROM: cart (Halvreth (USA))", PATIENCE_S)) << run.out() << run.err();
    const std::string ini = read_text(f.at("brenn.ini"));
    EXPECT_NE(ini.find("\nrom=" + rom + "\n"), std::string::npos) << ini;

    // Cancelled with a ROM loaded: the same game, the same settings.
    id = open_dialog(x);
    ASSERT_NE(id, "") << run.err();
    ASSERT_TRUE(press_until_closed(x, id, "Escape"));
    pause_for(0.5); // a while to see that nothing loads
    EXPECT_EQ(count_of(run.out(), "ROM: "), 1u) << run.out();
    EXPECT_EQ(read_text(f.at("brenn.ini")), ini);

    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(read_text(f.at("brenn.ini")).find("\nrom=" + rom + "\n"), std::string::npos);
}

// The frame counter of the game saved in a slot file; -1 when it cannot be read.
int64_t frames_in(const std::string &slot) {
    std::vector<unsigned char> image;
    if (!read_file(slot, image) || image.empty() || nes_load(HALVRETH_CART_ROM) != 0) return -1;
    return nes_state_load(image.data(), image.size()) == 0 ? (int64_t)ppu.frame_count : -1;
}

// F5 in game, and the slot-1 state it saved (the n-th "State saved" line).
int64_t save_and_read(const x_server &x, program_run &run, const program_folder &f, size_t n) {
    xdotool(x, "key F5");
    if (!poll_until(PATIENCE_S, [&] { return count_of(run.out(), "State saved to slot 1\n") >= n; })) return -1;
    return frames_in(f.at("saves/cart.state1"));
}

TEST(ProgramDialog, ARefusedFileLeavesTheGameBeingPlayed) {
    x_server x;
    program_folder f;
    // A chooser on the PATH that answers with a file that is no dump, and
    // notes the files it was handed.
    const std::string bin = f.root / "bin", notrom = f.root / "notrom.nes", fds = f.root / "chooser-fds.txt";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_TRUE(write_text(notrom, "not a cartridge dump\n"));
    ASSERT_TRUE(write_text(bin + "/zenity", "#!/bin/sh\nls -l /proc/$$/fd > '" + fds + "'\necho '" + notrom + "'\n"));
    ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);

    program_run run;
    run.start(f, {"cart.nes"}, &x, {"PATH=" + bin + ":/usr/bin:/bin"});
    ASSERT_TRUE(run.wait_for_output("pacing: ", PATIENCE_S)) << run.err();
    ASSERT_TRUE(focus_window(x));
    xdotool(x, "key Return"); // the launcher's "Start game"
    // Played for a few seconds, as F5's states show.
    int64_t before = 0;
    size_t n = 0;
    ASSERT_TRUE(poll_until(PATIENCE_S, [&] { return (before = save_and_read(x, run, f, ++n)) >= 300 || before < 0; }));
    ASSERT_GE(before, 300) << run.out() << run.err();
    const size_t saves = count_of(run.out(), "State saved to slot 1\n");

    // Esc, the ROM tab (left to the tabs, down five), "Choose ROM file...".
    xdotool(x, "key Escape Left Down Down Down Down Down Right Return");
    ASSERT_TRUE(poll_until(PATIENCE_S, [&] { return run.err().find("cart: file too small\n") != std::string::npos; }))
        << run.err();
    EXPECT_EQ(read_text(fds).find("brenn.lock"), std::string::npos) << read_text(fds);

    // Esc twice (rows, tabs) resumes the same game: its frame counter moves on
    // from where it was, and F5 saves a state of it.
    xdotool(x, "key Escape Escape");
    int64_t after = save_and_read(x, run, f, saves + 1);
    EXPECT_GT(after, before) << run.out();
    EXPECT_EQ(count_of(run.out(), "ROM: "), 1u) << run.out();

    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
}

} // namespace
