// The translator's decoding rules: the first decoding of a byte wins, nothing
// runs past the end of a half, data hints are never decoded, and control flow
// reaches branch targets and return points but hands other-half targets on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/translate_model.h"

namespace {

struct unit_fixture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(HALF_SIZE, 0xEA);
    unit_code u;
    explicit unit_fixture(int half) {
        u.bank = 0;
        u.half = half;
        u.start.assign(HALF_SIZE, 0);
        u.covered.assign(HALF_SIZE, 0);
        u.data.assign(HALF_SIZE, 0);
    }
    unit_code &ready() {
        u.bytes = bytes.data();
        return u;
    }
};

TEST(TranslateFlow, FirstDecodingWins) {
    unit_fixture f(0);
    f.bytes[0x10] = 0xAD;  // LDA $EAEA: three bytes 10-12
    unit_code &u = f.ready();
    EXPECT_TRUE(decode_at(u, 0x10));
    EXPECT_FALSE(decode_at(u, 0x11)) << "inside the first decoding";
    EXPECT_FALSE(decode_at(u, 0x12));
    EXPECT_TRUE(decode_at(u, 0x13));
    EXPECT_TRUE(decode_at(u, 0x10)) << "an existing start stays one";

    unit_fixture g(0);
    g.bytes[0x20] = 0xAD;
    unit_code &v = g.ready();
    EXPECT_TRUE(decode_at(v, 0x21));   // NOP at $21 decoded first...
    EXPECT_FALSE(decode_at(v, 0x20)) << "...so the overlapping LDA at $20 is left to the interpreter";
}

TEST(TranslateFlow, NothingCrossesTheEndOfTheHalf) {
    unit_fixture f(1);
    f.bytes[HALF_SIZE - 2] = 0x4C;  // JMP abs needs three bytes, only two remain
    f.bytes[HALF_SIZE - 1] = 0x00;
    unit_code &u = f.ready();
    EXPECT_FALSE(decode_at(u, HALF_SIZE - 2));
    EXPECT_TRUE(decode_at(u, HALF_SIZE - 1));  // BRK fits
}

TEST(TranslateFlow, DataHintsAreNeverDecoded) {
    unit_fixture f(0);
    f.u.data[0x31] = 1;
    f.bytes[0x30] = 0xA9;  // LDA #imm would cover the data byte
    unit_code &u = f.ready();
    EXPECT_FALSE(decode_at(u, 0x30));
    EXPECT_FALSE(decode_at(u, 0x31));
}

TEST(TranslateFlow, FollowsBranchesCallsAndReturnPoints) {
    unit_fixture f(0);
    const uint8_t code[] = {
        0xD0, 0x04,        // $8000 BNE $8006
        0x20, 0x00, 0xC1,  // $8002 JSR $C100 (other half)
        0x60,              // $8005 RTS
        0x20, 0x20, 0x80,  // $8006 JSR $8020
        0x4C, 0x40, 0x80,  // $8009 JMP $8040
    };
    std::copy(std::begin(code), std::end(code), f.bytes.begin());
    f.bytes[0x20] = 0x60;  // $8020 RTS
    f.bytes[0x40] = 0x02;  // $8040 KIL: no successor
    unit_code &u = f.ready();
    ASSERT_TRUE(decode_at(u, 0));
    std::vector<uint16_t> other;
    follow_flow(u, other);
    for (int o : {0x00, 0x02, 0x05, 0x06, 0x09, 0x20, 0x40}) EXPECT_TRUE(u.start[o]) << o;
    EXPECT_FALSE(u.start[0x41]) << "nothing follows a jam";
    EXPECT_EQ(other, std::vector<uint16_t>{0xC100});

    group_routines(u, 1024);
    // The JSR target is a routine of its own; caller, branch target and return
    // points share one.
    EXPECT_NE(u.entry[0x20], u.entry[0x00]);
    EXPECT_EQ(u.entry[0x06], u.entry[0x00]);
    EXPECT_EQ(u.entry[0x09], u.entry[0x00]);
    EXPECT_EQ(u.entry[0x01], 0) << "operand bytes are not entries";
}

TEST(TranslateFlow, LargeRoutinesAreSplit) {
    unit_fixture f(0);
    unit_code &u = f.ready();  // all NOPs: one long stretch
    ASSERT_TRUE(decode_at(u, 0));
    std::vector<uint16_t> other;
    follow_flow(u, other);
    group_routines(u, 1000);
    EXPECT_EQ(u.routines.size(), (size_t)(HALF_SIZE + 999) / 1000);
    for (auto &r : u.routines) EXPECT_LE(r.starts.size(), 1000u);
}

}  // namespace
