// Placeholder: replaced by the bus.
#include "core/mem.h"

uint8_t mem_read_slow(uint16_t) { return 0; }
void mem_write_slow(uint16_t, uint8_t) {}
uint8_t nes_peek(uint16_t) { return 0; }
