// The translator's hints: a text file that names entry points, jump tables and
// data ranges the trace and the control flow cannot find.
//
//   entry ADDR [BANK]           # code starts at ADDR (hex)
//   jumptable ADDR COUNT [BANK] # COUNT (decimal) little-endian code addresses at ADDR
//   data FROM TO [BANK]         # FROM..TO (hex, inclusive) is never decoded
//
// Without BANK a hint applies to every unit that covers its address.
#pragma once
#include <vector>

#include "tools/translate_model.h"

struct hint {
    enum { ENTRY, JUMPTABLE, DATA } kind;
    unsigned a, b;
    int bank;  // -1: every unit that covers the address
};

// Appends the hints of the file at `path`; prints what is wrong and returns
// false when it cannot be read or a line is not understood.
bool hints_read(const char *path, std::vector<hint> &out);

// Marks the "data" ranges in the units they apply to; done before any
// decoding, so that no instruction covers them.
void hints_mark_data(const std::vector<hint> &hints, std::vector<unit_code> &units);

// Decodes at the entries and at the targets of the jump tables.
void hints_seed(const std::vector<hint> &hints, std::vector<unit_code> &units);
