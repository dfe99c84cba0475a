// The tile pack maker: its description language, the bytes it writes (read
// back by the textures), and the program's answers to bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "remaster_kit.h"
#include "tools/pakmake.h"

using namespace remaster_kit;

namespace {

// Checks the pack maker from text to file: pakmake_parse turns a description into tiles or a
// message with a line number, and pakmake_bytes lays the tiles out as a header and fixed-size
// records. The key of a drawn pattern must equal the one computed from the tile's CHR bytes, since
// pack tiles are looked up by key. The last test runs the program itself, loads its pack through
// remaster_init, and checks that failed runs leave the earlier pack as it was.
std::string rows(const char *row) {
    std::string s;
    for (int i = 0; i < 8; i++) s += std::string(row) + "\n";
    return s;
}

const std::string INKS = "inks\n" + rows("10 11 12 13 14 15 16 17");

TEST(RemasterPakmake, BadDescriptionsNameTheirLine) {
    // Something missing from a tile, such as its inks, is reported at the line where the tile
    // starts; a malformed row is reported at its own line.
    const struct {
        const char *what;
        std::string text, error;
    } cases[] = {
        {"word before any tile", "pattern\n", "line 1: \"pattern\" before the first tile"},
        {"unknown kind", "# pack\ntile big\n", "line 2: unknown kind \"big\""},
        {"kind above 255", "tile 256\n", "line 1: unknown kind \"256\""},
        {"kind missing", "tile\n", "line 1: tile takes one kind"},
        {"no pattern or key", "tile bg\n" + INKS, "line 1: tile without a pattern or key"},
        {"no inks for a background tile", "tile bg\nkey 12\n", "line 1: tile needs inks"},
        {"no inks for kind 2", "tile 2\nkey 12\ntile 3\nkey 13\n", "line 1: tile needs inks"},
        {"pattern digit 4", "tile 7\npattern\n01234000\n", "line 3: a pattern row is 8 digits 0-3"},
        {"pattern row too short", "tile 7\npattern\n0123400\n", "line 3: a pattern row is 8 digits 0-3"},
        {"pattern cut short", "tile 7\npattern\n" + std::string("00000000\n") + "00000000\n", "line 2: pattern needs 8 rows"},
        {"ink row of 7 bytes", "tile 7\nkey 1\ninks\n10 11 12 13 14 15 16\n", "line 4: an ink row is 8 bytes"},
        {"ink byte not hex", "tile 7\nkey 1\ninks\n10 11 12 13 14 15 16 1G\n", "line 4: an ink row is 8 bytes"},
        {"ink byte of three digits", "tile 7\nkey 1\ninks\n10 11 12 13 14 15 16 100\n", "line 4: an ink row is 8 bytes"},
        {"key of 17 digits", "tile 7\nkey 11112222333344445\n", "line 2: key takes 1 to 16 hex digits"},
        {"key not hex", "tile 7\nkey 12x\n", "line 2: key takes 1 to 16 hex digits"},
        {"key and pattern", "tile 7\nkey 1\npattern\n", "line 3: the tile already has a pattern or key"},
        {"inks twice", "tile 7\nkey 1\n" + INKS + "inks\n", "line 12: the tile already has inks"},
        {"unknown word", "tile 7\nkey 1\ncolour 3\n", "line 3: unknown word \"colour\""},
        {"rows on the command line", "tile 7\npattern 00000000\n", "line 2: \"pattern\" stands alone"},
    };
    for (const auto &c : cases) {
        std::vector<pakmake_tile> tiles;
        std::string error;
        EXPECT_EQ(pakmake_parse(c.text, tiles, error), 0) << c.what;
        // Only the start of the message is compared, so the parser may say more after it.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what << ": " << error;
    }
}

TEST(RemasterPakmake, DescriptionBecomesRecords) {
    // Mixes CRLF and LF line ends, comments, an empty line and a key in both letter cases. Kind 9
    // parses without inks, while a background tile is refused without them.
    std::string text =
        "# two tiles\r\n"
        "tile both   # kind by name\r\n"
        "pattern\r\n" +
        rows("00000000") + INKS +
        "\n"
        "tile 9\n"
        "key FfEe0011\n";
    std::vector<pakmake_tile> tiles;
    std::string error;
    ASSERT_EQ(pakmake_parse(text, tiles, error), 1) << error;
    ASSERT_EQ(tiles.size(), 2u);
    // The key of a blank tile: FNV-1a 64 of 16 zero bytes.
    EXPECT_EQ(tiles[0].key, 0x88201fb960ff6465ull);
    EXPECT_EQ(tiles[0].kind, PAK_KIND_BOTH);
    for (int i = 0; i < 64; i++) EXPECT_EQ(tiles[0].inks[i], 0x10 + i % 8) << i;
    EXPECT_EQ(tiles[1].key, 0xFFEE0011ull);
    EXPECT_EQ(tiles[1].kind, 9);
    EXPECT_EQ(tiles[1].inks[0], 0);

    std::vector<uint8_t> b = pakmake_bytes(tiles);
    // A 12-byte header, then 73 bytes per tile: 8 of key, 1 of kind, 64 of inks. The first tile
    // has its kind at 12 + 8 = 20 and its inks from 21 to 84; the second has its kind at 12 + 73 +
    // 8 = 93.
    ASSERT_EQ(b.size(), 12u + 2 * 73);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 12),
              (std::vector<uint8_t>{'B', 'R', 'N', 'R', 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(b[12], 0x65);   // key, little-endian
    EXPECT_EQ(b[19], 0x88);
    EXPECT_EQ(b[20], PAK_KIND_BOTH);
    EXPECT_EQ(b[21], 0x10);
    EXPECT_EQ(b[21 + 63], 0x17);
    EXPECT_EQ(b[12 + 73 + 8], 9);
}

// The pattern's key is the one the textures compute from CHR RAM.
TEST(RemasterPakmake, PatternKeyMatchesTheTilesBytes) {
    // Rows of 1 set only the low bit plane and rows of 2 only the high one, and the last two rows
    // are not symmetrical, so swapped planes or mirrored bits change the bytes behind the key.
    grid g = {"01233210", "11111111", "22222222", "33333333", "00000000", "12121212", "03030303", "30303030"};
    uint8_t v[8][8];
    values_of(g, v);
    EXPECT_EQ(pakmake_key_of(v), remaster_tile_key(tile_bytes(g).data()));
    uint8_t ones[16];
    for (uint8_t &b : ones) b = 0xFF;
    grid solid = {"33333333", "33333333", "33333333", "33333333", "33333333", "33333333", "33333333", "33333333"};
    values_of(solid, v);
    // A fixed number catches a change made alike to both key functions, which comparing them with
    // each other would let through.
    EXPECT_EQ(pakmake_key_of(v), 0xd6607508f5a1e855ull);
    EXPECT_EQ(remaster_tile_key(ones), 0xd6607508f5a1e855ull);
}

TEST(RemasterPakmake, ProgramWritesPacksAndKeepsTheOldOneOnError) {
    scratch_dir dir;
    std::string good = dir / "good.txt", bad = dir / "bad.txt", pak = dir / "remaster.pak";
    ASSERT_TRUE(write_text(good, "tile sprite\nkey 2a\n" + INKS));
    ASSERT_TRUE(write_text(bad, "tile sprite\nkey 2a\ninks\n10\n"));
    const std::string tool = PAKMAKE;

    std::string out;
    ASSERT_EQ(run_command(tool + " " + good + " " + pak, &out), 0);
    EXPECT_EQ(out, "pakmake: 1 tiles written to " + pak + "\n");
    std::vector<unsigned char> first;
    ASSERT_TRUE(read_file(pak, first));
    EXPECT_EQ(first.size(), 12u + 73);
    EXPECT_EQ(remaster_init(pak.c_str()), 1u);
    const pack_tile *t = remaster_pack_find(0x2a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->has_spr, 1);
    EXPECT_EQ(t->has_bg, 0);
    EXPECT_EQ(t->ink_spr[7], 0x17);
    remaster_init(nullptr);
    remaster_forget();

    // Exit code 1 stands for a description or output that fails, 2 for a wrong command line.
    const struct {
        const char *what;
        std::string args, message;
        int code;
    } failures[] = {
        {"bad description", bad + " " + pak, "line 4: an ink row is 8 bytes", 1},
        {"missing description", (dir / "none.txt") + " " + pak, "cannot read", 1},
        {"folder as description", dir.path + " " + pak, "cannot read", 1},
        {"output folder missing", good + " " + (dir / "no/remaster.pak"), "cannot write", 1},
        {"one argument", good, "usage: pakmake DESCRIPTION OUTPUT.pak", 2},
    };
    for (const auto &f : failures) {
        std::string err;
        // 2>&1 brings the error output into the captured text, where the message is looked for.
        EXPECT_EQ(run_command(tool + " " + f.args + " 2>&1", &err), f.code) << f.what;
        EXPECT_NE(err.find(f.message), std::string::npos) << f.what << ": " << err;
        std::vector<unsigned char> now;
        ASSERT_TRUE(read_file(pak, now));
        EXPECT_EQ(now, first) << f.what << " changed the earlier pack";
    }
}

}  // namespace
