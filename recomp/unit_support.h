// Support functions of the generated units. Each unit includes this header and
// so carries its own file-local copies (static inline, in their own namespace so
// they never clash with the interpreter's functions of the same names). They
// reproduce the interpreter's bus accesses and flag rules exactly.
#pragma once
#include <cstdint>

#include "core/cpu.h"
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

static inline void zn(uint8_t v) {
    cpu.flag_z = v == 0;
    cpu.flag_n = v >> 7;
}

static inline uint8_t prg(uint16_t a) { return mapper.prg_ptr[(a >> 13) & 3][a & 0x1FFF]; }

static inline uint8_t mem_read(uint16_t a) {
    if (a < 0x2000) return ram[a & 0x7FF];
    if (a >= 0x8000) return prg(a);
    return mem_read_slow(a);
}

// Returns 1 when the write reached the board ($8000 and above): the routine
// leaves after such an instruction.
static inline int mem_write(uint16_t a, uint8_t v) {
    if (a < 0x2000) {
        ram[a & 0x7FF] = v;
        return 0;
    }
    mem_write_slow(a, v);
    return a >= 0x8000;
}

static inline void dummy_read(uint16_t a) {
    if (a >= 0x2000 && a < 0x8000) mem_read_slow(a);
}

// Indexed read: a page crossing makes a dummy read of the unfixed address
// (only where it can have an effect) and costs one cycle.
static inline uint8_t rd_idx(uint16_t base, uint8_t index) {
    uint16_t e = (uint16_t)(base + index);
    if ((base ^ e) & 0x100) {
        dummy_read((uint16_t)((base & 0xFF00) | (e & 0xFF)));
        cpu.cycles++;
    }
    return mem_read(e);
}

// Indexed write or read-modify-write address: always the dummy read, no cycle.
static inline uint16_t wr_idx(uint16_t base, uint8_t index) {
    uint16_t e = (uint16_t)(base + index);
    dummy_read((uint16_t)((base & 0xFF00) | (e & 0xFF)));
    return e;
}

static inline uint16_t zp_ptr(uint8_t zp) { return (uint16_t)(ram[zp] | ram[(uint8_t)(zp + 1)] << 8); }

static inline void push(uint8_t v) {
    ram[0x100 + cpu.s] = v;
    stk_kind[cpu.s] = STK_DATA;
    cpu.s--;
}

static inline uint8_t pull() {
    cpu.s++;
    return ram[0x100 + cpu.s];
}

// Pushes a return address in $8000-$FFFF: high byte as data, low byte tagged
// with its kind and the bank of the window that holds the address.
static inline void push_ret(uint16_t addr, uint8_t kind) {
    ram[0x100 + cpu.s] = (uint8_t)(addr >> 8);
    stk_kind[cpu.s] = STK_DATA;
    uint8_t k = (uint8_t)(cpu.s - 1);
    ram[0x100 + k] = (uint8_t)addr;
    stk_kind[k] = kind;
    stk_bank[k] = (uint8_t)mapper.prg_bank[(addr >> 13) & 3];
    cpu.s -= 2;
}

static inline uint16_t pop16() {
    uint16_t lo = ram[0x100 + (uint8_t)(cpu.s + 1)];
    uint16_t hi = ram[0x100 + (uint8_t)(cpu.s + 2)];
    cpu.s += 2;
    return (uint16_t)(hi << 8 | lo);
}

static inline uint8_t cpu_get_p() { return cpu_pack_p(0x30); }
static inline void cpu_set_p(uint8_t p) { cpu_unpack_p(p); }

static inline void set_i_delayed(uint8_t i) {
    cpu.i_before = cpu.flag_i;
    cpu.i_delay = 1;
    cpu.flag_i = i;
}

// ---- operations ------------------------------------------------------------

static inline void op_adc(uint8_t m) {
    unsigned s = cpu.a + m + cpu.flag_c;
    cpu.flag_c = (uint8_t)(s >> 8);
    cpu.flag_v = (uint8_t)(((~(cpu.a ^ m) & (cpu.a ^ s)) >> 7) & 1);
    cpu.a = (uint8_t)s;
    zn(cpu.a);
}

static inline void op_cmp(uint8_t r, uint8_t m) {
    cpu.flag_c = r >= m;
    zn((uint8_t)(r - m));
}

static inline void op_bit(uint8_t m) {
    cpu.flag_z = (cpu.a & m) == 0;
    cpu.flag_n = m >> 7;
    cpu.flag_v = (m >> 6) & 1;
}

static inline uint8_t op_asl(uint8_t m) { cpu.flag_c = m >> 7; uint8_t r = (uint8_t)(m << 1); zn(r); return r; }
static inline uint8_t op_lsr(uint8_t m) { cpu.flag_c = m & 1; uint8_t r = m >> 1; zn(r); return r; }
static inline uint8_t op_rol(uint8_t m) {
    uint8_t r = (uint8_t)(m << 1 | cpu.flag_c);
    cpu.flag_c = m >> 7;
    zn(r);
    return r;
}
static inline uint8_t op_ror(uint8_t m) {
    uint8_t r = (uint8_t)(cpu.flag_c << 7 | m >> 1);
    cpu.flag_c = m & 1;
    zn(r);
    return r;
}
static inline uint8_t op_inc(uint8_t m) { uint8_t r = (uint8_t)(m + 1); zn(r); return r; }
static inline uint8_t op_dec(uint8_t m) { uint8_t r = (uint8_t)(m - 1); zn(r); return r; }
static inline uint8_t fn_slo(uint8_t m) { uint8_t r = op_asl(m); cpu.a |= r; zn(cpu.a); return r; }
static inline uint8_t fn_rla(uint8_t m) { uint8_t r = op_rol(m); cpu.a &= r; zn(cpu.a); return r; }
static inline uint8_t fn_sre(uint8_t m) { uint8_t r = op_lsr(m); cpu.a ^= r; zn(cpu.a); return r; }
static inline uint8_t fn_rra(uint8_t m) { uint8_t r = op_ror(m); op_adc(r); return r; }
static inline uint8_t fn_dcp(uint8_t m) { uint8_t r = (uint8_t)(m - 1); op_cmp(cpu.a, r); return r; }
static inline uint8_t fn_isc(uint8_t m) { uint8_t r = (uint8_t)(m + 1); op_adc(r ^ 0xFF); return r; }

// Read-modify-write at a full address; 1 when it wrote to the board.
template <uint8_t (*OP)(uint8_t)>
static inline int rmw(uint16_t a) {
    if (a < 0x2000) {
        uint8_t &m = ram[a & 0x7FF];
        m = OP(m);
        return 0;
    }
    uint8_t v = mem_read(a);
    uint8_t r = OP(v);
    mem_write_slow(a, v);
    mem_write_slow(a, r);
    return a >= 0x8000;
}

// SHA, SHX, SHY, TAS: value ANDed with the base's high byte + 1; a page
// crossing replaces the address's high byte with that value. First the
// dummy read of every indexed store.
static inline void op_unstable_store(uint16_t base, uint8_t index, uint8_t value) {
    uint16_t e = wr_idx(base, index);
    uint8_t v = value & (uint8_t)((base >> 8) + 1);
    uint16_t target = ((base ^ e) & 0x100) ? (uint16_t)(v << 8 | (e & 0xFF)) : e;
    if (target < 0x2000) ram[target & 0x7FF] = v;
    else mem_write_slow(target, v);
}

}  // namespace unit
