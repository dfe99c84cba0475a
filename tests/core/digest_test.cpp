/*
 * Checks the digest functions for SHA-1, MD5, CRC-32 and 64-bit FNV-1a against fixed published
 * results, against the same data fed in pieces, and against the system's checksum tools. The SHA-1
 * and MD5 tests compare lower-case hex text, made by one shared helper that hashes a whole buffer
 * in a single call. Where longer input is needed, a seeded generator makes repeatable bytes, so a
 * failure can be reproduced from its length or piece size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/digest.h"
#include "rom_builder.h"

enum class algorithm { sha1, md5 };

// Lower-case hex of the one-shot digest.
static std::string hex_digest(algorithm a, const void *data, size_t size) {
    // Sized for the longer digest: SHA-1 fills all 20 bytes, MD5 the first 16.
    uint8_t d[20];
    char hex[41];
    // The length must follow the algorithm, since 20 for MD5 would print four bytes that were
    // never set.
    const size_t n = a == algorithm::sha1 ? 20 : 16;
    if (a == algorithm::sha1) digest_sha1(data, size, d);
    else digest_md5(data, size, d);
    digest_hex(d, n, hex);
    return hex;
}

static std::string sha1_hex(const void *data, size_t size) { return hex_digest(algorithm::sha1, data, size); }
static std::string md5_hex(const void *data, size_t size) { return hex_digest(algorithm::md5, data, size); }

// The input is measured with strlen, so a row cannot hold a zero byte inside its text.
struct published_vector {
    algorithm a;
    const char *input;
    const char *expected;
};

// SHA-1: the FIPS 180 examples and a well-known pangram. MD5: the RFC 1321
// test suite.
const published_vector published[] = {
    {algorithm::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {algorithm::sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {algorithm::sha1, "The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {algorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {algorithm::md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {algorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {algorithm::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {algorithm::md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {algorithm::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {algorithm::md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Digest, Sha1AndMd5PublishedVectors) {
    for (const published_vector &c : published) {
        EXPECT_EQ(hex_digest(c.a, c.input, strlen(c.input)), c.expected)
            << (c.a == algorithm::sha1 ? "sha1 " : "md5 ") << c.input;
    }
    // FIPS 180's long example: a million 'a's.
    std::string million(1000000, 'a');
    // 1000000 is 15625 blocks of 64 bytes exactly, so the padding falls in a block of its own.
    EXPECT_EQ(sha1_hex(million.data(), million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digest, Crc32PublishedVectors) {
    EXPECT_EQ(digest_crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(digest_crc32("", 0), 0u);
    EXPECT_EQ(digest_crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// The unsigned arithmetic wraps at 32 bits, and each byte comes from bits 16-23 because the low
// bits of such a generator repeat quickly. Seed 7 steps to 3429651764, which gives 0x6C as the
// first byte.
static std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

// Feeding the same bytes in uneven pieces gives the one-shot result.
TEST(Digest, Fnv1a64PublishedVectors) {
    struct row { const char *text; uint64_t hash; };
    const row rows[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull},
                        {"foobar", 0x85944171f73967e8ull}};
    for (const row &r : rows) EXPECT_EQ(digest_fnv1a64(r.text, strlen(r.text)), r.hash) << r.text;
    // FNV-1a has no closing step, so the hash of "foo" can serve directly as the starting state
    // for "bar".
    EXPECT_EQ(digest_fnv1a64("bar", 3, digest_fnv1a64("foo", 3)), 0x85944171f73967e8ull) << "fed in pieces";
}

TEST(Digest, PiecewiseEqualsOneShot) {
    std::vector<uint8_t> data = pattern_bytes(5000, 7);
    const size_t pieces[] = {1, 3, 55, 63, 64, 65, 127, 1000};
    for (size_t piece : pieces) {
        digest_sha1_ctx s;
        digest_md5_ctx m;
        digest_sha1_init(&s);
        digest_md5_init(&m);
        uint32_t crc = digest_crc32_init();
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece may be short: pieces of 127 leave 47 bytes after 39 full ones.
            size_t n = std::min(piece, data.size() - at);
            digest_sha1_update(&s, data.data() + at, n);
            digest_md5_update(&m, data.data() + at, n);
            // The CRC state is a plain value that must be stored back after each call, unlike the
            // two contexts updated through pointers.
            crc = digest_crc32_update(crc, data.data() + at, n);
        }
        uint8_t sd[20], md[16];
        char sh[41], mh[33];
        digest_sha1_final(&s, sd);
        digest_md5_final(&m, md);
        digest_hex(sd, 20, sh);
        digest_hex(md, 16, mh);
        EXPECT_EQ(sh, sha1_hex(data.data(), data.size())) << piece;
        EXPECT_EQ(mh, md5_hex(data.data(), data.size())) << piece;
        EXPECT_EQ(digest_crc32_final(crc), digest_crc32(data.data(), data.size())) << piece;
    }
}

// Runs a system checksum tool on a file and returns its first word.
static std::string tool_digest(const char *tool, const std::string &path) {
    std::string cmd = std::string(tool) + " '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char line[256] = {};
    // A tool that prints nothing leaves an empty line, which the caller sees as a digest of the
    // wrong length.
    if (!fgets(line, sizeof line, p)) line[0] = 0;
    pclose(p);
    std::string s = line;
    return s.substr(0, s.find(' '));
}

// The same bytes written to a file give what coreutils' sha1sum and md5sum say,
// at lengths around the 64-byte block and its 56-byte padding limit.
TEST(Digest, AgreesWithSystemTools) {
    test_dir dir;
    ASSERT_FALSE(dir.path.empty());
    // Padding takes one marker byte and an 8-byte length, so 55 bytes still fit one block (55 + 1
    // + 8 = 64) while 56 spill into a second; 119 and 120 repeat this one block later.
    const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 4096, 16400, 100003};
    for (size_t n : lengths) {
        std::vector<uint8_t> data = pattern_bytes(n, (uint32_t)n + 1);
        std::string path = dir.file("bytes.bin");
        ASSERT_TRUE(write_bytes(path, data));
        std::string want_sha1 = tool_digest("sha1sum", path);
        std::string want_md5 = tool_digest("md5sum", path);
        // A missing tool skips the rest of the test, remaining lengths included, instead of
        // failing it.
        if (want_sha1.size() != 40 || want_md5.size() != 32) GTEST_SKIP() << "sha1sum/md5sum not available";
        EXPECT_EQ(sha1_hex(data.data(), n), want_sha1) << n;
        EXPECT_EQ(md5_hex(data.data(), n), want_md5) << n;
    }
}

TEST(Digest, HexIsLowerCase) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x9F, 0xF0};
    // Eight digits and the terminator.
    char out[9];
    digest_hex(bytes, 4, out);
    EXPECT_STREQ(out, "00ab9ff0");
}
