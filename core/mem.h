// CPU bus: the memory map, open bus, joypad ports, and the side-effect-free peek.
#pragma once
#include <cstdint>
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/sys.h"

uint8_t mem_read_slow(uint16_t addr);
void mem_write_slow(uint16_t addr, uint8_t value);
uint8_t nes_peek(uint16_t addr);

// Fast paths: work RAM and PRG reads never leave the caller.
[[gnu::always_inline]] inline uint8_t mem_read(uint16_t addr) {
    if (addr < 0x2000) return ram[addr & 0x7FF];
    if (addr >= 0x8000) return mapper.prg_ptr[(addr >> 13) & 3][addr & 0x1FFF];
    return mem_read_slow(addr);
}
[[gnu::always_inline]] inline void mem_write(uint16_t addr, uint8_t value) {
    if (addr < 0x2000) ram[addr & 0x7FF] = value;
    else mem_write_slow(addr, value);
}
