// The wide picture through the program: at 16:9 the side columns hold the
// map the cartridge's map routine answers, and the middle is the console
// picture, as the 4:3 picture shows it.
#include <gtest/gtest.h>

#include "tests/program/program_kit.h"

namespace {

// A screenshot of a scene with the given settings.
picture scene_shot(const x_server &x, const program_folder &f, int scene, const std::string &settings) {
    EXPECT_TRUE(scene_battery(f, scene));
    EXPECT_TRUE(write_text(f.at("brenn.ini"), settings));
    return take_screenshot(x, f);
}

TEST(ProgramWide, SideColumnsHoldTheMapAndTheMiddleIsTheConsolePicture) {
    x_server x;
    program_folder f;
    picture console = scene_shot(x, f, 1, "aspect=1\noverscan=1\n");
    picture wide = scene_shot(x, f, 1, "aspect=2\noverscan=1\n");
    ASSERT_EQ(console.w, 256);
    ASSERT_EQ(console.h, 240);
    ASSERT_GT(wide.w, 256);
    ASSERT_EQ(wide.h, 240);
    int side = (wide.w - 256) / 2;
    int middle_differs = 0, side_black = 0, side_pixels = 0;
    for (int y = 8; y < 232; y++) {
        for (int x0 = 0; x0 < wide.w; x0++) {
            bool in_middle = x0 >= side && x0 < side + 256;
            if (in_middle) {
                middle_differs += wide.at(x0, y) != console.at(x0 - side, y);
            } else {
                side_pixels++;
                side_black += wide.at(x0, y) == 0;
            }
        }
    }
    EXPECT_EQ(middle_differs, 0);
    // The map reaches the edges: hardly any black beside the console picture.
    EXPECT_LT(side_black, side_pixels / 20);
}

// The logo area gets the other logo, and nothing else changes: the title
// layout that is not the chosen one, and, after a patch that moves the
// cartridge to another board, the first layout although it is the chosen one
// (the patched game's own logo may be off).
TEST(ProgramTitle, ChosenLogoPaintsOnlyTheLogoArea) {
    x_server x;
    program_folder f;
    // Scene 2 shows the first layout (the Halvreth plaque), scene 3 the second.
    struct row { int scene; const char *native, *swapped; };
    const row rows[] = {
        {2, "title_sorimane=0\n", "title_sorimane=1\n"},
        {3, "title_sorimane=1\n", "title_sorimane=0\n"},
        {2, "title_sorimane=0\n", "title_sorimane=0\npatches=builtin:boardswap\n"},
    };
    for (const row &r : rows) {
        picture native = scene_shot(x, f, r.scene, std::string("aspect=1\n") + r.native);
        picture swapped = scene_shot(x, f, r.scene, std::string("aspect=1\n") + r.swapped);
        ASSERT_EQ(native.w, 256);
        ASSERT_EQ(swapped.w, 256);
        int inside = 0;
        for (int y = 0; y < 240; y++)
            for (int x0 = 0; x0 < 256; x0++) {
                bool area = y >= 32 && y < 112 && x0 >= 32 && x0 < 232;
                if (area)
                    inside += swapped.at(x0, y) != native.at(x0, y);
                else
                    ASSERT_EQ(swapped.at(x0, y), native.at(x0, y)) << r.swapped << " " << x0 << "," << y;
            }
        EXPECT_GT(inside, 2000) << r.swapped; // the other logo
    }
}

} // namespace
