// The machine: work RAM, joypads, counters, stack shadow tags, power, reset and
// the frame loop; the sandbox and the state image.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/buttons.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "patch/patch.h"
#include "recomp/recomp.h"

struct nes_sys {
    nes_buttons pad[2];         // pad byte per port
    uint8_t shift[2];           // joypad shift registers
    uint8_t strobe;
    uint8_t recomp_enabled;     // offer instruction starts to the native dispatcher first
    uint64_t steps_no_recomp;
    uint64_t recomp_entries;
    uint64_t instructions;
    uint64_t mmc3_clocks;
    uint64_t irqs_taken;
    uint64_t frames;
    uint8_t sandbox_active;
    uint8_t flow_event;         // 0 none, 1 JSR, 2 RTS, 3 RTI
    uint64_t rts_by_kind[5];
    uint64_t rti_by_kind[5];
};

// Shadow tag of each stack byte.
enum stack_kind : uint8_t { STK_DATA = 0, STK_JSR = 1, STK_BRK = 2, STK_INT = 3, STK_UNKNOWN = 255 };

enum : uint8_t { FLOW_NONE = 0, FLOW_JSR = 1, FLOW_RTS = 2, FLOW_RTI = 3 };

extern nes_sys sys;
extern uint8_t ram[2048];
extern uint8_t stk_kind[256];
extern uint8_t stk_bank[256];

void nes_power();
int nes_load(const char *path);
void nes_reset();
void nes_set_pad(int port, nes_buttons buttons);

// Set: the chips catch up at every sync, as the reference for the waiting ones.
// Changed between frames (or followed by nes_catch_up): each frame, and each
// catch-up, starts by looking again.
extern uint8_t nes_sync_every_step;
// The CPU's cycle count where the current instruction began: the chips stand
// there under the catch-up at every sync.
extern uint64_t nes_instruction_start;
// The last CPU cycle count up to which the picture processor, the sound chip,
// and both, may wait (see nes_sync); 0 when the next sync must catch that chip
// up and look again. Cleared by register accesses that may bring a chip's next
// event nearer, and by every catch-up from outside.
extern uint64_t nes_ppu_waits_until, nes_apu_waits_until, nes_chips_wait_until;

inline void nes_ppu_changed() { nes_ppu_waits_until = nes_chips_wait_until = 0; }
inline void nes_apu_changed() { nes_apu_waits_until = nes_chips_wait_until = 0; }
inline void nes_chips_changed() { nes_ppu_waits_until = nes_apu_waits_until = nes_chips_wait_until = 0; }

// Catches up the chips that may not wait past `c` and works out how long they
// may wait next.
void nes_sync_chips(uint64_t c);

// Interrupt polls that fall before the instruction's end (NESdev wiki, "CPU
// interrupts"): a taken branch that stays in its page polls during its second
// cycle, not its third (1 cycle early; cpu_interrupts_v2, 5-branch_delays_irq);
// BRK, like the interrupt sequence it is, polls no more after its vector is
// chosen in its fourth cycle (3 early; 2-nmi_and_brk), so the handler's
// first instruction always runs.
enum : int { POLL_EARLY_BRANCH = 1, POLL_EARLY_BRK = 3 };

// The sync of an instruction whose interrupt poll falls `early` cycles before
// its end.
inline void nes_sync_early(int early) {
    if (sys.sandbox_active) return;
    const uint64_t c = cpu.cycles;
    nes_instruction_start = c;
    if (c > nes_chips_wait_until) nes_sync_chips(c);
    cpu_poll(c - (uint64_t)early);
}

// Catch the picture processor and the sound chip up to the CPU's cycle count,
// then run the interrupt poll. Skipped entirely in the sandbox. The chips run
// only when the poll or the frame loop could see a difference: until the next
// cycle at which either can raise an interrupt or end the frame, they wait,
// and whatever else reads them catches them up first.
inline void nes_sync() { nes_sync_early(0); }

// Between instructions: runs the chips up to the CPU's cycle count, where the
// sync at every step leaves them. Every reader of the chips' records from
// outside the core (frame end, state image, sandbox, patch switch) calls it
// first.
void nes_catch_up();
// Inside an instruction, before a write that changes what the chips read (a
// board register, OAM through DMA): runs them to where the catch-up at every
// sync has them at that point, the start of the instruction. Nothing in the
// sandbox.
void nes_catch_up_instruction();

// The frame loop, one step at a time. A step enters with the flow event of the
// step before (a pending live patch may switch there) and the pending
// interrupt, then runs one native routine or one interpreted instruction.
inline void nes_step_enter() {
    if (sys.flow_event) {
        const uint8_t e = sys.flow_event;
        sys.flow_event = FLOW_NONE;
        if (patch_live_wait) {
            // A switch may change the PRG the sound chip fetches from and
            // the board's windows.
            nes_catch_up();
            patch_try(e);
        }
    }
    if (cpu.int_pending) [[unlikely]]
        cpu_take_interrupt();
}

// Returns 1 when a native routine ran, 0 when one instruction was interpreted.
inline int nes_step_run() {
    if (sys.recomp_enabled) {
        if (recomp_run()) return 1;
        sys.steps_no_recomp++;
    }
    cpu_step();
    return 0;
}

// Starts a frame: 0 when there is none to run (no cartridge, or inside the
// sandbox, where no sync runs and the frame would never end).
int nes_frame_start();

// The hook a caller leaves out: does nothing.
struct nes_no_hook {
    void operator()() const {}
    void operator()(int) const {}
};

// One frame, with `before()` called between each step's entry and its run
// (the interrupt is taken, PC is where the step starts) and `after(native)`
// right after the run, with nes_step_run's result.
template <class Before = nes_no_hook, class After = nes_no_hook>
inline void nes_run_frame_with(Before &&before = {}, After &&after = {}) {
    if (!nes_frame_start()) return;
    do {
        nes_step_enter();
        before();
        after(nes_step_run());
    } while (!ppu.frame_ready);
    nes_catch_up();
}

// One frame, with no hooks.
void nes_run_frame();

// Sandbox calls of game routines.
void nes_sandbox_begin();
int nes_sandbox_call(uint16_t addr, int limit);
void nes_sandbox_end();

// State image.
constexpr size_t NES_STATE_SIZE = 24624;
size_t nes_state_size();
int nes_state_save(uint8_t *buf, size_t size);
// What a state load did; the machine changes only with NES_STATE_OK.
enum nes_state_result : int {
    NES_STATE_OK = 0,
    NES_STATE_BAD_IMAGE = -1,      // not an image this program reads, or no cartridge to load it into
    NES_STATE_OTHER_PATCHES = -2,  // saved under another patch set (patch_signature differs)
};
nes_state_result nes_state_load(const uint8_t *buf, size_t size);
int nes_state_image(const uint8_t *buf, size_t size, uint32_t *out);
// 1 when the bytes are the start of a state image that ends early: fewer than
// the eight bytes that tell what a file is, or an image of a version this
// program reads that is shorter than that version's images.
int nes_state_cut(const uint8_t *buf, size_t size);
