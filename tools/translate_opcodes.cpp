/*
 * Describes the 6502 instruction set to the translator in two constant tables and derives
 * instruction lengths from them. An opcode byte selects an operation and an addressing mode in
 * opcode_table; the operation then selects its printed name, its shape and a function name in
 * operation_table. Flow operations carry no function name. Lengths depend on the mode alone, and
 * the code discovery uses them both to mark the bytes an instruction occupies and to find the one
 * that follows it. Both tables are indexed by position, so the order of their entries is part of
 * their meaning.
 */
#include "tools/translate_opcodes.h"

#include <iterator>

// By operation, in the order of the enum (checked below).
constexpr operation_info operations[] = {
    {OP_ADC, "ADC", SHAPE_READ, "op_adc"},
    {OP_AND, "AND", SHAPE_READ, "op_and"},
    {OP_ASL, "ASL", SHAPE_RMW, "op_asl"},
    {OP_BCC, "BCC", SHAPE_BRANCH, "op_bcc"},
    {OP_BCS, "BCS", SHAPE_BRANCH, "op_bcs"},
    {OP_BEQ, "BEQ", SHAPE_BRANCH, "op_beq"},
    {OP_BIT, "BIT", SHAPE_READ, "op_bit"},
    {OP_BMI, "BMI", SHAPE_BRANCH, "op_bmi"},
    {OP_BNE, "BNE", SHAPE_BRANCH, "op_bne"},
    {OP_BPL, "BPL", SHAPE_BRANCH, "op_bpl"},
    {OP_BRK, "BRK", SHAPE_FLOW, nullptr},
    {OP_BVC, "BVC", SHAPE_BRANCH, "op_bvc"},
    {OP_BVS, "BVS", SHAPE_BRANCH, "op_bvs"},
    {OP_CLC, "CLC", SHAPE_IMPLIED, "op_clc"},
    {OP_CLD, "CLD", SHAPE_IMPLIED, "op_cld"},
    {OP_CLI, "CLI", SHAPE_IMPLIED, "op_cli"},
    {OP_CLV, "CLV", SHAPE_IMPLIED, "op_clv"},
    {OP_CMP, "CMP", SHAPE_READ, "op_cmp"},
    {OP_CPX, "CPX", SHAPE_READ, "op_cpx"},
    {OP_CPY, "CPY", SHAPE_READ, "op_cpy"},
    {OP_DEC, "DEC", SHAPE_RMW, "op_dec"},
    {OP_DEX, "DEX", SHAPE_IMPLIED, "op_dex"},
    {OP_DEY, "DEY", SHAPE_IMPLIED, "op_dey"},
    {OP_EOR, "EOR", SHAPE_READ, "op_eor"},
    {OP_INC, "INC", SHAPE_RMW, "op_inc"},
    {OP_INX, "INX", SHAPE_IMPLIED, "op_inx"},
    {OP_INY, "INY", SHAPE_IMPLIED, "op_iny"},
    {OP_JMP, "JMP", SHAPE_FLOW, nullptr},
    {OP_JSR, "JSR", SHAPE_FLOW, nullptr},
    {OP_LDA, "LDA", SHAPE_READ, "op_lda"},
    {OP_LDX, "LDX", SHAPE_READ, "op_ldx"},
    {OP_LDY, "LDY", SHAPE_READ, "op_ldy"},
    {OP_LSR, "LSR", SHAPE_RMW, "op_lsr"},
    {OP_NOP, "NOP", SHAPE_IMPLIED, "op_nop"},
    {OP_ORA, "ORA", SHAPE_READ, "op_ora"},
    {OP_PHA, "PHA", SHAPE_IMPLIED, "op_pha"},
    {OP_PHP, "PHP", SHAPE_IMPLIED, "op_php"},
    {OP_PLA, "PLA", SHAPE_IMPLIED, "op_pla"},
    {OP_PLP, "PLP", SHAPE_IMPLIED, "op_plp"},
    {OP_ROL, "ROL", SHAPE_RMW, "op_rol"},
    {OP_ROR, "ROR", SHAPE_RMW, "op_ror"},
    {OP_RTI, "RTI", SHAPE_FLOW, nullptr},
    {OP_RTS, "RTS", SHAPE_FLOW, nullptr},
    {OP_SBC, "SBC", SHAPE_READ, "op_sbc"},
    {OP_SEC, "SEC", SHAPE_IMPLIED, "op_sec"},
    {OP_SED, "SED", SHAPE_IMPLIED, "op_sed"},
    {OP_SEI, "SEI", SHAPE_IMPLIED, "op_sei"},
    {OP_STA, "STA", SHAPE_STORE, "op_sta"},
    {OP_STX, "STX", SHAPE_STORE, "op_stx"},
    {OP_STY, "STY", SHAPE_STORE, "op_sty"},
    {OP_TAX, "TAX", SHAPE_IMPLIED, "op_tax"},
    {OP_TAY, "TAY", SHAPE_IMPLIED, "op_tay"},
    {OP_TSX, "TSX", SHAPE_IMPLIED, "op_tsx"},
    {OP_TXA, "TXA", SHAPE_IMPLIED, "op_txa"},
    {OP_TXS, "TXS", SHAPE_IMPLIED, "op_txs"},
    {OP_TYA, "TYA", SHAPE_IMPLIED, "op_tya"},
    {OP_ALR, "ALR", SHAPE_READ, "op_alr"},
    {OP_ANC, "ANC", SHAPE_READ, "op_anc"},
    {OP_ANE, "ANE", SHAPE_READ, "op_ane"},
    {OP_ARR, "ARR", SHAPE_READ, "op_arr"},
    {OP_AXS, "AXS", SHAPE_READ, "op_axs"},
    {OP_DCP, "DCP", SHAPE_RMW, "fn_dcp"},
    {OP_ISC, "ISC", SHAPE_RMW, "fn_isc"},
    {OP_KIL, "KIL", SHAPE_FLOW, nullptr},
    {OP_LAS, "LAS", SHAPE_READ, "op_las"},
    {OP_LAX, "LAX", SHAPE_READ, "op_lax"},
    {OP_LXA, "LXA", SHAPE_READ, "op_lax"},
    {OP_RLA, "RLA", SHAPE_RMW, "fn_rla"},
    {OP_RRA, "RRA", SHAPE_RMW, "fn_rra"},
    {OP_SAX, "SAX", SHAPE_STORE, "op_sax"},
    {OP_SHA, "SHA", SHAPE_UNSTABLE, "op_sha"},
    {OP_SHX, "SHX", SHAPE_UNSTABLE, "op_shx"},
    {OP_SHY, "SHY", SHAPE_UNSTABLE, "op_shy"},
    {OP_SLO, "SLO", SHAPE_RMW, "fn_slo"},
    {OP_SRE, "SRE", SHAPE_RMW, "fn_sre"},
    {OP_TAS, "TAS", SHAPE_UNSTABLE, "op_tas"},
    {OP_IGN, "NOP", SHAPE_READ, "op_nop_read"},
};
// The array takes its size from its rows, so a forgotten row would only make it shorter. The order
// check cannot notice a row missing at the very end, because it stops at the last row present;
// this comparison with the enum's count does.
static_assert(std::size(operations) == OPERATION_COUNT);
// Evaluated at compile time: row i must describe the operation whose enum value is i. If two rows
// were swapped, or one were left out in the middle, the first displaced row would make this false
// and stop the build, instead of letting an operation pick up another's name and shape.
static constexpr bool in_enum_order() {
    for (size_t i = 0; i < std::size(operations); i++)
        if (operations[i].op != i) return false;
    return true;
}
static_assert(in_enum_order());
// The array is local to this file, and this pointer is the handle to it. The checks above are what
// make operation_table[info.op] the right row for an opcode's operation. Different operations may
// share a function name, as LAX and LXA do, so that name does not identify a row.
const operation_info *const operation_table = operations;

// Pastes the OP_ prefix onto the operation but leaves the mode as written: O(LDA, IMM) becomes
// {OP_LDA, IMM}. The short name is undefined again right after the table.
#define O(n, m) {OP_##n, m}
// Indexed by the opcode byte, eight entries to a row, so row n (from 0) starts at opcode 8 * n:
// 0xA9 is 8 * 21 + 1, the second entry of row 21, LDA IMM. With the size fixed at 256, an omitted
// entry would still compile, but it would shift all later opcodes by one and leave a zeroed entry
// at the end. Different opcodes may have equal entries, as 0xE9 and 0xEB do with SBC IMM. No-ops
// that take an operand are listed as IGN, the one-byte ones as NOP.
const opcode_info opcode_table[256] = {
    O(BRK, IMP),  O(ORA, IZX),  O(KIL, IMP),  O(SLO, IZX),  O(IGN, ZP),   O(ORA, ZP),   O(ASL, ZP),   O(SLO, ZP),
    O(PHP, IMP),  O(ORA, IMM),  O(ASL, ACC),  O(ANC, IMM),  O(IGN, ABS),  O(ORA, ABS),  O(ASL, ABS),  O(SLO, ABS),
    O(BPL, REL),  O(ORA, IZY),  O(KIL, IMP),  O(SLO, IZY),  O(IGN, ZPX),  O(ORA, ZPX),  O(ASL, ZPX),  O(SLO, ZPX),
    O(CLC, IMP),  O(ORA, ABY),  O(NOP, IMP),  O(SLO, ABY),  O(IGN, ABX),  O(ORA, ABX),  O(ASL, ABX),  O(SLO, ABX),
    O(JSR, ABS),  O(AND, IZX),  O(KIL, IMP),  O(RLA, IZX),  O(BIT, ZP),   O(AND, ZP),   O(ROL, ZP),   O(RLA, ZP),
    O(PLP, IMP),  O(AND, IMM),  O(ROL, ACC),  O(ANC, IMM),  O(BIT, ABS),  O(AND, ABS),  O(ROL, ABS),  O(RLA, ABS),
    O(BMI, REL),  O(AND, IZY),  O(KIL, IMP),  O(RLA, IZY),  O(IGN, ZPX),  O(AND, ZPX),  O(ROL, ZPX),  O(RLA, ZPX),
    O(SEC, IMP),  O(AND, ABY),  O(NOP, IMP),  O(RLA, ABY),  O(IGN, ABX),  O(AND, ABX),  O(ROL, ABX),  O(RLA, ABX),
    O(RTI, IMP),  O(EOR, IZX),  O(KIL, IMP),  O(SRE, IZX),  O(IGN, ZP),   O(EOR, ZP),   O(LSR, ZP),   O(SRE, ZP),
    O(PHA, IMP),  O(EOR, IMM),  O(LSR, ACC),  O(ALR, IMM),  O(JMP, ABS),  O(EOR, ABS),  O(LSR, ABS),  O(SRE, ABS),
    O(BVC, REL),  O(EOR, IZY),  O(KIL, IMP),  O(SRE, IZY),  O(IGN, ZPX),  O(EOR, ZPX),  O(LSR, ZPX),  O(SRE, ZPX),
    O(CLI, IMP),  O(EOR, ABY),  O(NOP, IMP),  O(SRE, ABY),  O(IGN, ABX),  O(EOR, ABX),  O(LSR, ABX),  O(SRE, ABX),
    O(RTS, IMP),  O(ADC, IZX),  O(KIL, IMP),  O(RRA, IZX),  O(IGN, ZP),   O(ADC, ZP),   O(ROR, ZP),   O(RRA, ZP),
    O(PLA, IMP),  O(ADC, IMM),  O(ROR, ACC),  O(ARR, IMM),  O(JMP, IND),  O(ADC, ABS),  O(ROR, ABS),  O(RRA, ABS),
    O(BVS, REL),  O(ADC, IZY),  O(KIL, IMP),  O(RRA, IZY),  O(IGN, ZPX),  O(ADC, ZPX),  O(ROR, ZPX),  O(RRA, ZPX),
    O(SEI, IMP),  O(ADC, ABY),  O(NOP, IMP),  O(RRA, ABY),  O(IGN, ABX),  O(ADC, ABX),  O(ROR, ABX),  O(RRA, ABX),
    O(IGN, IMM),  O(STA, IZX),  O(IGN, IMM),  O(SAX, IZX),  O(STY, ZP),   O(STA, ZP),   O(STX, ZP),   O(SAX, ZP),
    O(DEY, IMP),  O(IGN, IMM),  O(TXA, IMP),  O(ANE, IMM),  O(STY, ABS),  O(STA, ABS),  O(STX, ABS),  O(SAX, ABS),
    O(BCC, REL),  O(STA, IZY),  O(KIL, IMP),  O(SHA, IZY),  O(STY, ZPX),  O(STA, ZPX),  O(STX, ZPY),  O(SAX, ZPY),
    O(TYA, IMP),  O(STA, ABY),  O(TXS, IMP),  O(TAS, ABY),  O(SHY, ABX),  O(STA, ABX),  O(SHX, ABY),  O(SHA, ABY),
    O(LDY, IMM),  O(LDA, IZX),  O(LDX, IMM),  O(LAX, IZX),  O(LDY, ZP),   O(LDA, ZP),   O(LDX, ZP),   O(LAX, ZP),
    O(TAY, IMP),  O(LDA, IMM),  O(TAX, IMP),  O(LXA, IMM),  O(LDY, ABS),  O(LDA, ABS),  O(LDX, ABS),  O(LAX, ABS),
    O(BCS, REL),  O(LDA, IZY),  O(KIL, IMP),  O(LAX, IZY),  O(LDY, ZPX),  O(LDA, ZPX),  O(LDX, ZPY),  O(LAX, ZPY),
    O(CLV, IMP),  O(LDA, ABY),  O(TSX, IMP),  O(LAS, ABY),  O(LDY, ABX),  O(LDA, ABX),  O(LDX, ABY),  O(LAX, ABY),
    O(CPY, IMM),  O(CMP, IZX),  O(IGN, IMM),  O(DCP, IZX),  O(CPY, ZP),   O(CMP, ZP),   O(DEC, ZP),   O(DCP, ZP),
    O(INY, IMP),  O(CMP, IMM),  O(DEX, IMP),  O(AXS, IMM),  O(CPY, ABS),  O(CMP, ABS),  O(DEC, ABS),  O(DCP, ABS),
    O(BNE, REL),  O(CMP, IZY),  O(KIL, IMP),  O(DCP, IZY),  O(IGN, ZPX),  O(CMP, ZPX),  O(DEC, ZPX),  O(DCP, ZPX),
    O(CLD, IMP),  O(CMP, ABY),  O(NOP, IMP),  O(DCP, ABY),  O(IGN, ABX),  O(CMP, ABX),  O(DEC, ABX),  O(DCP, ABX),
    O(CPX, IMM),  O(SBC, IZX),  O(IGN, IMM),  O(ISC, IZX),  O(CPX, ZP),   O(SBC, ZP),   O(INC, ZP),   O(ISC, ZP),
    O(INX, IMP),  O(SBC, IMM),  O(NOP, IMP),  O(SBC, IMM),  O(CPX, ABS),  O(SBC, ABS),  O(INC, ABS),  O(ISC, ABS),
    O(BEQ, REL),  O(SBC, IZY),  O(KIL, IMP),  O(ISC, IZY),  O(IGN, ZPX),  O(SBC, ZPX),  O(INC, ZPX),  O(ISC, ZPX),
    O(SED, IMP),  O(SBC, ABY),  O(NOP, IMP),  O(ISC, ABY),  O(IGN, ABX),  O(SBC, ABX),  O(INC, ABX),  O(ISC, ABX),
};
#undef O

// Counts the opcode byte plus its operand, from the addressing mode alone: 0xAD (LDA ABS) gives 3,
// 0xA9 (LDA IMM) gives 2. The table has an entry for every byte value, so any opcode gets a length
// from 1 to 3. BRK is listed as IMP and so counts as 1, although control flow resumes two bytes
// after it; the byte in between is not marked as covered by the BRK.
int opcode_length(uint8_t op) {
    switch (opcode_table[op].mode) {
    case IMP:
    case ACC: return 1;
    case ABS:
    case ABX:
    case ABY:
    case IND: return 3;
    // Immediate, zero page, indexed indirect and relative modes all have a one-byte operand. A new
    // mode of another length needs a case of its own, or it would silently count as 2.
    default: return 2;
    }
}
