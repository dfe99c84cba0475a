// The translator's picture of a dump: which addresses of which 16 KB bank are
// code, seen through which half of $8000-$FFFF, grouped into routines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int HALF_SIZE = 0x4000;
constexpr int MAX_BANKS = 32;

struct routine {
    std::vector<uint16_t> starts;  // instruction offsets in the half, ascending
    std::string name;
};

// One unit: a 16 KB bank compiled for one half (0: $8000, 1: $C000).
struct unit_code {
    int bank = -1;
    int half = -1;
    const uint8_t *bytes = nullptr;          // the bank's 16 KB
    std::vector<uint8_t> start;              // 1 at each instruction start
    std::vector<uint8_t> covered;            // 1 on every byte of an instruction
    std::vector<uint8_t> data;               // 1 where a hint says "data"
    std::vector<routine> routines;           // sorted by lowest address
    std::vector<uint16_t> entry;             // routine index + 1 per offset

    uint16_t base() const { return half ? 0xC000 : 0x8000; }
    bool in_half(uint32_t addr) const { return addr >= base() && addr < base() + (uint32_t)HALF_SIZE; }
};

// Decodes the instruction at `offset` when it fits the half and overlaps no
// other decoding (the first decoding wins). Returns whether it is (now) an
// instruction start.
bool decode_at(unit_code &u, int offset);

// Follows control flow from every instruction start, adding the targets inside
// the unit; targets in the other half are returned for the units there.
void follow_flow(unit_code &u, std::vector<uint16_t> &other_half_targets);

// Groups the instruction starts into routines of connected control flow, each
// at most `max_size` instructions, and fills the entry map.
void group_routines(unit_code &u, size_t max_size);

// Writes the unit's C++ source.
std::string emit_unit(const unit_code &u, uint16_t reset_vector, uint16_t nmi_vector);
