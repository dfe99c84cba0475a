#include "tools/translate_opcodes.h"

#define O(n, m) {#n, m}
const opcode_info opcode_table[256] = {
    O(BRK, IMP), O(ORA, IZX), O(KIL, IMP), O(SLO, IZX), O(NOP, ZP),  O(ORA, ZP),  O(ASL, ZP),  O(SLO, ZP),
    O(PHP, IMP), O(ORA, IMM), O(ASL, ACC), O(ANC, IMM), O(NOP, ABS), O(ORA, ABS), O(ASL, ABS), O(SLO, ABS),
    O(BPL, REL), O(ORA, IZY), O(KIL, IMP), O(SLO, IZY), O(NOP, ZPX), O(ORA, ZPX), O(ASL, ZPX), O(SLO, ZPX),
    O(CLC, IMP), O(ORA, ABY), O(NOP, IMP), O(SLO, ABY), O(NOP, ABX), O(ORA, ABX), O(ASL, ABX), O(SLO, ABX),
    O(JSR, ABS), O(AND, IZX), O(KIL, IMP), O(RLA, IZX), O(BIT, ZP),  O(AND, ZP),  O(ROL, ZP),  O(RLA, ZP),
    O(PLP, IMP), O(AND, IMM), O(ROL, ACC), O(ANC, IMM), O(BIT, ABS), O(AND, ABS), O(ROL, ABS), O(RLA, ABS),
    O(BMI, REL), O(AND, IZY), O(KIL, IMP), O(RLA, IZY), O(NOP, ZPX), O(AND, ZPX), O(ROL, ZPX), O(RLA, ZPX),
    O(SEC, IMP), O(AND, ABY), O(NOP, IMP), O(RLA, ABY), O(NOP, ABX), O(AND, ABX), O(ROL, ABX), O(RLA, ABX),
    O(RTI, IMP), O(EOR, IZX), O(KIL, IMP), O(SRE, IZX), O(NOP, ZP),  O(EOR, ZP),  O(LSR, ZP),  O(SRE, ZP),
    O(PHA, IMP), O(EOR, IMM), O(LSR, ACC), O(ALR, IMM), O(JMP, ABS), O(EOR, ABS), O(LSR, ABS), O(SRE, ABS),
    O(BVC, REL), O(EOR, IZY), O(KIL, IMP), O(SRE, IZY), O(NOP, ZPX), O(EOR, ZPX), O(LSR, ZPX), O(SRE, ZPX),
    O(CLI, IMP), O(EOR, ABY), O(NOP, IMP), O(SRE, ABY), O(NOP, ABX), O(EOR, ABX), O(LSR, ABX), O(SRE, ABX),
    O(RTS, IMP), O(ADC, IZX), O(KIL, IMP), O(RRA, IZX), O(NOP, ZP),  O(ADC, ZP),  O(ROR, ZP),  O(RRA, ZP),
    O(PLA, IMP), O(ADC, IMM), O(ROR, ACC), O(ARR, IMM), O(JMP, IND), O(ADC, ABS), O(ROR, ABS), O(RRA, ABS),
    O(BVS, REL), O(ADC, IZY), O(KIL, IMP), O(RRA, IZY), O(NOP, ZPX), O(ADC, ZPX), O(ROR, ZPX), O(RRA, ZPX),
    O(SEI, IMP), O(ADC, ABY), O(NOP, IMP), O(RRA, ABY), O(NOP, ABX), O(ADC, ABX), O(ROR, ABX), O(RRA, ABX),
    O(NOP, IMM), O(STA, IZX), O(NOP, IMM), O(SAX, IZX), O(STY, ZP),  O(STA, ZP),  O(STX, ZP),  O(SAX, ZP),
    O(DEY, IMP), O(NOP, IMM), O(TXA, IMP), O(ANE, IMM), O(STY, ABS), O(STA, ABS), O(STX, ABS), O(SAX, ABS),
    O(BCC, REL), O(STA, IZY), O(KIL, IMP), O(SHA, IZY), O(STY, ZPX), O(STA, ZPX), O(STX, ZPY), O(SAX, ZPY),
    O(TYA, IMP), O(STA, ABY), O(TXS, IMP), O(TAS, ABY), O(SHY, ABX), O(STA, ABX), O(SHX, ABY), O(SHA, ABY),
    O(LDY, IMM), O(LDA, IZX), O(LDX, IMM), O(LAX, IZX), O(LDY, ZP),  O(LDA, ZP),  O(LDX, ZP),  O(LAX, ZP),
    O(TAY, IMP), O(LDA, IMM), O(TAX, IMP), O(LXA, IMM), O(LDY, ABS), O(LDA, ABS), O(LDX, ABS), O(LAX, ABS),
    O(BCS, REL), O(LDA, IZY), O(KIL, IMP), O(LAX, IZY), O(LDY, ZPX), O(LDA, ZPX), O(LDX, ZPY), O(LAX, ZPY),
    O(CLV, IMP), O(LDA, ABY), O(TSX, IMP), O(LAS, ABY), O(LDY, ABX), O(LDA, ABX), O(LDX, ABY), O(LAX, ABY),
    O(CPY, IMM), O(CMP, IZX), O(NOP, IMM), O(DCP, IZX), O(CPY, ZP),  O(CMP, ZP),  O(DEC, ZP),  O(DCP, ZP),
    O(INY, IMP), O(CMP, IMM), O(DEX, IMP), O(AXS, IMM), O(CPY, ABS), O(CMP, ABS), O(DEC, ABS), O(DCP, ABS),
    O(BNE, REL), O(CMP, IZY), O(KIL, IMP), O(DCP, IZY), O(NOP, ZPX), O(CMP, ZPX), O(DEC, ZPX), O(DCP, ZPX),
    O(CLD, IMP), O(CMP, ABY), O(NOP, IMP), O(DCP, ABY), O(NOP, ABX), O(CMP, ABX), O(DEC, ABX), O(DCP, ABX),
    O(CPX, IMM), O(SBC, IZX), O(NOP, IMM), O(ISC, IZX), O(CPX, ZP),  O(SBC, ZP),  O(INC, ZP),  O(ISC, ZP),
    O(INX, IMP), O(SBC, IMM), O(NOP, IMP), O(SBC, IMM), O(CPX, ABS), O(SBC, ABS), O(INC, ABS), O(ISC, ABS),
    O(BEQ, REL), O(SBC, IZY), O(KIL, IMP), O(ISC, IZY), O(NOP, ZPX), O(SBC, ZPX), O(INC, ZPX), O(ISC, ZPX),
    O(SED, IMP), O(SBC, ABY), O(NOP, IMP), O(ISC, ABY), O(NOP, ABX), O(SBC, ABX), O(INC, ABX), O(ISC, ABX),
};
#undef O

int opcode_length(uint8_t op) {
    switch (opcode_table[op].mode) {
    case IMP:
    case ACC: return 1;
    case ABS:
    case ABX:
    case ABY:
    case IND: return 3;
    default: return 2;
    }
}
