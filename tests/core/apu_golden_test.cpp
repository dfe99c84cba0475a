// Pins the sound chip's exact results: for each input the machine (or the chip
// alone) runs frame by frame, and a 64-bit FNV-1a hash is taken over every
// frame's whole `apu` record, the CPU's interrupt lines and stamp, and every
// sample read from the ring. Any change in a register effect, an interrupt
// cycle, a mixer value, the resampler, the filters or the ring shows up here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/apu.h"
#include "core/cpu.h"
#include "core/digest.h"
#include "core/mapper.h"
#include "core/sys.h"
#include "machine_kit.h"
#include "tools/romrun_report.h"

namespace {

// A running 64-bit FNV-1a hash.
struct fnv64 {
    uint64_t h = DIGEST_FNV1A64_BASIS;
    void add(const void *data, size_t n) { h = digest_fnv1a64(data, n, h); }
};

// One frame's contribution: the record, the interrupt lines, then every
// waiting sample (all of them read out, so the ring is empty afterwards).
void hash_frame(fnv64 &f, bool read_samples = true) {
    f.add(&apu, sizeof apu);
    f.add(&cpu.irq_lines, sizeof cpu.irq_lines);
    f.add(&cpu.irq_cycle, sizeof cpu.irq_cycle);
    if (!read_samples) return;
    int16_t buf[4096];
    uint32_t got;
    while ((got = apu_read_samples(buf, 4096)) > 0) f.add(buf, got * sizeof buf[0]);
}

// Deterministic pseudo-random numbers for the scripts.
struct lcg {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// ---------------------------------------------------------------------------
// Public test ROMs

struct rom_case {
    const char *path;
    int cap;         // frames at most before the ROM reports
    uint64_t hash;
};

const rom_case rom_cases[] = {
    {"apu_test/rom_singles/1-len_ctr.nes", 600, 13504257728166365460ull},
    {"apu_test/rom_singles/2-len_table.nes", 600, 101101068723953188ull},
    {"apu_test/rom_singles/3-irq_flag.nes", 600, 1523305149463513659ull},
    {"apu_test/rom_singles/4-jitter.nes", 600, 7165402851824450015ull},
    {"apu_test/rom_singles/5-len_timing.nes", 600, 2723759014818472714ull},
    {"apu_test/rom_singles/6-irq_flag_timing.nes", 600, 16207149702501106383ull},
    {"apu_test/rom_singles/7-dmc_basics.nes", 600, 9745201731329911628ull},
    {"apu_test/rom_singles/8-dmc_rates.nes", 600, 5846292537801844816ull},
    {"apu_test/apu_test.nes", 3000, 6033205098124211810ull},
};

class ApuGoldenRom : public ::testing::TestWithParam<size_t> {};

// Runs the ROM until it reports and 20 frames beyond, at 48000 Hz.
TEST_P(ApuGoldenRom, FramesHashAsBefore) {
    const rom_case &c = rom_cases[GetParam()];
    std::string path = std::string(HALVRETH_TESTROMS) + "/" + c.path;
    apu.sample_rate = 0;
    apu_set_sample_rate(48000);
    ASSERT_EQ(nes_load(path.c_str()), 0) << path;
    apu_flush_samples();
    romrun_watch w{};
    fnv64 f;
    int frames = 0, after = 0;
    while (frames < c.cap && after < 20) {
        nes_run_frame();
        hash_frame(f);
        frames++;
        if (romrun_check(w)) after++;
    }
    EXPECT_TRUE(w.done);
    EXPECT_EQ(f.h, c.hash) << c.path << " after " << frames << " frames";
}

std::string rom_row_name(const ::testing::TestParamInfo<size_t> &info) {
    std::string n = rom_cases[info.param].path;
    n = n.substr(n.rfind('/') + 1);
    for (char &ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Public, ApuGoldenRom, ::testing::Range<size_t>(0, std::size(rom_cases)), rom_row_name);

// ---------------------------------------------------------------------------
// A register-write script played by a 6502 program

// The player at $8000 walks a script at $A000 of 4-byte entries: register
// ($00-$17 for $4000-$4017; $80 and above: read $4015 instead), value, coarse
// delay (units of about 1280 cycles), fine delay (5 cycles each). $FF restarts
// the script. It keeps the last $4015 value at $02 for the interrupt handler.
const std::vector<uint8_t> player = {
    0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI CLD LDX #$FF TXS
    0xA9, 0x00, 0x85, 0x02,        // LDA #0 STA $02
    0x58,                          // CLI
    // $800A start:
    0xA9, 0x00, 0x85, 0x00, 0xA9, 0xA0, 0x85, 0x01,  // pointer = $A000
    // $8012 loop:
    0xA0, 0x00,        // LDY #0
    0xB1, 0x00,        // LDA ($00),Y
    0xC9, 0xFF,        // CMP #$FF
    0xF0, 0xF0,        // BEQ start
    0xAA,              // TAX
    0xC8,              // INY
    0xB1, 0x00,        // LDA ($00),Y
    0xE0, 0x80,        // CPX #$80
    0xB0, 0x0C,        // BCS read
    0x9D, 0x00, 0x40,  // STA $4000,X
    0xE0, 0x15,        // CPX #$15
    0xD0, 0x02,        // BNE +2
    0x85, 0x02,        // STA $02
    0x4C, 0x33, 0x80,  // JMP after
    0xAD, 0x15, 0x40,  // read: LDA $4015
    0x85, 0x05,        // STA $05
    // $8033 after:
    0xC8, 0xB1, 0x00, 0x85, 0x03,  // INY LDA ($00),Y STA $03
    0xC8, 0xB1, 0x00, 0x85, 0x04,  // INY LDA ($00),Y STA $04
    0x18, 0xA5, 0x00, 0x69, 0x04, 0x85, 0x00,  // CLC LDA $00 ADC #4 STA $00
    0x90, 0x02, 0xE6, 0x01,        // BCC +2 INC $01
    0xA4, 0x04,                    // LDY $04
    0xF0, 0x03,                    // BEQ coarse
    0x88, 0xD0, 0xFD,              // DEY BNE -3
    0xA6, 0x03,                    // coarse: LDX $03
    0xF0, 0xBF,                    // BEQ loop
    0xA0, 0x00, 0x88, 0xD0, 0xFD,  // LDY #0 DEY BNE -3
    0xCA, 0xD0, 0xF8,              // DEX BNE
    0x4C, 0x12, 0x80,              // JMP loop
};

// Interrupt handler: reading $4015 acknowledges the frame interrupt; a DMC
// interrupt is acknowledged by writing $4015 again (which restarts a finished
// sample when its enable bit is set). Counts interrupts at $06.
const std::vector<uint8_t> irq_handler = {
    0x48, 0xAD, 0x15, 0x40, 0x29, 0x80, 0xF0, 0x05, 0xA5, 0x02, 0x8D, 0x15, 0x40, 0xE6, 0x06, 0x68, 0x40,
};

struct script {
    std::vector<uint8_t> bytes;
    void w(uint8_t reg, uint8_t v, uint8_t coarse = 0, uint8_t fine = 0) {
        bytes.insert(bytes.end(), {reg, v, coarse, fine});
    }
    void read(uint8_t coarse = 0, uint8_t fine = 0) { w(0x80, 0, coarse, fine); }
    void wait(uint8_t coarse, uint8_t fine = 0) { read(coarse, fine); }
};

script make_script() {
    script s;
    // Every channel on, 4-step sequence with its interrupt.
    s.w(0x15, 0x0F);
    s.w(0x17, 0x00);
    s.w(0x00, 0xBF), s.w(0x01, 0x08), s.w(0x02, 0xFD), s.w(0x03, 0x08);  // pulse 1: constant 15
    s.w(0x04, 0x45), s.w(0x05, 0x00), s.w(0x06, 0x80), s.w(0x07, 0x11);  // pulse 2: envelope
    s.w(0x08, 0x20), s.w(0x0A, 0x40), s.w(0x0B, 0x09);                   // triangle
    s.w(0x0C, 0x25), s.w(0x0E, 0x03), s.w(0x0F, 0x08);                   // noise, looping envelope
    s.wait(30);
    // Sweeps up and down, then equal periods with the same negated sweep.
    s.w(0x01, 0x99), s.w(0x05, 0xA2, 40);
    s.w(0x01, 0x89), s.w(0x05, 0x89);
    s.w(0x02, 0x00), s.w(0x03, 0x0A), s.w(0x06, 0x00), s.w(0x07, 0x0A, 30);
    // A period of $400 or more with shift 0 is silent; tiny periods too.
    s.w(0x01, 0x00), s.w(0x03, 0x0C, 10);
    s.w(0x02, 0x05), s.w(0x03, 0x08, 10);
    // Envelope loop with halt, decaying envelope.
    s.w(0x00, 0x23), s.w(0x02, 0x90), s.w(0x03, 0x09, 40);
    s.w(0x04, 0x8A), s.w(0x06, 0x33), s.w(0x07, 0xF9, 40);
    // Triangle periods 0, 1, 2 and a linear counter that runs out.
    s.w(0x0A, 0x00), s.w(0x0B, 0x08, 10);
    s.w(0x0A, 0x01, 10);
    s.w(0x0A, 0x02, 10);
    s.w(0x08, 0x05), s.w(0x0A, 0x70), s.w(0x0B, 0x0A, 30);
    s.w(0x08, 0xFF, 10);
    // Noise: short sequence, constant volume, every period.
    s.w(0x0C, 0x1A), s.w(0x0E, 0x80), s.w(0x0F, 0x50, 10);
    for (uint8_t p = 0; p < 16; p++) s.w(0x0E, (uint8_t)(p | (p & 1) << 7), 3, p);
    // DMC: a short sample with its interrupt, read back.
    s.w(0x12, 0x10), s.w(0x13, 0x02), s.w(0x10, 0x8F), s.w(0x15, 0x1F, 20);
    s.read(5), s.read(5);
    // Looping sample at several rates, direct loads in between.
    s.w(0x10, 0x4C), s.w(0x15, 0x1F, 20);
    s.w(0x11, 0x40), s.w(0x10, 0x40, 20);
    s.w(0x11, 0x7F), s.w(0x10, 0x4F, 10);
    s.w(0x15, 0x0F, 5);
    // A sample that runs past $FFFF and continues at $8000.
    s.w(0x12, 0xFF), s.w(0x13, 0x04), s.w(0x10, 0x0F), s.w(0x15, 0x1F, 40);
    // Sequencer modes, with and without the interrupt, on both cycle parities.
    s.w(0x17, 0x80, 30);
    s.w(0x17, 0xC0, 30, 1);
    s.w(0x17, 0x40, 30);
    s.w(0x17, 0x00, 30, 3);
    s.read(), s.read(0, 7), s.read(0, 200);
    // Channels off (lengths cleared), then on again.
    s.w(0x15, 0x00, 5);
    s.w(0x15, 0x1F, 5);

    // Random writes with random gaps.
    const uint8_t regs[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                            0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x15, 0x17, 0x80};
    lcg r{12345};
    for (int i = 0; i < 700; i++) {
        uint8_t reg = regs[r.below(sizeof regs)];
        uint8_t v = (uint8_t)r.next();
        if (reg == 0x17) v &= 0xC0;
        if (reg == 0x15) v &= 0x1F;
        if (reg == 0x13) v &= 0x0F;  // short samples, so that interrupts come often
        uint8_t coarse = (uint8_t)(r.below(4) == 0 ? r.below(12) : 0);
        uint8_t fine = (uint8_t)r.next();
        s.w(reg, v, coarse, fine);
    }
    s.bytes.push_back(0xFF);
    return s;
}

// The whole 32 KB image: player, script at $A000, sample bytes from $C000.
std::vector<uint8_t> script_image() {
    std::vector<uint8_t> img(0x7FFA, 0xEA);
    std::copy(player.begin(), player.end(), img.begin());
    script s = make_script();
    EXPECT_LE(s.bytes.size(), 0x2000u);
    std::copy(s.bytes.begin(), s.bytes.end(), img.begin() + 0x2000);
    lcg r{777};
    for (size_t a = 0x4000; a < img.size(); a++) img[a] = (uint8_t)r.next();
    return img;
}

// Output rate for frame f: rates set through apu_set_sample_rate (new filter
// coefficients) and written directly as the audio output's rate control does,
// including 0 (no samples), one sample per cycle, and a rate above the clock.
void schedule_rate(int f) {
    switch (f % 60) {
    case 5: apu_set_sample_rate(44100); break;
    case 12: apu.sample_rate = 44150; break;
    case 20: apu.sample_rate = 0; break;
    case 22: apu_set_sample_rate(96000); break;
    case 30: apu_set_sample_rate(1789773); break;
    case 31: apu.sample_rate = 2000000; break;
    case 32: apu_set_sample_rate(22050); break;
    case 40: apu_set_sample_rate(8000); break;
    case 50: apu_set_sample_rate(48000); break;
    default: break;
    }
}

TEST(ApuGolden, RegisterScriptThroughTheMachine) {
    apu.sample_rate = 0;
    apu_set_sample_rate(48000);
    kit::load_program(script_image(), {0x40}, irq_handler);
    apu_flush_samples();
    fnv64 f;
    std::vector<uint8_t> saved(nes_state_size());
    for (int frame = 0; frame < 420; frame++) {
        schedule_rate(frame);
        nes_run_frame();
        // The ring overflows while nobody reads at the highest rates.
        hash_frame(f, frame % 60 < 30 || frame % 60 > 33);
        if (frame == 150) {
            ASSERT_EQ(nes_state_save(saved.data(), saved.size()), 0);
        }
        if (frame == 157) {
            ASSERT_EQ(nes_state_load(saved.data(), saved.size()), NES_STATE_OK);
            apu_flush_samples();
        }
        if (frame == 300) nes_reset();
    }
    EXPECT_GT(ram[6], 0) << "no interrupt was taken";
    EXPECT_EQ(f.h, 16325664202249281317ull);
}

// ---------------------------------------------------------------------------
// The chip alone, stepped in spans of every length

class ApuGoldenChip : public ::testing::Test {
protected:
    void SetUp() override {
        saved_mapper = mapper;
        lcg r{4242};
        for (auto &bank : prg)
            for (uint8_t &b : bank) b = (uint8_t)r.next();
        for (int i = 0; i < 4; i++) mapper.prg_ptr[i] = prg[i];
        cpu = nes_cpu{};
        apu.sample_rate = 0;
        apu_reset();
        apu_set_sample_rate(48000);
        apu_flush_samples();
    }
    void TearDown() override { mapper = saved_mapper; }
    nes_mapper saved_mapper;
    static inline uint8_t prg[4][0x2000];
};

// Register writes, status reads and catch-ups at random cycles, with spans of 1
// cycle up to several frames; now and then the record is changed directly, as
// a state load or the audio output's rate control would, including odd but
// loadable values (a noise period of 0, a DMC period of 1, timers above their
// period, a sequencer position past its last step, a rate above the clock, a
// pulse toggle other than 0 or 1, a sequencer mode byte of 2).
TEST_F(ApuGoldenChip, SpansWritesAndDirectChanges) {
    lcg r{99};
    fnv64 f;
    auto span = [&]() -> uint64_t {
        switch (r.below(16)) {
        case 0: return 0;
        case 1: case 2: case 3: case 4: case 5: case 6: return 1 + r.below(8);
        case 7: case 8: case 9: return 1 + r.below(60);
        case 10: case 11: return 1 + r.below(1000);
        case 12: case 13: return 1 + r.below(30000);
        case 14: return 1 + r.below(120000);
        default: return 2;
        }
    };
    for (int step = 0; step < 20000; step++) {
        cpu.cycles += span();
        uint32_t what = r.below(100);
        if (what < 45) {
            uint16_t addr = (uint16_t)(0x4000 + r.below(0x18));
            uint8_t v = (uint8_t)r.next();
            if (addr == 0x4013 && (v & 1)) v &= 0x0F;
            apu_write(addr, v);
        } else if (what < 55) {
            uint8_t s = apu_read_status();
            f.add(&s, 1);
        } else if (what < 95) {
            apu_run_to(cpu.cycles);
        } else {
            apu_run_to(cpu.cycles);
            switch (r.below(16)) {
            case 0: apu.noise.period = 0; break;
            case 1: apu.dmc.period = 1; break;
            case 2: apu.pulse[r.below(2)].timer = (uint16_t)r.below(0x800); break;
            case 3: apu.tri.timer = (uint16_t)r.below(0x800); break;
            case 4: apu.noise.timer = (uint16_t)r.next(); break;
            case 5: apu.frame_step = (int32_t)r.below(37283); break;
            case 6: apu.sample_rate = 2000000; break;
            case 7: apu.sample_rate = 0; break;
            case 8: apu_set_sample_rate(11025 + r.below(180000)); break;
            case 9: apu.resample_acc = r.below(1789773); break;
            case 10: apu.dmc.timer = (uint16_t)r.below(600); break;
            case 11: apu.pulse_toggle ^= 1; break;
            case 12: apu.tri.period = (uint16_t)r.below(3); break;
            case 13:
                // A toggle value no register write makes: the pulses clock
                // on every cycle while it lasts.
                apu.pulse_toggle = (uint8_t)(2 + r.below(2));
                cpu.cycles += r.below(200);
                apu_run_to(cpu.cycles);
                apu.pulse_toggle &= 1;
                break;
            case 14: apu.five_step = (uint8_t)r.below(3); break;
            default: apu.sample_rate = 48000; break;
            }
        }
        // Acknowledge interrupts now and then, as a CPU would.
        if (r.below(8) == 0) cpu.irq_lines = 0;
        if (step % 250 == 249) hash_frame(f, r.below(10) != 0);
    }
    hash_frame(f);
    EXPECT_EQ(f.h, 10719869931752607336ull);
}

// A large mixer sum, as a state image holds after the output rate stood at 0
// for minutes: every per-cycle addition rounds, and the sum in the record
// shows each rounding (one multiplication in place of the additions would
// round once). Samples then resume from that sum.
TEST_F(ApuGoldenChip, LargeMixerSumRoundsEveryAddition) {
    lcg r{2024};
    fnv64 f;
    const uint8_t regs[][2] = {{0x15, 0x0F}, {0x00, 0xBF}, {0x02, 0x80}, {0x03, 0x08}, {0x04, 0x7C},
                               {0x06, 0x31}, {0x07, 0x09}, {0x08, 0xFF}, {0x0A, 0x50}, {0x0B, 0x08},
                               {0x0C, 0x3F}, {0x0E, 0x06}, {0x0F, 0x08}, {0x11, 0x60}};
    for (auto &w : regs) apu_write((uint16_t)(0x4000 + w[0]), w[1]);
    apu.sample_rate = 0;
    apu.mix_sum = 987654321012.5;
    apu.mix_count = 1800000000u;
    for (int step = 0; step < 3000; step++) {
        cpu.cycles += 1 + r.below(r.below(4) ? 20 : 5000);
        apu_run_to(cpu.cycles);
        const auto &w = regs[r.below(std::size(regs))];
        apu_write((uint16_t)(0x4000 + w[0]), (uint8_t)(w[1] ^ (r.next() & 0x1F)));
    }
    hash_frame(f);
    apu_set_sample_rate(48000);
    apu.resample_acc = 0;  // the first sample comes on the 38th cycle
    cpu.cycles += 2000;
    apu_run_to(cpu.cycles);
    hash_frame(f);
    EXPECT_EQ(f.h, 1972689517227257323ull);
}

}  // namespace
