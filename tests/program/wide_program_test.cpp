// The wide picture through the program: at 16:9 the side columns hold the
// map the cartridge's map routine answers, and the middle is the console
// picture, as the 4:3 picture shows it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/program/program_kit.h"

namespace {

// A battery file that makes the cartridge start in its map scene.
void map_scene_battery(const program_folder &f) {
    std::string sav(8192, '\0');
    sav.replace(0, 4, "CART");
    sav[10] = 1;
    mkdir(f.at("saves").c_str(), 0755);
    ASSERT_TRUE(write_text(f.at("saves/cart.sav"), sav));
}

picture shot(const x_server &x, const program_folder &f, const char *aspect) {
    EXPECT_TRUE(write_text(f.at("brenn.ini"), std::string("aspect=") + aspect + "\noverscan=1\n"));
    std::vector<std::string> paths = take_screenshots(x, f, 1);
    picture p;
    EXPECT_EQ(paths.size(), 1u);
    if (!paths.empty()) {
        EXPECT_TRUE(read_png(paths[0], &p));
    }
    return p;
}

TEST(ProgramWide, SideColumnsHoldTheMapAndTheMiddleIsTheConsolePicture) {
    x_server x;
    program_folder f;
    map_scene_battery(f);
    picture console = shot(x, f, "1");
    map_scene_battery(f);
    picture wide = shot(x, f, "2");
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

} // namespace
