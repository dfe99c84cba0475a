// The save-state image (layout, versions, refusals, round trips) and the sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/apu.h"
#include "core/cart.h"
#include "core/mapper.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "machine_kit.h"
#include "patch/patch.h"

namespace {

using image = std::vector<uint8_t>;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. If saving fails,
// the test is marked as failed and the caller still gets a buffer of full size.
image save() {
    image buf(NES_STATE_SIZE);
    EXPECT_EQ(nes_state_save(buf.data(), buf.size()), 0);
    return buf;
}

// Writes the low byte first whatever the host's byte order. There is no bounds check: `at` + 4
// must lie within the image.
void put32(image &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
// memcpy allows any byte offset, aligned or not, and stores the value in the host's byte order.
void put64(image &b, size_t at, uint64_t v) { memcpy(&b[at], &v, sizeof v); }
void put_double(image &b, size_t at, double d) { memcpy(&b[at], &d, sizeof d); }

// Where the sound chip's record lies in the image.
constexpr size_t APU_AT = 0x1CA0;

// A program that keeps the machine busy: counts in RAM and touches the stack.
const std::vector<uint8_t> busy = {
    0xE6, 0x10,        // INC $10
    0x20, 0x08, 0x80,  // JSR $8008
    0x4C, 0x00, 0x80,  // JMP $8000
    0xA5, 0x10,        // $8008: LDA $10
    0x8D, 0x00, 0x03,  // STA $0300
    0x60,              // RTS
};

TEST(StateImage, HeaderAndSize) {
    kit::load_program(busy);
    nes_run_frame();
    EXPECT_EQ(nes_state_size(), 24624u);
    image b = save();
    // Four magic bytes, then version 4 as a 32-bit little-endian number.
    const uint8_t head[8] = {'1', 'S', 'T', 'S', 4, 0, 0, 0};
    EXPECT_EQ(memcmp(b.data(), head, 8), 0);
    // The board's twelve window pointers are written as zeros.
    for (size_t i = 0x1D70 + 0x30; i < 0x1D70 + 0x90; i++) EXPECT_EQ(b[i], 0) << "byte " << i;
    // A buffer one byte smaller than the image is refused with -1.
    EXPECT_EQ(nes_state_save(b.data(), 24623), -1);
}

// Puts a different value into one field of each record and looks for it at a fixed offset, written
// as record start plus position within the record. No frame runs between the writes and the save,
// as the program could change the values. A failure here means the layout moved, and images
// already written would be read wrongly.
TEST(StateImage, RecordsLandAtTheirOffsets) {
    kit::load_program(busy);
    cpu.a = 0xA1;
    ram[0x123] = 0xB2;
    ppu.oam[5] = 0xC3;
    apu.last_4017 = 0x40;
    mapper.mmc1.prg = 0x0E;
    cart.wram[7] = 0xD4;
    cart.chr_ram[9] = 0xE5;
    sys.pad[1] = 0x81;
    stk_kind[3] = STK_BRK;
    stk_bank[4] = 0x1F;
    image b = save();
    EXPECT_EQ(b[0x0008], 0xA1);
    // RAM follows at 0x38 and takes 2 KB, which is why the PPU record starts at 0x38 + 0x800 =
    // 0x838.
    EXPECT_EQ(b[0x0038 + 0x123], 0xB2);
    EXPECT_EQ(b[0x0838 + 0x0C + 5], 0xC3);
    EXPECT_EQ(b[0x1CA0 + 0x74], 0x40);
    EXPECT_EQ(b[0x1D70 + 0x25], 0x0E);
    EXPECT_EQ(b[0x1E20 + 7], 0xD4);
    EXPECT_EQ(b[0x3E20 + 9], 0xE5);
    EXPECT_EQ(b[0x5E21], 0x81);
    // The two tag arrays hold 256 bytes each: kinds from 0x5E25, banks from 0x5F25.
    EXPECT_EQ(b[0x5E25 + 3], STK_BRK);
    EXPECT_EQ(b[0x5F25 + 4], 0x1F);
}

TEST(StateImage, SaveRunLoadRestoresEverythingStored) {
    kit::load_program(busy);
    for (int i = 0; i < 5; i++) nes_run_frame();
    image before = save();
    for (int i = 0; i < 30; i++) nes_run_frame();
    // Guards against an empty success: if 30 frames changed nothing, the comparison after the load
    // would prove nothing.
    ASSERT_NE(before, save());
    ASSERT_EQ(nes_state_load(before.data(), before.size()), NES_STATE_OK);
    EXPECT_EQ(before, save());
}

// `good` is three frames older than `now`, so a refused load that had already copied some records
// would show up as a difference from `now`.
TEST(StateImage, RefusedLoadsChangeNothing) {
    kit::load_program(busy);
    nes_run_frame();
    image good = save();
    for (int i = 0; i < 3; i++) nes_run_frame();
    image now = save();

    image short_v4(good.begin(), good.end() - 1);
    image bad_magic = good;
    bad_magic[0] ^= 1;
    image bad_version = good;
    put32(bad_version, 4, 5);
    image other_patch_set = good;
    // The patch signature lies at 0x6028, that is 24616, directly before the boot image in the
    // last four bytes.
    put32(other_patch_set, 0x6028, 0x12345678);
    struct { const char *name; const image &img; nes_state_result result; } rows[] = {
        {"24623-byte version 4", short_v4, NES_STATE_BAD_IMAGE},
        {"bad magic", bad_magic, NES_STATE_BAD_IMAGE},
        {"version 5", bad_version, NES_STATE_BAD_IMAGE},
        {"another patch set", other_patch_set, NES_STATE_OTHER_PATCHES},
    };
    // The machine is compared after every row, so each refusal is tested from the same state
    // `now`.
    for (auto &r : rows) {
        EXPECT_EQ(nes_state_load(r.img.data(), r.img.size()), r.result) << r.name;
        EXPECT_EQ(save(), now) << r.name;
    }
    // 24100 bytes is one short even of the 24101-byte version 2 image built in the next test.
    EXPECT_EQ(nes_state_load(good.data(), 24100), NES_STATE_BAD_IMAGE);
}

// Makes older images from a current one by cutting the end off and rewriting the version number,
// which works because later versions only appended data.
TEST(StateImage, OlderVersionsLoad) {
    kit::load_program(busy);
    nes_run_frame();
    image v4 = save();

    // Version 3: ends after the patch signature; the boot image becomes it.
    image v3(v4.begin(), v4.begin() + 24620);
    put32(v3, 4, 3);
    // A value unlike the image's signature of 0, so the check after the load shows that the boot
    // image was really replaced.
    patch_set_boot_image(77);
    ASSERT_EQ(nes_state_load(v3.data(), v3.size()), NES_STATE_OK);
    EXPECT_EQ(patch_boot_image(), 0u);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t sig = 1;
    EXPECT_EQ(nes_state_image(v3.data(), v3.size(), &sig), 1);
    EXPECT_EQ(sig, 0u);

    // Version 2: no tags; every kind becomes unknown and the banks stay.
    image v2(v4.begin(), v4.begin() + 24101);
    put32(v2, 4, 2);
    // A recognisable filler: finding 0x33 again after the load shows that the bank tags were left
    // alone. The image ends at 24101 = 0x5E25, just where the tags would begin.
    memset(stk_bank, 0x33, sizeof stk_bank);
    ASSERT_EQ(nes_state_load(v2.data(), v2.size()), NES_STATE_OK);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(stk_kind[i], STK_UNKNOWN);
        EXPECT_EQ(stk_bank[i], 0x33);
    }
    EXPECT_EQ(memcmp(ram, v4.data() + 0x38, sizeof ram), 0);

    // One byte less than version 3 needs; the query and the load must both refuse it.
    image v3_short(v4.begin(), v4.begin() + 24619);
    put32(v3_short, 4, 3);
    EXPECT_EQ(nes_state_image(v3_short.data(), v3_short.size(), &sig), 0);
    EXPECT_EQ(nes_state_load(v3_short.data(), v3_short.size()), NES_STATE_BAD_IMAGE);
}

TEST(StateImage, FlowEventClearedByPowerResetAndLoad) {
    kit::load_program(busy);
    image img = save();
    // Lambdas without captures convert to plain function pointers, so the image is passed as an
    // argument even to the two operations that ignore it.
    const struct { const char *name; void (*op)(const image &); } rows[] = {
        {"power", [](const image &) { nes_power(); }},
        {"reset", [](const image &) { nes_reset(); }},
        {"load", [](const image &i) { ASSERT_EQ(nes_state_load(i.data(), i.size()), NES_STATE_OK); }},
    };
    for (auto &r : rows) {
        // Set again for each row, as the operation before has just cleared it.
        sys.flow_event = FLOW_JSR;
        r.op(img);
        EXPECT_EQ(sys.flow_event, FLOW_NONE) << r.name;
    }
}

// Damaged fields are corrected and not refused: the load must return OK. Most checks test just the
// permitted range, leaving open which value in it the loader picks.
TEST(StateImage, DamagedFieldsAreBroughtIntoRange) {
    kit::load_program(busy);
    nes_run_frame();
    image b = save();
    auto put16 = [&](size_t at, uint16_t v) { b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8); };
    put32(b, 0x0838 + 0x1234, 9999);          // scanline
    put32(b, 0x0838 + 0x1238, 0xFFFFFFFF);    // dot
    b[0x0838 + 0x1260] = 200;                 // spr_count
    put16(0x0838 + 0x122C, 0xFFFF);           // nt_map[0]
    b[0x0838 + 0x20C] = 0xFF;                 // palette[0]
    put32(b, 0x1CA0 + 0xC0, 0x12345678);      // ring_write
    b[0x1CA0 + 0x0C] = 200;                   // pulse 1 sweep_shift
    b[0x1D70 + 0x21] = 250;                   // mmc1_count
    // Eight 0xFF bytes form a double with all exponent bits set and a non-zero fraction, which is
    // a NaN.
    for (int i = 0; i < 8; i++) b[0x1CA0 + 0xB8 + i] = 0xFF;  // lp = NaN
    ASSERT_EQ(nes_state_load(b.data(), b.size()), NES_STATE_OK);
    // An NTSC frame has scanlines 0 to 261 with dots 0 to 340. Later frames index by such fields,
    // so they must be in range before the machine runs.
    EXPECT_LE(ppu.scanline, 261);
    EXPECT_LE(ppu.dot, 340);
    EXPECT_LE(ppu.spr_count, 64);
    EXPECT_LT(ppu.nt_map[0], 0x1000);
    EXPECT_LT(ppu.palette[0], 64);
    EXPECT_LT(apu.ring_write, APU_RING_SIZE);
    EXPECT_LT(apu.pulse[0].sweep_shift, 8);
    // The MMC1 shift register is complete at the fifth write, so at most four can be pending.
    EXPECT_LE(mapper.mmc1.count, 4);
    EXPECT_EQ(apu.lp, 0.0);
    for (int i = 0; i < 3; i++) nes_run_frame();  // and the machine runs on
}

// The output stage of a damaged image: a huge mixer sum or count, filter
// values no mixer input can make, an accumulator past the clock or an output
// rate beyond it. Each must still give a tone of the right length and level.
TEST(StateImage, DamagedOutputStageStillPlaysTheTone) {
    // The final JMP sits at offset 20 = 0x14 and jumps to itself, so the tone goes on without
    // further register writes.
    const std::vector<uint8_t> tone = {
        0xA9, 0x01, 0x8D, 0x15, 0x40,  // LDA #$01  STA $4015   pulse 1 on
        0xA9, 0xBF, 0x8D, 0x00, 0x40,  // LDA #$BF  STA $4000   duty 2, volume 15
        0xA9, 0xFD, 0x8D, 0x02, 0x40,  // LDA #$FD  STA $4002   about 440 Hz
        0xA9, 0x00, 0x8D, 0x03, 0x40,  // LDA #$00  STA $4003
        0x4C, 0x14, 0x80,              // JMP *
    };
    kit::load_program(tone);
    for (int i = 0; i < 5; i++) nes_run_frame();
    // Every damaged image starts from this one, saved while the tone is already playing.
    const image good = save();

    // Loads the image, runs 10 frames; checks the number of samples against
    // the resampler's arithmetic and returns the largest level of the last frame.
    auto play = [](const image &img, const char *name) {
        EXPECT_EQ(nes_state_load(img.data(), img.size()), NES_STATE_OK) << name;
        // Read after the load, so these are the values the loader settled on and not the damaged
        // ones in the image.
        const uint64_t acc0 = apu.resample_acc, rate = apu.sample_rate, cycles0 = apu.cycles,
                       samples0 = apu.samples;
        int peak = 0;
        std::vector<int16_t> buf(APU_RING_SIZE);
        for (int f = 0; f < 10; f++) {
            // Empties the ring first, so that n counts the samples of this one frame.
            apu_flush_samples();
            nes_run_frame();
            uint32_t n = apu_read_samples(buf.data(), (uint32_t)buf.size());
            // Measured in the last frame only, which gives the filters nine frames to settle after
            // the load.
            if (f == 9) {
                EXPECT_NEAR(n, 800, 10) << name;
                for (uint32_t i = 0; i < n; i++) peak = std::max(peak, std::abs((int)buf[i]));
            }
        }
        EXPECT_EQ(rate, APU_DEFAULT_RATE) << name;
        // The accumulator gains `rate` per cycle and yields a sample for each APU_CLOCK_HZ it
        // holds. With a clock of 10, a rate of 3 and a start of 4, 12 cycles give (4 + 36) / 10 =
        // 4 samples.
        EXPECT_EQ(apu.samples - samples0, (acc0 + (apu.cycles - cycles0) * rate) / APU_CLOCK_HZ) << name;
        return peak;
    };
    const int want = play(good, "undamaged");
    // A silent reference would make `want` and its tolerance 0, and silent damaged images would
    // then pass.
    ASSERT_GT(want, 1000);

    struct row {
        const char *name;
        void (*damage)(image &);
    };
    const row rows[] = {
        {"mixer sum 1e300", [](image &b) { put_double(b, APU_AT + 0x88, 1e300); }},
        {"mixer sum negative", [](image &b) { put_double(b, APU_AT + 0x88, -5.0); }},
        {"mixer count at its limit", [](image &b) { put32(b, APU_AT + 0x90, 0xFFFFFFFF); }},
        {"high-pass input 1e300", [](image &b) { put_double(b, APU_AT + 0x98, 1e300); }},
        {"high-pass output 1e300", [](image &b) { put_double(b, APU_AT + 0xA0, 1e300); }},
        {"low-pass -1e300", [](image &b) { put_double(b, APU_AT + 0xB8, -1e300); }},
        {"resampler accumulator 2^63", [](image &b) { put64(b, APU_AT + 0x80, 1ull << 63); }},
        {"output rate 2^32 - 1", [](image &b) { put32(b, APU_AT + 0x78, 0xFFFFFFFF); }},
        {"output rate 0", [](image &b) { put32(b, APU_AT + 0x78, 0); }},
    };
    for (const row &r : rows) {
        // A fresh copy per row keeps one row's damage out of the next.
        image b = good;
        r.damage(b);
        // Allows 2 percent: a peak of 5000 may differ by 100.
        EXPECT_NEAR(play(b, r.name), want, want / 50) << r.name;
    }
}

// The strobe latch is one bit: any non-zero stored byte loads as 1.
TEST(StateImage, StrobeLoadsAsOneBit) {
    kit::load_program(busy);
    image b = save();
    // 0x80 has bit 0 clear, so masking with 1 would fail here; the load has to test for non-zero.
    for (uint8_t stored : {0x00, 0x01, 0x80, 0xFF}) {
        b[0x5E24] = stored;
        ASSERT_EQ(nes_state_load(b.data(), b.size()), NES_STATE_OK);
        EXPECT_EQ(sys.strobe, stored ? 1 : 0) << "stored " << (int)stored;
    }
}

// ---- sandbox ---------------------------------------------------------------

// Routines at $8100 (increments $20 and writes cartridge RAM, then returns
// A = $42), $8200 (an endless loop) and $8300 (waits for the VBlank flag).
std::vector<uint8_t> sandbox_program() {
    // Filled with 0xEA, the NOP opcode. The program starts at $8000, so a routine's offset in the
    // vector is its address minus $8000.
    std::vector<uint8_t> p(0x400, 0xEA);
    const uint8_t main_loop[] = {0x4C, 0x00, 0x80};
    // INC $20, LDA #$99, STA $6000, PHA, PLA, LDA #$42, RTS. The push and pull stay balanced, so
    // RTS finds the return address.
    const uint8_t counter[] = {0xE6, 0x20, 0xA9, 0x99, 0x8D, 0x00, 0x60, 0x48, 0x68, 0xA9, 0x42, 0x60};
    const uint8_t forever[] = {0x4C, 0x00, 0x82};
    // BIT $2002, BPL back to $8300, RTS. The branch offset 0xFB is -5, counted from $8305.
    const uint8_t vblank_wait[] = {0x2C, 0x02, 0x20, 0x10, 0xFB, 0x60};
    std::copy(std::begin(main_loop), std::end(main_loop), p.begin());
    std::copy(std::begin(counter), std::end(counter), p.begin() + 0x100);
    std::copy(std::begin(forever), std::end(forever), p.begin() + 0x200);
    std::copy(std::begin(vblank_wait), std::end(vblank_wait), p.begin() + 0x300);
    return p;
}

TEST(Sandbox, CallReturnsResultAndEndRestoresTheMachine) {
    kit::load_program(sandbox_program());
    for (int i = 0; i < 3; i++) nes_run_frame();
    image before = save();
    // These counters are compared on their own at the end, in addition to the saved image.
    uint64_t instructions = sys.instructions;
    uint64_t rts[5];
    memcpy(rts, sys.rts_by_kind, sizeof rts);

    nes_sandbox_begin();
    EXPECT_EQ(nes_sandbox_call(0x8100, 20000), 1);
    EXPECT_EQ(cpu.a, 0x42);
    // Offset 0x38 + 0x20 is RAM byte $20 in the image. The main loop doesn't touch it, so the
    // difference comes from the call.
    EXPECT_EQ(ram[0x20], before[0x38 + 0x20] + 1);
    EXPECT_EQ(nes_sandbox_call(0x8200, 20000), 0) << "an endless loop stops at the limit";
    // BIT copies bit 7 of the value into the N flag; with 0 read each time, BPL keeps branching
    // until the limit.
    EXPECT_EQ(nes_sandbox_call(0x8300, 20000), 0) << "$2002 reads 0 in the sandbox";
    EXPECT_EQ(nes_sandbox_call(0x8100, 0), 0);
    nes_sandbox_end();

    EXPECT_EQ(save(), before);
    EXPECT_EQ(sys.instructions, instructions);
    EXPECT_EQ(memcmp(rts, sys.rts_by_kind, sizeof rts), 0);
    EXPECT_EQ(sys.sandbox_active, 0);
}

TEST(Sandbox, IoIsDroppedButOpenBusIsSet) {
    kit::load_program(sandbox_program());
    nes_run_frame();
    uint8_t ctrl = ppu.ctrl;
    nes_sandbox_begin();
    // Outside the sandbox this write would set the NMI enable bit in ppu.ctrl; here the byte
    // reaches the open bus and nothing more.
    mem_write_slow(0x2000, 0x80);
    EXPECT_EQ(ppu.ctrl, ctrl);
    EXPECT_EQ(cpu.open_bus, 0x80);
    // The flag is set by hand so that a read of 0 can't simply be the real status. A normal read
    // of $2002 would also clear the flag.
    ppu.status |= 0x80;
    EXPECT_EQ(mem_read_slow(0x2002), 0);
    EXPECT_TRUE(ppu.status & 0x80) << "the VBlank flag is left alone";
    nes_sandbox_end();
}

TEST(Sandbox, MisuseIsHarmless) {
    kit::load_program(sandbox_program());
    nes_run_frame();
    image before = save();
    EXPECT_EQ(nes_sandbox_call(0x8100, 100), 0) << "a call without begin does nothing";
    EXPECT_EQ(save(), before);
    nes_sandbox_end();  // end without begin
    EXPECT_EQ(save(), before);

    nes_sandbox_begin();
    EXPECT_EQ(nes_sandbox_call(0x8100, 100), 1);
    // The call above has already incremented $20. If this begin saved the machine again, the end
    // would bring back that changed state and the last comparison would fail.
    nes_sandbox_begin();  // a nested begin must not overwrite the saved machine
    nes_sandbox_end();
    EXPECT_EQ(save(), before);
}

}  // namespace

namespace {

// A 64-bit FNV-1a hash over the image and then the frame buffer, so a frame counts as repeated
// when both the stored state and the picture match. Byte order matters, and only one number per
// frame has to be kept.
uint64_t frame_and_image_hash() {
    std::vector<uint8_t> img(NES_STATE_SIZE);
    nes_state_save(img.data(), img.size());
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : img) h = (h ^ b) * 0x100000001b3ull;
    for (uint8_t b : ppu.fb) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Save, run 300 frames, load, run them again: every frame and image repeats,
// on a ROM that draws text and on one that plays sound.
TEST(StateImage, ReloadedMachineRepeatsThreeHundredFrames) {
    for (const char *rom : {"instr_test-v5/all_instrs.nes", "apu_test/apu_test.nes"}) {
        std::string path = std::string(HALVRETH_TESTROMS) + "/" + rom;
        ASSERT_EQ(nes_load(path.c_str()), 0);
        // Moves the machine away from its power-on state, so a load that merely reset it would not
        // match.
        for (int i = 0; i < 30; i++) nes_run_frame();
        image saved = save();
        std::vector<uint64_t> first;
        for (int i = 0; i < 300; i++) {
            // The pad value steps from 0 to 5, changing every 50 frames; frame 120 gets 2. The
            // second run must feed the same values at the same frames, or the hashes would differ
            // even after a correct load.
            nes_set_pad(0, (uint8_t)(i / 50));
            nes_run_frame();
            first.push_back(frame_and_image_hash());
        }
        ASSERT_EQ(nes_state_load(saved.data(), saved.size()), NES_STATE_OK);
        for (int i = 0; i < 300; i++) {
            nes_set_pad(0, (uint8_t)(i / 50));
            nes_run_frame();
            // Stops at the first frame that differs, as the frames after it would most likely
            // differ too.
            ASSERT_EQ(frame_and_image_hash(), first[i]) << rom << ", frame " << i;
        }
        // Shows that the hashes really vary; a machine standing still would pass the comparison
        // above.
        EXPECT_NE(first.front(), first.back()) << rom << " changes while it runs";
    }
}

// A call pushes the return address $FFFF as two data bytes: tagged
// STK_DATA, their bank tags left alone, so no return address is seen there.
TEST(Sandbox, ReturnSlotsAreTaggedAsData) {
    kit::load_program(sandbox_program());
    const uint8_t s = cpu.s;
    // The stack grows downwards, so the high byte goes to s and the low byte below it. The cast
    // wraps 0 to 0xFF, as the stack pointer does.
    const uint8_t hi = s, lo = (uint8_t)(s - 1);
    // Tags that differ from STK_DATA, so both the change during the call and the return to the old
    // state can be seen.
    stk_kind[hi] = STK_JSR;
    stk_kind[lo] = STK_INT;
    stk_bank[hi] = 0x11;
    stk_bank[lo] = 0x22;
    nes_sandbox_begin();
    // With a limit of 0 the return address is pushed but the routine doesn't run, which leaves
    // both slots as the call wrote them.
    EXPECT_EQ(nes_sandbox_call(0x8100, 0), 0);
    EXPECT_EQ(ram[0x100 + hi], 0xFF);
    EXPECT_EQ(ram[0x100 + lo], 0xFF);
    EXPECT_EQ(stk_kind[hi], STK_DATA);
    EXPECT_EQ(stk_kind[lo], STK_DATA);
    EXPECT_EQ(stk_bank[hi], 0x11);
    EXPECT_EQ(stk_bank[lo], 0x22);
    EXPECT_EQ(cpu.s, (uint8_t)(s - 2));
    nes_sandbox_end();
    EXPECT_EQ(stk_kind[hi], STK_JSR) << "the end restores the tags";
}

}  // namespace
