// 64-bit FNV-1a over byte strings (standard offset basis and prime).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t FNV64_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t FNV64_PRIME = 0x100000001B3ull;

// The hash of `size` bytes, continuing from the state `h` (the offset basis
// for a fresh hash), so a string can be fed in pieces.
uint64_t fnv1a64(const void *data, size_t size, uint64_t h = FNV64_OFFSET);
