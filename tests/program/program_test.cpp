// The program end to end: started as a player starts it, in a scratch program
// folder with its own X server, checked by its exit codes, the files it writes
// and the pictures it draws.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/sys.h"
#include "tests/program/program_kit.h"

namespace {

std::vector<unsigned char> bytes_of(const std::string &path) {
    std::vector<unsigned char> b;
    read_file(path, b);
    return b;
}

int le16(const std::vector<unsigned char> &b, size_t at) { return b[at] | b[at + 1] << 8; }

bool file_exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(Program, HelpPrintsTheUsageText) {
    program_folder f(false);
    program_run run;
    EXPECT_EQ(run_to_end(run, f, {"--help"}, nullptr, PATIENCE_S), 0);
    std::string out = run.out();
    EXPECT_EQ(out.rfind("usage: brenn [rom.nes] [--play] [--selftest N out.png]", 0), 0u) << out;
    EXPECT_NE(out.find("\n  with no ROM given, a rom.cfg beside the program can name one\n"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);
}

TEST(Program, ListingsGoToTheNamedFilesAndEnd) {
    x_server x;
    program_folder f;
    program_run modes, controllers, both;
    EXPECT_EQ(run_to_end(modes, f, {"--list-modes", "modes.txt"}, &x, PATIENCE_S), 0);
    std::string m = read_text(f.at("modes.txt"));
    EXPECT_TRUE(std::regex_search(m, std::regex(R"(^display 0 \(.*\): desktop 1920x1080 @ \d+ Hz\n  1920x1080 @ )")))
        << m;
    EXPECT_EQ(run_to_end(controllers, f, {"--list-controllers", "pads.txt"}, &x, PATIENCE_S), 0);
    EXPECT_EQ(read_text(f.at("pads.txt")), "0 input device(s)\n");
    // The next argument names the file, whatever it is: a file named --play.
    EXPECT_EQ(run_to_end(both, f, {"--list-controllers", "--play"}, &x, PATIENCE_S), 0);
    EXPECT_EQ(read_text(f.at("--play")), "0 input device(s)\n");
    EXPECT_FALSE(read_text(f.at("brenn.ini")).size()); // a listing ends before the settings are read
    // A file that cannot be written: the listing on standard output, and why on standard error.
    program_run nowhere;
    EXPECT_EQ(run_to_end(nowhere, f, {"--list-modes", "nosuchdir/modes.txt"}, &x, 30), 0);
    EXPECT_EQ(nowhere.out().rfind("display 0 (", 0), 0u) << nowhere.out();
    EXPECT_EQ(nowhere.err(), "--list-modes: could not write nosuchdir/modes.txt (No such file or directory); the "
                             "listing follows on standard output\n");
}

TEST(Program, UnusableVideoDriverEndsWithCodeOne) {
    program_folder f;
    program_run run;
    EXPECT_EQ(run_to_end(run, f, {"cart.nes"}, nullptr, 30, {"SDL_VIDEODRIVER=bogus"}), 1);
    EXPECT_EQ(run.err().rfind("SDL_Init failed: ", 0), 0u) << run.err();
}

// Where no window can be opened (no DISPLAY and no WAYLAND_DISPLAY, as over
// ssh without forwarding), SDL falls back to a driver that draws nowhere:
// play ends at once and says why, before it writes anything; the options that
// need no window run as anywhere, and so does play when the player asked for
// such a driver.
TEST(Program, WithoutADisplayPlayEndsAndTheSelfTestsRun) {
    const std::string no_window = "no window could be opened: there is no display (DISPLAY and WAYLAND_DISPLAY are "
                                  "not set), and SDL's video driver \"offscreen\" would draw nowhere\n";
    struct row {
        std::vector<std::string> args, env;
        int code;
        const char *written; // a file the run writes, or null
    };
    const row rows[] = {
        {{"cart.nes", "--play", "--quit-after", "30"}, {}, 1, nullptr},
        {{"cart.nes"}, {}, 1, nullptr}, // the launcher
        {{"cart.nes", "--game-shot", "game.png", "10"}, {}, 0, "game.png"},
        {{"--ui-shot", "menu.png"}, {}, 0, "menu.png"},
        {{"cart.nes", "--selftest", "5", "ahead.png"}, {}, 0, "ahead.png"},
        {{"cart.nes", "--chord-test"}, {}, 0, nullptr},
        {{"--list-modes", "modes.txt"}, {}, 0, "modes.txt"},
        {{"cart.nes", "--play", "--quit-after", "30"}, {"SDL_VIDEODRIVER=offscreen"}, 0, "saves/cart.sav"},
    };
    for (const row &r : rows) {
        std::string shown;
        for (const std::string &a : r.env) shown += a + " ";
        for (const std::string &a : r.args) shown += a + " ";
        SCOPED_TRACE(shown);
        program_folder f;
        program_run run;
        EXPECT_EQ(run_to_end(run, f, r.args, nullptr, PATIENCE_S, r.env), r.code) << run.err();
        std::string err = run.err();
        if (r.code == 1) {
            EXPECT_NE(err.find(no_window), std::string::npos) << err;
            EXPECT_EQ(err.find(no_window), err.rfind(no_window)) << err;
            for (const char *name : {"brenn.ini", "brenn.lock", "saves"})
                EXPECT_FALSE(file_exists(f.at(name))) << name; // nothing written
        } else {
            EXPECT_EQ(err.find("no window could be opened"), std::string::npos) << err;
        }
        if (r.written) {
            EXPECT_TRUE(file_exists(f.at(r.written))) << r.written;
        }
    }
}

TEST(Program, PlaysAndKeepsSettingsAndBatteryAcrossRuns) {
    x_server x;
    program_folder f;
    program_run first;
    ASSERT_EQ(run_to_end(first, f, {"cart.nes", "--play", "--quit-after", "600"}, &x, 120), 0) << first.err();
    std::string ini = read_text(f.at("brenn.ini"));
    EXPECT_NE(ini.find("rom=" + f.at("cart.nes")), std::string::npos) << ini;
    std::vector<unsigned char> sav = bytes_of(f.at("saves/cart.sav"));
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(std::string(sav.begin(), sav.begin() + 4), "CART");
    EXPECT_EQ(le16(sav, 4), 1);   // the cartridge's boot counter after its first power-on
    int frames = le16(sav, 8);    // frames the cartridge counted while not paused
    EXPECT_GT(frames, 500);
    EXPECT_LE(frames, 600);

    // The next run reads the battery file: the counter goes on from it.
    program_run second;
    ASSERT_EQ(run_to_end(second, f, {"--play", "--quit-after", "120"}, &x, 120), 0) << second.err();
    EXPECT_NE(second.out().find("battery RAM loaded from " + f.at("saves/cart.sav")), std::string::npos)
        << second.out();
    sav = bytes_of(f.at("saves/cart.sav"));
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(le16(sav, 4), 2);
    EXPECT_GT(le16(sav, 8), frames);
}

TEST(Program, TerminationSignalShutsDownInOrder) {
    x_server x;
    program_folder f;
    program_run run;
    ASSERT_TRUE(start_playing(run, f, x)) << run.err();
    // What the shutdown writes is taken away while the game runs: the
    // settings, and the battery file once the check at frame 60 has written it.
    ASSERT_TRUE(poll_until(PATIENCE_S, [&] { return read_text(f.at("saves/cart.sav")).size() == 8192; }));
    ASSERT_EQ(unlink(f.at("brenn.ini").c_str()), 0);
    ASSERT_EQ(unlink(f.at("saves/cart.sav").c_str()), 0);
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0) << run.err();
    EXPECT_NE(read_text(f.at("brenn.ini")).find("rom="), std::string::npos);
    std::vector<unsigned char> sav = bytes_of(f.at("saves/cart.sav"));
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(std::string(sav.begin(), sav.begin() + 4), "CART");
}

// The inode of each slot file, 0 for a missing one (every write makes a new file).
std::vector<ino_t> slot_inodes(const program_folder &f) {
    std::vector<ino_t> inodes(10, 0);
    for (int slot = 1; slot <= 9; slot++) {
        struct stat st;
        if (stat(f.at("saves/cart.state" + std::to_string(slot)).c_str(), &st) == 0) inodes[slot] = st.st_ino;
    }
    return inodes;
}

TEST(Program, SlotKeysChooseTheSlotThatF5Writes) {
    x_server x;
    program_folder f;
    program_run run;
    ASSERT_TRUE(start_playing(run, f, x)) << run.err();
    ASSERT_TRUE(focus_window(x));
    struct row { const char *keys; int slot; };
    const row rows[] = {
        {"F5", 1},          // the first-run slot
        {"F7 F7 F5", 3},
        {"F6 F6 F6 F5", 9}, // F6 on slot 1 wraps to 9
        {"F7 F5", 1},       // F7 on slot 9 wraps to 1
        {"F6 F5", 9},
    };
    for (const row &r : rows) {
        std::vector<ino_t> before = slot_inodes(f);
        xdotool(x, std::string("key --delay 150 ") + r.keys);
        std::vector<ino_t> after;
        poll_until(PATIENCE_S, [&] {
            after = slot_inodes(f);
            return after[r.slot] != before[r.slot];
        });
        for (int slot = 1; slot <= 9; slot++)
            EXPECT_EQ(after[slot] != before[slot], slot == r.slot) << r.keys << ": slot " << slot;
        EXPECT_EQ(read_text(f.at("saves/cart.state" + std::to_string(r.slot))).size(), nes_state_size()) << r.keys;
    }
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(read_text(f.at("brenn.ini")).find("\nstate_slot=9"), std::string::npos);
}

// Grabs the screen until the menu shows the tab selected; false, with the
// last tab seen in *seen, when it does not within the patience.
bool menu_shows_tab(const x_server &x, int tab, int *seen) {
    return poll_until(PATIENCE_S, [&] { return (*seen = menu_tab(x)) == tab; });
}

TEST(Program, RomThatDoesNotLoadLeavesTheRomTab) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("bad.nes"), std::string(20000, 'x')));
    // A good ROM remembered in the settings is not tried after a bad one on the command line.
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "rom=" + f.at("cart.nes") + "\n"));
    program_run run;
    run.start(f, {"bad.nes"}, &x);
    ASSERT_TRUE(focus_window(x));
    int seen = -1;
    EXPECT_TRUE(menu_shows_tab(x, 5, &seen)) << "tab " << seen;
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.out().find("ROM: "), std::string::npos) << run.out();

    program_run good;
    good.start(f, {"cart.nes"}, &x);
    ASSERT_TRUE(good.wait_for_output("ROM: cart", PATIENCE_S));
    EXPECT_TRUE(menu_shows_tab(x, 0, &seen)) << "tab " << seen;
    good.send(SIGTERM);
    ASSERT_TRUE(good.wait(PATIENCE_S));
}

// Power of the frequency in count samples (Goertzel).
double power_at(const double *s, size_t count, double rate, double freq) {
    double k = 2 * std::cos(2 * M_PI * freq / rate), a = 0, b = 0;
    for (size_t i = 0; i < count; i++) {
        double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The strongest power of the frequency over windows of `len` samples, `hop`
// apart. A note shorter than the clip is measured whole in the window that
// holds it, whatever the phases between its repeats: over the whole clip those
// add up or cancel depending on the exact sample positions, which the rate
// control shifts a little from run to run.
double strongest_power(const std::vector<double> &s, double rate, double freq, size_t len, size_t hop) {
    double best = 0;
    for (size_t at = 0; at + len <= s.size(); at += hop) best = std::fmax(best, power_at(&s[at], len, rate, freq));
    return best;
}

TEST(Program, AudioDumpHoldsTheTuneAtItsPitch) {
    x_server x;
    program_folder f;
    program_run run;
    ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--play", "--quit-after", "300", "--audio-dump", "tune.wav"}, &x, 120),
              0)
        << run.err();
    std::vector<unsigned char> wav = bytes_of(f.at("tune.wav"));
    ASSERT_GT(wav.size(), 44u + 48000u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le16(wav, 22), 2);                          // stereo
    EXPECT_EQ(le16(wav, 24) | le16(wav, 26) << 16, 48000); // sample rate
    EXPECT_EQ(le16(wav, 34), 16);
    std::vector<double> left;
    for (size_t at = 44; at + 3 < wav.size(); at += 4) left.push_back((int16_t)le16(wav, at));
    // Every one of the 300 frames is recorded once, made at the rate control's
    // output rate (within half a percent of 48000 Hz), however late the frames came.
    const double cpu = 1789772.7, frame_hz = cpu / 29780.5;
    const double expected = 300 * 48000 / frame_hz;
    EXPECT_NEAR((double)left.size(), expected, expected * 0.005);
    // The tune's melody (pulse) notes, from the cartridge's periods: C5, D5, E5, G5.
    // Each lasts 8 frames (6390 samples); a 6000-sample window moved by 390
    // samples fits wholly inside each note once.
    const double notes[] = {cpu / (16 * 214), cpu / (16 * 190), cpu / (16 * 170), cpu / (16 * 143)};
    const size_t len = 6000, hop = 390;
    // Finding the loudest tone needs no whole fit: coarser steps keep the scan short.
    double loudest = 0, at_hz = 0;
    for (double hz = 480; hz <= 820; hz += 1) {
        double p = strongest_power(left, 48000, hz, len, 4 * hop);
        if (p > loudest) loudest = p, at_hz = hz;
    }
    double nearest = 1e9;
    for (double n : notes) nearest = std::fmin(nearest, std::fabs(at_hz - n) / n);
    EXPECT_LT(nearest, 0.01) << "loudest tone at " << at_hz << " Hz";
    // A quarter tone above C5 (towards D5, a whole tone up) there is far less.
    double on = strongest_power(left, 48000, notes[0], len, hop);
    double off = strongest_power(left, 48000, notes[0] * 1.03, len, hop);
    EXPECT_GT(on, 10 * off);
}

TEST(Program, ScreenshotKeyWritesTheGamePicture) {
    x_server x;
    program_folder f;
    std::vector<std::string> paths = take_screenshots(x, f, 2);
    ASSERT_EQ(paths.size(), 2u); // two presses, two files, even within one second
    EXPECT_NE(paths[0], paths[1]);
    std::regex name(R"(.*/screenshots/cart_\d{8}_\d{6}(_2)?\.png)");
    for (const std::string &p : paths) EXPECT_TRUE(std::regex_match(p, name)) << p;
    picture shot;
    ASSERT_TRUE(read_png(paths[0], &shot));
    EXPECT_EQ(shot.w, 256);
    EXPECT_EQ(shot.h, 240); // one pixel per console pixel, the overscan crop undone
    // The title rows do not change from frame to frame: they equal the core's picture.
    EXPECT_EQ(title_rows_differing(shot), 0);
}

TEST(Program, StatisticsLinesHaveTheirFormat) {
    x_server x;
    program_folder f;
    program_run run;
    ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--play", "--quit-after", "200", "--stats", "stats.txt"}, &x, 120), 0);
    std::string text = read_text(f.at("stats.txt"));
    std::regex first(R"(pacing: (timer|vsynced present), display \d+ Hz, \d+ vblank\(s\) per frame, run-ahead 1\n)");
    std::regex line(R"((timer|vsynced present): frame \d+\.\d{3} ms \(\d+\.\d{2} fps\)  input->present \d+\.\d{2} ms  )"
                    R"(work \d+\.\d{2} ms  margin \d+\.\d ms  vblank \d+\.\d{3} ms  audio queued -?\d+ ms  )"
                    R"(apu rate \d+ \(\d+-\d+\)  missed deadlines \d+\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, first) && m.position(0) == 0) << text;
    std::string rest = m.suffix();
    int lines = 0;
    while (std::regex_search(rest, m, line) && m.position(0) == 0) {
        lines++;
        rest = m.suffix();
    }
    EXPECT_EQ(lines, 3) << text; // frames 60, 120 and 180
    EXPECT_TRUE(rest.empty()) << rest;
}

TEST(Program, ExclusiveThenToggleGivesWindowedAtTheComputedSize) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "display_mode=2\nwindow_size=2\noverscan=1\naspect=1\n"));
    program_run run;
    ASSERT_TRUE(start_playing(run, f, x)) << run.err();
    ASSERT_TRUE(focus_window(x));
    xdotool(x, "key F11");
    int left, top, w = 0, h = 0;
    // 2 x 224 lines at 4:3
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return window_geometry(x, &left, &top, &w, &h) && w == 597 && h == 448; }))
        << w << "x" << h;
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_NE(read_text(f.at("brenn.ini")).find("\ndisplay_mode=0"), std::string::npos);
}

TEST(Program, ChosenResolutionGivesExactlyThatWindowSize) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "display_mode=0\nresolution=1000x700\nwindow_size=4\n"));
    program_run run;
    run.start(f, {"cart.nes"}, &x);
    ASSERT_TRUE(focus_window(x));
    int left, top, w = 0, h = 0;
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return window_geometry(x, &left, &top, &w, &h) && w == 1000 && h == 700; }))
        << w << "x" << h;
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
}

TEST(Program, KeyboardWalkThroughTheMenuKeepsEachSetting) {
    x_server x;
    program_folder f;
    program_run run;
    run.start(f, {"cart.nes"}, &x);
    ASSERT_TRUE(run.wait_for_output("ROM: cart", PATIENCE_S));
    ASSERT_TRUE(focus_window(x));
    const char *walk[] = {
        "Down Down Down Down Right",           // Play: save state slot 1 -> 2
        "Escape Down Right Down Down Down Down Down Down Down Right", // Graphics: shader off -> scanlines
        "Escape Down Right Left",              // Audio: volume 100 -> 95
        "Escape Down Right Return k",          // Controls: A bound to K
        "Escape Down Right Down Down Down Right", // Achievements: hardcore on
        "Escape Down Right Escape Down Right Escape Down Right", // ROM, Patches, Updates: looked at
    };
    for (const char *keys : walk) xdotool(x, std::string("key --delay 120 ") + keys);
    // Each change is written as it is made: the keys have all been taken once
    // the settings hold every one of them.
    const char *lines[] = {"\nstate_slot=2", "\nshader=1 ", "\nvolume=95", "\na=K\n", "\nra_hardcore=1"};
    auto all_kept = [&] {
        std::string ini = read_text(f.at("brenn.ini"));
        for (const char *line : lines)
            if (ini.find(line) == std::string::npos) return false;
        return true;
    };
    EXPECT_TRUE(poll_until(PATIENCE_S, all_kept)) << read_text(f.at("brenn.ini"));
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
    std::string ini = read_text(f.at("brenn.ini"));
    for (const char *line : lines) EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

// The program started with no ROM, its launcher menu driven through xdotool
// in its window.
struct menu_run {
    x_server x;
    program_folder f{false};
    program_run run;
    std::string window;  // "--window ID ", for the mouse commands

    // Starts it on the settings given; false when no window came up.
    bool start(const char *ini) {
        if (!write_text(f.at("brenn.ini"), ini)) return false;
        run.start(f, {}, &x);
        std::string id;
        if (!focus_window(x) || xdotool(x, PROGRAM_WINDOW, &id) != 0) return false;
        window = "--window " + id.substr(0, id.find('\n')) + " ";
        return true;
    }
    std::string ini() const { return read_text(f.at("brenn.ini")); }
    // Waits until the settings file holds the line.
    bool kept(const char *line) const {
        return poll_until(PATIENCE_S, [&] { return ini().find(line) != std::string::npos; });
    }
    bool tab_shown(int tab) const { return poll_until(PATIENCE_S, [&] { return menu_tab(x) == tab; }); }
    // Moves the pointer to (x, y) of the window, then runs the rest of the
    // xdotool command.
    void mouse(const std::string &at_then) const { xdotool(x, "mousemove " + window + at_then); }
    // Runs the xdotool command and waits until the window shows another
    // picture: the program has taken the input and drawn what it did.
    bool redrawn_after(const std::string &command) const {
        window_shot before;
        if (!before.grab(x)) return false;
        xdotool(x, command);
        return poll_until(PATIENCE_S, [&] {
            window_shot now;
            if (!now.grab(x)) return false;  // no picture yet: looked at again
            if (now.w != before.w || now.h != before.h) return true;
            for (int y = 0; y < now.h; y++)
                for (int xx = 0; xx < now.w; xx++)
                    if (now.at(xx, y) != before.at(xx, y)) return true;
            return false;
        });
    }
    // Ends it as the desktop does; false when it did not end well.
    bool end() {
        run.send(SIGTERM);
        return run.wait(PATIENCE_S) && run.status == 0;
    }
};

TEST(Program, TheWheelChangesOnlyTheRowThePlayerPointsAt) {
    // A 3x window (896 x 672, 4:3 with the crop) and no ROM: the menu.
    menu_run m;
    ASSERT_TRUE(m.start("window_size=3\n")) << m.run.err();

    // On "Volume" of the Audio tab, a tilt of the wheel each way, then a
    // notch down: the notch alone lowers it.
    ASSERT_TRUE(m.tab_shown(5)) << m.run.err();  // the ROM tab
    m.mouse("80 143 click 1");
    ASSERT_TRUE(m.tab_shown(2));
    m.mouse("500 91 click 6 click 7 click 7 click 5");
    EXPECT_TRUE(m.kept("\nvolume=95")) << m.ini();

    // On "Window size" of the Graphics tab a notch down makes the window 2x
    // (597 x 448), where the menu is drawn at scale 1 with that row lit:
    // "Shader strength" now stands under the pointer. A second notch there
    // changes nothing; one after the pointer moves onto "Filter" changes it.
    m.mouse("80 117 click 1");
    ASSERT_TRUE(m.tab_shown(1));
    m.mouse("400 150 click 5");
    ASSERT_TRUE(poll_until(PATIENCE_S, [&] {
        window_shot sc;
        return sc.grab(m.x) && sc.w == 597 && sc.h == 448 && sc.at(118, 72) == 0x35C4A2;
    }));
    xdotool(m.x, "click 5");
    m.mouse("300 124 click 5");
    EXPECT_TRUE(m.kept("\nfilter=1")) << m.ini();
    EXPECT_TRUE(m.end());
    const std::string ini = m.ini();
    for (const char *line : {"\nwindow_size=2", "\nshader_strength=1", "\nfilter=1", "\nvolume=95"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST(Program, ASpinTurnsTheRowItBeganOnAndNoneItScrollsTo) {
    {
        // 3x (the menu at scale 2): the pointer on the "<" of "Filter" at
        // "Sharp". Every notch down turns it, though "Linear" and "Nearest"
        // are wider and take the "<" from under the pointer.
        menu_run m;
        ASSERT_TRUE(m.start("window_size=3\n")) << m.run.err();
        ASSERT_TRUE(m.tab_shown(5)) << m.run.err();
        m.mouse("80 117 click 1");
        ASSERT_TRUE(m.tab_shown(1));
        ASSERT_TRUE(m.redrawn_after("mousemove " + m.window + "777 247"));  // the row lit under it
        for (const char *line : {"\nfilter=1", "\nfilter=0", "\nfilter=2", "\nfilter=1"}) {
            ASSERT_TRUE(m.redrawn_after("click 5")) << line << "\n" << m.ini();
            EXPECT_TRUE(m.kept(line)) << m.ini();
        }
        EXPECT_TRUE(m.end());
    }
    {
        // 1x (299 x 224): the Achievements tab is longer than the window.
        // With the pointer on its first paragraph, two notches down take the
        // list to its end and "Hardcore mode" under the pointer; a third
        // notch there leaves it off. Taking the Audio tab afterwards shows
        // that notch was taken.
        menu_run m;
        ASSERT_TRUE(m.start("window_size=1\n")) << m.run.err();
        ASSERT_TRUE(m.tab_shown(5)) << m.run.err();
        m.mouse("40 98 click 1");
        ASSERT_TRUE(m.tab_shown(4));
        m.mouse("200 115");
        ASSERT_TRUE(m.redrawn_after("click 5"));
        ASSERT_TRUE(m.redrawn_after("click 5"));
        xdotool(m.x, "click 5");
        m.mouse("40 72 click 1");
        ASSERT_TRUE(m.tab_shown(2));
        EXPECT_EQ(m.ini().find("\nra_hardcore=1"), std::string::npos) << m.ini();
        EXPECT_TRUE(m.end());
        EXPECT_EQ(m.ini().find("\nra_hardcore=1"), std::string::npos) << m.ini();
    }
}

TEST(Program, StoredExclusiveResolutionSurvivesARestart) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "display_mode=2\nresolution=1280x720\n"));
    program_run run;
    ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--play", "--quit-after", "30"}, &x, PATIENCE_S), 0);
    std::string ini = read_text(f.at("brenn.ini"));
    EXPECT_NE(ini.find("\nresolution=1280x720"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\ndisplay_mode=2"), std::string::npos) << ini;
}

} // namespace
