// Placeholder: replaced by the picture processor.
#include "core/ppu.h"
#include "core/cpu.h"

nes_ppu ppu;
uint8_t ppu_hd_capture;
uint8_t ppu_no_sprite_limit;

void ppu_reset() {}
void ppu_run_to(uint64_t target) {
    while (ppu.dot_clock < target) {
        if (++ppu.dot == 341) {
            ppu.dot = 0;
            if (++ppu.scanline == 262) ppu.scanline = 0;
        }
        if (ppu.scanline == 240 && ppu.dot == 0) ppu.frame_ready = 1;
        ppu.dot_clock++;
    }
}
uint8_t ppu_reg_read(int) { return 0; }
void ppu_reg_write(int, uint8_t) {}
void ppu_oam_dma(uint8_t) { cpu.cycles = ((cpu.cycles + 1) & ~1ull) + 513; }
uint32_t ppu_hd_tile_of(uint16_t) { return 0x3FFF; }
