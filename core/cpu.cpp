// Placeholder: replaced by the interpreter.
#include "core/cpu.h"

nes_cpu cpu;
const uint8_t base_cycles[256] = {};

void cpu_power() {}
void cpu_reset() {}
void cpu_step() {}
void cpu_take_interrupt() {}
void cpu_poll() {}
