/*
 * Computes SHA-1, MD5, CRC-32 and 64-bit FNV-1a digests, and writes bytes as hex text. The two
 * block hashes share one streaming path: update counts the bytes and runs them through
 * feed_blocks, final closes the message with pad_block and writes the state out, and each hash
 * passes in its own compression function. A context needs init first, then its updates, then one
 * final, which overwrites the buffer and state and does not reset them. CRC-32 and FNV-1a keep no
 * context: their running value is passed in and returned.
 */
#include "core/digest.h"

#include "core/bytes.h"

#include <cmath>
#include <cstring>

// n must be 1 to 31; 0 would shift by 32, which is undefined for a 32-bit value.
static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }


// ---------------------------------------------------------------- SHA-1

static void sha1_block(uint32_t h[5], const uint8_t *block) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = bytes_be32(block + 4 * i);
    // Stretches the 16 message words to 80, each built from four earlier ones, so the order must
    // be ascending.
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d; d = c; c = rotl(b, 30); b = a; a = t;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}

void digest_sha1_init(digest_sha1_ctx *c) {
    static const uint32_t iv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(c->h, iv, sizeof iv);
    c->length = 0;
    c->used = 0;
}

// Feeds bytes through a 64-byte block buffer, compressing every full block
// (straight from the input when the buffer is empty).
static void feed_blocks(uint32_t *h, uint8_t block[64], uint32_t &used, const uint8_t *p, size_t size,
                        void (*compress)(uint32_t *, const uint8_t *)) {
    while (size > 0) {
        if (used == 0 && size >= 64) {
            compress(h, p);
            p += 64;
            size -= 64;
            continue;
        }
        // used stays below 64 between passes, so take is at least 1. With used = 60 and size = 10,
        // 4 bytes complete the block, it is compressed, and the other 6 wait in the buffer.
        size_t take = 64 - used;
        if (take > size) take = size;
        memcpy(block + used, p, take);
        used += (uint32_t)take;
        p += take;
        size -= take;
        if (used == 64) {
            compress(h, block);
            used = 0;
        }
    }
}

void digest_sha1_update(digest_sha1_ctx *c, const void *data, size_t size) {
    c->length += size;
    feed_blocks(c->h, c->block, c->used, (const uint8_t *)data, size, sha1_block);
}

static void pad_block(uint8_t block[64], uint32_t used, int big_endian, uint64_t length,
                      void (*compress)(uint32_t *, const uint8_t *), uint32_t *h) {
    // feed_blocks leaves used at 63 or less, so the marker byte always fits.
    block[used++] = 0x80;
    // The last 8 bytes hold the length. With 55 bytes buffered the marker makes 56 and one block
    // is enough; with 56 it makes 57, so this block is zero-filled and a second carries the
    // length.
    if (used > 56) {
        memset(block + used, 0, 64 - used);
        compress(h, block);
        used = 0;
    }
    memset(block + used, 0, 56 - used);
    uint64_t bits = length * 8;
    // For a 3-byte message bits is 24: SHA-1 puts 0x18 in block[63], MD5 in block[56].
    for (int i = 0; i < 8; i++)
        block[56 + i] = (uint8_t)(bits >> (big_endian ? 56 - 8 * i : 8 * i));
    compress(h, block);
}

void digest_sha1_final(digest_sha1_ctx *c, uint8_t out[20]) {
    pad_block(c->block, c->used, 1, c->length, sha1_block, c->h);
    for (int i = 0; i < 5; i++) bytes_put_be32(out + 4 * i, c->h[i]);
}

void digest_sha1(const void *data, size_t size, uint8_t out[20]) {
    digest_sha1_ctx c;
    digest_sha1_init(&c);
    digest_sha1_update(&c, data, size);
    digest_sha1_final(&c, out);
}

// ---------------------------------------------------------------- MD5

// The 64 additive constants of RFC 1321: floor(|sin(i + 1)| x 2^32), computed
// on first use.
static uint32_t md5_k[64];
static int md5_k_ready;

static void md5_make_constants() {
    // The sine's magnitude is below 1, so each product fits in 32 bits; i = 0 gives 0xD76AA478.
    for (int i = 0; i < 64; i++)
        md5_k[i] = (uint32_t)std::floor(std::fabs(std::sin((double)(i + 1))) * 4294967296.0);
    md5_k_ready = 1;
}

static void md5_block(uint32_t h[4], const uint8_t *block) {
    static const int shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    uint32_t m[16];
    for (int i = 0; i < 16; i++) m[i] = bytes_le32(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        // Each round of 16 steps reads every message word once, in its own order, because the
        // multipliers 5, 3 and 7 are odd. Step 17 reads word (5 * 17 + 1) & 15 = 6.
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + md5_k[i] + m[g], shift[i >> 4][i & 3]);
        a = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
}

void digest_md5_init(digest_md5_ctx *c) {
    // md5_block reads the table without checking it, so it must be filled before the first update
    // or final.
    if (!md5_k_ready) md5_make_constants();
    c->h[0] = 0x67452301;
    c->h[1] = 0xEFCDAB89;
    c->h[2] = 0x98BADCFE;
    c->h[3] = 0x10325476;
    c->length = 0;
    c->used = 0;
}

void digest_md5_update(digest_md5_ctx *c, const void *data, size_t size) {
    c->length += size;
    feed_blocks(c->h, c->block, c->used, (const uint8_t *)data, size, md5_block);
}

void digest_md5_final(digest_md5_ctx *c, uint8_t out[16]) {
    pad_block(c->block, c->used, 0, c->length, md5_block, c->h);
    for (int i = 0; i < 4; i++) bytes_put_le32(out + 4 * i, c->h[i]);
}

void digest_md5(const void *data, size_t size, uint8_t out[16]) {
    digest_md5_ctx c;
    digest_md5_init(&c);
    digest_md5_update(&c, data, size);
    digest_md5_final(&c, out);
}

// ---------------------------------------------------------------- CRC-32

uint32_t digest_crc32_init() { return 0xFFFFFFFFu; }

// Bit by bit: it runs once per cartridge load, so no table is kept.
uint32_t digest_crc32_update(uint32_t crc, const void *data, size_t size) {
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < size; i++) {
        crc ^= p[i];
        // The subtraction gives an all-ones mask when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    // Not yet inverted, so it can go straight into another update for the next piece of data.
    return crc;
}

uint32_t digest_crc32_final(uint32_t crc) { return ~crc; }

uint32_t digest_crc32(const void *data, size_t size) {
    return digest_crc32_final(digest_crc32_update(digest_crc32_init(), data, size));
}

// ---------------------------------------------------------------- hex

void digest_hex(const uint8_t *bytes, size_t size, char *out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; i++) {
        // High nibble first: 0xA5 becomes "a5". out needs 2 * size + 1 chars, counting the
        // terminator.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * size] = 0;
}

// hash is the starting value or an earlier call's result, so data can be hashed in pieces; size 0
// returns it unchanged.
uint64_t digest_fnv1a64(const void *data, size_t size, uint64_t hash) {
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < size; i++) hash = (hash ^ p[i]) * DIGEST_FNV1A64_PRIME;
    return hash;
}
