// The wide picture's decode on the test cartridge's map scene: the camera
// search, the ring of squares from the stand-in map routine, the people from
// the object tables, the machine left as it was, the gates and the cache,
// and the misbehaving routines of the cartridge variants.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/mapper.h"
#include "core/mem.h"
#include "widescreen_kit.h"

namespace {

std::vector<uint8_t> state_image() {
    std::vector<uint8_t> img(NES_STATE_SIZE);
    EXPECT_EQ(nes_state_save(img.data(), img.size()), 0);
    return img;
}

// Everything of the machine a sandbox call could touch, outside the state image.
struct machine_extra {
    uint64_t instructions, rts[5], rti[5];
    uint8_t flow_event, sandbox_active;
    const uint8_t *prg_ptr[4];
    uint8_t *chr_ptr[8];
    bool operator==(const machine_extra &o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

machine_extra extra() {
    machine_extra e;
    memset(&e, 0, sizeof e);
    e.instructions = sys.instructions;
    memcpy(e.rts, sys.rts_by_kind, sizeof e.rts);
    memcpy(e.rti, sys.rti_by_kind, sizeof e.rti);
    e.flow_event = sys.flow_event;
    e.sandbox_active = sys.sandbox_active;
    memcpy(e.prg_ptr, mapper.prg_ptr, sizeof e.prg_ptr);
    memcpy(e.chr_ptr, mapper.chr_ptr, sizeof e.chr_ptr);
    return e;
}

void decode_now() {
    widescreen.stamped = 0;
    widescreen_decode();
}

class WideCart : public testing::Test {
protected:
    void SetUp() override { wk::boot_scene("testcart", wk::SCENE_MAP); }
};

TEST_F(WideCart, SceneShowsTheStandInMapAtTheCamera) {
    // The fixture itself: the nametables show the model's squares where the
    // camera says, so a failing decode below is the decode's fault.
    ASSERT_EQ(ppu.line_mask[100], 0x1E);
    ASSERT_EQ(nes_peek(0x00EC), wk::CAM_X);
    auto sprite = [](int x, int y) {  // the console's own sprites of objects 2 and 4
        return (x >= 120 && x < 136 && y >= 97 && y < 113) || (x < 16 && y >= 151 && y < 167);
    };
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            if (!sprite(x, y)) {
                ASSERT_EQ(ppu.fb[y * 256 + x], wk::map_index(x, y)) << x << "," << y;
            }
}

TEST_F(WideCart, DecodeFindsTheCameraAndFillsTheRingFromTheRoutine) {
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    EXPECT_EQ(widescreen.cam_dx, 0);
    EXPECT_EQ(widescreen.cam_dy, 0);
    EXPECT_EQ(widescreen.scroll_x, wk::SCROLL_X);
    EXPECT_EQ(widescreen.fine_x, wk::FINE_X);
    EXPECT_EQ(widescreen.fine_y, 0);
    EXPECT_EQ(widescreen.ctx_px, wk::PLAYER_X) << "bit 7 of $0041 picks the second pair";
    int filled = 0;
    for (int row = -1; row <= 16; row++)
        for (int col = -4; col <= 20; col++) {
            if (row >= 1 && row <= 14 && col >= 2 && col <= 15) continue;
            map_square want = wk::model(wk::CAM_X + col, wk::CAM_Y + row);
            const map_square &got = widescreen.squares[row + 1][col + 4];
            ASSERT_EQ(memcmp(got.tiles, want.tiles, 4), 0) << col << "," << row;
            ASSERT_EQ(got.palette, want.palette) << "palette bits 0-1 only: " << col << "," << row;
            filled++;
        }
    EXPECT_EQ(filled, 254);
}

TEST_F(WideCart, DecodeLeavesTheMachineAsItWas) {
    std::vector<uint8_t> before = state_image();
    machine_extra e = extra();
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    EXPECT_GT(widescreen.routine_calls, 200);
    EXPECT_TRUE(state_image() == before);
    EXPECT_TRUE(extra() == e);
    // The game runs on exactly as it would have.
    nes_run_frame();
    EXPECT_EQ(ppu.line_mask[0], 0x1E);
}

TEST_F(WideCart, FetchPassesTheSquareRelativeToThePlayerWithByteWrap) {
    // The camera near the map's edge: world squares wrap at 256 on the way in.
    widescreen.ctx_cam_x = 0xFE;
    widescreen.ctx_cam_y = 0x01;
    widescreen.ctx_px = 0x03;
    widescreen.ctx_py = 0xFD;
    widescreen.cam_dx = 1;
    widescreen.cam_dy = -1;
    widescreen_forget();
    // The routine works out the square from the player pair that RAM names.
    ram[0x41] = 0x00;
    ram[0x42] = 0x03;
    ram[0x43] = 0xFD;
    const int cases[][2] = {{-4, -1}, {0, 0}, {1, 0}, {5, -1}, {20, 16}};
    for (const auto &c : cases) {
        map_square sq{};
        ASSERT_EQ(widescreen_fetch(c[0], c[1], &sq), 1);
        map_square want = wk::model((0xFE + 1 + c[0]) & 255, (0x01 - 1 + c[1]) & 255);
        EXPECT_EQ(memcmp(sq.tiles, want.tiles, 4), 0) << c[0] << "," << c[1];
        EXPECT_EQ(sq.palette, want.palette);
    }
    nes_sandbox_end();
    widescreen.in_sandbox = 0;
}

// A person as the decode should draw it: a 16 x 16 figure at screen (sx, sy)
// (its first row one line lower), mirrored as a whole when its definition
// swaps and mirrors the pieces, each 8 x 8 piece upside down with attribute
// bit 7.
struct person {
    int sx, sy;
    const char *const *figure;
    bool mirrored;
    bool flipped;
    int palette;
};

// The decode's view: offsets within a square and the left edge of the inner
// area, where the console picture shows the people itself.
struct view {
    int fine_x, fine_y, left;
    bool inner(int x, int y) const {
        if (x < left || x > 255 || y < 0 || y > 239) return false;
        int c = (x + fine_x) >> 4, r = (y + fine_y) >> 4;
        return c >= 1 && c <= 15 && r >= 1 && r <= 14;
    }
};

const view scene_view = {wk::FINE_X, 0, 0};  // the scene's mask shows the left columns

// The people buffer for the persons in drawing order (the last drawn on top).
std::vector<uint8_t> drawn(const std::vector<person> &order, const view &v) {
    std::vector<uint8_t> out(WIDESCREEN_W * WIDESCREEN_H, 255);
    for (const person &p : order)
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) {
                int x = p.sx + c, y = p.sy + 1 + r;
                if (x < -64 || x > 319 || y < -16 || y > 255 || v.inner(x, y)) continue;
                int fr = p.flipped ? (r & 8) | (7 - (r & 7)) : r;
                int value = p.figure[fr][p.mirrored ? 15 - c : c] - '0';
                if (value) out[(y + 16) * WIDESCREEN_W + x + 64] = ppu.palette[16 + 4 * p.palette + value];
            }
    return out;
}

void expect_people(const std::vector<person> &order, const view &v) {
    std::vector<uint8_t> want = drawn(order, v);
    for (int y = -16; y < 256; y++)
        for (int x = -64; x < 320; x++)
            ASSERT_EQ(widescreen.people[y + 16][x + 64], want[(y + 16) * WIDESCREEN_W + x + 64]) << x << "," << y;
}

// The scene's objects 1, 3 and 4 (2 stands inside, 5 is hidden, 6 on
// another layer), in drawing order.
const person guard1 = {-40, 100, wk::guard(), false, false, 1};   // second half of its definition
const person walker3 = {270, 40, wk::walker(), true, false, 2};   // turned
const person walker4 = {0, 150, wk::walker(), false, false, 0};   // half of it inside

TEST_F(WideCart, PeopleOutsideTheConsolePictureComeFromTheObjectTables) {
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    EXPECT_EQ(widescreen.people_drawn, 3);
    expect_people({walker4, walker3, guard1}, scene_view);
    // The hd_pixel word of object 3's top-left pixel that is set: its first
    // drawn piece is tile $C1 flipped, palette 2, behind the background.
    int r = 0, c = 0;
    while (wk::walker()[r][15 - c] == '0') c++;
    uint32_t word = widescreen.people_src[40 + 1 + r + 16][270 + c + 64];
    int v = wk::walker()[r][15 - c] - '0';
    uint32_t want = (uint32_t)v << 22 | (uint32_t)(7 - c) << 17 | 2u << 20 | 0u << 14 | 0xC1u | HD_HFLIP |
                    HD_BEHIND | HD_VALID;
    EXPECT_EQ(word, want);
}

// With the background's left columns clipped (mask bit 1 clear) the console
// picture begins at x = 8, so the people fill columns 0-7 of a square that
// reaches into the screen there.
TEST_F(WideCart, ClippedLeftColumnsAreDrawnFromTheObjectTables) {
    ppu.line0_fine_x = 4;  // the picture 4 pixels further right: 12 into its first square
    const int fine_x = wk::FINE_X + 4;
    for (uint8_t mask : {0x1E, 0x1C}) {
        SCOPED_TRACE(mask);
        ppu.mask = mask;
        decode_now();
        ASSERT_EQ(widescreen.decoded, 1);
        int left = mask & 2 ? 0 : 8;
        auto moved = [](person p) {
            p.sx -= 4;
            return p;
        };
        expect_people({moved(walker4), moved(walker3), moved(guard1)}, {fine_x, 0, left});
        // Object 4 at x = -4: its column 10 lies at x = 6, inside the first
        // square that the console picture shows from x = 4 on.
        ASSERT_EQ(wk::walker()[8][10], '3');
        EXPECT_EQ(widescreen.people[151 + 8 + 16][6 + 64] != 255, left == 8);
    }
}

// Objects are drawn from the last down to the first: object 1 ends on top.
TEST_F(WideCart, ObjectOneIsDrawnOverTheOthers) {
    wk::place(3, -36, 104);
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    person walker3_moved = walker3;
    walker3_moved.sx = -36;
    walker3_moved.sy = 104;
    expect_people({walker4, walker3_moved, guard1}, scene_view);
    // A pixel both cover, (-30, 110), shows the guard.
    int guard_value = wk::guard()[110 - 101][-30 + 40] - '0', walker_value = wk::walker()[110 - 105][15 - 6] - '0';
    ASSERT_TRUE(guard_value && walker_value);
    uint8_t guard_colour = ppu.palette[16 + 4 * 1 + guard_value];
    ASSERT_NE(guard_colour, ppu.palette[16 + 4 * 2 + walker_value]);
    EXPECT_EQ(widescreen.people[110 + 16][-30 + 64], guard_colour);
}

// Attribute bit 7 turns each 8 x 8 piece upside down in its place.
TEST_F(WideCart, VerticalFlipTurnsEachPiece) {
    const uint16_t pose1 = wk::SPR_DEFS + 16;  // object 3: definition set 0, pose 1
    for (int i = 0; i < 4; i++) wk::wram(pose1 + 2 * i + 1) |= 0x80;
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    person flipped = walker3;
    flipped.flipped = true;
    expect_people({walker4, flipped, guard1}, scene_view);
    // Its top-left pixel comes from the bottom row of tile $C1's pattern.
    int c = 0;
    while (wk::walker()[7][15 - c] == '0') c++;
    int v = wk::walker()[7][15 - c] - '0';
    uint32_t want = (uint32_t)v << 22 | (uint32_t)(7 - c) << 17 | 2u << 20 | 7u << 14 | 0xC1u | HD_HFLIP |
                    HD_VFLIP | HD_BEHIND | HD_VALID;
    EXPECT_EQ(widescreen.people_src[40 + 1 + 16][270 + c + 64], want);
}

// Without an end mark the list holds 29 objects: object 29 is drawn, a 30th
// is not.
TEST_F(WideCart, TwentyNineObjectsWithoutAnEndMark) {
    for (int n = 7; n <= 31; n++) wk::wram(wk::OBJ_FLAGS + n) = 0;
    for (int n : {29, 30}) {
        wk::wram(wk::OBJ_LAYERS + n) = 0x20;
        wk::wram(wk::OBJ_SPRITE + n) = 0;
        wk::wram(wk::OBJ_POSE + n) = 0;
        wk::wram(wk::OBJ_ALT + n) = 0;
    }
    wk::place(29, 290, 200);
    wk::place(30, -60, 200);
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    EXPECT_EQ(widescreen.people_drawn, 4);
    const person walker29 = {290, 200, wk::walker(), false, false, 0};
    expect_people({walker29, walker4, walker3, guard1}, scene_view);
}

// A camera one square off: the search takes the correction that the
// nametables confirm, and the ring and the people follow it.
TEST(WideCamera, ACameraOneSquareOffIsCorrected) {
    struct row {
        int off_x, off_y;  // the game's camera square minus the true one
    };
    for (row r : {row{-1, 0}, row{1, 0}, row{0, -1}, row{0, 1}}) {
        SCOPED_TRACE(testing::Message() << r.off_x << "," << r.off_y);
        wk::boot_scene("testcart", wk::SCENE_MAP);
        ram[0xEC] = (uint8_t)(wk::CAM_X + r.off_x);
        ram[0xED] = (uint8_t)(wk::CAM_Y + r.off_y);
        decode_now();
        ASSERT_EQ(widescreen.decoded, 1);
        EXPECT_EQ(widescreen.cam_dx, -r.off_x);
        EXPECT_EQ(widescreen.cam_dy, -r.off_y);
        for (int row = -1; row <= 16; row++)
            for (int col = -4; col <= 20; col++) {
                if (row >= 1 && row <= 14 && col >= 2 && col <= 15) continue;
                map_square want = wk::model(wk::CAM_X + col, wk::CAM_Y + row);
                ASSERT_EQ(memcmp(widescreen.squares[row + 1][col + 4].tiles, want.tiles, 4), 0) << col << "," << row;
            }
        EXPECT_EQ(widescreen.people_drawn, 3);
        expect_people({walker4, walker3, guard1}, scene_view);
    }
}

// The search compares 80 squares for each correction: columns 1, 2, 13 and 14
// of rows 0-14, and rows 1 and 13 of columns 3-12. A square the game answers
// differently counts as shown only where it is not one of them.
TEST_F(WideCart, TheSearchComparesItsEightySquares) {
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    ASSERT_EQ(widescreen.matches[0], 80);
    auto probed = [](int col, int row) {
        return ((col == 1 || col == 2 || col == 13 || col == 14) && row >= 0 && row <= 14) ||
               ((row == 1 || row == 13) && col >= 3 && col <= 12);
    };
    for (int row = -1; row <= 16; row++)
        for (int col = -4; col <= 20; col++) {
            // The cached answer for the square, changed: the same frame asks
            // the cache, not the game.
            known_square &k = widescreen.known[(wk::CAM_Y + row) & 31][(wk::CAM_X + col) & 31];
            if (!k.valid) {
                // Never fetched: no correction compares it.
                EXPECT_FALSE(probed(col, row)) << col << "," << row;
                continue;
            }
            k.tiles[0] ^= 0xFF;
            decode_now();
            k.tiles[0] ^= 0xFF;
            ASSERT_EQ(widescreen.decoded, 1);
            EXPECT_EQ(widescreen.matches[0], probed(col, row) ? 79 : 80) << col << "," << row;
            EXPECT_EQ(widescreen.routine_calls, 0);
        }
}

TEST_F(WideCart, ASandboxOpenedByOthersIsLeftAlone) {
    nes_sandbox_begin();
    ASSERT_EQ(sys.sandbox_active, 1);
    decode_now();
    EXPECT_EQ(widescreen.decoded, 0);
    EXPECT_EQ(widescreen.routine_calls, 0);
    EXPECT_EQ(sys.sandbox_active, 1) << "the decode must not close it";
    nes_sandbox_end();
    decode_now();
    EXPECT_EQ(widescreen.decoded, 1);
}

TEST_F(WideCart, OneDecodePerFrameAndCycleCount) {
    uint8_t fb[8], mask[1];
    auto render = [&] { widescreen_render(fb, mask, 0, 100, 8, 1); };
    render();
    ASSERT_EQ(widescreen.decoded, 1);
    widescreen.decoded = 7;  // marks the decode's result: a later decode replaces it
    render();
    EXPECT_EQ(widescreen.decoded, 7) << "a second composition of the same frame decodes again";
    std::vector<uint8_t> img = state_image();
    nes_run_frame();
    render();
    EXPECT_EQ(widescreen.decoded, 1) << "a new frame is decoded";
    widescreen.decoded = 7;
    ASSERT_EQ(nes_state_load(img.data(), img.size()), NES_STATE_OK);
    render();
    EXPECT_EQ(widescreen.decoded, 1) << "a state load that moves the counts is decoded";
}

TEST_F(WideCart, SteadyFramesFetchAnEighthOfTheSquaresAndAllAfter15Frames) {
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    int first = widescreen.routine_calls;
    int total = 0, most = 0;
    for (int f = 1; f <= 14; f++) {
        nes_run_frame();
        widescreen_decode();
        ASSERT_EQ(widescreen.decoded, 1) << "frame " << f;
        total += widescreen.routine_calls;
        if (widescreen.routine_calls > most) most = widescreen.routine_calls;
    }
    // Squares come back in turn, about one eighth a frame, never all at once.
    EXPECT_LT(most, first / 4);
    EXPECT_GT(total, first);
    // Forgetting the cache (ROM load, power-on) fetches every square again.
    nes_run_frame();
    widescreen_forget();
    widescreen_decode();
    EXPECT_EQ(widescreen.routine_calls, first);
}

TEST(WideGate, OtherBoardsAndSizesNeverCallTheRoutine) {
    // The map scene cartridge with its header changed: board 0, or 256 KB.
    struct gate_case {
        int mapper_id;
        uint32_t prg_size;
    };
    const gate_case cases[] = {{BOARD_NROM, 524288}, {2, 524288}, {BOARD_MMC1, 262144}, {BOARD_MMC3, 262144}};
    for (const gate_case &c : cases) {
        wk::boot_scene("testcart", wk::SCENE_MAP);
        int id = cart.mapper_id;
        uint32_t size = cart.prg_size;
        cart.mapper_id = c.mapper_id;
        cart.prg_size = c.prg_size;
        uint64_t instructions = sys.instructions;
        decode_now();
        EXPECT_EQ(widescreen.decoded, 0) << c.mapper_id << " " << c.prg_size;
        EXPECT_EQ(widescreen.routine_calls, 0);
        EXPECT_EQ(sys.instructions, instructions);
        cart.mapper_id = id;
        cart.prg_size = size;
    }
    // Board 4 with 512 KB is decoded (the gate lets it through).
    cart.mapper_id = BOARD_MMC3;
    decode_now();
    EXPECT_GT(widescreen.routine_calls, 0);
    cart.mapper_id = BOARD_MMC1;
}

// ---------------------------------------------------------------- variants

struct variant_case {
    const char *cart;
    const char *what;
};

class WideVariant : public testing::TestWithParam<variant_case> {};

TEST_P(WideVariant, FailsWithOneCallAFrameAndChangesNothing) {
    wk::boot_scene(GetParam().cart, wk::SCENE_MAP);
    for (int frame = 0; frame < 3; frame++) {
        std::vector<uint8_t> before = state_image();
        machine_extra e = extra();
        widescreen_decode();
        EXPECT_EQ(widescreen.decoded, 0) << GetParam().what;
        // The first miss fails and ends the decode: at most one limit's worth.
        EXPECT_EQ(widescreen.routine_calls, 1) << GetParam().what;
        EXPECT_TRUE(state_image() == before) << GetParam().what << ": the machine changed";
        EXPECT_TRUE(extra() == e) << GetParam().what;
        EXPECT_EQ(widescreen.in_sandbox, 0);
        nes_run_frame();
    }
    // The failed square stays unknown: it is asked again next frame.
    int wx = wk::CAM_X + 1, wy = wk::CAM_Y;
    EXPECT_EQ(widescreen.known[wy & 31][wx & 31].valid, 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, WideVariant,
                         testing::Values(variant_case{"testcart_map_loop", "waits on $2002"},
                                         variant_case{"testcart_map_jam", "jams"},
                                         variant_case{"testcart_map_scribble", "writes everywhere"}),
                         [](const testing::TestParamInfo<variant_case> &i) {
                             return std::string(i.param.cart).substr(13);
                         });

TEST(WideBoardVariant, RoutineThatSwitchesTheBoardStillDecodesTheSameMap) {
    // The routine switches mirroring and CHR banks inside the sandbox; the
    // search compares against the nametables and patterns as they were.
    wk::boot_scene("testcart_map_board", wk::SCENE_MAP);
    std::vector<uint8_t> before = state_image();
    decode_now();
    ASSERT_EQ(widescreen.decoded, 1);
    EXPECT_EQ(widescreen.cam_dx, 0);
    EXPECT_EQ(widescreen.cam_dy, 0);
    EXPECT_EQ(widescreen.people_drawn, 3);
    for (int col = -4; col <= 20; col++) {
        map_square want = wk::model(wk::CAM_X + col, wk::CAM_Y - 1);
        EXPECT_EQ(memcmp(widescreen.squares[0][col + 4].tiles, want.tiles, 4), 0) << col;
    }
    EXPECT_TRUE(state_image() == before);
}

}  // namespace
