// Glazefold tile pack reader: malformed files, kinds, duplicate and zero keys,
// the record cap, the message, and a pack replaced on every set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "remaster_kit.h"

using namespace remaster_kit;

namespace {

using bytes = std::vector<uint8_t>;

// Builds the 12-byte pack header: four magic bytes, the version, three filler bytes, then the
// count with its low byte first. A count of 70000 (0x11170) is written as 70 11 01 00.
bytes header(const char *magic, uint8_t version, uint32_t count, uint8_t unused = 0) {
    bytes b(magic, magic + 4);
    b.push_back(version);
    b.insert(b.end(), 3, unused);
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(count >> (8 * i)));
    return b;
}

// Builds one 73-byte record: the key in 8 bytes, low byte first, the kind, then 64 inks that rise
// by one from `ink`. The rising values let a test tell the first ink from the last.
bytes record(uint64_t key, uint8_t kind, uint8_t ink) {
    bytes b;
    for (int i = 0; i < 8; i++) b.push_back((uint8_t)(key >> (8 * i)));
    b.push_back(kind);
    for (int i = 0; i < 64; i++) b.push_back((uint8_t)(ink + i));   // row-major order shows
    return b;
}

// Used here to shorten: 11 leaves a header one byte short of its 12, and 72 leaves a record one
// byte short of its 73. A larger size would pad with zeros instead.
bytes cut(bytes b, size_t size) {
    b.resize(size);
    return b;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What a key should find after loading: no entry (has = -1), or an entry with
// its layer flags and first inks.
struct probe_case {
    uint64_t key;
    int has_bg, has_spr;   // -1: no entry at all
    uint8_t ink_bg, ink_spr;
};

// The -1 makes the table test expect a null lookup and skip the rest, so the zero inks are never
// compared.
probe_case absent(uint64_t key) { return {key, -1, -1, 0, 0}; }

struct pack_case {
    const char *what;
    bytes file;
    // What remaster_init must return: the distinct keys entered, so three records with one key
    // count as 1.
    unsigned count;
    // Expected table capacity: twice the header's count plus 16, even if fewer records follow, so
    // a count of 3 gives 22. A rejected header gives 0.
    uint32_t cap;
    std::vector<probe_case> probes;
};

class RemasterPack : public testing::Test {
protected:
    // The loaded pack lives outside the fixture, so it is dropped here or the next test would
    // start with it.
    void TearDown() override {
        remaster_init(nullptr);
        remaster_forget();
    }
    scratch_dir dir;
};

TEST_F(RemasterPack, FilesGiveTheirTables) {
    const bytes r1 = record(0x1111, PAK_KIND_BG, 0x40);
    // In the colliding case the count of 2 gives 20 entries, and 5, 25 and 45 all leave 5 when
    // divided by 20. Both stored keys must be found with their own inks, and 45 must still come
    // back as absent.
    const pack_case cases[] = {
        {"well formed", cat({header("BRNR", 1, 1), r1}), 1, 18, {{0x1111, 1, 0, 0x40, 0}}},
        {"wrong magic", cat({header("BRNX", 1, 1), r1}), 0, 0, {absent(0x1111)}},
        {"lower-case magic", cat({header("brnr", 1, 1), r1}), 0, 0, {absent(0x1111)}},
        {"version 2", cat({header("BRNR", 2, 1), r1}), 0, 0, {absent(0x1111)}},
        {"version 0", cat({header("BRNR", 0, 1), r1}), 0, 0, {absent(0x1111)}},
        {"bytes 5-7 are not read", cat({header("BRNR", 1, 1, 0xFF), r1}), 1, 18, {{0x1111, 1, 0, 0x40, 0}}},
        {"empty file", {}, 0, 0, {}},
        {"short header", cut(header("BRNR", 1, 1), 11), 0, 0, {}},
        {"count 0 reads no record", cat({header("BRNR", 1, 0), r1}), 0, 16, {absent(0x1111)}},
        {"short record keeps the records before it",
         cat({header("BRNR", 1, 2), r1, cut(record(0x2222, PAK_KIND_BG, 0), 72)}),
         1, 20, {{0x1111, 1, 0, 0x40, 0}, absent(0x2222)}},
        {"count above the records present", cat({header("BRNR", 1, 3), r1}), 1, 22, {{0x1111, 1, 0, 0x40, 0}}},
        {"records beyond the count are not read", cat({header("BRNR", 1, 1), r1, record(0x2222, 0, 0)}), 1, 18,
         {absent(0x2222)}},
        {"duplicate key: later inks, flags kept",
         cat({header("BRNR", 1, 3), record(0x33, PAK_KIND_BG, 0x10), record(0x33, PAK_KIND_SPRITE, 0x20),
              record(0x33, PAK_KIND_BG, 0x30)}),
         1, 22, {{0x33, 1, 1, 0x30, 0x20}}},
        {"key 0 is stored under 1", cat({header("BRNR", 1, 1), record(0, PAK_KIND_BOTH, 0x50)}), 1, 18,
         {{0, 1, 1, 0x50, 0x50}, {1, 1, 1, 0x50, 0x50}}},
        {"kinds: background, sprite, both, others key only",
         cat({header("BRNR", 1, 5), record(10, 0, 0x01), record(11, 1, 0x02), record(12, 2, 0x03), record(13, 3, 0x04),
              record(14, 255, 0x05)}),
         5, 26, {{10, 1, 0, 0x01, 0}, {11, 0, 1, 0, 0x02}, {12, 1, 1, 0x03, 0x03}, {13, 0, 0, 0, 0}, {14, 0, 0, 0, 0}}},
        {"keys colliding in the table", cat({header("BRNR", 1, 2), record(5, 0, 0x06), record(5 + 20, 0, 0x07)}), 2, 20,
         {{5, 1, 0, 0x06, 0}, {25, 1, 0, 0x07, 0}, absent(45)}},
    };
    // All cases share one path and nothing is reset between them, so each load also has to clear
    // the one before: "wrong magic" looks for the very key that "well formed" has just entered.
    for (const pack_case &c : cases) {
        std::string path = dir / "remaster.pak";
        ASSERT_TRUE(write_bytes(path, c.file));
        EXPECT_EQ(remaster_init(path.c_str()), c.count) << c.what;
        EXPECT_EQ(remaster_pack_capacity(), c.cap) << c.what;
        for (const probe_case &p : c.probes) {
            const pack_tile *t = remaster_pack_find(p.key);
            if (p.has_bg < 0) {
                EXPECT_EQ(t, nullptr) << c.what << ": key " << p.key;
                continue;
            }
            // Stops the test on a null entry, since the checks below read through the pointer.
            ASSERT_NE(t, nullptr) << c.what << ": key " << p.key;
            EXPECT_EQ(t->has_bg, p.has_bg) << c.what << ": key " << p.key;
            EXPECT_EQ(t->has_spr, p.has_spr) << c.what << ": key " << p.key;
            // Inks are compared only for a layer whose flag is set. The first and last of the 64
            // together show that the run starts and ends in the right place: 0x40 must end in
            // 0x7F.
            if (p.has_bg) {
                EXPECT_EQ(t->ink_bg[0], p.ink_bg) << c.what;
                EXPECT_EQ(t->ink_bg[63], (uint8_t)(p.ink_bg + 63)) << c.what;
            }
            if (p.has_spr) {
                EXPECT_EQ(t->ink_spr[0], p.ink_spr) << c.what;
                EXPECT_EQ(t->ink_spr[63], (uint8_t)(p.ink_spr + 63)) << c.what;
            }
        }
    }
}

TEST_F(RemasterPack, MissingFileOrFolderGivesNoPack) {
    EXPECT_EQ(remaster_init((dir / "absent.pak").c_str()), 0u);
    EXPECT_EQ(remaster_pack_capacity(), 0u);
    // A folder in place of a file must also end with no tiles and no table.
    EXPECT_EQ(remaster_init(dir.path.c_str()), 0u);
    EXPECT_EQ(remaster_pack_capacity(), 0u);
    // A pack is optional: the textures still report ready without one.
    EXPECT_EQ(remaster_ready(), 1);
}

// A count of 70000 makes a table of 2 x 65536 + 16 entries and reads only
// 65536 records, even when more follow.
TEST_F(RemasterPack, CountIsCappedAt65536Records) {
    bytes file = header("BRNR", 1, 70000);
    // The multiplier is odd, so the products modulo 2^64 are all different and none is zero. No
    // record can merge with another and lower the count.
    for (uint64_t k = 1; k <= 65537; k++) {
        bytes r = record(k * 0x9E3779B97F4A7C15ull, PAK_KIND_BG, 0);
        file.insert(file.end(), r.begin(), r.end());
    }
    std::string path = dir / "big.pak";
    ASSERT_TRUE(write_bytes(path, file));
    EXPECT_EQ(remaster_init(path.c_str()), 65536u);
    EXPECT_EQ(remaster_pack_capacity(), 131088u);
    // The last record inside the cap is found, and the next one, though present in the file, is
    // not.
    EXPECT_NE(remaster_pack_find(65536 * 0x9E3779B97F4A7C15ull), nullptr);
    EXPECT_EQ(remaster_pack_find(65537 * 0x9E3779B97F4A7C15ull), nullptr);
}

TEST_F(RemasterPack, MessageOnlyWhenKeysWereEntered) {
    struct {
        const char *what;
        bytes file;
        // The start of the expected line, with the path and a newline added in the loop. Empty
        // means nothing may be printed.
        std::string said;
    } cases[] = {
        {"two tiles", cat({header("BRNR", 1, 2), record(7, 0, 0), record(8, 2, 0)}), "remaster: 2 hand-made tiles from "},
        {"keys without inks count", cat({header("BRNR", 1, 1), record(9, 7, 0)}), "remaster: 1 hand-made tiles from "},
        {"no records", header("BRNR", 1, 0), ""},
        {"wrong version", cat({header("BRNR", 3, 1), record(7, 0, 0)}), ""},
    };
    for (auto &c : cases) {
        std::string path = dir / "remaster.pak";
        ASSERT_TRUE(write_bytes(path, c.file));
        // Each capture is ended before the next begins, because googletest allows only one on
        // stdout at a time.
        testing::internal::CaptureStdout();
        remaster_init(path.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.said.empty() ? "" : c.said + path + "\n") << c.what;
    }
}

// Every set-up replaces the pack: a later set-up without one, or with a bad
// one, leaves none of the earlier tiles.
TEST_F(RemasterPack, SetUpReplacesThePack) {
    std::string good = dir / "good.pak", bad = dir / "bad.pak";
    ASSERT_TRUE(write_bytes(good, cat({header("BRNR", 1, 1), record(77, 0, 0)})));
    // Holds the same key as the good pack, so only the refused version keeps 77 from being found.
    ASSERT_TRUE(write_bytes(bad, cat({header("BRNR", 9, 1), record(77, 0, 0)})));
    // The cast gives both list elements one type, which the braced list needs for its deduction.
    for (const char *next : {bad.c_str(), (const char *)nullptr}) {
        // Loaded again in each round, so the null round also starts with a pack to lose.
        ASSERT_EQ(remaster_init(good.c_str()), 1u);
        ASSERT_NE(remaster_pack_find(77), nullptr);
        EXPECT_EQ(remaster_init(next), 0u);
        EXPECT_EQ(remaster_pack_find(77), nullptr);
        EXPECT_EQ(remaster_pack_capacity(), 0u);
    }
}

}  // namespace
