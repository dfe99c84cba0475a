// Message digests over byte strings: SHA-1 (FIPS 180-4), MD5 (RFC 1321) and
// CRC-32 (the reflected $EDB88320 form of zlib and PNG). Each can be fed in
// pieces; the one-shot helpers cover a single buffer.
#pragma once
#include <cstddef>
#include <cstdint>

struct digest_sha1_ctx {
    uint32_t h[5];
    uint64_t length;        // bytes fed so far
    uint8_t block[64];
    uint32_t used;          // bytes waiting in block
};

struct digest_md5_ctx {
    uint32_t h[4];
    uint64_t length;
    uint8_t block[64];
    uint32_t used;
};

void digest_sha1_init(digest_sha1_ctx *c);
void digest_sha1_update(digest_sha1_ctx *c, const void *data, size_t size);
void digest_sha1_final(digest_sha1_ctx *c, uint8_t out[20]);
void digest_sha1(const void *data, size_t size, uint8_t out[20]);

void digest_md5_init(digest_md5_ctx *c);
void digest_md5_update(digest_md5_ctx *c, const void *data, size_t size);
void digest_md5_final(digest_md5_ctx *c, uint8_t out[16]);
void digest_md5(const void *data, size_t size, uint8_t out[16]);

// Running CRC-32: start from digest_crc32_init(), feed pieces, finish with
// digest_crc32_final() (the final inversion).
uint32_t digest_crc32_init();
uint32_t digest_crc32_update(uint32_t crc, const void *data, size_t size);
uint32_t digest_crc32_final(uint32_t crc);
uint32_t digest_crc32(const void *data, size_t size);

// Writes `size` bytes as lower-case hex digits and a terminating zero
// (out holds 2 x size + 1 characters).
void digest_hex(const uint8_t *bytes, size_t size, char *out);

// 64-bit FNV-1a: hash = (hash XOR byte) x 0x100000001b3 per byte, starting from
// the offset basis; feed pieces by passing the previous result as `hash`.
constexpr uint64_t DIGEST_FNV1A64_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t DIGEST_FNV1A64_PRIME = 0x100000001b3ull;
uint64_t digest_fnv1a64(const void *data, size_t size, uint64_t hash = DIGEST_FNV1A64_BASIS);
