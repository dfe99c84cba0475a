// Screenshots: the game picture without the crop, the window read back, and
// the screenshot key's names (never replacing a file).
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/config.h"
#include "app/convert.h"
#include "app/screenshot.h"
#include "app/services.h"
#include "app_test_util.h"
#include "view_test_util.h"
#include "core/ppu.h"

namespace {

// Reads width, height and RGB pixels of a PNG written by our writer: the
// stored blocks are read back directly (the decoders are exercised in png_test).
bool read_png(const std::string &path, int &w, int &h, std::vector<uint8_t> &rgb) {
    std::vector<unsigned char> f;
    // 33 bytes are the signature (8) and a whole IHDR chunk (4 + 4 + 13 + 4), so the width at
    // offset 16 and the height at 20 can be read without going past the end.
    if (!read_file(path, f) || f.size() < 33) return false;
    auto be32 = [&](size_t at) {
        return (uint32_t)f[at] << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
    };
    w = (int)be32(16);
    h = (int)be32(20);
    std::vector<uint8_t> raw;
    size_t pos = 8;
    while (pos + 12 <= f.size()) {
        size_t n = be32(pos);
        if (memcmp(&f[pos + 4], "IDAT", 4) == 0) {
            // Starts after the chunk's length and type and the two zlib header bytes, and ends
            // before the four-byte checksum.
            size_t z = pos + 10, end = pos + 8 + n - 4;
            while (z < end) {
                size_t len = f[z + 1] | f[z + 2] << 8;
                // Each block has a five-byte header: the flag byte, the length and its complement.
                // Appending the payloads in order rebuilds the filtered rows even where a row
                // crosses a block border.
                raw.insert(raw.end(), f.begin() + z + 5, f.begin() + z + 5 + len);
                z += 5 + len;
            }
        }
        pos += 12 + n;
    }
    // Every row carries one filter byte before its pixels, so a 256x240 picture must give 769 *
    // 240 = 184560 bytes; another total is rejected before the rows are cut.
    size_t row = (size_t)w * 3 + 1;
    if (raw.size() != row * h) return false;
    rgb.clear();
    // Drops the filter byte and copies the rest unchanged, which is right for filter type 0, the
    // type the decoder in png_test insists on.
    for (int y = 0; y < h; y++) rgb.insert(rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    return true;
}

// Packs a pixel as 0xRRGGBB, the layout of the palette entries, so expected values can be taken
// from the palette table. The caller keeps x and y inside the picture.
uint32_t pixel(const std::vector<uint8_t> &rgb, int w, int x, int y) {
    size_t i = ((size_t)y * w + x) * 3;
    return (uint32_t)rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
}

// Puts the shared globals (config, services, palette, output size and PPU picture) into a known
// state before each test, because the tests run in one process and would otherwise see each
// other's changes.
class Screenshot : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for every test, so each one gets its own folder and
    // file names cannot clash between tests.
    scratch_dir dir;
    void SetUp() override {
        config = config_defaults();
        services.enhance = enhance_services{};
        nes_palette_build(palette);
        out_w = out_h = 0;
        for (int y = 0; y < 240; y++) {
            ppu.line_mask[y] = 0x1E;
            // Three bands mark the rows: 0 to 7 hold colour 0x16 (0x8C372C), 8 to 231 hold 0x21
            // (0x73A6FD) and 232 to 239 hold 0x2A (0x6ECA50). A picture that lost its top or
            // bottom eight lines would show the middle colour at its edge.
            for (int x = 0; x < 256; x++) ppu.fb[y * 256 + x] = (uint8_t)(y < 8 ? 0x16 : y >= 232 ? 0x2A : 0x21);
        }
    }
    void TearDown() override { config = config_defaults(); }
};

TEST_F(Screenshot, GamePictureWithoutTheCrop) {
    struct { display_case display; int w, h; } cases[] = {
        {{0, 1, 1, 1, 0, 0}, 256, 240},       // 4:3 with the crop: all 240 lines
        {{0, 1, 1, 0, 0, 0}, 256, 240},       // without the crop
        {{0, 0, 2, 1, 0, 0}, 318, 240},       // 16:9 windowed: the visible width, all lines
        {{1, 0, 2, 1, 1920, 1080}, 384, 270}, // fill: already starts above the console picture
    };
    for (auto &c : cases) {
        use_display(c.display);
        std::string path = dir / "frame.png";
        ASSERT_EQ(screenshot_write_frame(view(), path.c_str()), 0);
        int w, h;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(read_png(path, w, h, rgb));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // In these cases the file is 256x240, one pixel for each console pixel, so file
        // coordinates are also framebuffer coordinates. The wider pictures are checked by size
        // alone.
        if (c.display.aspect == 1) {
            // The overscan lines the crop hides are in the file.
            EXPECT_EQ(pixel(rgb, w, 0, 0), 0x8C372Cu);
            EXPECT_EQ(pixel(rgb, w, 100, 120), 0x73A6FDu);
            EXPECT_EQ(pixel(rgb, w, 255, 239), 0x6ECA50u);
        }
    }
}

TEST_F(Screenshot, WindowAsDrawn) {
    // A software renderer draws into this surface, so pixels can be read back without a window or
    // a graphics card.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 40, 30, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr);
    SDL_SetRenderDrawColor(r, 10, 20, 30, 255);
    SDL_RenderClear(r);
    SDL_SetRenderDrawColor(r, 200, 100, 50, 255);
    // The box covers x 5 to 11 and y 6 to 13. Below, (5, 6) and (11, 13) are its opposite corners
    // and (12, 13) is the first pixel past its right edge, which catches an offset of one.
    SDL_Rect box = {5, 6, 7, 8};
    SDL_RenderFillRect(r, &box);
    std::string path = dir / "window.png";
    ASSERT_EQ(screenshot_write_window(r, path.c_str()), 0);
    int w, h;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(path, w, h, rgb));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(pixel(rgb, w, 0, 0), 0x0A141Eu);
    EXPECT_EQ(pixel(rgb, w, 5, 6), 0xC86432u);
    EXPECT_EQ(pixel(rgb, w, 11, 13), 0xC86432u);
    EXPECT_EQ(pixel(rgb, w, 12, 13), 0x0A141Eu);
    EXPECT_EQ(screenshot_write_window(nullptr, path.c_str()), -1);
    // The renderer draws into the surface, so it has to go first.
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}

TEST_F(Screenshot, KeyNamesFilesAndNeverReplaces) {
    // Local time follows TZ, and tzset applies the change, so the expected file name holds
    // whatever zone the machine is set to.
    setenv("TZ", "UTC", 1);
    tzset();
    const time_t when = 1700000000; // 2023-11-14 22:13:20 UTC
    std::string data = dir.path + "/";
    std::string folder = dir / "screenshots";
    std::string first = folder + "/My Game_20231114_221320.png";
    char path[512];
    testing::internal::CaptureStdout();
    ASSERT_EQ(screenshot_take(view(), data.c_str(), "My Game", when, path, sizeof path), 0);
    // The same title and second as the call before, so the plain name is taken and this picture
    // must get the suffix _2.
    ASSERT_EQ(screenshot_take(view(), data.c_str(), "My Game", when, path, sizeof path), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "screenshot: " + first + "\nscreenshot: " + folder + "/My Game_20231114_221320_2.png\n");
    EXPECT_EQ(std::string(path), folder + "/My Game_20231114_221320_2.png");
    // A file the player keeps under the next name is left alone.
    std::string keep = folder + "/My Game_20231114_221320_3.png";
    // With the plain name, _2 and now _3 taken, the next picture must land on _4.
    ASSERT_TRUE(write_text(keep, "keep me"));
    // The first screenshot's bytes are kept and compared after the third call, to show that it was
    // not rewritten.
    std::vector<uint8_t> before;
    ASSERT_TRUE(read_file(first, before));
    testing::internal::CaptureStdout();
    ASSERT_EQ(screenshot_take(view(), data.c_str(), "My Game", when, path, sizeof path), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "screenshot: " + folder + "/My Game_20231114_221320_4.png\n");
    EXPECT_EQ(read_text(keep), "keep me");
    std::vector<uint8_t> after;
    ASSERT_TRUE(read_file(first, after));
    EXPECT_EQ(before, after);
    int w, h;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(read_png(first, w, h, rgb));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 240);
}

TEST_F(Screenshot, KeyTellsTheFileAndWhyWhenTheFolderCannotBeMade) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::string data = dir.path + "/";
    // An ordinary file sits where the folder belongs, so the folder cannot be made and nothing can
    // be opened beneath it.
    ASSERT_TRUE(write_text(dir / "screenshots", "a file, not a folder"));
    testing::internal::CaptureStdout();
    char path[512];
    EXPECT_EQ(screenshot_take(view(), data.c_str(), "game", 0, path, sizeof path), -1);
    // Read straight after the call, before the string and file work below can change errno.
    EXPECT_EQ(errno, ENOTDIR);
    // The path is filled in even on failure, so the caller can name the file in its message. Time
    // 0 in UTC gives 19700101_000000.
    EXPECT_EQ(std::string(path), dir / "screenshots/game_19700101_000000.png");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the caller says it, with the reason
    EXPECT_EQ(read_text(dir / "screenshots"), "a file, not a folder");
    // A name that does not fit the caller's room: nothing is written.
    EXPECT_EQ(screenshot_take(view(), (data + "x/").c_str(), "game", 0, path, 20), -1);
    // "screenshots/game_19700101_000000.png" alone is 36 characters, so no data folder could make
    // the path fit in 20 bytes.
    EXPECT_EQ(errno, ENAMETOOLONG);
}

} // namespace
