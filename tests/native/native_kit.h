// Test kit for native code: raw copies of the machine's records.
#pragma once
#include <cstring>

#include "core/apu.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"

namespace native_kit {

// The machine's records copied raw (a state load would rebuild derived data
// such as the nametable map, which the replay must not see changed).
struct machine_copy {
    nes_cpu c;
    uint8_t r[sizeof ram];
    uint8_t p[PPU_STATE_SIZE];
    nes_apu a;
    nes_mapper m;
    uint8_t wram[sizeof cart.wram], chr_ram[sizeof cart.chr_ram];
    nes_sys s;
    uint8_t kind[256], bank[256];

    void take() {
        c = cpu, a = apu, m = mapper, s = sys;
        memcpy(r, ram, sizeof r);
        memcpy(p, &ppu, sizeof p);
        memcpy(wram, cart.wram, sizeof wram);
        memcpy(chr_ram, cart.chr_ram, sizeof chr_ram);
        memcpy(kind, stk_kind, sizeof kind);
        memcpy(bank, stk_bank, sizeof bank);
    }
    void put() const {
        cpu = c, apu = a, mapper = m, sys = s;
        memcpy(ram, r, sizeof r);
        memcpy(&ppu, p, sizeof p);
        memcpy(cart.wram, wram, sizeof wram);
        memcpy(cart.chr_ram, chr_ram, sizeof chr_ram);
        memcpy(stk_kind, kind, sizeof kind);
        memcpy(stk_bank, bank, sizeof bank);
    }
};

}  // namespace native_kit
