// Placeholder: replaced by the boards.
#include "core/mapper.h"
#include "core/cart.h"

nes_mapper mapper;

void mapper_init() {}
void mapper_reset() {}
void mapper_update_pointers() {}
void mapper_set_mirroring(int) {}
uint8_t mapper_read_wram(uint16_t) { return 0; }
void mapper_write_wram(uint16_t, uint8_t) {}
void mapper_write_rom(uint16_t, uint8_t) {}
void mapper_ppu_addr(uint16_t) {}
int mapper_convertible(int, int *) { return 0; }
void mapper_convert(int) {}
void mapper_select_bank16(int) {}
