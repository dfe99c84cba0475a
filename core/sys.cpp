// Placeholder: replaced by the machine.
#include "core/sys.h"

nes_sys sys;
uint8_t ram[2048];
uint8_t stk_kind[256];
uint8_t stk_bank[256];

void nes_power() {}
int nes_load(const char *) { return -1; }
void nes_reset() {}
void nes_set_pad(int port, uint8_t buttons) { sys.pad[port & 1] = buttons; }
void nes_run_frame() {}
void nes_sync() {}
