// The 6502 opcode table of the translator: mnemonic and addressing mode.
#pragma once
#include <cstdint>

enum addr_mode : uint8_t { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IND, IZX, IZY, REL };

struct opcode_info {
    const char *name;
    addr_mode mode;
};

extern const opcode_info opcode_table[256];

int opcode_length(uint8_t op);
