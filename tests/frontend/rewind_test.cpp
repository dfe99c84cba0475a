#include "frontend/rewind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "core/sys.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes encode(const bytes &a, const bytes &b) {
    bytes out(a.size() + a.size() / 2 + 32);
    out.resize(rewind_encode(a.data(), b.data(), a.size(), out.data()));
    return out;
}

struct encode_case {
    const char *name;
    size_t size;
    std::vector<size_t> differing;  // positions where B = A ^ 0x5A
    bytes expected;
};

TEST(RewindEncode, RecordFormat) {
    const encode_case cases[] = {
        {"equal images", NES_STATE_SIZE, {}, {0xB0, 0xC0, 0x01, 0x00}},
        {"only byte 5", NES_STATE_SIZE, {5}, {5, 1, 0x5A, 0xAA, 0xC0, 0x01, 0x00}},
        {"bytes 10 and 12: one run", 32, {10, 12}, {10, 3, 0x5A, 0x00, 0x5A, 19, 0}},
        {"bytes 10 and 15: two runs", 32, {10, 15}, {10, 1, 0x5A, 4, 1, 0x5A, 16, 0}},
        {"last two bytes: no closing item", 32, {30, 31}, {30, 2, 0x5A, 0x5A}},
        {"skip of 200", 201, {200}, {0xC8, 0x01, 1, 0x5A}},
        {"equal tail shorter than four ends the run", 16, {12, 13}, {12, 2, 0x5A, 0x5A, 2, 0}},
        {"equal byte before an unequal tail stays in the run", 16, {12, 14}, {12, 3, 0x5A, 0x00, 0x5A, 1, 0}},
        {"every byte differs", 5, {0, 1, 2, 3, 4}, {0, 5, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}},
        {"empty image", 0, {}, {}},
    };
    for (const auto &c : cases) {
        bytes a(c.size), b;
        for (size_t i = 0; i < c.size; i++) a[i] = (uint8_t)(i * 7 + 1);
        b = a;
        for (size_t p : c.differing) b[p] ^= 0x5A;
        EXPECT_EQ(encode(a, b), c.expected) << c.name;
    }
}

TEST(RewindEncode, WorstCaseFitsTheScratch) {
    // One differing byte in every five is the densest item pattern.
    for (size_t n : {1u, 5u, 37u, 1000u, 24624u}) {
        bytes a(n, 0), b(n, 0);
        for (size_t i = 0; i < n; i += 5) b[i] = 1;
        EXPECT_LE(encode(a, b).size(), n + n / 2 + 32) << n;
    }
}

TEST(Rewind, UninitialisedDoesNothing) {
    rewind_shutdown();
    uint8_t img[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    EXPECT_EQ(rewind_init(0, 1024), 0);
    rewind_push(img);
    rewind_push(img);
    EXPECT_EQ(rewind_pop(out), 0);
    EXPECT_EQ(rewind_redo(out), 0);
    EXPECT_EQ(rewind_count(), 0);
    EXPECT_EQ(rewind_bytes_used(), 0u);
    for (uint8_t b : out) EXPECT_EQ(b, 0);
}

TEST(Rewind, PopRedoAndPush) {
    ASSERT_EQ(rewind_init(NES_STATE_SIZE, 1 << 20), 1);
    bytes i1(NES_STATE_SIZE, 0), i2 = i1, i3 = i1, i4 = i1, out(NES_STATE_SIZE);
    i2[100] = 1;
    i3[100] = 1;
    i3[20000] = 9;
    i4[7] = 3;

    rewind_push(i1.data());
    EXPECT_EQ(rewind_count(), 0);
    EXPECT_EQ(rewind_pop(out.data()), 0);
    rewind_push(i2.data());
    rewind_push(i3.data());
    EXPECT_EQ(rewind_count(), 2);

    ASSERT_EQ(rewind_pop(out.data()), 1);
    EXPECT_EQ(out, i2);
    ASSERT_EQ(rewind_pop(out.data()), 1);
    EXPECT_EQ(out, i1);
    EXPECT_EQ(rewind_pop(out.data()), 0);
    EXPECT_EQ(rewind_redo_count(), 2);
    EXPECT_EQ(rewind_bytes_used(), 0u);

    ASSERT_EQ(rewind_redo(out.data()), 1);
    EXPECT_EQ(out, i2);
    ASSERT_EQ(rewind_redo(out.data()), 1);
    EXPECT_EQ(out, i3);
    EXPECT_EQ(rewind_redo(out.data()), 0);
    EXPECT_EQ(rewind_count(), 2);

    ASSERT_EQ(rewind_pop(out.data()), 1);
    rewind_push(i4.data());  // time runs forward from I2: the redo step is gone
    EXPECT_EQ(rewind_redo_count(), 0);
    EXPECT_EQ(rewind_redo(out.data()), 0);
    ASSERT_EQ(rewind_pop(out.data()), 1);
    EXPECT_EQ(out, i2);

    rewind_clear();
    EXPECT_EQ(rewind_count(), 0);
    EXPECT_EQ(rewind_pop(out.data()), 0);
    rewind_push(i3.data());
    EXPECT_EQ(rewind_count(), 0);  // the first push after a clear adds no record
    rewind_shutdown();
}

// Reference model: the timeline of images the history should reproduce, with the
// position of the image the history stands at. Only the newest `keep` images are
// kept; the history can never reach further back than its index holds.
struct timeline {
    std::deque<bytes> images;
    size_t pos = 0;   // index into images of the current image
    size_t keep;
    explicit timeline(size_t keep_) : keep(keep_) {}
    void push(const bytes &img) {
        if (!images.empty()) images.resize(pos + 1);
        images.push_back(img);
        while (images.size() > keep) images.pop_front();
        pos = images.size() - 1;
    }
};

// Pushes the images, then pops to the end of the history, checking each image.
// Returns how many pops succeeded.
int push_all_then_pop(const std::vector<bytes> &imgs) {
    for (const auto &img : imgs) rewind_push(img.data());
    bytes out(imgs[0].size());
    int pops = 0;
    for (size_t k = imgs.size() - 1; k-- > 0;) {
        if (!rewind_pop(out.data())) break;
        EXPECT_EQ(out, imgs[k]) << "pop " << pops + 1 << " gave a wrong image";
        pops++;
    }
    return pops;
}

// A 16-byte image gives a 224-byte ring. Twelve 18-byte records and one 5-byte
// record fill it up to 221; the next lap of twelve ends at 216, below the old
// lap's last record, and the lap after starts again at 0 while that record is
// still live. The record at 0 must be dropped before it is overwritten.
TEST(Rewind, WrapDropsTheOldLapBeforeOverwriting) {
    ASSERT_EQ(rewind_init(16, 0), 1);
    std::vector<bytes> imgs;
    bytes img(16, 0);
    imgs.push_back(img);
    // Each step changes every byte, with a pattern of its own, so that a record
    // read in place of another gives a different image.
    int step = 0;
    auto flip_all = [&] {
        step++;
        for (size_t i = 0; i < img.size(); i++) img[i] ^= (uint8_t)(0x80 | (step * 7 + i));
        imgs.push_back(img);
    };
    for (int i = 0; i < 12; i++) flip_all();
    img[8] ^= 1;
    imgs.push_back(img);
    for (int i = 0; i < 13; i++) flip_all();

    int pops = push_all_then_pop(imgs);
    EXPECT_EQ(pops, 12);
    EXPECT_EQ(rewind_count(), 0);
    rewind_shutdown();
}

// Random images of the state image's size through a ring that holds only a few
// dozen records of the larger kinds, with pops and redos mixed in: every image
// the history hands back is the one the timeline has there.
TEST(Rewind, RandomTimelineAgainstReference) {
    const size_t n = NES_STATE_SIZE;
    ASSERT_EQ(rewind_init(n, 0), 1);
    const size_t cap = 4 * (n + n / 2 + 32);
    const size_t idx_cap = cap / 48 + 16;
    timeline ref(idx_cap + 1);
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };

    bytes img(n), out(n);
    for (auto &b : img) b = (uint8_t)pick(0, 255);
    rewind_push(img.data());
    ref.push(img);

    int pushes = 0, pops = 0, redos = 0, exhausted = 0, rounds = 0;
    size_t max_used = 0;
    auto pop_some = [&](uint32_t count) {
        for (; count > 0; count--) {
            int before = rewind_count();
            if (!rewind_pop(out.data())) {
                ASSERT_EQ(before, 0) << "pop refused while records were live";
                exhausted++;
                break;
            }
            ASSERT_GT(ref.pos, 0u) << "popped further back than was ever pushed";
            ref.pos--;
            ASSERT_EQ(out, ref.images[ref.pos]) << "wrong image in round " << rounds;
            ASSERT_EQ(rewind_count(), before - 1);
            pops++;
        }
        img = ref.images[ref.pos];
    };
    auto redo_some = [&](uint32_t count) {
        for (; count > 0; count--) {
            size_t can = ref.images.size() - 1 - ref.pos;
            ASSERT_EQ((size_t)rewind_redo_count(), can);
            if (!rewind_redo(out.data())) {
                ASSERT_EQ(can, 0u);
                break;
            }
            ref.pos++;
            ASSERT_EQ(out, ref.images[ref.pos]) << "wrong redo image in round " << rounds;
            redos++;
        }
        img = ref.images[ref.pos];
    };
    // Rounds of play, mostly forward with short rewinds and redos; a third of the
    // rounds end by rewinding as far as the history goes.
    while (pushes < 6000) {
        rounds++;
        for (uint32_t r = pick(10, 300); r > 0; r--) {
            uint32_t action = pick(0, 99);
            if (action < 88) {
                // A frame's change: a few scattered bytes, a burst, or a large
                // rewrite, so records vary from a few bytes to about the image.
                uint32_t kind = pick(0, 19);
                if (kind < 14) {
                    for (uint32_t k = pick(1, 40); k > 0; k--) img[pick(0, n - 1)] ^= (uint8_t)pick(1, 255);
                } else if (kind < 19) {
                    uint32_t start = pick(0, n - 1), len = pick(1, 3000);
                    for (uint32_t i = start; i < n && i < start + len; i++) img[i] = (uint8_t)pick(0, 255);
                } else {
                    for (size_t i = 0; i < n; i += pick(1, 5)) img[i] ^= (uint8_t)pick(1, 255);
                }
                rewind_push(img.data());
                ref.push(img);
                pushes++;
                ASSERT_EQ(rewind_redo_count(), 0);
            } else if (action < 96) {
                pop_some(pick(1, 6));
            } else {
                redo_some(pick(1, 6));
            }
            if (HasFatalFailure()) return;
            if (rewind_bytes_used() > max_used) max_used = rewind_bytes_used();
            ASSERT_LE(rewind_bytes_used(), cap);
        }
        if (pick(0, 2) == 0) {
            pop_some(100000);
            if (HasFatalFailure()) return;
            redo_some(pick(0, 50));
            if (HasFatalFailure()) return;
        }
    }
    // The run must really have lapped the ring many times and used every path.
    EXPECT_GT(pops, 1000);
    EXPECT_GT(redos, 100);
    EXPECT_GT(exhausted, 5);
    EXPECT_GT(max_used, cap * 3 / 4);
    rewind_shutdown();
}

TEST(Rewind, FullIndexDropsTheOldest) {
    // Equal images give 2-byte records for a 16-byte image: the index (20 slots)
    // fills long before the 224-byte ring.
    ASSERT_EQ(rewind_init(16, 0), 1);
    bytes img(16, 3), out(16);
    for (int i = 0; i < 50; i++) rewind_push(img.data());
    EXPECT_EQ(rewind_count(), 20);
    EXPECT_EQ(rewind_bytes_used(), 40u);
    int pops = 0;
    while (rewind_pop(out.data())) {
        EXPECT_EQ(out, img);
        pops++;
    }
    EXPECT_EQ(pops, 20);
    rewind_shutdown();
}

}  // namespace
