// The 6502 opcode table of the translator: the operation and addressing mode
// of each opcode, and what the translator needs to know of each operation.
#pragma once
#include <cstdint>

enum addr_mode : uint8_t { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IND, IZX, IZY, REL };

enum operation : uint8_t {
    // official
    OP_ADC, OP_AND, OP_ASL, OP_BCC, OP_BCS, OP_BEQ, OP_BIT, OP_BMI, OP_BNE, OP_BPL, OP_BRK, OP_BVC, OP_BVS,
    OP_CLC, OP_CLD, OP_CLI, OP_CLV, OP_CMP, OP_CPX, OP_CPY, OP_DEC, OP_DEX, OP_DEY, OP_EOR, OP_INC, OP_INX,
    OP_INY, OP_JMP, OP_JSR, OP_LDA, OP_LDX, OP_LDY, OP_LSR, OP_NOP, OP_ORA, OP_PHA, OP_PHP, OP_PLA, OP_PLP,
    OP_ROL, OP_ROR, OP_RTI, OP_RTS, OP_SBC, OP_SEC, OP_SED, OP_SEI, OP_STA, OP_STX, OP_STY, OP_TAX, OP_TAY,
    OP_TSX, OP_TXA, OP_TXS, OP_TYA,
    // unofficial
    OP_ALR, OP_ANC, OP_ANE, OP_ARR, OP_AXS, OP_DCP, OP_ISC, OP_KIL, OP_LAS, OP_LAX, OP_LXA, OP_RLA, OP_RRA,
    OP_SAX, OP_SHA, OP_SHX, OP_SHY, OP_SLO, OP_SRE, OP_TAS,
    OP_IGN,  // the NOPs with an operand (IGN and SKB), some of which read it
    OPERATION_COUNT
};

// How an operation meets its operand, which decides the code around it.
enum op_shape : uint8_t {
    SHAPE_READ,      // works on the value read
    SHAPE_STORE,     // writes the value its function gives
    SHAPE_RMW,       // reads, changes and writes back (or the accumulator)
    SHAPE_IMPLIED,   // no operand
    SHAPE_BRANCH,    // its function tells whether the branch is taken
    SHAPE_UNSTABLE,  // SHA, SHX, SHY, TAS: the address depends on the data
    SHAPE_FLOW,      // JMP, JSR, RTS, RTI, BRK, KIL: written out one by one
};

struct opcode_info {
    operation op;
    addr_mode mode;
};

struct operation_info {
    operation op;
    const char *name;  // the mnemonic, for the generated code's comments
    op_shape shape;
    const char *fn;    // its function in core/cpu_ops.h (null for SHAPE_FLOW)
};

extern const opcode_info opcode_table[256];
extern const operation_info *const operation_table;  // indexed by operation

int opcode_length(uint8_t op);
inline const operation_info &opcode_operation(uint8_t op) { return operation_table[opcode_table[op].op]; }
