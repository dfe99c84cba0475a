// 6502 interpreter (the NES CPU: no decimal arithmetic), every official and
// unofficial opcode, with the bus accesses, cycle counts and stack shadow tags of
// each. One call of cpu_step runs one instruction and ends with the machine sync.
#include "core/cpu.h"

#include "core/cpu_ops.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"

nes_cpu cpu;

using namespace cpu_ops;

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

// ---- fetches -------------------------------------------------------------------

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

// Returns the interrupt poll's advance: a taken branch that stays in its
// page polls early (nes_sync_early).
static inline int branch(bool taken) {
    int8_t off = (int8_t)fetch8();
    if (!taken) return 0;
    uint16_t target = (uint16_t)(cpu.pc + off);
    cpu.cycles += branch_extra_cycles(cpu.pc, target);
    int early = branch_poll_early(cpu.pc, target);
    cpu.pc = target;
    return early;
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
    push_ret(cpu.pc, STK_INT);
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

    // Operand readers of the addressing modes.
#define RD_IMM() fetch8()
#define RD_ZP() ram[fetch8()]
#define RD_ZPX() ram[ea_zpx(fetch8())]
#define RD_ZPY() ram[ea_zpy(fetch8())]
#define RD_ABS() mem_read(fetch16())
#define RD_ABX() rd_idx(fetch16(), cpu.x)
#define RD_ABY() rd_idx(fetch16(), cpu.y)
#define RD_IZX() mem_read(ea_izx(fetch8()))
#define RD_IZY() rd_idx(zp_ptr(fetch8()), cpu.y)
    // A read operation in all of its addressing forms.
#define READ_GROUP(imm, zp, zpx, abs, abx, aby, izx, izy, OP) \
    case imm: OP(RD_IMM()); break;                            \
    case zp: OP(RD_ZP()); break;                              \
    case zpx: OP(RD_ZPX()); break;                            \
    case abs: OP(RD_ABS()); break;                            \
    case abx: OP(RD_ABX()); break;                            \
    case aby: OP(RD_ABY()); break;                            \
    case izx: OP(RD_IZX()); break;                            \
    case izy: OP(RD_IZY()); break;
    // The official read-modify-writes: accumulator, zp, zp,X, abs, abs,X.
#define RMW_GROUP(acc, zp, zpx, abs, abx, OP)           \
    case acc: cpu.a = OP(cpu.a); break;                  \
    case zp: rmw_zp<OP>(fetch8()); break;                \
    case zpx: rmw_zp<OP>(ea_zpx(fetch8())); break;       \
    case abs: rmw<OP>(fetch16()); break;                 \
    case abx: rmw<OP>(wr_idx(fetch16(), cpu.x)); break;
    // The unofficial read-modify-writes in their seven forms.
#define URMW_GROUP(izx, zp, abs, izy, zpx, aby, abx, OP)          \
    case izx: rmw<OP>(ea_izx(fetch8())); break;                   \
    case zp: rmw_zp<OP>(fetch8()); break;                         \
    case abs: rmw<OP>(fetch16()); break;                          \
    case izy: rmw<OP>(wr_idx(zp_ptr(fetch8()), cpu.y)); break;    \
    case zpx: rmw_zp<OP>(ea_zpx(fetch8())); break;                \
    case aby: rmw<OP>(wr_idx(fetch16(), cpu.y)); break;           \
    case abx: rmw<OP>(wr_idx(fetch16(), cpu.x)); break;

    switch (op) {
    READ_GROUP(0x09, 0x05, 0x15, 0x0D, 0x1D, 0x19, 0x01, 0x11, op_ora)
    READ_GROUP(0x29, 0x25, 0x35, 0x2D, 0x3D, 0x39, 0x21, 0x31, op_and)
    READ_GROUP(0x49, 0x45, 0x55, 0x4D, 0x5D, 0x59, 0x41, 0x51, op_eor)
    READ_GROUP(0x69, 0x65, 0x75, 0x6D, 0x7D, 0x79, 0x61, 0x71, op_adc)
    READ_GROUP(0xE9, 0xE5, 0xF5, 0xED, 0xFD, 0xF9, 0xE1, 0xF1, op_sbc)
    READ_GROUP(0xC9, 0xC5, 0xD5, 0xCD, 0xDD, 0xD9, 0xC1, 0xD1, op_cmp)
    READ_GROUP(0xA9, 0xA5, 0xB5, 0xAD, 0xBD, 0xB9, 0xA1, 0xB1, op_lda)

    // LDX, LDY, CPX, CPY, BIT
    case 0xA2: op_ldx(RD_IMM()); break;
    case 0xA6: op_ldx(RD_ZP()); break;
    case 0xB6: op_ldx(RD_ZPY()); break;
    case 0xAE: op_ldx(RD_ABS()); break;
    case 0xBE: op_ldx(RD_ABY()); break;
    case 0xA0: op_ldy(RD_IMM()); break;
    case 0xA4: op_ldy(RD_ZP()); break;
    case 0xB4: op_ldy(RD_ZPX()); break;
    case 0xAC: op_ldy(RD_ABS()); break;
    case 0xBC: op_ldy(RD_ABX()); break;
    case 0xE0: op_cpx(RD_IMM()); break;
    case 0xE4: op_cpx(RD_ZP()); break;
    case 0xEC: op_cpx(RD_ABS()); break;
    case 0xC0: op_cpy(RD_IMM()); break;
    case 0xC4: op_cpy(RD_ZP()); break;
    case 0xCC: op_cpy(RD_ABS()); break;
    case 0x24: op_bit(RD_ZP()); break;
    case 0x2C: op_bit(RD_ABS()); break;

    // Stores
    case 0x85: ram[fetch8()] = op_sta(); break;
    case 0x95: ram[ea_zpx(fetch8())] = op_sta(); break;
    case 0x8D: write(fetch16(), op_sta()); break;
    case 0x9D: write(wr_idx(fetch16(), cpu.x), op_sta()); break;
    case 0x99: write(wr_idx(fetch16(), cpu.y), op_sta()); break;
    case 0x81: write(ea_izx(fetch8()), op_sta()); break;
    case 0x91: write(wr_idx(zp_ptr(fetch8()), cpu.y), op_sta()); break;
    case 0x86: ram[fetch8()] = op_stx(); break;
    case 0x96: ram[ea_zpy(fetch8())] = op_stx(); break;
    case 0x8E: write(fetch16(), op_stx()); break;
    case 0x84: ram[fetch8()] = op_sty(); break;
    case 0x94: ram[ea_zpx(fetch8())] = op_sty(); break;
    case 0x8C: write(fetch16(), op_sty()); break;

    RMW_GROUP(0x0A, 0x06, 0x16, 0x0E, 0x1E, op_asl)
    RMW_GROUP(0x4A, 0x46, 0x56, 0x4E, 0x5E, op_lsr)
    RMW_GROUP(0x2A, 0x26, 0x36, 0x2E, 0x3E, op_rol)
    RMW_GROUP(0x6A, 0x66, 0x76, 0x6E, 0x7E, op_ror)
    case 0xE6: rmw_zp<op_inc>(fetch8()); break;
    case 0xF6: rmw_zp<op_inc>(ea_zpx(fetch8())); break;
    case 0xEE: rmw<op_inc>(fetch16()); break;
    case 0xFE: rmw<op_inc>(wr_idx(fetch16(), cpu.x)); break;
    case 0xC6: rmw_zp<op_dec>(fetch8()); break;
    case 0xD6: rmw_zp<op_dec>(ea_zpx(fetch8())); break;
    case 0xCE: rmw<op_dec>(fetch16()); break;
    case 0xDE: rmw<op_dec>(wr_idx(fetch16(), cpu.x)); break;

    // Register transfers and increments
    case 0xAA: op_tax(); break;
    case 0xA8: op_tay(); break;
    case 0x8A: op_txa(); break;
    case 0x98: op_tya(); break;
    case 0xBA: op_tsx(); break;
    case 0x9A: op_txs(); break;
    case 0xE8: op_inx(); break;
    case 0xC8: op_iny(); break;
    case 0xCA: op_dex(); break;
    case 0x88: op_dey(); break;

    // Flags
    case 0x18: op_clc(); break;
    case 0x38: op_sec(); break;
    case 0xB8: op_clv(); break;
    case 0xD8: op_cld(); break;
    case 0xF8: op_sed(); break;
    case 0x58: op_cli(); break;
    case 0x78: op_sei(); break;

    // Branches
    case 0x10: poll_early = branch(op_bpl()); break;
    case 0x30: poll_early = branch(op_bmi()); break;
    case 0x50: poll_early = branch(op_bvc()); break;
    case 0x70: poll_early = branch(op_bvs()); break;
    case 0x90: poll_early = branch(op_bcc()); break;
    case 0xB0: poll_early = branch(op_bcs()); break;
    case 0xD0: poll_early = branch(op_bne()); break;
    case 0xF0: poll_early = branch(op_beq()); break;

    // Jumps, calls, returns
    case 0x4C: cpu.pc = fetch16(); break;
    case 0x6C: cpu.pc = jmp_ind_target(fetch16()); break;
    case 0x20: {
        uint16_t target = fetch16();
        op_jsr((uint16_t)(cpu.pc - 1));
        cpu.pc = target;
        break;
    }
    // The interpreter alone counts returns by the tag of their address's low byte.
    case 0x60:
        sys.rts_by_kind[kind_slot(stk_kind[(uint8_t)(cpu.s + 1)])]++;
        cpu.pc = op_rts();
        break;
    case 0x40:
        sys.rti_by_kind[kind_slot(stk_kind[(uint8_t)(cpu.s + 2)])]++;
        cpu.pc = op_rti();
        break;
    case 0x00:
        cpu.pc = op_brk((uint16_t)(cpu.pc + 1));
        poll_early = POLL_EARLY_BRK;
        break;

    // Stack
    case 0x48: op_pha(); break;
    case 0x08: op_php(); break;
    case 0x68: op_pla(); break;
    case 0x28: op_plp(); break;

    // Unofficial read-modify-write combinations
    URMW_GROUP(0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F, fn_slo)
    URMW_GROUP(0x23, 0x27, 0x2F, 0x33, 0x37, 0x3B, 0x3F, fn_rla)
    URMW_GROUP(0x43, 0x47, 0x4F, 0x53, 0x57, 0x5B, 0x5F, fn_sre)
    URMW_GROUP(0x63, 0x67, 0x6F, 0x73, 0x77, 0x7B, 0x7F, fn_rra)
    URMW_GROUP(0xC3, 0xC7, 0xCF, 0xD3, 0xD7, 0xDB, 0xDF, fn_dcp)
    URMW_GROUP(0xE3, 0xE7, 0xEF, 0xF3, 0xF7, 0xFB, 0xFF, fn_isc)

    // SAX, LAX
    case 0x83: write(ea_izx(fetch8()), op_sax()); break;
    case 0x87: ram[fetch8()] = op_sax(); break;
    case 0x8F: write(fetch16(), op_sax()); break;
    case 0x97: ram[ea_zpy(fetch8())] = op_sax(); break;
    case 0xA3: op_lax(RD_IZX()); break;
    case 0xA7: op_lax(RD_ZP()); break;
    case 0xAF: op_lax(RD_ABS()); break;
    case 0xB3: op_lax(RD_IZY()); break;
    case 0xB7: op_lax(RD_ZPY()); break;
    case 0xBF: op_lax(RD_ABY()); break;

    // Unofficial immediates, and LAS
    case 0xAB: op_lax(RD_IMM()); break;
    case 0x0B:
    case 0x2B: op_anc(RD_IMM()); break;
    case 0x4B: op_alr(RD_IMM()); break;
    case 0x6B: op_arr(RD_IMM()); break;
    case 0x8B: op_ane(RD_IMM()); break;
    case 0xCB: op_axs(RD_IMM()); break;
    case 0xEB: op_sbc(RD_IMM()); break;
    case 0xBB: op_las(RD_ABY()); break;

    // Unstable stores
    case 0x93: op_sha(zp_ptr(fetch8())); break;
    case 0x9F: op_sha(fetch16()); break;
    case 0x9B: op_tas(fetch16()); break;
    case 0x9C: op_shy(fetch16()); break;
    case 0x9E: op_shx(fetch16()); break;

    // NOPs, official and unofficial, with the operand reads each makes
    case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: op_nop(); break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: cpu.pc++; break;
    case 0x04: case 0x44: case 0x64: fetch8(); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: fetch8(); break;
    case 0x0C: op_nop_read(RD_ABS()); break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: op_nop_read(RD_ABX()); break;

    // Jam: the CPU stops on the opcode until power or reset.
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
        cpu.pc--;
        op_kil();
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
