// Test kit: loads a small 6502 program as an NROM cartridge and runs it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/apu.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "rom_builder.h"

namespace kit {

// Vectors of every program: NMI at $9000, reset at $8000, IRQ/BRK at $9800.
constexpr uint16_t PROGRAM = 0x8000, NMI_HANDLER = 0x9000, IRQ_HANDLER = 0x9800;

// Writes a 32 KB NROM cartridge holding `code` at $8000 (and `nmi`, `irq` at
// their handlers, NOPs where nothing is given) and loads it; the machine is
// powered on with the settings other tests change put back to the program's
// (48000 Hz output, chips catching up when seen, no HD capture, the sprite
// limit).
inline void load_program(const std::vector<uint8_t> &code, const std::vector<uint8_t> &nmi = {0x40},
                         const std::vector<uint8_t> &irq = {0x40}) {
    test_rom rom = rom_make(2, 1);
    std::vector<uint8_t> &prg = rom.prg;
    std::fill(prg.begin(), prg.end(), 0xEA);
    std::copy(code.begin(), code.end(), prg.begin());
    std::copy(nmi.begin(), nmi.end(), prg.begin() + (NMI_HANDLER - 0x8000));
    std::copy(irq.begin(), irq.end(), prg.begin() + (IRQ_HANDLER - 0x8000));
    auto vec = [&](uint16_t at, uint16_t v) {
        prg[at - 0x8000] = (uint8_t)v;
        prg[at - 0x8000 + 1] = (uint8_t)(v >> 8);
    };
    vec(0xFFFA, NMI_HANDLER);
    vec(0xFFFC, PROGRAM);
    vec(0xFFFE, IRQ_HANDLER);
    apu_set_sample_rate(APU_DEFAULT_RATE);
    nes_sync_every_step = 0;
    ppu_hd_capture = 0;
    ppu_no_sprite_limit = 0;
    test_dir dir;
    ASSERT_EQ(nes_load(rom_write(dir, "program.nes", rom).c_str()), 0);
}

}  // namespace kit
