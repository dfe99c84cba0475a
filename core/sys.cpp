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
#include "recomp/recomp.h"

nes_sys sys;
uint8_t ram[2048];
uint8_t stk_kind[256];
uint8_t stk_bank[256];

uint8_t nes_sync_every_step;
uint64_t nes_instruction_start;

// The CPU's cycle counter is the master clock: the picture processor runs three
// dots and the sound chip one step per CPU cycle, caught up here, then the
// interrupt poll decides whether an interrupt is entered before the next
// instruction. The sandbox runs without any of this.
void nes_sync() { nes_sync_early(0); }

// Whether running the chips up to CPU cycle `c` can change what the poll or
// the frame loop sees: an NMI edge, the end of the frame, an IRQ of the board
// or the sound chip. Until then the chips may wait: nothing they do before
// such an event is seen by the CPU except through a register, and a register
// access catches its chip up first. Both are then caught up together, the
// picture processor first, as at every step, so the events of one
// instruction meet in the same order.
static inline bool chips_may_wait(uint64_t c) {
    uint64_t dots = ppu_next_event();
    uint64_t board = mapper_next_irq(ppu.dot_clock, ppu.mask);
    if (board < dots) dots = board;
    return c * 3 <= dots && c <= apu_next_event();
}

// Interrupt polls that fall before the instruction's end (NESdev wiki, "CPU
// interrupts"): a taken branch that stays in its page polls during its second
// cycle, not its third (1 cycle early; cpu_interrupts_v2, 5-branch_delays_irq);
// BRK, like the interrupt sequence it is, polls no more after its vector is
// chosen in its fourth cycle (3 early; 2-nmi_and_brk), so the handler's
// first instruction always runs.
void nes_sync_early(int early) {
    if (sys.sandbox_active) return;
    const uint64_t c = cpu.cycles;
    nes_instruction_start = c;
    if (nes_sync_every_step || !chips_may_wait(c)) {
        ppu_run_to(c * 3);
        apu_run_to(c);
    }
    cpu_poll(c - (uint64_t)early);
}

void nes_catch_up() {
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

void nes_run_frame() {
    // Without a cartridge, or inside the sandbox (no sync runs there, so the
    // picture processor would never finish the frame), there is nothing to run.
    if (!cart.prg || sys.sandbox_active) return;
    sys.frames++;
    ppu.frame_ready = 0;
    for (;;) {
        if (sys.flow_event) {
            uint8_t e = sys.flow_event;
            sys.flow_event = FLOW_NONE;
            if (patch_live_wait) {
                // A switch may change the PRG the sound chip fetches from and
                // the board's windows.
                nes_catch_up();
                patch_try(e);
            }
        }
        if (cpu.int_pending) cpu_take_interrupt();
        if (sys.recomp_enabled) {
            if (!recomp_run()) {
                cpu_step();
                sys.steps_no_recomp++;
            }
        } else {
            cpu_step();
        }
        if (ppu.frame_ready) {
            nes_catch_up();
            return;
        }
    }
}
