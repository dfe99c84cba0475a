// The self-tests through the program, as a player or packager runs them: exit
// codes, summary lines and the pictures they write.
#include <gtest/gtest.h>

#include "core/sys.h"
#include "tests/program/program_kit.h"

namespace {

struct self_test_case {
    std::vector<std::string> args;
    int code;
    std::string line; // a line the output must hold
};

class ProgramSelfTest : public testing::TestWithParam<self_test_case> {};

TEST_P(ProgramSelfTest, EndsWithItsSummary) {
    const self_test_case &c = GetParam();
    x_server x;
    program_folder f;
    program_run run;
    EXPECT_EQ(run_to_end(run, f, c.args, &x, 200), c.code) << run.out() << run.err();
    std::string all = run.out() + run.err();
    EXPECT_NE(all.find(c.line), std::string::npos) << all;
    // Self-tests save nothing of the player's: no battery file, no state slot.
    EXPECT_FALSE(read_text(f.at("saves/cart.sav")).size());
    std::string listing;
    run_command("ls '" + f.prog + "/saves' 2>/dev/null", &listing);
    EXPECT_EQ(listing, "");
}

INSTANTIATE_TEST_SUITE_P(
    Each, ProgramSelfTest,
    testing::Values(
        self_test_case{{"--trigger-test"}, 0, "trigger-test: all passed (0 failures)\n"},
        self_test_case{{"--touch-test"}, 0, "touch-test: all passed (0 failures)\n"},
        self_test_case{{"cart.nes", "--chord-test"}, 0, "chord-test: all passed (0 failures)\n"},
        self_test_case{{"cart.nes", "--rewind-test", "700"}, 0,
                       "rewind-test: 700 frames forward, 349 steps back, 349 steps forward again: all matched"},
        self_test_case{{"cart.nes", "--rewind-test", "3"}, 1, "steps forward again: FAILED; history "},
        self_test_case{{"cart.nes", "--selftest", "180", "ra.png"}, 0, "run-ahead determinism OK\n"},
        self_test_case{{"cart.nes", "--state-patch-test"}, 0, "state-patch-test: "},
        // Without a valid ROM: one line, code 1.
        self_test_case{{"missing.nes", "--chord-test"}, 1, "chord-test: no valid ROM (File not found)\n"},
        self_test_case{{"missing.nes", "--rewind-test", "10"}, 1, "rewind-test: no valid ROM (File not found)\n"},
        self_test_case{{"missing.nes", "--game-shot", "g.png"}, 1, "game-shot: no valid ROM (File not found)\n"},
        self_test_case{{"missing.nes", "--selftest", "5", "s.png"}, 1, "selftest: no valid ROM (File not found)\n"},
        // A state file that is no state image.
        self_test_case{{"cart.nes", "--game-shot", "g.png", "--state-load", "cart.nes"}, 1,
                       "game-shot: cannot load the state cart.nes\n"}));

TEST(ProgramPictures, UiShotOfEveryTabButTheOnlineOne) {
    x_server x;
    program_folder f;
    for (int tab = 0; tab < 7; tab++) {
        program_run run;
        std::string png = "tab" + std::to_string(tab) + ".png";
        ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--ui-shot", png, std::to_string(tab), "30"}, &x, 60), 0);
        EXPECT_NE(run.out().find("ui-shot: wrote -> " + png + "\n"), std::string::npos) << run.out();
        picture p;
        ASSERT_TRUE(read_png(f.at(png), &p)) << tab;
        EXPECT_EQ(p.w, 896); // the first-run window: 3x on a 1080-line desktop
        EXPECT_EQ(p.h, 672);
        // The chosen tab's accent bar.
        EXPECT_EQ(p.at(16, 80 + 26 * tab + 12), 0x35C4A2u) << tab;
    }
}

TEST(ProgramPictures, GameShotOfEveryShaderDiffersFromThePlainPicture) {
    x_server x;
    program_folder f;
    std::vector<picture> shots;
    const char *names[] = {"Off", "Scanlines", "CRT", "CRT curved", "Glow"};
    for (int shader = 0; shader < 5; shader++) {
        ASSERT_TRUE(write_text(f.at("brenn.ini"), "shader=" + std::to_string(shader) + "\nshader_strength=1\n"));
        program_run run;
        ASSERT_EQ(run_to_end(run, f, {"cart.nes", "--game-shot", "g.png", "120"}, &x, 60), 0);
        EXPECT_NE(run.out().find(std::string("(shader ") + names[shader] + ", resolution Auto (window size), display "
                                 "mode 0)\n"),
                  std::string::npos)
            << run.out();
        picture p;
        ASSERT_TRUE(read_png(f.at("g.png"), &p));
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
                         &x, 60),
              0)
        << from_state.err();
    ASSERT_EQ(run_to_end(played, f, {"cart.nes", "--game-shot", "b.png", std::to_string(S + F)}, &x, 60), 0);
    picture a, b;
    ASSERT_TRUE(read_png(f.at("a.png"), &a));
    ASSERT_TRUE(read_png(f.at("b.png"), &b));
    EXPECT_TRUE(a.rgb == b.rgb);
}

} // namespace
