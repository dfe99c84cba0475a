// 6502 interpreter: the CPU record, power-on, reset, one instruction, interrupt entry.
#pragma once
#include <cstddef>
#include <cstdint>

// The CPU record. Stored raw in state images, so its byte layout is fixed.
struct nes_cpu {
    uint8_t a, x, y, s;
    uint16_t pc;
    uint8_t flag_c, flag_z, flag_i, flag_d, flag_v, flag_n;  // each 0 or 1
    uint8_t zero0[4];
    uint64_t cycles;        // CPU cycles since power-on: the machine's master clock
    uint8_t nmi_pending;    // an NMI edge was latched
    uint8_t nmi_line;       // last NMI output level of the picture processor
    uint8_t irq_lines;      // bit 0 MMC3, bit 1 frame counter, bit 2 DMC
    uint8_t jammed;         // 1 after a jam opcode
    uint8_t open_bus;       // last value written at $2000 or above
    uint8_t i_before;       // flag_i before the last CLI, SEI or PLP
    uint8_t i_delay;        // next poll uses i_before
    uint8_t int_pending;    // an interrupt is to be entered before the next instruction
    uint64_t nmi_cycle;     // cycles at which the NMI edge was latched
    uint64_t irq_cycle;     // cycles at which an IRQ line went up while none was up
};
static_assert(sizeof(nes_cpu) == 48);
static_assert(offsetof(nes_cpu, pc) == 0x04);
static_assert(offsetof(nes_cpu, flag_n) == 0x0B);
static_assert(offsetof(nes_cpu, cycles) == 0x10);
static_assert(offsetof(nes_cpu, nmi_pending) == 0x18);
static_assert(offsetof(nes_cpu, int_pending) == 0x1F);
static_assert(offsetof(nes_cpu, nmi_cycle) == 0x20);
static_assert(offsetof(nes_cpu, irq_cycle) == 0x28);

// IRQ source bits of irq_lines.
enum : uint8_t { IRQ_MMC3 = 1, IRQ_FRAME = 2, IRQ_DMC = 4 };

extern nes_cpu cpu;

// Cycle count of each opcode before page-crossing and branch extras.
extern const uint8_t base_cycles[256];

void cpu_power();
void cpu_reset();
void cpu_step();
void cpu_take_interrupt();
// BRK's vector, read in its last cycles (cycles already counts them): the
// NMI vector when an NMI takes the BRK over, which clears nmi_pending.
uint16_t cpu_brk_vector();

// Raises IRQ source bits; stamps irq_cycle when no line was up before.
inline void cpu_raise_irq(uint8_t bits, uint64_t at_cycle) {
    if (cpu.irq_lines == 0) cpu.irq_cycle = at_cycle;
    cpu.irq_lines |= bits;
}

// Lowers IRQ source bits; the other sources' lines stay as they are.
inline void cpu_lower_irq(uint8_t bits) { cpu.irq_lines &= (uint8_t)~bits; }

// The latest point for the next poll, set by an OAM DMA inside the current
// instruction; UINT64_MAX otherwise.
extern uint64_t cpu_poll_limit;

// The end-of-instruction interrupt poll for an instruction whose polling
// point ends at `end`: sets int_pending. An NMI or IRQ is recognised only
// when it arrived at least two cycles before that point; CLI, SEI and PLP
// change the I flag one poll late.
inline void cpu_poll(uint64_t end) {
    if (end > cpu_poll_limit) end = cpu_poll_limit;
    cpu_poll_limit = UINT64_MAX;
    uint8_t i = cpu.flag_i;
    if (cpu.i_delay) {
        i = cpu.i_before;
        cpu.i_delay = 0;
    }
    const uint64_t c = end;
    if (cpu.nmi_pending && cpu.nmi_cycle < c - 1) cpu.int_pending = 1;
    else if (cpu.irq_lines && !i && cpu.irq_cycle < c - 1) cpu.int_pending = 1;
    else cpu.int_pending = 0;
}
// Makes the current instruction's poll fall at `end` at the latest (an OAM
// DMA's cycles come after the writing instruction's poll).
void cpu_poll_no_later_than(uint64_t end);

// P packing for pushes (B and bit 5 given by the caller) and unpacking for pulls.
inline uint8_t cpu_pack_p(uint8_t b_bits) {
    return (uint8_t)(cpu.flag_n << 7 | cpu.flag_v << 6 | b_bits | cpu.flag_d << 3 | cpu.flag_i << 2 |
                     cpu.flag_z << 1 | cpu.flag_c);
}
inline void cpu_unpack_p(uint8_t p) {
    cpu.flag_c = p & 1;
    cpu.flag_z = (p >> 1) & 1;
    cpu.flag_i = (p >> 2) & 1;
    cpu.flag_d = (p >> 3) & 1;
    cpu.flag_v = (p >> 6) & 1;
    cpu.flag_n = (p >> 7) & 1;
}
