// Support of the generated units: the 6502's operations and addressing modes
// (core/cpu_ops.h, the interpreter's own) and the sync after an instruction,
// which tells a routine when to return.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/cpu_ops.h"
#include "core/mapper.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "recomp/recomp.h"

namespace unit {

// The machine sync after an instruction; 1 when the routine must return (an
// interrupt is pending or the frame is complete).
static inline int sys_sync() {
    if (sys.sandbox_active) return 0;
    nes_sync();
    return cpu.int_pending | ppu.frame_ready;
}

// The same after a taken branch that stays in its page.
static inline int sys_sync_branch() {
    if (sys.sandbox_active) return 0;
    nes_sync_early(POLL_EARLY_BRANCH);
    return cpu.int_pending | ppu.frame_ready;
}

}  // namespace unit
