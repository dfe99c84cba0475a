// Glazefold tile analysis: one 8 x 8 fixture per rule (flat, blank, line art,
// shaded blocks, stroke count, light from the top left, sprite outlines), and
// re-analysis of changed tiles only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_test_util.h"
#include "remaster_kit.h"
#include "tools/pakmake.h"

using namespace remaster_kit;

namespace {

// Expected inks: the background shade of every pixel (digits 3-5; the ink is
// value | shade << 2) and the sprite ink: '0' none, 'f' flat (value | 4 << 2),
// 's' the background ink.
struct tile_case {
    const char *what;
    const char *pattern[8];
    const char *bg_shade[8];
    const char *sprite[8];
};

// Expands to a braced list, so it can fill the array members of a case as well as a grid.
#define ROWS8(r) {r, r, r, r, r, r, r, r}

// In shaded tiles, a change of value towards the pixel above or left counts as light, one towards
// the pixel below or right as shadow, and the balance moves the shade one step from 4 to 5 or 3.
// In the solid block, row 1 column 1 differs above and left and gets 5; row 1 column 4 differs
// above and right, which cancel to 4; row 4 column 4 differs right and below and gets 3. The
// border of the tile counts as no change.
const tile_case cases[] = {
    {"uniform: every neighbour equal, all flat", ROWS8("33333333"), ROWS8("44444444"), ROWS8("ssssssss")},
    {"blank: background 0x10, sprite none", ROWS8("00000000"), ROWS8("44444444"), ROWS8("00000000")},
    {"thin diagonal {0,2}: line art",
     {"20000000", "02000000", "00200000", "00020000", "00002000", "00000200", "00000020", "00000002"},
     ROWS8("44444444"),
     {"f0000000", "0f000000", "00f00000", "000f0000", "0000f000", "00000f00", "000000f0", "0000000f"}},
    {"thin stroke {0,1} with edges everywhere: line art stays flat",
     {"00000000", "11111110", "00010000", "00010000", "00010000", "00010000", "00000000", "00000000"},
     ROWS8("44444444"),
     {"00000000", "fffffff0", "000f0000", "000f0000", "000f0000", "000f0000", "00000000", "00000000"}},
    {"solid 4 x 4 block: shaded, lit top and left, shadow bottom and right",
     {"00000000", "02222000", "02222000", "02222000", "02222000", "00000000", "00000000", "00000000"},
     {"43333444", "35554544", "35443544", "35443544", "34333544", "45555444", "44444444", "44444444"},
     {"00000000", "0ffff000", "0fssf000", "0fssf000", "0ffff000", "00000000", "00000000", "00000000"}},
    {"three strokes {0,3}: line art",
     {"30000003", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "30000000"},
     ROWS8("44444444"),
     {"f000000f", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "f0000000"}},
    {"four strokes {0,3}: shaded; a lone pixel stays flat",
     {"30000003", "00000000", "00000000", "00030000", "00000000", "00000000", "00000000", "30000000"},
     {"35444434", "54444445", "44434444", "44345444", "44454444", "44444444", "34444444", "45444444"},
     {"f000000f", "00000000", "00000000", "000f0000", "00000000", "00000000", "00000000", "f0000000"}},
    {"stroke on colour 1 (no 0): shaded",
     {"11111111", "11111111", "11111111", "22222222", "11111111", "11111111", "11111111", "11111111"},
     {"44444444", "44444444", "33333333", "44444444", "55555555", "44444444", "44444444", "44444444"},
     ROWS8("ssssssss")},
    {"sprite outline: flat next to transparent pixels, shaded inside",
     {"00000000", "01111110", "01222210", "01222210", "01222210", "01222210", "01111110", "00000000"},
     {"43333334", "35444445", "34555445", "34544345", "34544345", "34433345", "34444435", "45555554"},
     {"00000000", "0ffffff0", "0fssssf0", "0fssssf0", "0fssssf0", "0fssssf0", "0ffffff0", "00000000"}},
};

class RemasterTiles : public testing::Test {
protected:
    void SetUp() override {
        saved_chr = cart.chr;
        cart.chr = nullptr;
        memset(cart.chr_ram, 0, sizeof cart.chr_ram);
        // Setting up again after CHR RAM is cleared starts the analysis over and drops any pack,
        // so no inks of an earlier test pass as current.
        remaster_init(nullptr);
    }
    void TearDown() override {
        cart.chr = saved_chr;
        remaster_init(nullptr);
        remaster_forget();
    }
    uint8_t *saved_chr = nullptr;
};

TEST_F(RemasterTiles, EachRuleGivesItsInks) {
    int slot = 1;
    // Slots count from 1, and the checking loop must walk the cases in the same order. Slot 0
    // keeps the blank tile from SetUp.
    for (const tile_case &c : cases) put_tile(slot++, c.pattern);
    analyse();
    slot = 1;
    for (const tile_case &c : cases) {
        const uint8_t *bg = remaster_slot_inks(1, slot), *spr = remaster_slot_inks(0, slot);
        slot++;
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                uint8_t v = (uint8_t)(c.pattern[y][x] - '0');
                // The shift binds before the or: value 2 at shade 5 gives 2 | 20 = 0x16.
                uint8_t want_bg = (uint8_t)(v | (c.bg_shade[y][x] - '0') << 2);
                char s = c.sprite[y][x];
                // A transparent pixel has no sprite ink, one on the outline gets its value at
                // shade 4, such as 0x12 for value 2, and an inner one shares the background ink.
                uint8_t want_spr = s == '0' ? 0 : s == 'f' ? (uint8_t)(v | 0x10) : want_bg;
                EXPECT_EQ(bg[y * 8 + x], want_bg) << c.what << ": background ink at row " << y << " col " << x;
                EXPECT_EQ(spr[y * 8 + x], want_spr) << c.what << ": sprite ink at row " << y << " col " << x;
            }
        }
    }
}

// With a pack covering tiles X and Y loaded after the first analysis, only a
// slot whose bytes change picks up its pack inks; a new set-up starts over.
TEST_F(RemasterTiles, OnlyChangedTilesAreAnalysedAgain) {
    grid x_tile = ROWS8("01230123");
    grid y_tile = ROWS8("32103210");
    // 512 slots of 16 bytes fill the 8 KB of CHR RAM. With the same tile in each, the inks of slot
    // 0 can serve as the reference for the others.
    for (int slot = 0; slot < 512; slot++) put_tile(slot, x_tile);
    analyse();
    std::vector<uint8_t> plain(remaster_slot_inks(1, 0), remaster_slot_inks(1, 0) + 64);

    uint8_t xv[8][8], yv[8][8];
    values_of(x_tile, xv);
    values_of(y_tile, yv);
    std::vector<pakmake_tile> tiles(2);
    tiles[0] = pakmake_tile{pakmake_key_of(xv), PAK_KIND_BOTH, {}};
    tiles[1] = pakmake_tile{pakmake_key_of(yv), PAK_KIND_BOTH, {}};
    // The analysis cases above use shades 3 to 5, so their inks lie between 0x0C and 0x17; 0x21
    // and 0x22 mark inks from the pack.
    memset(tiles[0].inks, 0x21, 64);
    memset(tiles[1].inks, 0x22, 64);
    scratch_dir dir;
    ASSERT_TRUE(write_bytes(dir / "remaster.pak", pakmake_bytes(tiles)));
    // Loads the pack without a new set-up, which would analyse every slot again and hide whether
    // unchanged ones are left alone.
    ASSERT_EQ(remaster_load_pack((dir / "remaster.pak").c_str()), 2u);

    put_tile(300, y_tile);
    analyse();
    for (int slot = 0; slot < 512; slot++) {
        const uint8_t *bg = remaster_slot_inks(1, slot);
        const uint8_t *spr = remaster_slot_inks(0, slot);
        if (slot == 300) {
            EXPECT_EQ(std::vector<uint8_t>(bg, bg + 64), std::vector<uint8_t>(64, 0x22));
            EXPECT_EQ(std::vector<uint8_t>(spr, spr + 64), std::vector<uint8_t>(64, 0x22));
        } else {
            // The pack covers this tile as well, so finding the old inks means the slot was
            // skipped, not analysed with an equal result.
            ASSERT_EQ(std::vector<uint8_t>(bg, bg + 64), plain) << "slot " << slot << " was analysed again";
        }
    }

    remaster_init((dir / "remaster.pak").c_str());
    analyse();
    // The bytes of these slots have not changed since the last analysis; the new set-up alone
    // brings in their pack inks. The picks are both ends and the neighbours of slot 300.
    for (int slot : {0, 299, 301, 511}) EXPECT_EQ(remaster_slot_inks(1, slot)[0], 0x21) << "slot " << slot;
    EXPECT_EQ(remaster_slot_inks(1, 300)[0], 0x22);
}

// A pack record replaces the inks of the layers it has and leaves the other
// layer to the analysis; a record of another kind replaces nothing.
TEST_F(RemasterTiles, PackRecordsReplaceOnlyTheirLayers) {
    struct kind_case {
        uint8_t kind;
        const char *pattern[8];
        bool bg, spr;  // the layer's inks come from the pack
    };
    // The patterns differ so that each record has its own key.
    const kind_case kinds[] = {
        {PAK_KIND_BG, ROWS8("01230123"), true, false},
        {PAK_KIND_SPRITE, ROWS8("32103210"), false, true},
        {PAK_KIND_BOTH, ROWS8("00112233"), true, true},
        {3, ROWS8("33221100"), false, false},
    };
    const int n = (int)(sizeof kinds / sizeof kinds[0]);
    auto put_all = [&] {
        for (int i = 0; i < n; i++) put_tile(10 + i, kinds[i].pattern);
    };
    using inks = std::vector<uint8_t>;
    // Returns a copy, so the inks saved before the pack is loaded do not follow a later analysis.
    auto inks_of = [](int layer, int slot) {
        const uint8_t *p = remaster_slot_inks(layer, slot);
        return inks(p, p + 64);
    };
    put_all();
    // No pack is loaded yet, so these inks come from the analysis alone and are the reference for
    // a layer that a record leaves out.
    analyse();
    std::vector<inks> analysed_bg, analysed_spr;
    for (int i = 0; i < n; i++) {
        analysed_bg.push_back(inks_of(1, 10 + i));
        analysed_spr.push_back(inks_of(0, 10 + i));
    }

    std::vector<pakmake_tile> tiles;
    for (int i = 0; i < n; i++) {
        uint8_t v[8][8];
        values_of(kinds[i].pattern, v);
        tiles.push_back(pakmake_tile{pakmake_key_of(v), kinds[i].kind, {}});
        // Each record has its own ink byte, 0x21 to 0x24, so inks taken from the wrong record
        // show.
        memset(tiles.back().inks, 0x21 + i, 64);
    }
    scratch_dir dir;
    ASSERT_TRUE(write_bytes(dir / "remaster.pak", pakmake_bytes(tiles)));
    // The record of kind 3 counts as loaded although it replaces no inks.
    ASSERT_EQ(remaster_init((dir / "remaster.pak").c_str()), (unsigned)n);
    put_all();
    analyse();
    for (int i = 0; i < n; i++) {
        const kind_case &k = kinds[i];
        inks pack_inks(64, (uint8_t)(0x21 + i));
        EXPECT_EQ(inks_of(1, 10 + i), k.bg ? pack_inks : analysed_bg[i]) << "kind " << (int)k.kind << ": background";
        EXPECT_EQ(inks_of(0, 10 + i), k.spr ? pack_inks : analysed_spr[i]) << "kind " << (int)k.kind << ": sprite";
    }
}

TEST_F(RemasterTiles, ReadyFollowsInitAndForget) {
    // SetUp has already set the textures up, so they are forgotten first. Being ready does not
    // take a pack: remaster_init(nullptr) is enough.
    remaster_forget();
    EXPECT_EQ(remaster_ready(), 0);
    remaster_init(nullptr);
    EXPECT_EQ(remaster_ready(), 1);
    remaster_forget();
    EXPECT_EQ(remaster_ready(), 0);
}

}  // namespace
