// Test rig for the picture processor on its own: a CHR-RAM cartridge on board 0
// set up by hand in the cartridge and board records, the PPU driven through its
// registers and ppu_run_to, the CPU record only as the clock and NMI latch.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/ppu_bare.h"

class PpuRig : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ppu_bare_save();
        ppu_bare_setup();
    }
    void TearDown() override { ppu_bare_restore(saved_); }

    // Runs until the next dot to run is (line, dot); the CPU clock is set so
    // that register accesses happen exactly there (their catch-up is a no-op).
    static void at(int line, int dot) {
        do ppu_run_to(ppu.dot_clock + 1);
        while (ppu.scanline != line || ppu.dot != dot);
        cpu.cycles = ppu.dot_clock / 3;
    }
    // Runs to the end of the current frame (next dot: line 0, dot 0).
    static void end_frame() { at(0, 0); }
    static void frames(int n) {
        for (int i = 0; i < n; i++) end_frame();
    }

    static void write(int reg, uint8_t v) { ppu_reg_write(reg, v); }
    static uint8_t read(int reg) { return ppu_reg_read(reg); }
    static void set_addr(uint16_t a) {
        write(6, (uint8_t)(a >> 8));
        write(6, (uint8_t)a);
    }

    // Tile n of pattern table 0 drawn in one solid pixel value 0-3.
    static void solid_tile(int n, int value) {
        uint8_t *p = cart.chr_ram + n * 16;
        memset(p, (value & 1) ? 0xFF : 0, 8);
        memset(p + 8, (value & 2) ? 0xFF : 0, 8);
    }
    // A tile whose pixel (row, col) has value (row + col) & 3, so every row and
    // column can be told apart from its neighbours.
    static void diagonal_tile(int n) {
        uint8_t *p = cart.chr_ram + n * 16;
        for (int row = 0; row < 8; row++) {
            uint8_t lo = 0, hi = 0;
            for (int col = 0; col < 8; col++) {
                int v = (row + col) & 3;
                lo = (uint8_t)(lo | (v & 1) << (7 - col));
                hi = (uint8_t)(hi | ((v >> 1) & 1) << (7 - col));
            }
            p[row] = lo;
            p[row + 8] = hi;
        }
    }
    static int diagonal_value(int row, int col) { return (row + col) & 3; }

    // Palette entry i holds $20 + i (the backdrop $0F), so a pixel's colour
    // names the palette entry it came from.
    static void distinct_palette() {
        for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)(i == 0 ? 0x0F : 0x20 + i);
    }
    static uint8_t bg_colour(int pal, int value) { return (uint8_t)(0x20 + 4 * pal + value); }
    static uint8_t spr_colour(int pal, int value) { return (uint8_t)(0x20 + 16 + 4 * pal + value); }

    // Nametable 0 entries and attribute quadrants, written into vram directly.
    static void put_tile(int col, int row, uint8_t tile) { ppu.vram[row * 32 + col] = tile; }
    static void put_palette(int col, int row, int pal) {
        uint8_t &a = ppu.vram[0x3C0 + (row / 4) * 8 + col / 4];
        int shift = ((row & 2) ? 4 : 0) + ((col & 2) ? 2 : 0);
        a = (uint8_t)((a & ~(3 << shift)) | (pal << shift));
    }
    static void put_sprite(int i, int y, uint8_t tile, uint8_t attr, int x) {
        ppu.oam[i * 4] = (uint8_t)y;
        ppu.oam[i * 4 + 1] = tile;
        ppu.oam[i * 4 + 2] = attr;
        ppu.oam[i * 4 + 3] = (uint8_t)x;
    }
    static void hide_sprites() { memset(ppu.oam, 0xFF, sizeof ppu.oam); }

    static uint8_t pixel(int y, int x) { return ppu.fb[y * 256 + x]; }

private:
    ppu_bare_saved saved_ = {};
};
