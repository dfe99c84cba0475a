// Multi-byte numbers in byte strings: little-endian (file formats of this
// program, the 6502's words) and big-endian (PNG, IPS, SHA-1).
#pragma once
#include <cstdint>

// Builds and splits integers byte by byte with shifts, so results don't depend on the host's byte
// order or the pointer's alignment; the caller guarantees enough bytes.
inline uint16_t bytes_le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t bytes_le32(const uint8_t *p) {
    // Widened before the shift: a promoted int would have its sign bit hit by p[3] << 24 from 0x80
    // up.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t bytes_le64(const uint8_t *p) { return (uint64_t)bytes_le32(p) | (uint64_t)bytes_le32(p + 4) << 32; }
inline uint32_t bytes_be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
inline uint32_t bytes_be24(const uint8_t *p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }
inline uint32_t bytes_be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | bytes_be24(p + 1); }

inline void bytes_put_le16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void bytes_put_le32(uint8_t *p, uint32_t v) {
    // The cast keeps the low half, which goes first: 0x11223344 is stored as 44 33 22 11.
    bytes_put_le16(p, (uint16_t)v);
    bytes_put_le16(p + 2, (uint16_t)(v >> 16));
}
inline void bytes_put_le64(uint8_t *p, uint64_t v) {
    bytes_put_le32(p, (uint32_t)v);
    bytes_put_le32(p + 4, (uint32_t)(v >> 32));
}
inline void bytes_put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
