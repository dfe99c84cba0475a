// The machine as a whole: work RAM, joypads, counters and stack shadow tags;
// power, reset, the sync that ties the chips to the CPU clock, and the frame loop.
#include "core/sys.h"

#include <cstring>

#include "core/apu.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "patch/patch.h"

nes_sys sys;
uint8_t ram[2048];
uint8_t stk_kind[256];
uint8_t stk_bank[256];

uint8_t nes_sync_every_step;
uint64_t nes_instruction_start;
uint64_t nes_ppu_waits_until, nes_apu_waits_until, nes_chips_wait_until;

// The CPU's cycle counter is the master clock: the picture processor runs three
// dots and the sound chip one step per CPU cycle, then the interrupt poll
// decides whether an interrupt is entered before the next instruction.
//
// The chips need to have run only where the CPU could see a difference: an
// NMI edge, the end of the frame, an IRQ of the board or the sound chip.
// Until the first CPU cycle at which one of these may happen a chip waits:
// nothing it does before then is seen by the CPU except through a register,
// and a register access catches its chip up first. When a sync passes that
// cycle the chip is caught up; when both pass it in the same instruction, the
// picture processor runs first, as at every step, so the events of one
// instruction meet in the same order.
void nes_sync_chips(uint64_t c) {
    if (nes_sync_every_step) {
        ppu_run_to(c * 3);
        apu_run_to(c);
        nes_chips_changed();
        return;
    }
    if (c > nes_ppu_waits_until) {
        ppu_run_to(c * 3);
        uint64_t dots = ppu_next_event();
        const uint64_t board = mapper_next_irq(ppu.dot_clock, ppu.mask);
        nes_ppu_waits_until = (board < dots ? board : dots) / 3;
    }
    if (c > nes_apu_waits_until) {
        apu_run_to(c);
        nes_apu_waits_until = apu_next_event();
    }
    nes_chips_wait_until = nes_ppu_waits_until < nes_apu_waits_until ? nes_ppu_waits_until : nes_apu_waits_until;
}

void nes_catch_up() {
    nes_chips_changed();
    if (sys.sandbox_active || !cart.prg) return;
    ppu_run_to(cpu.cycles * 3);
    apu_run_to(cpu.cycles);
}

void nes_catch_up_instruction() {
    if (sys.sandbox_active) return;
    uint64_t c = nes_instruction_start < cpu.cycles ? nes_instruction_start : cpu.cycles;
    ppu_run_to(c * 3);
    apu_run_to(c);
}

void nes_power() {
    if (!cart.prg) return;  // nothing to run without a cartridge
    memset(stk_kind, 0, sizeof stk_kind);
    memset(stk_bank, 0, sizeof stk_bank);
    memset(ram, 0, sizeof ram);
    memset(cart.chr_ram, 0, sizeof cart.chr_ram);
    sys.strobe = 0;
    sys.shift[0] = sys.shift[1] = 0;
    sys.flow_event = FLOW_NONE;
    mapper_init();
    ppu_reset();
    apu_reset();
    cpu_power();
    nes_sync();
    nes_catch_up();
    patch_powered();
}

int nes_load(const char *path) {
    if (cart_load(path) != 0) return -1;
    nes_power();
    return 0;
}

void nes_reset() {
    if (!cart.prg) return;
    nes_catch_up();
    mapper_reset();
    ppu_reset();
    ppu.dot_clock = cpu.cycles * 3;
    apu_soft_reset();
    cpu_reset();
    sys.flow_event = FLOW_NONE;
    nes_sync();
    nes_catch_up();
    patch_powered();
}

void nes_set_pad(int port, nes_buttons buttons) { sys.pad[port & 1] = buttons; }

int nes_frame_start() {
    // Without a cartridge, or inside the sandbox (no sync runs there, so the
    // picture processor would never finish the frame), there is nothing to run.
    if (!cart.prg || sys.sandbox_active) return 0;
    // Records may have been changed between frames.
    nes_chips_changed();
    sys.frames++;
    ppu.frame_ready = 0;
    return 1;
}

void nes_run_frame() { nes_run_frame_with(); }
