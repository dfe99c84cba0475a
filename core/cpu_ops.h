// The 6502's operations and addressing modes, written once for the interpreter
// (core/cpu.cpp) and the generated units (recomp/unit_support.h). The
// interpreter hands them the operands it fetches, a unit the operands fixed
// when it was translated; both get the same bus accesses, cycles, flags and
// stack tags. Forced inline: they are the hot path of both, and the units
// are compiled with light optimisation.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/mapper.h"
#include "core/mem.h"
#include "core/sys.h"

namespace cpu_ops {

// ---- flags and the bus -----------------------------------------------------

[[gnu::always_inline]] inline void set_zn(uint8_t v) {
    cpu.flag_z = v == 0;
    cpu.flag_n = v >> 7;
}

// A write by an instruction; 1 when it reached the board ($8000 and above),
// after which a native routine leaves.
[[gnu::always_inline]] inline int write(uint16_t a, uint8_t v) {
    mem_write(a, v);
    return a >= 0x8000;
}

// A read at an address before its page carry is fixed. Only $2000-$7FFF can
// have side effects, so other addresses are skipped.
[[gnu::always_inline]] inline void dummy_read(uint16_t a) {
    if (a >= 0x2000 && a < 0x8000) mem_read_slow(a);
}

// ---- addressing modes --------------------------------------------------------

// zp,X and zp,Y: the index wraps inside page 0.
[[gnu::always_inline]] inline uint8_t ea_zpx(uint8_t zp) { return (uint8_t)(zp + cpu.x); }
[[gnu::always_inline]] inline uint8_t ea_zpy(uint8_t zp) { return (uint8_t)(zp + cpu.y); }

// A pointer in page 0, its high byte at the next zero-page address (wrapping).
[[gnu::always_inline]] inline uint16_t zp_ptr(uint8_t zp) {
    return (uint16_t)(ram[zp] | ram[(uint8_t)(zp + 1)] << 8);
}

// (zp,X)
[[gnu::always_inline]] inline uint16_t ea_izx(uint8_t zp) { return zp_ptr(ea_zpx(zp)); }

// abs,X, abs,Y and (zp),Y for a read: a page crossing costs a dummy read of
// the unfixed address, then one cycle, before the real read.
[[gnu::always_inline]] inline uint16_t ea_read_idx(uint16_t base, uint8_t index) {
    uint16_t e = (uint16_t)(base + index);
    if ((base ^ e) & 0x100) {
        dummy_read((uint16_t)((base & 0xFF00) | (e & 0xFF)));
        cpu.cycles++;
    }
    return e;
}
[[gnu::always_inline]] inline uint8_t rd_idx(uint16_t base, uint8_t index) {
    return mem_read(ea_read_idx(base, index));
}

// The same for a write or read-modify-write: always the dummy read, never a cycle.
[[gnu::always_inline]] inline uint16_t wr_idx(uint16_t base, uint8_t index) {
    uint16_t e = (uint16_t)(base + index);
    dummy_read((uint16_t)((base & 0xFF00) | (e & 0xFF)));
    return e;
}

// JMP (abs): the pointer's high byte comes from the same page as its low byte.
[[gnu::always_inline]] inline uint16_t jmp_ind_target(uint16_t p) {
    uint8_t lo = mem_read(p);
    uint8_t hi = mem_read((uint16_t)((p & 0xFF00) | ((p + 1) & 0xFF)));
    return (uint16_t)(lo | hi << 8);
}

// A taken branch adds 1 cycle, and 1 more when its target lies in another
// page than the instruction after it; one that stays in its page polls for
// interrupts a cycle early (POLL_EARLY_BRANCH).
constexpr int branch_extra_cycles(uint16_t next, uint16_t target) { return ((next ^ target) & 0x100) ? 2 : 1; }
constexpr int branch_poll_early(uint16_t next, uint16_t target) {
    return branch_extra_cycles(next, target) == 1 ? POLL_EARLY_BRANCH : 0;
}

// ---- the stack ---------------------------------------------------------------

[[gnu::always_inline]] inline void push(uint8_t v) {
    ram[0x100 + cpu.s] = v;
    stk_kind[cpu.s] = STK_DATA;
    cpu.s--;
}

[[gnu::always_inline]] inline uint8_t pull() {
    cpu.s++;
    return ram[0x100 + cpu.s];
}

// Low byte of the 8 KB bank that holds a return address; 255 below $8000.
[[gnu::always_inline]] inline uint8_t bank_of(uint16_t addr) {
    return addr >= 0x8000 ? (uint8_t)mapper.prg_bank[(addr >> 13) & 3] : 255;
}

// Pushes a return address: the high byte as data, the low byte tagged with
// its kind and the bank that holds the address.
[[gnu::always_inline]] inline void push_ret(uint16_t addr, uint8_t kind) {
    push((uint8_t)(addr >> 8));
    ram[0x100 + cpu.s] = (uint8_t)addr;
    stk_kind[cpu.s] = kind;
    stk_bank[cpu.s] = bank_of(addr);
    cpu.s--;
}

[[gnu::always_inline]] inline uint16_t pop16() {
    uint16_t lo = pull();
    return (uint16_t)(lo | pull() << 8);
}

// ---- operations on an operand ------------------------------------------------

[[gnu::always_inline]] inline void compare(uint8_t r, uint8_t m) {
    cpu.flag_c = r >= m;
    set_zn((uint8_t)(r - m));
}

// ADC in base 2 whatever flag_d holds; SBC is ADC of the ones' complement.
[[gnu::always_inline]] inline void op_adc(uint8_t m) {
    unsigned s = cpu.a + m + cpu.flag_c;
    cpu.flag_c = (uint8_t)(s >> 8);
    cpu.flag_v = (uint8_t)(((~(cpu.a ^ m) & (cpu.a ^ s)) >> 7) & 1);
    cpu.a = (uint8_t)s;
    set_zn(cpu.a);
}
[[gnu::always_inline]] inline void op_sbc(uint8_t m) { op_adc((uint8_t)(m ^ 0xFF)); }

[[gnu::always_inline]] inline void op_lda(uint8_t m) { cpu.a = m; set_zn(m); }
[[gnu::always_inline]] inline void op_ldx(uint8_t m) { cpu.x = m; set_zn(m); }
[[gnu::always_inline]] inline void op_ldy(uint8_t m) { cpu.y = m; set_zn(m); }
[[gnu::always_inline]] inline void op_and(uint8_t m) { cpu.a &= m; set_zn(cpu.a); }
[[gnu::always_inline]] inline void op_ora(uint8_t m) { cpu.a |= m; set_zn(cpu.a); }
[[gnu::always_inline]] inline void op_eor(uint8_t m) { cpu.a ^= m; set_zn(cpu.a); }
[[gnu::always_inline]] inline void op_cmp(uint8_t m) { compare(cpu.a, m); }
[[gnu::always_inline]] inline void op_cpx(uint8_t m) { compare(cpu.x, m); }
[[gnu::always_inline]] inline void op_cpy(uint8_t m) { compare(cpu.y, m); }
[[gnu::always_inline]] inline void op_bit(uint8_t m) {
    cpu.flag_z = (cpu.a & m) == 0;
    cpu.flag_n = m >> 7;
    cpu.flag_v = (m >> 6) & 1;
}
// The unofficial NOPs that read their operand: the read is the whole effect.
[[gnu::always_inline]] inline void op_nop_read(uint8_t) {}

// Unofficial reads (NESdev wiki, "CPU unofficial opcodes").
[[gnu::always_inline]] inline void op_lax(uint8_t m) { cpu.a = cpu.x = m; set_zn(m); }
[[gnu::always_inline]] inline void op_las(uint8_t m) {
    uint8_t t = m & cpu.s;
    cpu.a = cpu.x = cpu.s = t;
    set_zn(t);
}
[[gnu::always_inline]] inline void op_anc(uint8_t m) {
    op_and(m);
    cpu.flag_c = cpu.flag_n;
}
[[gnu::always_inline]] inline void op_alr(uint8_t m) {
    uint8_t t = cpu.a & m;
    cpu.flag_c = t & 1;
    cpu.a = t >> 1;
    set_zn(cpu.a);
}
[[gnu::always_inline]] inline void op_arr(uint8_t m) {
    cpu.a = (uint8_t)((cpu.a & m) >> 1 | cpu.flag_c << 7);
    set_zn(cpu.a);
    cpu.flag_c = (cpu.a >> 6) & 1;
    cpu.flag_v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;
}
[[gnu::always_inline]] inline void op_ane(uint8_t m) { op_lda((uint8_t)((cpu.a | 0xEE) & cpu.x & m)); }
[[gnu::always_inline]] inline void op_axs(uint8_t m) {
    uint8_t t = cpu.a & cpu.x;
    cpu.flag_c = t >= m;
    cpu.x = (uint8_t)(t - m);
    set_zn(cpu.x);
}

// ---- the values that stores write ------------------------------------------

[[gnu::always_inline]] inline uint8_t op_sta() { return cpu.a; }
[[gnu::always_inline]] inline uint8_t op_stx() { return cpu.x; }
[[gnu::always_inline]] inline uint8_t op_sty() { return cpu.y; }
[[gnu::always_inline]] inline uint8_t op_sax() { return cpu.a & cpu.x; }

// ---- read-modify-writes --------------------------------------------------------

[[gnu::always_inline]] inline uint8_t op_asl(uint8_t m) {
    cpu.flag_c = m >> 7;
    uint8_t r = (uint8_t)(m << 1);
    set_zn(r);
    return r;
}
[[gnu::always_inline]] inline uint8_t op_lsr(uint8_t m) {
    cpu.flag_c = m & 1;
    uint8_t r = m >> 1;
    set_zn(r);
    return r;
}
[[gnu::always_inline]] inline uint8_t op_rol(uint8_t m) {
    uint8_t r = (uint8_t)(m << 1 | cpu.flag_c);
    cpu.flag_c = m >> 7;
    set_zn(r);
    return r;
}
[[gnu::always_inline]] inline uint8_t op_ror(uint8_t m) {
    uint8_t r = (uint8_t)(cpu.flag_c << 7 | m >> 1);
    cpu.flag_c = m & 1;
    set_zn(r);
    return r;
}
[[gnu::always_inline]] inline uint8_t op_inc(uint8_t m) {
    uint8_t r = (uint8_t)(m + 1);
    set_zn(r);
    return r;
}
[[gnu::always_inline]] inline uint8_t op_dec(uint8_t m) {
    uint8_t r = (uint8_t)(m - 1);
    set_zn(r);
    return r;
}
// The unofficial combinations: the shift or step, then an operation on A
// with its result.
[[gnu::always_inline]] inline uint8_t fn_slo(uint8_t m) { uint8_t r = op_asl(m); op_ora(r); return r; }
[[gnu::always_inline]] inline uint8_t fn_rla(uint8_t m) { uint8_t r = op_rol(m); op_and(r); return r; }
[[gnu::always_inline]] inline uint8_t fn_sre(uint8_t m) { uint8_t r = op_lsr(m); op_eor(r); return r; }
[[gnu::always_inline]] inline uint8_t fn_rra(uint8_t m) { uint8_t r = op_ror(m); op_adc(r); return r; }
[[gnu::always_inline]] inline uint8_t fn_dcp(uint8_t m) { uint8_t r = (uint8_t)(m - 1); op_cmp(r); return r; }
[[gnu::always_inline]] inline uint8_t fn_isc(uint8_t m) { uint8_t r = (uint8_t)(m + 1); op_sbc(r); return r; }

// Read-modify-write at a full address: at $2000 and above the old value is
// written back before the result, as the CPU does. 1 when it wrote to the board.
template <uint8_t (*OP)(uint8_t)>
[[gnu::always_inline]] inline int rmw(uint16_t a) {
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

template <uint8_t (*OP)(uint8_t)>
[[gnu::always_inline]] inline void rmw_zp(uint8_t a) {
    ram[a] = OP(ram[a]);
}

// ---- implied operations --------------------------------------------------------

[[gnu::always_inline]] inline void op_tax() { op_ldx(cpu.a); }
[[gnu::always_inline]] inline void op_tay() { op_ldy(cpu.a); }
[[gnu::always_inline]] inline void op_txa() { op_lda(cpu.x); }
[[gnu::always_inline]] inline void op_tya() { op_lda(cpu.y); }
[[gnu::always_inline]] inline void op_tsx() { op_ldx(cpu.s); }
[[gnu::always_inline]] inline void op_txs() { cpu.s = cpu.x; }
[[gnu::always_inline]] inline void op_inx() { op_ldx((uint8_t)(cpu.x + 1)); }
[[gnu::always_inline]] inline void op_iny() { op_ldy((uint8_t)(cpu.y + 1)); }
[[gnu::always_inline]] inline void op_dex() { op_ldx((uint8_t)(cpu.x - 1)); }
[[gnu::always_inline]] inline void op_dey() { op_ldy((uint8_t)(cpu.y - 1)); }
[[gnu::always_inline]] inline void op_clc() { cpu.flag_c = 0; }
[[gnu::always_inline]] inline void op_sec() { cpu.flag_c = 1; }
[[gnu::always_inline]] inline void op_clv() { cpu.flag_v = 0; }
[[gnu::always_inline]] inline void op_cld() { cpu.flag_d = 0; }
[[gnu::always_inline]] inline void op_sed() { cpu.flag_d = 1; }
// CLI, SEI and PLP change the I flag one interrupt poll late.
[[gnu::always_inline]] inline void set_i_delayed(uint8_t i) {
    cpu.i_before = cpu.flag_i;
    cpu.i_delay = 1;
    cpu.flag_i = i;
}
[[gnu::always_inline]] inline void op_cli() { set_i_delayed(0); }
[[gnu::always_inline]] inline void op_sei() { set_i_delayed(1); }
[[gnu::always_inline]] inline void op_pha() { push(cpu.a); }
[[gnu::always_inline]] inline void op_php() { push(cpu_pack_p(0x30)); }
[[gnu::always_inline]] inline void op_pla() { op_lda(pull()); }
[[gnu::always_inline]] inline void op_plp() {
    uint8_t p = pull();
    cpu.i_before = cpu.flag_i;
    cpu.i_delay = 1;
    cpu_unpack_p(p);
}
[[gnu::always_inline]] inline void op_nop() {}

// ---- branch conditions -----------------------------------------------------------

[[gnu::always_inline]] inline bool op_bpl() { return !cpu.flag_n; }
[[gnu::always_inline]] inline bool op_bmi() { return cpu.flag_n; }
[[gnu::always_inline]] inline bool op_bvc() { return !cpu.flag_v; }
[[gnu::always_inline]] inline bool op_bvs() { return cpu.flag_v; }
[[gnu::always_inline]] inline bool op_bcc() { return !cpu.flag_c; }
[[gnu::always_inline]] inline bool op_bcs() { return cpu.flag_c; }
[[gnu::always_inline]] inline bool op_bne() { return !cpu.flag_z; }
[[gnu::always_inline]] inline bool op_beq() { return cpu.flag_z; }

// ---- control transfers -----------------------------------------------------------

// JSR: `ret` is the address of its last byte.
[[gnu::always_inline]] inline void op_jsr(uint16_t ret) {
    push_ret(ret, STK_JSR);
    sys.flow_event = FLOW_JSR;
}
// RTS and RTI return where execution goes on.
[[gnu::always_inline]] inline uint16_t op_rts() {
    sys.flow_event = FLOW_RTS;
    return (uint16_t)(pop16() + 1);
}
// RTI changes the I flag at once, with no delay.
[[gnu::always_inline]] inline uint16_t op_rti() {
    sys.flow_event = FLOW_RTI;
    cpu_unpack_p(pull());
    return pop16();
}
// BRK: `ret` is its address + 2; returns the vector (an NMI may take it over).
[[gnu::always_inline]] inline uint16_t op_brk(uint16_t ret) {
    push_ret(ret, STK_BRK);
    push(cpu_pack_p(0x30));
    cpu.flag_i = 1;
    return cpu_brk_vector();
}
// The jam opcodes stop the CPU until power or reset.
[[gnu::always_inline]] inline void op_kil() { cpu.jammed = 1; }

// ---- unstable stores ---------------------------------------------------------

// SHA, SHX, SHY, TAS: the value is ANDed with the base's high byte + 1, and a
// page crossing replaces the address's high byte with that value. Like every
// indexed store they first read the address before its carry is fixed
// (NESdev wiki, "CPU unofficial opcodes"; 64doc's indexed-write cycles).
[[gnu::always_inline]] inline void unstable_store(uint16_t base, uint8_t index, uint8_t value) {
    uint16_t e = wr_idx(base, index);
    uint8_t v = value & (uint8_t)((base >> 8) + 1);
    if ((base ^ e) & 0x100) e = (uint16_t)(v << 8 | (e & 0xFF));
    mem_write(e, v);
}
[[gnu::always_inline]] inline void op_sha(uint16_t base) { unstable_store(base, cpu.y, cpu.a & cpu.x); }
[[gnu::always_inline]] inline void op_shx(uint16_t base) { unstable_store(base, cpu.y, cpu.x); }
[[gnu::always_inline]] inline void op_shy(uint16_t base) { unstable_store(base, cpu.x, cpu.y); }
[[gnu::always_inline]] inline void op_tas(uint16_t base) {
    cpu.s = cpu.a & cpu.x;
    unstable_store(base, cpu.y, cpu.s);
}

}  // namespace cpu_ops
