// The translator's trace: runs the loaded dump in the interpreter with scripted
// pad input and records every executed instruction start under the bank
// mapping of the moment.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/translate_model.h"

struct trace {
    std::vector<std::vector<uint8_t>> seen[2];  // [half][bank][offset]
    std::vector<long> count[2];                 // executions per half and bank
};

// The bank of the 16 KB half that holds pc, or -1 when the half does not map
// one whole aligned bank.
int trace_bank(uint16_t pc);

// Runs `frames` frames from where the machine stands, recording the
// instruction starts of banks below `banks`.
trace trace_run(long frames, int banks);
