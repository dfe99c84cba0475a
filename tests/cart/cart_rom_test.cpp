// The test cartridge driven through the console core: its shape, its
// picture, pause and d-pad, battery counter, state images, bank tour, sound
// and self-check. The RAM addresses are the ones fixed.s documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/apu.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "recomp/recomp.h"
#include "tests/kit/scratch_dir.h"

namespace {

// Runs the test cartridge in the emulated console and judges it by what it leaves in RAM, in the
// picture buffer and in the sound and CPU records. One test reads the ROM file's bytes directly;
// the others load it into the global console, which they all share, so each load must come before
// any peek. CartRun reloads the cartridge for each of its tests, holds buttons for a number of
// frames, and lets the test compare counters or pictures before and after. The cartridge also
// reports its own errors, which most of these tests check at the end.
const char *const kRom = HALVRETH_CART_ROM;

// The cartridge's test interface (fixed.s).
enum : uint16_t {
    // Addresses from $6000 lie in battery RAM, so they go through the save file; those at $03xx
    // are work RAM. Counters read with peek16 take two bytes, low byte first.
    kErrCode = 0x0300, kErrExpect = 0x0301, kErrSeen = 0x0302, kPaused = 0x0303, kPad = 0x0304,
    kGameFrames = 0x0306, kNmiCount = 0x0308, kCursorX = 0x030A, kCursorY = 0x030B,
    kCurBank = 0x030C, kBrkCount = 0x030E, kBankBitmap = 0x0310, kBootCount = 0x0314,
    kStartCount = 0x0316, kMainFrames = 0x031A,
    kSaveSig = 0x6000, kSaveBoots = 0x6004, kSaveStarts = 0x6006, kSaveFrames = 0x6008,
};
enum : uint8_t { kErrBank = 1, kErrFixed = 2 };
// The same bits go into nes_set_pad and come back in kPad, so a test can compare the two directly.
enum : uint8_t { kRight = 0x80, kLeft = 0x40, kDown = 0x20, kUp = 0x10, kStart = 0x08 };

uint16_t peek16(uint16_t addr) { return (uint16_t)(nes_peek(addr) | nes_peek(addr + 1) << 8); }

// Each byte is widened before its shift: a byte of 0x80 or more moved up 24 places would not fit a
// signed int. All 32 banks visited reads as 0xFFFFFFFF.
uint32_t bank_bitmap() {
    return (uint32_t)nes_peek(kBankBitmap) | (uint32_t)nes_peek(kBankBitmap + 1) << 8 |
           (uint32_t)nes_peek(kBankBitmap + 2) << 16 | (uint32_t)nes_peek(kBankBitmap + 3) << 24;
}

// Returns a copy, so it can be compared after later frames have redrawn the buffer. Using sizeof
// as the length needs one-byte pixels.
std::vector<uint8_t> picture() { return std::vector<uint8_t>(ppu.fb, ppu.fb + sizeof ppu.fb); }

// A file that can't be opened gives an empty vector, so callers check the size before trusting the
// contents.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return data;
}

class CartRun : public testing::Test {
protected:
    // A failed load is fatal here, and the test body is then skipped.
    void SetUp() override {
        ASSERT_EQ(nes_load(kRom), 0) << kRom;
        nes_set_pad(0, 0);
        nes_set_pad(1, 0);
    }
    // Runs `frames` frames holding `buttons` on pad 1.
    void run(int frames, uint8_t buttons = 0) {
        nes_set_pad(0, buttons);
        for (int i = 0; i < frames; i++) nes_run_frame();
        nes_set_pad(0, 0);
    }
    // Presses a button for one frame, then lets go for one.
    void tap(uint8_t buttons) {
        // The second frame lets the cartridge see the button released; without it, two taps in a
        // row would look like one long press.
        run(1, buttons);
        run(1);
    }
    void expect_running() {
        EXPECT_EQ(nes_peek(kErrCode), 0) << "expected " << (int)nes_peek(kErrExpect) << " seen "
                                        << (int)nes_peek(kErrSeen);
        EXPECT_EQ(cpu.jammed, 0);
    }
};

TEST(CartFile, HasTheShapeOfTheBoard) {
    std::vector<uint8_t> rom = read_file(kRom);
    // Fatal on a mismatch, because the checks below index up to the last of the 32 banks of 16 KB.
    ASSERT_EQ(rom.size(), 16u + 512u * 1024u);
    // 32 counts 16 KB program banks and the 0 after it means no picture ROM. In 0x12 the high
    // digit is mapper 1 and bit 1 marks the battery.
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 32, 0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rom.data(), header, 16), 0);
    const uint8_t *prg = rom.data() + 16;
    auto bank = [&](int n) { return prg + n * 0x4000; };
    for (int n = 0; n < 32; n++) {
        // Every bank names itself in its first two bytes.
        EXPECT_EQ(bank(n)[0], n) << "bank " << n;
        // The cast drops the upper bits of the int that ~ yields: bank 5 must start 0x05, 0xFA.
        EXPECT_EQ(bank(n)[1], (uint8_t)~n) << "bank " << n;
    }
    // The two fixed banks hold the same code: only their identity differs.
    EXPECT_EQ(std::memcmp(bank(15) + 2, bank(31) + 2, 0x4000 - 2), 0);
    for (int vector = 0; vector < 3; vector++) {
        // The fixed bank sits at $C000, so offset 0x3FFA is $FFFA, the first of the three vectors.
        // Each must point past the two identity bytes.
        int at = 0x3FFA + 2 * vector;
        int addr = bank(15)[at] | bank(15)[at + 1] << 8;
        EXPECT_GE(addr, 0xC002) << "vector " << vector;
    }
}

TEST_F(CartRun, RunsWithAPictureThatChangesEveryFrame) {
    std::vector<uint8_t> before = picture();
    int unchanged = 0;
    for (int frame = 1; frame <= 600; frame++) {
        nes_run_frame();
        std::vector<uint8_t> now = picture();
        // The first eight frames are left out as start-up; from frame 9 on, each picture must
        // differ from the one before.
        if (frame > 8 && now == before) unchanged++;
        before = now;
    }
    expect_running();
    EXPECT_EQ(unchanged, 0);
    std::set<uint8_t> colours(before.begin(), before.end());
    EXPECT_GE(colours.size(), 3u);
    // The main loop ran nearly every frame, driven by the NMI.
    EXPECT_GE(peek16(kGameFrames), 590);
    EXPECT_GE(peek16(kNmiCount), 595);
    EXPECT_EQ(nes_peek(kPaused), 0);
}

TEST_F(CartRun, StartTogglesPause) {
    run(60);
    tap(kStart);
    ASSERT_EQ(nes_peek(kPaused), 1);
    uint16_t frozen = peek16(kGameFrames);
    run(2);
    std::vector<uint8_t> still = picture();
    run(30);
    EXPECT_EQ(peek16(kGameFrames), frozen);
    EXPECT_EQ(picture(), still);
    EXPECT_EQ(apu.pulse[0].enabled, 0);
    EXPECT_EQ(apu.tri.enabled, 0);

    // Holding Start toggles once, on the press.
    run(20, kStart);
    run(3);
    EXPECT_EQ(nes_peek(kPaused), 0);
    EXPECT_GT(peek16(kGameFrames), frozen);
    std::vector<uint8_t> moving = picture();
    run(1);
    EXPECT_NE(picture(), moving);
    // The pause flag alone would also read 0 after three or five toggles in the hold. A count of
    // 2, one tap and one hold, rules that out.
    EXPECT_EQ(nes_peek(kStartCount), 2);
    EXPECT_EQ(peek16(kSaveStarts), 2);
    expect_running();
}

TEST_F(CartRun, DpadMovesTheCursor) {
    struct Case { uint8_t button; int dx, dy; };
    const Case cases[] = {{kRight, 1, 0}, {kLeft, -1, 0}, {kDown, 0, 1}, {kUp, 0, -1}, {kRight | kDown, 1, 1}};
    run(20);
    for (const Case &c : cases) {
        uint8_t x = nes_peek(kCursorX), y = nes_peek(kCursorY);
        run(10, c.button);
        // Read before the two released frames below, while kPad still holds the last pressed
        // frame.
        EXPECT_EQ(nes_peek(kPad), c.button);
        run(2);
        // Differences are taken modulo 256, so a wrap at the edge does no harm: 5 moved left by 10
        // is 251, and both sides give 246.
        EXPECT_EQ((uint8_t)(nes_peek(kCursorX) - x), (uint8_t)(10 * c.dx)) << (int)c.button;
        EXPECT_EQ((uint8_t)(nes_peek(kCursorY) - y), (uint8_t)(10 * c.dy)) << (int)c.button;
    }
    // Paused, the d-pad does nothing.
    tap(kStart);
    uint8_t x = nes_peek(kCursorX);
    run(10, kRight);
    EXPECT_EQ(nes_peek(kCursorX), x);
    expect_running();
}

TEST_F(CartRun, BatteryCounterSurvivesTheBatteryFile) {
    scratch_dir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string sav = dir / "testcart.sav";
    run(30);
    ASSERT_EQ(std::memcmp(&cart.wram[0], "CART", 4), 0);
    EXPECT_EQ(peek16(kSaveBoots), 1);
    EXPECT_EQ(peek16(kBootCount), 1);
    uint16_t frames = peek16(kSaveFrames);
    EXPECT_GT(frames, 20);
    ASSERT_EQ(cart_save_battery(sav.c_str()), 0);
    EXPECT_EQ(read_file(sav).size(), 8192u);

    // A fresh load starts from empty battery RAM: the count starts again.
    ASSERT_EQ(nes_load(kRom), 0);
    run(10);
    EXPECT_EQ(peek16(kSaveBoots), 1);

    // With the file read back before the first frame, the count goes on.
    ASSERT_EQ(nes_load(kRom), 0);
    // Must follow nes_load, which empties battery RAM, and precede the first frames, in which the
    // cartridge counts the boot.
    ASSERT_EQ(cart_load_battery(sav.c_str()), 0);
    run(10);
    EXPECT_EQ(peek16(kSaveBoots), 2);
    EXPECT_EQ(peek16(kBootCount), 2);
    EXPECT_GT(peek16(kSaveFrames), frames);

    // A reset is a boot as well; work RAM keeps nothing the cartridge needs.
    nes_reset();
    run(10);
    EXPECT_EQ(peek16(kSaveBoots), 3);
    EXPECT_EQ(peek16(kBootCount), 3);
    expect_running();
}

TEST_F(CartRun, EveryBankRuns) {
    run(6);
    uint32_t early = bank_bitmap();
    // A partly filled map after 6 frames shows that the bits are set as the tour proceeds, not all
    // at once.
    EXPECT_NE(early, 0u);
    EXPECT_NE(early, 0xFFFFFFFFu);
    run(40);
    EXPECT_EQ(bank_bitmap(), 0xFFFFFFFFu);
    EXPECT_GT(peek16(kBrkCount), 80);
    expect_running();
}

TEST_F(CartRun, PlaysATuneOnPulseAndTriangle) {
    run(10);
    std::set<uint16_t> pulse, triangle;
    for (int frame = 0; frame < 128; frame++) {
        run(1);
        // Silent frames are skipped, so the set holds only the distinct periods of notes that
        // sound.
        if (apu.pulse[0].enabled && apu.pulse[0].env.volume) pulse.insert(apu.pulse[0].timer_period);
        if (apu.tri.enabled && apu.tri.linear_reload) triangle.insert(apu.tri.period);
    }
    EXPECT_GE(pulse.size(), 6u);
    EXPECT_GE(triangle.size(), 3u);
    expect_running();
}

TEST_F(CartRun, StateImageReplaysTheNextFrames) {
    // Input depends on the frame number alone, so the replay gets exactly the same presses. Start
    // pauses at 7 and resumes at 20 in every 50 frames, and wins over the d-pad: frame 207 gives
    // Start, though 207 % 40 = 7 would give Right.
    auto buttons = [](int frame) -> uint8_t {
        if (frame % 50 == 7) return kStart;
        if (frame % 50 == 20) return kStart;
        return frame % 40 < 15 ? kRight : (frame % 40 < 25 ? kUp : 0);
    };
    for (int frame = 0; frame < 200; frame++) {
        nes_set_pad(0, buttons(frame));
        nes_run_frame();
    }
    std::vector<uint8_t> image(NES_STATE_SIZE);
    ASSERT_EQ(nes_state_save(image.data(), image.size()), 0);

    std::vector<std::vector<uint8_t>> pictures, rams;
    for (int frame = 200; frame < 320; frame++) {
        nes_set_pad(0, buttons(frame));
        nes_run_frame();
        pictures.push_back(picture());
        rams.push_back(std::vector<uint8_t>(ram, ram + sizeof ram));
    }
    std::vector<uint8_t> wram_after(cart.wram, cart.wram + sizeof cart.wram);
    ASSERT_GT(nes_peek(kStartCount), 0);
    expect_running();

    // Goes back to the moment before frame 200; the recorded run has moved the console on to frame
    // 320.
    ASSERT_EQ(nes_state_load(image.data(), image.size()), NES_STATE_OK);
    for (int frame = 200; frame < 320; frame++) {
        nes_set_pad(0, buttons(frame));
        nes_run_frame();
        ASSERT_EQ(picture(), pictures[frame - 200]) << "frame " << frame;
        ASSERT_EQ(std::memcmp(ram, rams[frame - 200].data(), sizeof ram), 0) << "frame " << frame;
    }
    EXPECT_EQ(std::memcmp(cart.wram, wram_after.data(), sizeof cart.wram), 0);
}

// A mapping changed behind the cartridge's back is caught by its per-frame
// self-check, which records the error and jams the CPU.
TEST_F(CartRun, SelfCheckJamsOnAWrongMapping) {
    struct Case { const char *name; int change; uint8_t code; };
    const Case cases[] = {{"bank within the half", 0, kErrBank}, {"256 KB half", 1, kErrFixed}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(nes_load(kRom), 0);
        run(45);
        expect_running();
        uint8_t bank = nes_peek(kCurBank);
        // prg_bank counts 8 KB units, so 16 KB bank 5 appears as 10 here.
        ASSERT_EQ(mapper.prg_bank[0] / 2, bank);
        if (c.change == 0) {
            // Only the low four bits change, wrapping within the half: bank 14 becomes 1, and bank
            // 30 becomes 17.
            mapper.mmc1.prg = (uint8_t)((mapper.mmc1.prg & 0x10) | ((bank + 3) & 0x0F));
        } else {
            // This bit selects the 256 KB half, and with it the fixed bank: with bank 5 current,
            // the check expects 15 and sees 31.
            mapper.mmc1.chr0 ^= 0x10;
        }
        // The registers were written directly, so the mapping has to be rebuilt from them by hand.
        mapper_update_pointers();
        run(2);
        EXPECT_EQ(nes_peek(kErrCode), c.code);
        EXPECT_EQ(cpu.jammed, 1);
        if (c.change == 0) {
            EXPECT_EQ(nes_peek(kErrExpect), bank);
            EXPECT_EQ(nes_peek(kErrSeen), (bank & 0x10) | ((bank + 3) & 0x0F));
        } else {
            EXPECT_EQ(nes_peek(kErrExpect), (bank & 0x10) | 0x0F);
            EXPECT_EQ(nes_peek(kErrSeen), ((bank & 0x10) ^ 0x10) | 0x0F);
        }
        std::vector<uint8_t> stopped = picture();
        run(3);
        EXPECT_EQ(picture(), stopped);
    }
}

#ifdef HALVRETH_FIXTURE_BUILD
// The fixture variant accepts the cartridge as its supported dump: the
// digest made by the build equals the one the loader computes.
TEST(CartFixture, SupportedDumpIsTheCartridge) {
    ASSERT_EQ(std::strlen(recomp_rom_sha1), 40u);
    ASSERT_EQ(nes_load(kRom), 0);
    // The comparison is case-sensitive, so both digests must use the same case for their hex
    // letters.
    EXPECT_STREQ(recomp_rom_sha1, cart.sha1_hex);
    ASSERT_NE(cart_known_name(), nullptr);
    EXPECT_STREQ(cart_known_name(), "Halvreth (USA)");
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
    EXPECT_EQ(cart.battery, 1);
}
#endif

}  // namespace
