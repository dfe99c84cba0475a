// Test kit of the wide picture and the title swap: the test cartridge and its
// still scenes (tests/cart/wide.inc), and what its stand-in map routine
// answers (tests/cart/map.s), computed here on its own.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cart.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"

namespace wk {

// Still scenes, chosen by battery RAM byte $600A.
enum { SCENE_MAP = 1, SCENE_TITLE1 = 2, SCENE_TITLE2 = 3 };

// The map scene: camera square, scroll, player square, object offset.
constexpr int CAM_X = 0x74, CAM_Y = 0x20, SCROLL_X = 72, FINE_X = 8;
constexpr int PLAYER_X = CAM_X + 7, PLAYER_Y = CAM_Y + 7, Y_OFF = 4;

// The game's object tables in battery RAM (+ object number), and its sprite
// definitions.
enum : uint16_t {
    OBJ_FLAGS = 0x7020, OBJ_X_LO = 0x6FA0, OBJ_X_HI = 0x7100, OBJ_Y_LO = 0x6FC0, OBJ_Y_HI = 0x7120,
    OBJ_SPRITE = 0x6FE0, OBJ_POSE = 0x7000, OBJ_ALT = 0x70E0, OBJ_LAYERS = 0x7140, SPR_DEFS = 0x7200
};
inline uint8_t &wram(uint16_t addr) { return cart.wram[addr - 0x6000]; }

// Puts object n at screen (sx, sy) of the map scene seen with offset fine_x
// within its squares, as the game stores positions (world pixels << 4, with
// noise in the low bits).
inline void place(int n, int sx, int sy, int fine_x = FINE_X) {
    int x = ((CAM_X * 16 + fine_x + sx) << 4) + 5, y = ((CAM_Y * 16 + sy + Y_OFF) << 4) + 3;
    wram(OBJ_X_LO + n) = (uint8_t)x;
    wram(OBJ_X_HI + n) = (uint8_t)(x >> 8);
    wram(OBJ_Y_LO + n) = (uint8_t)y;
    wram(OBJ_Y_HI + n) = (uint8_t)(y >> 8);
}

inline std::string cart_path(const std::string &name) {
    return std::string(HALVRETH_BUILD_DIR) + "/tests/cart/" + name + ".nes";
}

// Loads a cartridge, asks for a still scene, powers on and runs until the
// scene stands; the wide picture's cache starts empty.
inline void boot_scene(const std::string &name, int scene) {
    ASSERT_EQ(nes_load(cart_path(name).c_str()), 0) << cart_path(name);
    cart.wram[0x0A] = (uint8_t)scene;
    nes_power();
    widescreen_forget();
    for (int i = 0; i < 30; i++) nes_run_frame();
}

// The stand-in's map: kind of world square (wx, wy), its tiles and palette.
inline int noise(int i) {
    int v = (i * 181 + 59) & 255;
    return (v ^ (v >> 3)) & 255;
}
inline int kind(int wx, int wy) { return noise((wx + noise(wy & 255)) & 255) & 7; }
inline map_square model(int wx, int wy) {
    static const uint8_t palettes[8] = {0, 1, 2, 3, 1, 2, 3, 0};
    int k = kind(wx, wy);
    map_square sq{};
    for (int q = 0; q < 4; q++) sq.tiles[q] = (uint8_t)(0xA0 + 4 * k + q);
    sq.palette = palettes[k];
    sq.valid = 1;
    return sq;
}

// Pixel value at (x, y) of 8 x 8 tile `tile` in CHR RAM pattern table 0.
inline int pattern_value(int tile, int x, int y) {
    const uint8_t *p = cart.chr_ram + 16 * tile;
    return ((p[y] >> (7 - x)) & 1) | (((p[y + 8] >> (7 - x)) & 1) << 1);
}

// Pixel value (0-3) and palette index the map shows at screen pixel (x, y)
// of the map scene, from the model (x, y may lie around the console picture).
inline int map_value(int x, int y, uint8_t *index = nullptr) {
    int px = x + SCROLL_X, py = y;  // scroll-plane pixel; plane column 0 is world column CAM_X - 4
    map_square sq = model(CAM_X - 4 + (px >> 4), CAM_Y + (py >> 4));
    int tile = sq.tiles[((py >> 3) & 1) * 2 + ((px >> 3) & 1)];
    int v = pattern_value(tile, px & 7, py & 7);
    if (index) *index = ppu.palette[v ? 4 * sq.palette + v : 0];
    return v;
}
inline uint8_t map_index(int x, int y) {
    uint8_t index;
    map_value(x, y, &index);
    return index;
}

// The two people of the scene's sprite tiles, 16 x 16, pixel values 0-3.
inline const char *const *walker() {
    static const char *const rows[16] = {
        "0000001111000000", "0000012222100000", "0000122222210000", "0000123223210000",
        "0000122222210000", "0000012332100000", "0000001111000000", "0001133333311000",
        "0013333333333100", "0131133333311310", "0110013333100110", "0000013333100000",
        "0000011001100000", "0000110000110000", "0001100000011000", "0011100000011100"};
    return rows;
}
inline const char *const *guard() {
    static const char *const rows[16] = {
        "0000033333300000", "0000311111130000", "0003122222213000", "0003121221213000",
        "0003122222213000", "0000312222130000", "0000031111300000", "0003333333333000",
        "0033222222223300", "0332232222322330", "0330032222300330", "0000032222300000",
        "0000033003300000", "0000033003300000", "0000333003330000", "0003333003333000"};
    return rows;
}

}  // namespace wk
