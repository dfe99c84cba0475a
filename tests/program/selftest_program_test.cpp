// The self-tests through the program, as a player or packager runs them: exit
// codes, summary lines and the pictures they write.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "core/sys.h"
#include "tests/kit/contrast.h"
#include "tests/program/program_kit.h"

namespace {

struct self_test_case {
    std::vector<std::string> args;
    int code;
    std::string line;      // a line the output must hold
    bool with_rom = true;  // the program folder holds the cartridge (found by the folder search)
    bool only_err = false; // the line is all of standard error
};

void PrintTo(const self_test_case &c, std::ostream *os) {
    for (const std::string &a : c.args) *os << a << " ";
}

// The test's name from its arguments: letters and digits only.
std::string case_name(const testing::TestParamInfo<self_test_case> &info) {
    std::string name;
    for (const std::string &a : info.param.args)
        for (char c : a)
            if (isalnum((unsigned char)c)) name += c;
    return name + "_" + std::to_string(info.index);
}

class ProgramSelfTest : public testing::TestWithParam<self_test_case> {};

TEST_P(ProgramSelfTest, EndsWithItsSummary) {
    const self_test_case &c = GetParam();
    x_server x;
    program_folder f(c.with_rom);
    program_run run;
    // The whole state-patch test is minutes of work on a busy machine.
    EXPECT_EQ(run_to_end(run, f, c.args, &x, 500), c.code) << run.out() << run.err();
    std::string all = run.out() + run.err();
    EXPECT_NE(all.find(c.line), std::string::npos) << all;
    if (c.only_err) {
        EXPECT_EQ(run.err(), c.line);
    }
    // Without a ROM to find, nothing was loaded.
    if (!c.with_rom) {
        EXPECT_EQ(run.out().find("ROM: "), std::string::npos) << run.out();
    }
    // Self-tests save nothing of the player's: no battery file, no state slot.
    EXPECT_FALSE(read_text(f.at("saves/cart.sav")).size());
    std::string listing;
    run_command("ls '" + f.prog + "/saves' 2>/dev/null", &listing);
    EXPECT_EQ(listing, "");
}

INSTANTIATE_TEST_SUITE_P(
    Each, ProgramSelfTest,
    testing::Values(
        // These two need no ROM: run where there is none to find.
        self_test_case{{"--trigger-test"}, 0, "trigger-test: all passed (0 failures)\n", false},
        self_test_case{{"--touch-test"}, 0, "touch-test: all passed (0 failures)\n", false},
        self_test_case{{"cart.nes", "--chord-test"}, 0, "chord-test: all passed (0 failures)\n"},
        self_test_case{{"cart.nes", "--rewind-test", "700"}, 0,
                       "rewind-test: 700 frames forward, 349 steps back, 349 steps forward again: all matched"},
        self_test_case{{"cart.nes", "--rewind-test", "3"}, 1, "steps forward again: FAILED; history "},
        self_test_case{{"cart.nes", "--state-patch-test"}, 0, "state-patch-test: "},
        // Without a valid ROM: one line, code 1.
        self_test_case{{"missing.nes", "--chord-test"}, 1, "chord-test: no valid ROM (File not found)\n", true, true},
        self_test_case{{"missing.nes", "--rewind-test", "10"}, 1, "rewind-test: no valid ROM (File not found)\n", true,
                       true},
        self_test_case{{"missing.nes", "--game-shot", "g.png"}, 1, "game-shot: no valid ROM (File not found)\n", true,
                       true},
        self_test_case{{"missing.nes", "--selftest", "5", "s.png"}, 1, "selftest: no valid ROM (File not found)\n", true,
                       true},
        self_test_case{{"missing.nes", "--state-patch-test"}, 1, "state-patch-test: no valid ROM (File not found)\n",
                       true, true},
        self_test_case{{"--state-patch-test"}, 1, "state-patch-test: no valid ROM (No ROM selected)\n", false, true},
        self_test_case{{"--chord-test"}, 1, "chord-test: no valid ROM (No ROM selected)\n", false, true},
        // A state file that is no state image.
        self_test_case{{"cart.nes", "--game-shot", "g.png", "--state-load", "cart.nes"}, 1,
                       "game-shot: cannot load the state cart.nes\n"}),
    case_name);

TEST(ProgramPictures, UiShotOfEveryTabButTheOnlineOne) {
    // With the cartridge, and where there is no ROM at all to find.
    x_server x;
    for (bool with_rom : {true, false}) {
        program_folder f(with_rom);
        for (int tab = 0; tab < 7; tab++) {
            SCOPED_TRACE(testing::Message() << (with_rom ? "with" : "without") << " a ROM, tab " << tab);
            program_run run;
            std::string png = "tab" + std::to_string(tab) + ".png";
            std::vector<std::string> args = {"--ui-shot", png, std::to_string(tab), "30"};
            if (with_rom) args.insert(args.begin(), "cart.nes");
            ASSERT_EQ(run_to_end(run, f, args, &x, PATIENCE_S), 0) << run.err();
            EXPECT_NE(run.out().find("ui-shot: wrote -> " + png + "\n"), std::string::npos) << run.out();
            EXPECT_EQ(run.out().find("ROM: ") != std::string::npos, with_rom) << run.out();
            picture p;
            ASSERT_TRUE(read_png(f.at(png), &p));
            EXPECT_EQ(p.w, 896); // the first-run window: 3x on a 1080-line desktop
            EXPECT_EQ(p.h, 672);
            // The chosen tab's accent bar.
            EXPECT_EQ(p.at(16, 80 + 26 * tab + 12), 0x35C4A2u);
        }
    }
}

// Each tab but the Updates one (its picture asks the network; the shell's
// tests draw it), drawn by "--ui-shot" in the launcher over the cartridge's
// all-white screen (the console's brightest colour behind every text): the
// title line, the panels and the status and footer lines each hold text, and
// every text pixel stands at 4.5:1 or more against the pixels right beside
// it. `check` looks at each picture as well.
template <class Check>
void launcher_tabs_read(const x_server &x, const program_folder &f, Check check) {
    for (int tab = 0; tab < 7; tab++) {
        SCOPED_TRACE(testing::Message() << "tab " << tab);
        program_run run;
        std::string png = "white" + std::to_string(tab) + ".png";
        ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--ui-shot", png, std::to_string(tab), "30"}, &x, PATIENCE_S), 0)
            << run.err();
        picture p;
        ASSERT_TRUE(read_png(f.at(png), &p));
        check(p);
        expect_readable_text([&](int xx, int yy) { return p.at(xx, yy); }, p.w, p.h, "tab " + std::to_string(tab));
    }
}

// The launcher in the first-run window.
TEST(ProgramPictures, LauncherTextReadsOverTheBrightestScreen) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(scene_battery(f, 4));
    launcher_tabs_read(x, f, [](const picture &p) {
        // Beside the panels the white screen shows under the veil.
        const int s = p.h / 240;
        EXPECT_GT(wcag_luminance(p.at(2 * s, 100 * s)), 0.3) << std::hex << p.at(2 * s, 100 * s);
    });
}

// The smallest window: the program tells the window manager that its window
// goes no smaller than 256 x 224, the smallest 1x picture, and without a
// window manager to keep to that (this X server has none) a window made
// smaller is set back to it; and the launcher in that window (window size 1x,
// square pixels, overscan cropped) draws every tab over the cartridge's
// all-white screen with every text readable.
TEST(ProgramPictures, SmallestWindowHasItsMinimumAndReads) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(scene_battery(f, 4));
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "window_size=1\naspect=0\noverscan=1\n"));
    {
        program_run run;
        run.start(f, {"cart.nes"}, &x);
        ASSERT_TRUE(run.wait_for_output("renderer: ", PATIENCE_S)) << run.err(); // the window is made
        ASSERT_TRUE(focus_window(x)) << run.err();
        std::string id, hints;
        ASSERT_EQ(xdotool(x, "search --name 'Sorimane'", &id), 0);
        id = id.substr(0, id.find('\n'));
        ASSERT_EQ(run_command("DISPLAY=" + x.name() + " xprop -id " + id + " WM_NORMAL_HINTS", &hints), 0);
        EXPECT_NE(hints.find("minimum size: 256 by 224"), std::string::npos) << id << ": " << hints;
        ASSERT_EQ(xdotool(x, "windowsize " + id + " 200 150"), 0);
        int left = 0, top = 0, w = 0, h = 0;
        EXPECT_TRUE(poll_until(PATIENCE_S, [&] {
            return window_geometry(x, &left, &top, &w, &h) && w == 256 && h == 224;
        })) << w << "x" << h;
        run.send(SIGTERM);
        EXPECT_TRUE(run.wait(PATIENCE_S));
    }
    launcher_tabs_read(x, f, [](const picture &p) {
        EXPECT_EQ(p.w, 256);
        EXPECT_EQ(p.h, 224);
    });
}

TEST(ProgramPictures, RunAheadSelfTestWritesTheGamePicture) {
    x_server x;
    program_folder f;
    program_run run;
    ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--selftest", "180", "ra.png"}, &x, 120), 0) << run.err();
    EXPECT_NE(run.out().find("selftest: 180 frames, wrote -> ra.png; run-ahead determinism OK\n"), std::string::npos)
        << run.out();
    EXPECT_FALSE(read_text(f.at("saves/cart.sav")).size()); // saves nothing of the player's
    picture p;
    ASSERT_TRUE(read_png(f.at("ra.png"), &p));
    EXPECT_EQ(p.w, 256); // one pixel per console pixel
    EXPECT_EQ(p.h, 240);
    // The title rows are the core's own picture, pixel for pixel.
    EXPECT_EQ(title_rows_differing(p), 0);
}

TEST(ProgramPictures, GameShotOfEveryShaderDiffersFromThePlainPicture) {
    x_server x;
    program_folder f;
    std::vector<picture> shots;
    const char *names[] = {"Off", "Scanlines", "CRT", "CRT curved", "Glow"};
    for (int shader = 0; shader < 5; shader++) {
        ASSERT_TRUE(write_text(f.at("brenn.ini"), "shader=" + std::to_string(shader) + "\nshader_strength=1\n"));
        program_run run;
        ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--game-shot", "g.png", "120"}, &x, PATIENCE_S), 0);
        EXPECT_NE(run.out().find(std::string("(shader ") + names[shader] + ", resolution Auto (window size), display "
                                 "mode 0)\n"),
                  std::string::npos)
            << run.out();
        picture p;
        ASSERT_TRUE(read_png(f.at("g.png"), &p));
        EXPECT_EQ(p.w, 896); // the first-run window: 3x on a 1080-line desktop
        EXPECT_EQ(p.h, 672);
        shots.push_back(p);
    }
    for (int shader = 1; shader < 5; shader++) EXPECT_NE(shots[shader].rgb, shots[0].rgb) << names[shader];
    // The plain picture: black backdrop above the title, white title letters.
    const picture &plain = shots[0];
    EXPECT_EQ(plain.at(5, 5), 0x000000u);
    int white = 0;
    for (int y = 20; y < 50; y++)
        for (int xx = 250; xx < 650; xx++) white += plain.at(xx, y) == 0xFFFFFFu;
    EXPECT_GT(white, 500);
    // The message the picture is made with, whatever the time it took.
    EXPECT_TRUE(message_box_in(plain, 0, 0, plain.w, plain.h));
}

TEST(ProgramPictures, GameShotFromAStateEqualsPlayingThere) {
    // A state saved at frame S from power-on with the game-shot's own input
    // (Start on frames 150-159), then F more frames, against S + F played.
    const int S = 200, F = 90;
    ASSERT_EQ(nes_load(HALVRETH_CART_ROM), 0);
    for (int f = 0; f < S; f++) {
        nes_set_pad(0, f >= 150 && f <= 159 ? 0x08 : 0);
        nes_run_frame();
    }
    std::vector<uint8_t> image(nes_state_size());
    ASSERT_EQ(nes_state_save(image.data(), image.size()), 0);
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("s.state"), std::string(image.begin(), image.end())));
    program_run from_state, played;
    ASSERT_EQ(run_to_end(from_state, f, {"cart.nes", "--game-shot", "a.png", std::to_string(F), "--state-load",
                                         "s.state"},
                         &x, PATIENCE_S),
              0)
        << from_state.err();
    ASSERT_EQ(run_to_end(played, f, {"cart.nes", "--game-shot", "b.png", std::to_string(S + F)}, &x, PATIENCE_S), 0);
    picture a, b;
    ASSERT_TRUE(read_png(f.at("a.png"), &a));
    ASSERT_TRUE(read_png(f.at("b.png"), &b));
    EXPECT_TRUE(a.rgb == b.rgb);
}

} // namespace

namespace {

std::string folder_listing(const std::string &dir) {
    std::string out;
    run_command("cd '" + dir + "' && find . -type f -print0 | sort -z | xargs -0 sha1sum", &out);
    return out;
}

TEST(ProgramPatches, StatePatchTestLeavesThePlayersSavesAsTheyWere) {
    x_server x;
    program_folder f;
    mkdir(f.at("saves").c_str(), 0755);
    // The player's slot 9 (any bytes) and a battery file of the cartridge's own form.
    std::string slot9(nes_state_size(), 'p'), sav(8192, '\0');
    sav.replace(0, 4, "CART");
    sav[4] = 7;
    ASSERT_TRUE(write_text(f.at("saves/cart.state9"), slot9));
    ASSERT_TRUE(write_text(f.at("saves/cart.sav"), sav));
    std::string before = folder_listing(f.at("saves"));
    program_run run;
    EXPECT_EQ(run_to_end(run, f, {"cart.nes", "--state-patch-test", "24"}, &x, 400), 0) << run.out();
    std::string out = run.out();
    EXPECT_NE(out.find("ok:   24 pairs of selections: saved under one, loaded under the other"), std::string::npos)
        << out;
    EXPECT_NE(out.find("state-patch-test: all passed (0 failures)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos);
    EXPECT_EQ(folder_listing(f.at("saves")), before);
}

TEST(ProgramPatches, PatchToggleSoakKeepsRunning) {
    x_server x;
    program_folder f;
    ASSERT_TRUE(write_text(f.at("brenn.ini"), "patches=builtin:boardswap\n"));
    program_run run;
    ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--play", "--patch-toggle", "7", "--quit-after", "600"}, &x, 120), 0);
    std::smatch m;
    std::string out = run.out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(patch-toggle: (\d+) switches in 600 frames, running\n)")))
        << out;
    EXPECT_GT(std::stoi(m[1]), 40); // a comparison every 7 frames, each a switch at a safe point
}

} // namespace
