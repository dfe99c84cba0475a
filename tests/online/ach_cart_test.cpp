// Achievements written for the test cartridge, evaluated on the running
// console: each unlocks on the very frame its memory condition first holds.
#include "ach_kit.h"

#include "core/mem.h"

namespace {

using AchCart = ach_test;

int game_frames() { return nes_peek(0x0306) | nes_peek(0x0307) << 8; }

TEST_F(AchCart, AchievementsUnlockOnTheFrameTheirConditionHolds) {
    ASSERT_EQ(nes_load(HALVRETH_CART_ROM), 0);
    std::string rom = read_text(HALVRETH_CART_ROM);
    // The cartridge's frame counter (RAM $0306, 16 bits) reaching 300; and,
    // at 10, a 32-bit read at $FFFE that finds the reset vector's bank bytes
    // in its low half and nothing past the end of the address space.
    uint32_t top = nes_peek(0xFFFE) | nes_peek(0xFFFF) << 8;
    fake_ra_game cart{31, hash_of(rom), "Test Cartridge", {}, {}};
    cart.achievements.push_back({301, "Five Seconds", "0x 0306=300", 5});
    cart.achievements.push_back({302, "End of Memory", "0xXfffe=" + std::to_string(top) + "_0x 0306=10", 10});
    ra.games = {cart};
    std::string path = dir / "cart.nes";
    ASSERT_TRUE(write_text(path, rom));

    ach_set_hardcore(0);
    ASSERT_EQ(ach_init(data.c_str()), 0);
    login();
    ach_load_game(path.c_str(), nullptr);
    ASSERT_TRUE(pump_until([] { return ach_game_progress(nullptr, nullptr, nullptr) == 1; })) << status();

    // The counter before and after the frame on which each unlock came.
    struct frame_seen {
        int before = -1, after = -1;
    } end_of_memory, five_seconds;
    uint32_t points = 0;
    for (int frame = 0; frame < 420 && five_seconds.after < 0; frame++) {
        int before = game_frames();
        nes_run_frame();
        ach_frame();
        uint32_t now = 0;
        ach_game_progress(nullptr, nullptr, &now);
        if (now - points == 10) end_of_memory = {before, game_frames()};
        if (now - points == 5) five_seconds = {before, game_frames()};
        points = now;
    }
    EXPECT_EQ(end_of_memory.before, 9);
    EXPECT_EQ(end_of_memory.after, 10);
    EXPECT_EQ(five_seconds.before, 299);
    EXPECT_EQ(five_seconds.after, 300);
    ASSERT_TRUE(pump_until([&] { return ra.count("awardachievement") == 2; }));
    EXPECT_EQ(ra.count("awardachievement", "a", "302"), 1);
    EXPECT_EQ(ra.count("awardachievement", "a", "301"), 1);
}

}  // namespace
