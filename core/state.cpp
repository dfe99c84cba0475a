// Placeholder: replaced by the sandbox and the state image.
#include "core/sys.h"

void nes_sandbox_begin() {}
int nes_sandbox_call(uint16_t, int) { return 0; }
void nes_sandbox_end() {}
size_t nes_state_size() { return NES_STATE_SIZE; }
int nes_state_save(uint8_t *, size_t) { return -1; }
int nes_state_load(const uint8_t *, size_t) { return -1; }
int nes_state_image(const uint8_t *, size_t, uint32_t *) { return 0; }
