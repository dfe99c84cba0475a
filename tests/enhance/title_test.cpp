// The title swap: the fingerprint, both title layouts recognised on the test
// cartridge's title screens and not on near misses, the logos painted into
// the 200 x 80 area and the area put back, the logo tables against their
// pictures, and the swap through the colour conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/convert.h"
#include "app/services.h"
#include "core/digest.h"
#include "enhance/title.h"
#include "enhance/title_internal.h"
#include "widescreen_kit.h"

namespace {

// The area the picture is converted for, as the drawing would pass it.
int out_w, out_h;
// Built anew at each call, so it follows the config fields the test has just set. Nothing here
// assigns out_w and out_h, so they keep their static zero.
convert_view view() { return convert_view_of(config, out_w, out_h); }

// FNV-1a state after the last byte's XOR, before its multiplication.
uint64_t reference_print(const std::vector<uint8_t> &b) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < b.size(); i++) {
        h ^= b[i];
        // The last byte is mixed in but not multiplied, so the one byte 'a' gives the start value
        // XOR 0x61. No bytes at all give the start value itself.
        if (i + 1 < b.size()) h *= 0x100000001B3ull;
    }
    return h;
}

// The patterns the two layouts are recognised by, as the screen shows them.
std::vector<uint8_t> layout1_patterns() { return {cart.chr_ram + 0x800, cart.chr_ram + 0x8C0}; }
// Collects 8 rows of 25 tiles, 200 x 16 = 3200 bytes, in screen order, so a tile shown twice
// counts twice. It depends on the nametable as well as on the patterns, and takes the patterns
// from the table at $0000.
std::vector<uint8_t> layout2_patterns() {
    std::vector<uint8_t> out;
    for (int row = 4; row <= 11; row++)
        for (int col = 4; col <= 28; col++) {
            const uint8_t *p = cart.chr_ram + 16 * ppu.vram[ppu.nt_map[0] + row * 32 + col];
            out.insert(out.end(), p, p + 16);
        }
    return out;
}

// A logo picture read from its XPM source: NES colour per pixel, 255 transparent.
struct logo_picture {
    int w = 0, h = 0;
    // Row by row, w * h entries: pixel (x, y) is at y * w + x.
    std::vector<int> pixels;
};

// Expects one string per line: the header first, then the colours, then the rows. A file that
// cannot be opened gives a 0 x 0 picture, which the callers' size checks catch.
logo_picture read_logo(const std::string &name) {
    std::ifstream in(std::string(HALVRETH_SOURCE_DIR) + "/enhance/logos/" + name + ".xpm");
    std::vector<std::string> strings;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '"') strings.push_back(line.substr(1, line.rfind('"') - 1));
    logo_picture p;
    int colours = 0;
    if (strings.empty() || sscanf(strings[0].c_str(), "%d %d %d", &p.w, &p.h, &colours) != 3) return p;
    std::map<char, int> map;
    for (int c = 1; c <= colours; c++) {
        const std::string &s = strings[c];
        size_t at = s.find(" s nes");
        // The search text is six characters long, so the two hex digits after it are the colour:
        // "s nes27" gives 0x27. A colour without that name, such as None, becomes 255.
        map[s[0]] = at == std::string::npos ? 255 : std::stoi(s.substr(at + 6, 2), nullptr, 16);
    }
    for (int y = 0; y < p.h; y++)
        for (char ch : strings[1 + colours + y]) p.pixels.push_back(map[ch]);
    return p;
}

// Each pair is a count and a colour, so 02 27 gives two pixels of 0x27. An odd last byte would be
// ignored, which is why the table test checks for an even size separately.
std::vector<int> decode_runs(const uint8_t *runs, size_t size) {
    std::vector<int> out;
    for (size_t i = 0; i + 1 < size; i += 2) out.insert(out.end(), runs[i], runs[i + 1]);
    return out;
}

TEST(TitlePrint, FingerprintIsTheFnvStateBeforeTheLastMultiplication) {
    // Published FNV-1a 64 vectors.
    const uint8_t a = 'a';
    EXPECT_EQ(title_fingerprint(&a, 1), 0xCBF29CE484222325ull ^ 'a');
    // The full hash of the first five letters already includes the multiplication after 'a', so
    // only the XOR with 'r' is left to do.
    EXPECT_EQ(title_fingerprint((const uint8_t *)"foobar", 6), digest_fnv1a64("fooba", 5) ^ 'r');
    // The one multiplication left out turns the fingerprint into the published hash of "foobar".
    EXPECT_EQ(title_fingerprint((const uint8_t *)"foobar", 6) * DIGEST_FNV1A64_PRIME, 0x85944171F73967E8ull);
}

// ---------------------------------------------------------------- scenes

class Title : public testing::Test {
protected:
    void TearDown() override {
        // The prints are set globally and outlive a test, so the game's own are put back for the
        // tests that follow.
        title_set_prints(TITLE_LAYOUT1_PRINT, TITLE_LAYOUT2_PRINT);
        title_undo();
    }
    // Boots a title scene and makes its patterns the ones looked for.
    void boot(int scene) {
        wk::boot_scene("testcart", scene);
        // Both prints are taken whichever scene is booted, and only after the boot, since they
        // read the pattern memory and nametable it fills. On the first title screen print2 is
        // therefore the print of that screen's own tiles.
        print1 = reference_print(layout1_patterns());
        print2 = reference_print(layout2_patterns());
        title_set_prints(print1, print2);
    }
    uint64_t print1 = 0, print2 = 0;
};

struct scene_case {
    const char *what;
    int scene;
    // Runs after the boot, on the live machine state and on the fixture's two prints.
    std::function<void(uint64_t &, uint64_t &)> change;  // may change the prints too
    int want;
};

TEST_F(Title, LayoutsOnTheCartridgeAndNearMisses) {
    const scene_case cases[] = {
        {"first layout", wk::SCENE_TITLE1, [](uint64_t &, uint64_t &) {}, 1},
        {"second layout", wk::SCENE_TITLE2, [](uint64_t &, uint64_t &) {}, 2},
        {"first layout, one frame tile changed", wk::SCENE_TITLE1,
         [](uint64_t &, uint64_t &) { ppu.vram[ppu.nt_map[0] + 4 * 32 + 5] = 0x82; }, 0},
        {"first layout, a corner changed", wk::SCENE_TITLE1,
         [](uint64_t &, uint64_t &) { ppu.vram[ppu.nt_map[0] + 13 * 32 + 27] = 0x88; }, 0},
        {"first layout, one pattern byte changed", wk::SCENE_TITLE1,
         [](uint64_t &, uint64_t &) { cart.chr_ram[0x8A3] ^= 0x10; }, 0},
        {"first layout's patterns fail: the second is tried", wk::SCENE_TITLE1,
         [](uint64_t &, uint64_t &p2) {
             // Byte 3 of tile $8A, inside the range $800-$8BF that the first print covers, so one
             // flipped bit is enough to make the first layout fail.
             cart.chr_ram[0x8A3] ^= 0x10;
             ppu.palette[0] = 0x01;
             // Taken after the pattern byte changed, because the second print reads the same
             // pattern memory and must describe it as it now stands.
             p2 = reference_print(layout2_patterns());
         },
         2},
        {"first layout, fine x 1", wk::SCENE_TITLE1, [](uint64_t &, uint64_t &) { ppu.line0_fine_x = 1; }, 0},
        {"first layout, scrolled a line", wk::SCENE_TITLE1, [](uint64_t &, uint64_t &) { ppu.line0_t = 0x1000; },
         0},
        {"first layout, background hidden", wk::SCENE_TITLE1, [](uint64_t &, uint64_t &) { ppu.mask &= ~0x08; },
         0},
        {"second layout, backdrop $0F", wk::SCENE_TITLE2, [](uint64_t &, uint64_t &) { ppu.palette[0] = 0x0F; },
         0},
        {"second layout, backdrop $1F", wk::SCENE_TITLE2,
         [](uint64_t &, uint64_t &) { ppu.palette[0] = 0x1F; }, 2},
        {"second layout, one tile changed", wk::SCENE_TITLE2,
         [](uint64_t &, uint64_t &) { ppu.vram[ppu.nt_map[0] + 6 * 32 + 8] = 'U'; }, 0},
        {"second layout, patterns from the other table", wk::SCENE_TITLE2,
         [](uint64_t &, uint64_t &) { ppu.line0_ctrl |= 0x10; }, 0},
        {"first layout with the game's fingerprints", wk::SCENE_TITLE1,
         [](uint64_t &p1, uint64_t &p2) {
             // The test cartridge has patterns of its own, so with the game's prints even a
             // correct screen must not be recognised.
             p1 = TITLE_LAYOUT1_PRINT;
             p2 = TITLE_LAYOUT2_PRINT;
         },
         0},
        {"second layout with the game's fingerprints", wk::SCENE_TITLE2,
         [](uint64_t &p1, uint64_t &p2) {
             p1 = TITLE_LAYOUT1_PRINT;
             p2 = TITLE_LAYOUT2_PRINT;
         },
         0},
        {"the map scene", wk::SCENE_MAP, [](uint64_t &, uint64_t &) {}, 0},
    };
    for (const scene_case &c : cases) {
        // Booting for each case keeps one case's change to the picture or the prints from reaching
        // the next.
        boot(c.scene);
        c.change(print1, print2);
        // boot() has already passed on the prints, so they must be set again in case the change
        // replaced one.
        title_set_prints(print1, print2);
        EXPECT_EQ(title_scene(), c.want) << c.what;
    }
}

TEST(TitleConstants, TheProgramLooksForTheGamesFingerprints) {
    // The defaults of the seam are the supported game's.
    EXPECT_EQ(TITLE_LAYOUT1_PRINT, 0x3D89E20793496A25ull);
    EXPECT_EQ(TITLE_LAYOUT2_PRINT, 0xB4DB17AF74B9870Bull);
    EXPECT_EQ(title_available(), 1);
}

// ---------------------------------------------------------------- drawing

struct buffers {
    std::vector<uint8_t> fb;
    std::vector<uint32_t> bg, spr;
    // Copies the buffers rather than pointing at them, so a snapshot stays as it was while later
    // draws change the console's.
    static buffers now() {
        return {{ppu.fb, ppu.fb + sizeof ppu.fb}, {ppu.hd_bg, ppu.hd_bg + 240 * 256},
                {ppu.hd_spr, ppu.hd_spr + 240 * 256}};
    }
    bool operator==(const buffers &o) const { return fb == o.fb && bg == o.bg && spr == o.spr; }
};

class TitleDraw : public Title {
protected:
    void SetUp() override {
        boot(wk::SCENE_TITLE2);
        // HD words that a draw must clear and an undo must bring back.
        for (int i = 0; i < 240 * 256; i++) {
            // Each pixel gets its own word: the index stays below 0x10000 and the two buffers
            // differ in bit 20. A word restored to the wrong place or the wrong buffer is
            // therefore noticed.
            ppu.hd_bg[i] = 0x08000000u | (uint32_t)i;
            ppu.hd_spr[i] = 0x08100000u | (uint32_t)i;
        }
        original = buffers::now();
    }
    // Checks the logo area against a picture painted at (32, 32) over the backdrop.
    void expect_logo(const logo_picture &p, const char *what) {
        uint8_t backdrop = ppu.palette[0] & 0x3F;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++) {
                size_t i = (size_t)y * 256 + x;
                // Both ends are included: 231 - 32 + 1 = 200 columns and 111 - 32 + 1 = 80 rows.
                bool area = x >= 32 && x <= 231 && y >= 32 && y <= 111;
                if (!area) {
                    ASSERT_EQ(ppu.fb[i], original.fb[i]) << what << ": outside the area " << x << "," << y;
                    ASSERT_EQ(ppu.hd_bg[i], original.bg[i]);
                    continue;
                }
                int lx = x - 32, ly = y - 32;
                // A picture smaller than the area counts as transparent beyond its right and
                // bottom edges, so the backdrop is expected there too.
                int v = lx < p.w && ly < p.h ? p.pixels[ly * p.w + lx] : 255;
                ASSERT_EQ(ppu.fb[i], v == 255 ? backdrop : v) << what << " at " << x << "," << y;
                // The OR is zero only when both words are. The loop's starting words are all
                // nonzero, so this shows that the draw cleared them.
                ASSERT_EQ(ppu.hd_bg[i] | ppu.hd_spr[i], 0u) << what << " at " << x << "," << y;
            }
    }
    // Taken after the HD words are filled in, so comparing with it also checks that undo brings
    // those back.
    buffers original;
};

TEST_F(TitleDraw, HalvrethPlaqueFillsItsBoxAndTheBackdropBeside) {
    logo_picture plaque = read_logo("halvreth");
    // Checked before drawing: a picture that failed to load has size 0 x 0 and stops the test
    // here.
    ASSERT_EQ(plaque.w, TITLE_HALVRETH_W);
    ASSERT_EQ(plaque.h, TITLE_HALVRETH_H);
    title_draw(1);
    expect_logo(plaque, "Halvreth");
    for (int y = 32; y <= 111; y++) EXPECT_EQ(ppu.fb[y * 256 + 224], 0x01) << "column 224 shows the backdrop";
    title_undo();
    EXPECT_TRUE(buffers::now() == original);
}

TEST_F(TitleDraw, SorimaneLogoShowsTheBackdropThroughItsTransparentPixels) {
    logo_picture logo = read_logo("sorimane");
    ASSERT_EQ(logo.w, TITLE_SORIMANE_W);
    ASSERT_EQ(logo.h, TITLE_SORIMANE_H);
    title_draw(2);
    expect_logo(logo, "Sorimane");
    title_undo();
    EXPECT_TRUE(buffers::now() == original);
}

TEST_F(TitleDraw, DrawingTwiceStillUndoesToTheConsolePicture) {
    title_draw(2);
    // The second draw must not save the first logo as the console's picture, or the undo would
    // bring back the Sorimane logo.
    title_draw(1);
    title_undo();
    EXPECT_TRUE(buffers::now() == original);
    title_undo();  // nothing saved any more
    EXPECT_TRUE(buffers::now() == original);
}

TEST_F(TitleDraw, UndoAfterANewFrameRestoresNothing) {
    title_draw(1);
    buffers drawn = buffers::now();
    // Stands in for a new frame: the saved area belongs to the old one and must not be pasted over
    // the new picture.
    ppu.frame_count++;
    title_undo();
    EXPECT_TRUE(buffers::now() == drawn);
    // With the old count back, the frame check alone would allow a restore, so an unchanged
    // picture proves that the saved area was dropped.
    ppu.frame_count--;
    title_undo();  // forgotten by the first undo
    EXPECT_TRUE(buffers::now() == drawn);
}

TEST(TitleLogos, TablesCoverTheirBoxesInTheirColours) {
    struct logo_case {
        const char *what;
        const uint8_t *runs;
        size_t size;
        int w, h;
        std::vector<int> colours;
        bool transparent;
    };
    const logo_case cases[] = {
        {"Halvreth", title_halvreth_runs, title_halvreth_runs_size, TITLE_HALVRETH_W, TITLE_HALVRETH_H,
         {0x00, 0x10, 0x30}, false},
        {"Sorimane", title_sorimane_runs, title_sorimane_runs_size, TITLE_SORIMANE_W, TITLE_SORIMANE_H,
         {0x0F, 0x00, 0x20, 0x27, 0x30, 0x36, 0x37, 0xFF}, true},
    };
    for (const logo_case &c : cases) {
        std::vector<int> pixels = decode_runs(c.runs, c.size);
        EXPECT_EQ(c.size % 2, 0u) << c.what;
        // The runs must fill the box exactly; a wrong count in one run would shift all the pixels
        // after it.
        EXPECT_EQ(pixels.size(), (size_t)(c.w * c.h)) << c.what;
        std::map<int, int> seen;
        for (int v : pixels) seen[v]++;
        for (const auto &[v, n] : seen)
            EXPECT_NE(std::find(c.colours.begin(), c.colours.end(), v), c.colours.end())
                << c.what << " uses colour " << v;
        EXPECT_EQ(seen.count(0xFF) > 0, c.transparent) << c.what;
        // One listed colour may go unused: at least 2 of Halvreth's 3 and 7 of Sorimane's 8 must
        // appear. The loop above already rules out unlisted ones.
        EXPECT_GE(seen.size(), c.colours.size() - 1) << c.what << ": most of its colours are used";
    }
}

// ---------------------------------------------------------------- conversion

struct swap_case {
    const char *what;
    // The second number goes into config.title_sorimane: 1 asks for the Sorimane logo, 0 for the
    // Halvreth one.
    int scene, sorimane;
    int board_changed;
    int logo;  // 0 none, 1 Halvreth, 2 Sorimane
};

TEST_F(Title, SwapThroughTheColourConversion) {
    // A screen that already shows the wanted logo is left alone, with one exception: a changed
    // board makes the Halvreth logo be painted over its own screen. The last case shows that this
    // does not hold for Sorimane.
    const swap_case cases[] = {
        {"Halvreth screen, Sorimane wanted", wk::SCENE_TITLE1, 1, 0, 2},
        {"Halvreth screen, Halvreth wanted", wk::SCENE_TITLE1, 0, 0, 0},
        {"Halvreth screen, Halvreth wanted, board changed", wk::SCENE_TITLE1, 0, 1, 1},
        {"Sorimane screen, Halvreth wanted", wk::SCENE_TITLE2, 0, 0, 1},
        {"Sorimane screen, Sorimane wanted", wk::SCENE_TITLE2, 1, 1, 0},
    };
    // Static, so that the lambda below can read it without a capture.
    static int board_changed;
    for (const swap_case &c : cases) {
        config = config_defaults();
        config.aspect = 1;
        config.overscan = 0;
        config.title_sorimane = c.sorimane;
        // Starts from empty services, so just the title calls and the board question set below are
        // connected.
        services = shell_services{};
        services.enhance.title_available = title_available;
        services.enhance.title_scene = title_scene;
        services.enhance.title_draw = title_draw;
        services.enhance.title_undo = title_undo;
        board_changed = c.board_changed;
        services.patch.patch_board_changed = [] { return board_changed; };
        nes_palette_build(palette);
        boot(c.scene);
        // The conversion paints the logo and takes it away again within one call, so this snapshot
        // must match afterwards even when a logo was swapped in.
        buffers before = buffers::now();
        ASSERT_EQ(convert_frame_to_rgb(view(), SDL_Rect{0, 0, 256, 240}), 0) << c.what;
        EXPECT_TRUE(buffers::now() == before) << c.what << ": the console's buffers are put back";
        // What the converted picture shows at the logo area.
        if (c.logo) title_draw(c.logo);
        // The expected logo has been painted again by title_draw, so the frame buffer holds what
        // the conversion should have seen, and each converted pixel can be worked out from it.
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++) {
                // The top three mask bits, the colour emphasis, choose one of eight blocks of 64
                // colours: mask 0x1E uses entries 0-63, 0x3E would use 64-127. The OR makes the
                // pixel opaque.
                uint32_t want = palette[(ppu.line_mask[y] >> 5) * 64 + (ppu.fb[y * 256 + x] & 63)] | 0xFF000000u;
                ASSERT_EQ(convert_rgb[y * 256 + x], want) << c.what << " at " << x << "," << y;
            }
        // Removes the logo painted for the comparison before the next case boots.
        title_undo();
    }
    // Config and services are global, so later tests get the defaults back.
    config = config_defaults();
    services = shell_services{};
}

}  // namespace
