// Placeholder: replaced by the sound chip.
#include "core/apu.h"

nes_apu apu;

void apu_reset() {}
void apu_run_to(uint64_t target) { if (apu.cycles < target) apu.cycles = target; }
uint8_t apu_read_status() { return 0; }
void apu_write(uint16_t, uint8_t) {}
void apu_set_sample_rate(uint32_t rate) { apu.sample_rate = rate; }
uint32_t apu_samples_available() { return 0; }
uint32_t apu_read_samples(int16_t *, uint32_t) { return 0; }
void apu_flush_samples() {}
