// 6502 interpreter (the NES CPU: no decimal arithmetic), every official and
// unofficial opcode, with the bus accesses, cycle counts and stack shadow tags of
// each. One call of cpu_step runs one instruction and ends with the machine sync.
#include "core/cpu.h"

#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"

nes_cpu cpu;

// Standard NMOS 6502 cycle counts before page-crossing and branch extras; the
// unofficial opcodes take the counts measured on the NES CPU, jam opcodes 2.
const uint8_t base_cycles[256] = {
    /*        0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F */
    /* 0 */ 7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
    /* 1 */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 2 */ 6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
    /* 3 */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 4 */ 6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
    /* 5 */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 6 */ 6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
    /* 7 */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 8 */ 2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    /* 9 */ 2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
    /* A */ 2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    /* B */ 2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
    /* C */ 2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    /* D */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* E */ 2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    /* F */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
};

// ---- small helpers -------------------------------------------------------

static inline void set_zn(uint8_t v) {
    cpu.flag_z = v == 0;
    cpu.flag_n = v >> 7;
}

static inline uint8_t fetch8() { return mem_read(cpu.pc++); }

static inline uint16_t fetch16() {
    uint16_t lo = fetch8();
    return (uint16_t)(lo | fetch8() << 8);
}

// Interrupt vectors come straight from the board's $E000-$FFFF window.
static inline uint16_t vector(uint16_t offset) {
    const uint8_t *w = mapper.prg_ptr[3];
    return (uint16_t)(w[offset] | w[offset + 1] << 8);
}

// Low byte of the 8 KB bank that holds a return address; 255 below $8000.
static inline uint8_t bank_of(uint16_t addr) {
    return addr >= 0x8000 ? (uint8_t)mapper.prg_bank[(addr >> 13) & 3] : 255;
}

static inline void push(uint8_t v) {
    ram[0x100 + cpu.s] = v;
    stk_kind[cpu.s] = STK_DATA;
    cpu.s--;
}

static inline uint8_t pull() {
    cpu.s++;
    return ram[0x100 + cpu.s];
}

// Pushes a return address: high byte as data, low byte tagged with its kind and
// the bank that holds the address.
static inline void push_return(uint16_t addr, uint8_t kind) {
    push((uint8_t)(addr >> 8));
    ram[0x100 + cpu.s] = (uint8_t)addr;
    stk_kind[cpu.s] = kind;
    stk_bank[cpu.s] = bank_of(addr);
    cpu.s--;
}

// A read at an address before its page carry is fixed. Only $2000-$7FFF can
// have side effects, so other addresses are skipped.
static inline void dummy_read(uint16_t addr) {
    if (addr >= 0x2000 && addr < 0x8000) mem_read_slow(addr);
}

// ---- effective addresses -------------------------------------------------

static inline uint16_t ea_zpx() { return (uint8_t)(fetch8() + cpu.x); }
static inline uint16_t ea_zpy() { return (uint8_t)(fetch8() + cpu.y); }

static inline uint16_t ea_izx() {
    uint8_t p = (uint8_t)(fetch8() + cpu.x);
    return (uint16_t)(ram[p] | ram[(uint8_t)(p + 1)] << 8);
}

static inline uint16_t zp_pointer() {
    uint8_t p = fetch8();
    return (uint16_t)(ram[p] | ram[(uint8_t)(p + 1)] << 8);
}

// Indexed read: a page crossing costs a dummy read of the unfixed address, then
// one cycle, before the real read.
static inline uint16_t indexed_read(uint16_t base, uint8_t index) {
    uint16_t e = (uint16_t)(base + index);
    if ((base ^ e) & 0x100) {
        dummy_read((uint16_t)((base & 0xFF00) | (e & 0xFF)));
        cpu.cycles++;
    }
    return e;
}

// Indexed write or read-modify-write: always the dummy read, never a cycle.
static inline uint16_t indexed_write(uint16_t base, uint8_t index) {
    uint16_t e = (uint16_t)(base + index);
    dummy_read((uint16_t)((base & 0xFF00) | (e & 0xFF)));
    return e;
}

// ---- operations ------------------------------------------------------------

static inline void op_adc(uint8_t m) {
    unsigned s = cpu.a + m + cpu.flag_c;
    cpu.flag_c = (uint8_t)(s >> 8);
    cpu.flag_v = (uint8_t)(((~(cpu.a ^ m) & (cpu.a ^ s)) >> 7) & 1);
    cpu.a = (uint8_t)s;
    set_zn(cpu.a);
}

static inline void op_cmp(uint8_t r, uint8_t m) {
    cpu.flag_c = r >= m;
    set_zn((uint8_t)(r - m));
}

static inline uint8_t op_asl(uint8_t m) {
    cpu.flag_c = m >> 7;
    uint8_t r = (uint8_t)(m << 1);
    set_zn(r);
    return r;
}

static inline uint8_t op_lsr(uint8_t m) {
    cpu.flag_c = m & 1;
    uint8_t r = m >> 1;
    set_zn(r);
    return r;
}

static inline uint8_t op_rol(uint8_t m) {
    uint8_t r = (uint8_t)(m << 1 | cpu.flag_c);
    cpu.flag_c = m >> 7;
    set_zn(r);
    return r;
}

static inline uint8_t op_ror(uint8_t m) {
    uint8_t r = (uint8_t)(cpu.flag_c << 7 | m >> 1);
    cpu.flag_c = m & 1;
    set_zn(r);
    return r;
}

static inline uint8_t op_inc(uint8_t m) { uint8_t r = (uint8_t)(m + 1); set_zn(r); return r; }
static inline uint8_t op_dec(uint8_t m) { uint8_t r = (uint8_t)(m - 1); set_zn(r); return r; }

// The unofficial read-modify-write combinations.
static inline uint8_t op_slo(uint8_t m) { uint8_t r = op_asl(m); cpu.a |= r; set_zn(cpu.a); return r; }
static inline uint8_t op_rla(uint8_t m) { uint8_t r = op_rol(m); cpu.a &= r; set_zn(cpu.a); return r; }
static inline uint8_t op_sre(uint8_t m) { uint8_t r = op_lsr(m); cpu.a ^= r; set_zn(cpu.a); return r; }
static inline uint8_t op_rra(uint8_t m) { uint8_t r = op_ror(m); op_adc(r); return r; }
static inline uint8_t op_dcp(uint8_t m) { uint8_t r = (uint8_t)(m - 1); op_cmp(cpu.a, r); return r; }
static inline uint8_t op_isc(uint8_t m) { uint8_t r = (uint8_t)(m + 1); op_adc(r ^ 0xFF); return r; }

// Read-modify-write at a full address: at $2000 and above the old value is
// written back before the result, as the CPU does.
template <uint8_t (*OP)(uint8_t)>
static inline void rmw(uint16_t a) {
    if (a < 0x2000) {
        uint8_t &m = ram[a & 0x7FF];
        m = OP(m);
        return;
    }
    uint8_t v = mem_read(a);
    uint8_t r = OP(v);
    mem_write_slow(a, v);
    mem_write_slow(a, r);
}

template <uint8_t (*OP)(uint8_t)>
static inline void rmw_zp(uint8_t a) {
    ram[a] = OP(ram[a]);
}

// SHA, SHX, SHY, TAS: the value is ANDed with the base's high byte + 1, and a
// page crossing replaces the address's high byte with that value. Like every
// indexed store they first read the address before its carry is fixed
// (NESdev wiki, "CPU unofficial opcodes"; 64doc's indexed-write cycles).
static inline void unstable_store(uint16_t base, uint8_t index, uint8_t value_before_and) {
    uint16_t e = indexed_write(base, index);
    uint8_t v = value_before_and & (uint8_t)((base >> 8) + 1);
    if ((base ^ e) & 0x100) e = (uint16_t)(v << 8 | (e & 0xFF));
    mem_write(e, v);
}

// Returns true for a taken branch that stays in its page: its interrupt
// poll falls before its last cycle (nes_sync_early).
static inline bool branch(bool taken) {
    int8_t off = (int8_t)fetch8();
    if (!taken) return false;
    uint16_t target = (uint16_t)(cpu.pc + off);
    bool same_page = ((target ^ cpu.pc) & 0x100) == 0;
    cpu.cycles += same_page ? 1 : 2;
    cpu.pc = target;
    return same_page;
}

static inline void set_i_delayed(uint8_t i) {
    cpu.i_before = cpu.flag_i;
    cpu.i_delay = 1;
    cpu.flag_i = i;
}

// ---- power, reset, poll, interrupts ----------------------------------------

uint64_t cpu_poll_limit = UINT64_MAX;

void cpu_power() {
    cpu_poll_limit = UINT64_MAX;
    cpu = nes_cpu{};
    cpu.s = 0xFD;
    cpu.flag_i = 1;
    cpu.cycles = 7;
    cpu.pc = vector(0x1FFC);
}

void cpu_reset() {
    cpu_poll_limit = UINT64_MAX;
    cpu.s -= 3;
    cpu.cycles += 7;
    cpu.flag_i = 1;
    cpu.nmi_pending = cpu.nmi_line = cpu.irq_lines = cpu.jammed = 0;
    cpu.i_delay = cpu.int_pending = 0;
    cpu.pc = vector(0x1FFC);
}

void cpu_poll_no_later_than(uint64_t end) {
    if (end < cpu_poll_limit) cpu_poll_limit = end;
}

// An NMI that arrives by the fourth cycle of BRK or of an IRQ entry takes
// it over: the sequence goes on as begun (B as pushed) but through the NMI
// vector (NESdev wiki, "CPU interrupts", interrupt hijacking;
// cpu_interrupts_v2, 2-nmi_and_brk and 3-nmi_and_irq). The picture
// processor is caught up to that cycle, `start` being the sequence's first.
static bool nmi_hijacks(uint64_t start) {
    // Not before the picture processor's next possible NMI edge (nes_sync).
    if (!sys.sandbox_active && start + 4 > nes_ppu_waits_until) ppu_run_to((start + 4) * 3);
    return cpu.nmi_pending && cpu.nmi_cycle < start + 4;
}

uint16_t cpu_brk_vector() {
    if (nmi_hijacks(cpu.cycles - 7)) {
        cpu.nmi_pending = 0;
        return vector(0x1FFA);
    }
    return vector(0x1FFE);
}

void cpu_take_interrupt() {
    if (!cpu.int_pending) return;
    cpu.int_pending = 0;
    uint16_t vec;
    if ((cpu.nmi_pending && cpu.nmi_cycle < cpu.cycles - 1) || nmi_hijacks(cpu.cycles)) {
        cpu.nmi_pending = 0;
        vec = 0x1FFA;
    } else {
        vec = 0x1FFE;
        sys.irqs_taken++;
    }
    push_return(cpu.pc, STK_INT);
    push(cpu_pack_p(0x20));
    cpu.cycles += 7;
    cpu.flag_i = 1;
    cpu.pc = vector(vec);
    nes_sync();
}

// ---- the instruction step --------------------------------------------------

static inline uint8_t kind_slot(uint8_t k) { return k > 4 ? 4 : k; }

void cpu_step() {
    sys.instructions++;
    nes_instruction_start = cpu.cycles;
    if (cpu.jammed) {
        cpu.cycles += 2;
        nes_sync();
        return;
    }
    uint8_t op = fetch8();
    cpu.cycles += base_cycles[op];
    int poll_early = 0;

    // Operand readers for the eight standard addressing columns.
#define RD_IMM() fetch8()
#define RD_ZP() ram[fetch8()]
#define RD_ZPX() ram[ea_zpx()]
#define RD_ZPY() ram[ea_zpy()]
#define RD_ABS() mem_read(fetch16())
#define RD_ABX() mem_read(indexed_read(fetch16(), cpu.x))
#define RD_ABY() mem_read(indexed_read(fetch16(), cpu.y))
#define RD_IZX() mem_read(ea_izx())
#define RD_IZY() mem_read(indexed_read(zp_pointer(), cpu.y))
    // A read instruction in all of its addressing forms.
#define READ_GROUP(imm, zp, zpx, abs, abx, aby, izx, izy, BODY) \
    case imm: { uint8_t m = RD_IMM(); BODY; break; }             \
    case zp: { uint8_t m = RD_ZP(); BODY; break; }               \
    case zpx: { uint8_t m = RD_ZPX(); BODY; break; }             \
    case abs: { uint8_t m = RD_ABS(); BODY; break; }             \
    case abx: { uint8_t m = RD_ABX(); BODY; break; }             \
    case aby: { uint8_t m = RD_ABY(); BODY; break; }             \
    case izx: { uint8_t m = RD_IZX(); BODY; break; }             \
    case izy: { uint8_t m = RD_IZY(); BODY; break; }
    // The official read-modify-writes: accumulator, zp, zp,X, abs, abs,X.
#define RMW_GROUP(acc, zp, zpx, abs, abx, OP)                   \
    case acc: cpu.a = OP(cpu.a); break;                          \
    case zp: rmw_zp<OP>(fetch8()); break;                        \
    case zpx: rmw_zp<OP>((uint8_t)ea_zpx()); break;              \
    case abs: rmw<OP>(fetch16()); break;                         \
    case abx: rmw<OP>(indexed_write(fetch16(), cpu.x)); break;
    // The unofficial read-modify-writes in their seven forms.
#define URMW_GROUP(izx, zp, abs, izy, zpx, aby, abx, OP)                \
    case izx: rmw<OP>(ea_izx()); break;                                 \
    case zp: rmw_zp<OP>(fetch8()); break;                               \
    case abs: rmw<OP>(fetch16()); break;                                \
    case izy: rmw<OP>(indexed_write(zp_pointer(), cpu.y)); break;       \
    case zpx: rmw_zp<OP>((uint8_t)ea_zpx()); break;                     \
    case aby: rmw<OP>(indexed_write(fetch16(), cpu.y)); break;          \
    case abx: rmw<OP>(indexed_write(fetch16(), cpu.x)); break;

    switch (op) {
    READ_GROUP(0x09, 0x05, 0x15, 0x0D, 0x1D, 0x19, 0x01, 0x11, cpu.a |= m; set_zn(cpu.a))
    READ_GROUP(0x29, 0x25, 0x35, 0x2D, 0x3D, 0x39, 0x21, 0x31, cpu.a &= m; set_zn(cpu.a))
    READ_GROUP(0x49, 0x45, 0x55, 0x4D, 0x5D, 0x59, 0x41, 0x51, cpu.a ^= m; set_zn(cpu.a))
    READ_GROUP(0x69, 0x65, 0x75, 0x6D, 0x7D, 0x79, 0x61, 0x71, op_adc(m))
    READ_GROUP(0xE9, 0xE5, 0xF5, 0xED, 0xFD, 0xF9, 0xE1, 0xF1, op_adc(m ^ 0xFF))
    READ_GROUP(0xC9, 0xC5, 0xD5, 0xCD, 0xDD, 0xD9, 0xC1, 0xD1, op_cmp(cpu.a, m))
    READ_GROUP(0xA9, 0xA5, 0xB5, 0xAD, 0xBD, 0xB9, 0xA1, 0xB1, cpu.a = m; set_zn(m))

    // LDX, LDY, CPX, CPY, BIT
    case 0xA2: cpu.x = RD_IMM(); set_zn(cpu.x); break;
    case 0xA6: cpu.x = RD_ZP(); set_zn(cpu.x); break;
    case 0xB6: cpu.x = RD_ZPY(); set_zn(cpu.x); break;
    case 0xAE: cpu.x = RD_ABS(); set_zn(cpu.x); break;
    case 0xBE: cpu.x = RD_ABY(); set_zn(cpu.x); break;
    case 0xA0: cpu.y = RD_IMM(); set_zn(cpu.y); break;
    case 0xA4: cpu.y = RD_ZP(); set_zn(cpu.y); break;
    case 0xB4: cpu.y = RD_ZPX(); set_zn(cpu.y); break;
    case 0xAC: cpu.y = RD_ABS(); set_zn(cpu.y); break;
    case 0xBC: cpu.y = RD_ABX(); set_zn(cpu.y); break;
    case 0xE0: op_cmp(cpu.x, RD_IMM()); break;
    case 0xE4: op_cmp(cpu.x, RD_ZP()); break;
    case 0xEC: op_cmp(cpu.x, RD_ABS()); break;
    case 0xC0: op_cmp(cpu.y, RD_IMM()); break;
    case 0xC4: op_cmp(cpu.y, RD_ZP()); break;
    case 0xCC: op_cmp(cpu.y, RD_ABS()); break;
    case 0x24:
    case 0x2C: {
        uint8_t m = op == 0x24 ? RD_ZP() : RD_ABS();
        cpu.flag_z = (cpu.a & m) == 0;
        cpu.flag_n = m >> 7;
        cpu.flag_v = (m >> 6) & 1;
        break;
    }

    // Stores
    case 0x85: ram[fetch8()] = cpu.a; break;
    case 0x95: ram[ea_zpx()] = cpu.a; break;
    case 0x8D: mem_write(fetch16(), cpu.a); break;
    case 0x9D: mem_write(indexed_write(fetch16(), cpu.x), cpu.a); break;
    case 0x99: mem_write(indexed_write(fetch16(), cpu.y), cpu.a); break;
    case 0x81: mem_write(ea_izx(), cpu.a); break;
    case 0x91: mem_write(indexed_write(zp_pointer(), cpu.y), cpu.a); break;
    case 0x86: ram[fetch8()] = cpu.x; break;
    case 0x96: ram[ea_zpy()] = cpu.x; break;
    case 0x8E: mem_write(fetch16(), cpu.x); break;
    case 0x84: ram[fetch8()] = cpu.y; break;
    case 0x94: ram[ea_zpx()] = cpu.y; break;
    case 0x8C: mem_write(fetch16(), cpu.y); break;

    RMW_GROUP(0x0A, 0x06, 0x16, 0x0E, 0x1E, op_asl)
    RMW_GROUP(0x4A, 0x46, 0x56, 0x4E, 0x5E, op_lsr)
    RMW_GROUP(0x2A, 0x26, 0x36, 0x2E, 0x3E, op_rol)
    RMW_GROUP(0x6A, 0x66, 0x76, 0x6E, 0x7E, op_ror)
    case 0xE6: rmw_zp<op_inc>(fetch8()); break;
    case 0xF6: rmw_zp<op_inc>((uint8_t)ea_zpx()); break;
    case 0xEE: rmw<op_inc>(fetch16()); break;
    case 0xFE: rmw<op_inc>(indexed_write(fetch16(), cpu.x)); break;
    case 0xC6: rmw_zp<op_dec>(fetch8()); break;
    case 0xD6: rmw_zp<op_dec>((uint8_t)ea_zpx()); break;
    case 0xCE: rmw<op_dec>(fetch16()); break;
    case 0xDE: rmw<op_dec>(indexed_write(fetch16(), cpu.x)); break;

    // Register transfers and increments
    case 0xAA: cpu.x = cpu.a; set_zn(cpu.x); break;
    case 0xA8: cpu.y = cpu.a; set_zn(cpu.y); break;
    case 0x8A: cpu.a = cpu.x; set_zn(cpu.a); break;
    case 0x98: cpu.a = cpu.y; set_zn(cpu.a); break;
    case 0xBA: cpu.x = cpu.s; set_zn(cpu.x); break;
    case 0x9A: cpu.s = cpu.x; break;
    case 0xE8: cpu.x++; set_zn(cpu.x); break;
    case 0xC8: cpu.y++; set_zn(cpu.y); break;
    case 0xCA: cpu.x--; set_zn(cpu.x); break;
    case 0x88: cpu.y--; set_zn(cpu.y); break;

    // Flags
    case 0x18: cpu.flag_c = 0; break;
    case 0x38: cpu.flag_c = 1; break;
    case 0xB8: cpu.flag_v = 0; break;
    case 0xD8: cpu.flag_d = 0; break;
    case 0xF8: cpu.flag_d = 1; break;
    case 0x58: set_i_delayed(0); break;
    case 0x78: set_i_delayed(1); break;

    // Branches
    case 0x10: poll_early = POLL_EARLY_BRANCH * branch(!cpu.flag_n); break;
    case 0x30: poll_early = POLL_EARLY_BRANCH * branch(cpu.flag_n); break;
    case 0x50: poll_early = POLL_EARLY_BRANCH * branch(!cpu.flag_v); break;
    case 0x70: poll_early = POLL_EARLY_BRANCH * branch(cpu.flag_v); break;
    case 0x90: poll_early = POLL_EARLY_BRANCH * branch(!cpu.flag_c); break;
    case 0xB0: poll_early = POLL_EARLY_BRANCH * branch(cpu.flag_c); break;
    case 0xD0: poll_early = POLL_EARLY_BRANCH * branch(!cpu.flag_z); break;
    case 0xF0: poll_early = POLL_EARLY_BRANCH * branch(cpu.flag_z); break;

    // Jumps, calls, returns
    case 0x4C: cpu.pc = fetch16(); break;
    case 0x6C: {
        uint16_t p = fetch16();
        uint8_t lo = mem_read(p);
        uint8_t hi = mem_read((uint16_t)((p & 0xFF00) | ((p + 1) & 0xFF)));
        cpu.pc = (uint16_t)(lo | hi << 8);
        break;
    }
    case 0x20: {
        uint16_t target = fetch16();
        push_return((uint16_t)(cpu.pc - 1), STK_JSR);
        cpu.pc = target;
        sys.flow_event = FLOW_JSR;
        break;
    }
    case 0x60: {
        sys.flow_event = FLOW_RTS;
        sys.rts_by_kind[kind_slot(stk_kind[(uint8_t)(cpu.s + 1)])]++;
        uint16_t lo = pull();
        uint16_t addr = (uint16_t)(lo | pull() << 8);
        cpu.pc = (uint16_t)(addr + 1);
        break;
    }
    case 0x40: {
        sys.flow_event = FLOW_RTI;
        cpu_unpack_p(pull());
        sys.rti_by_kind[kind_slot(stk_kind[(uint8_t)(cpu.s + 1)])]++;
        uint16_t lo = pull();
        cpu.pc = (uint16_t)(lo | pull() << 8);
        break;
    }
    case 0x00: {
        push_return((uint16_t)(cpu.pc + 1), STK_BRK);
        push(cpu_pack_p(0x30));
        cpu.flag_i = 1;
        cpu.pc = cpu_brk_vector();
        poll_early = POLL_EARLY_BRK;
        break;
    }

    // Stack
    case 0x48: push(cpu.a); break;
    case 0x08: push(cpu_pack_p(0x30)); break;
    case 0x68: cpu.a = pull(); set_zn(cpu.a); break;
    case 0x28: {
        uint8_t p = pull();
        cpu.i_before = cpu.flag_i;
        cpu.i_delay = 1;
        cpu_unpack_p(p);
        break;
    }

    // Unofficial read-modify-write combinations
    URMW_GROUP(0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F, op_slo)
    URMW_GROUP(0x23, 0x27, 0x2F, 0x33, 0x37, 0x3B, 0x3F, op_rla)
    URMW_GROUP(0x43, 0x47, 0x4F, 0x53, 0x57, 0x5B, 0x5F, op_sre)
    URMW_GROUP(0x63, 0x67, 0x6F, 0x73, 0x77, 0x7B, 0x7F, op_rra)
    URMW_GROUP(0xC3, 0xC7, 0xCF, 0xD3, 0xD7, 0xDB, 0xDF, op_dcp)
    URMW_GROUP(0xE3, 0xE7, 0xEF, 0xF3, 0xF7, 0xFB, 0xFF, op_isc)

    // SAX, LAX
    case 0x83: mem_write(ea_izx(), cpu.a & cpu.x); break;
    case 0x87: ram[fetch8()] = cpu.a & cpu.x; break;
    case 0x8F: mem_write(fetch16(), cpu.a & cpu.x); break;
    case 0x97: ram[ea_zpy()] = cpu.a & cpu.x; break;
    case 0xA3: cpu.a = cpu.x = RD_IZX(); set_zn(cpu.a); break;
    case 0xA7: cpu.a = cpu.x = RD_ZP(); set_zn(cpu.a); break;
    case 0xAF: cpu.a = cpu.x = RD_ABS(); set_zn(cpu.a); break;
    case 0xB3: cpu.a = cpu.x = RD_IZY(); set_zn(cpu.a); break;
    case 0xB7: cpu.a = cpu.x = RD_ZPY(); set_zn(cpu.a); break;
    case 0xBF: cpu.a = cpu.x = RD_ABY(); set_zn(cpu.a); break;

    // Unofficial immediates
    case 0xAB: cpu.a = cpu.x = RD_IMM(); set_zn(cpu.a); break;
    case 0x0B:
    case 0x2B: cpu.a &= RD_IMM(); set_zn(cpu.a); cpu.flag_c = cpu.flag_n; break;
    case 0x4B: {
        uint8_t t = cpu.a & RD_IMM();
        cpu.flag_c = t & 1;
        cpu.a = t >> 1;
        set_zn(cpu.a);
        break;
    }
    case 0x6B: {
        cpu.a = (uint8_t)((cpu.a & RD_IMM()) >> 1 | cpu.flag_c << 7);
        set_zn(cpu.a);
        cpu.flag_c = (cpu.a >> 6) & 1;
        cpu.flag_v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;
        break;
    }
    case 0x8B: cpu.a = (cpu.a | 0xEE) & cpu.x & RD_IMM(); set_zn(cpu.a); break;
    case 0xCB: {
        uint8_t m = RD_IMM();
        uint8_t t = cpu.a & cpu.x;
        cpu.flag_c = t >= m;
        cpu.x = (uint8_t)(t - m);
        set_zn(cpu.x);
        break;
    }
    case 0xEB: op_adc(RD_IMM() ^ 0xFF); break;
    case 0xBB: {
        uint8_t t = RD_ABY() & cpu.s;
        cpu.a = cpu.x = cpu.s = t;
        set_zn(t);
        break;
    }

    // Unstable stores
    case 0x93: {
        uint16_t base = zp_pointer();
        unstable_store(base, cpu.y, cpu.a & cpu.x);
        break;
    }
    case 0x9F: unstable_store(fetch16(), cpu.y, cpu.a & cpu.x); break;
    case 0x9B: {
        uint16_t base = fetch16();
        cpu.s = cpu.a & cpu.x;
        unstable_store(base, cpu.y, cpu.s);
        break;
    }
    case 0x9C: unstable_store(fetch16(), cpu.x, cpu.y); break;
    case 0x9E: unstable_store(fetch16(), cpu.y, cpu.x); break;

    // NOPs, official and unofficial, with the operand reads each makes
    case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: cpu.pc++; break;
    case 0x04: case 0x44: case 0x64: fetch8(); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: fetch8(); break;
    case 0x0C: RD_ABS(); break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: RD_ABX(); break;

    // Jam: the CPU stops on the opcode until power or reset.
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
        cpu.pc--;
        cpu.jammed = 1;
        break;
    }
#undef RD_IMM
#undef RD_ZP
#undef RD_ZPX
#undef RD_ZPY
#undef RD_ABS
#undef RD_ABX
#undef RD_ABY
#undef RD_IZX
#undef RD_IZY
#undef READ_GROUP
#undef RMW_GROUP
#undef URMW_GROUP
    nes_sync_early(poll_early);
}
