// nestest with native units: at every hand-over between a native routine and
// the dispatcher, the machine matches the reference log at that instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "recomp/recomp.h"

namespace {

// One line of the reference log: registers are parsed as hex, PPU position and cycle count as
// decimal, and text keeps the whole line for the failure message.
struct log_state {
    unsigned pc, a, x, y, p, sp, line, dot;
    unsigned long long cyc;
    std::string text;
};

std::vector<log_state> read_log(const std::string &path) {
    std::vector<log_state> out;
    std::ifstream in(path);
    std::string s;
    while (std::getline(in, s)) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        log_state l{};
        l.text = s;
        size_t at = s.find("A:");
        // The address comes from the line's start and the registers from "A:" on, which skips the
        // disassembly between. The first line that does not parse ends the reading, so a missing
        // file gives an empty log and the test's count check fails.
        if (std::sscanf(s.c_str(), "%4x", &l.pc) != 1 || at == std::string::npos ||
            std::sscanf(s.c_str() + at, "A:%2x X:%2x Y:%2x P:%2x SP:%2x PPU:%3u,%3u CYC:%llu", &l.a, &l.x, &l.y,
                        &l.p, &l.sp, &l.line, &l.dot, &l.cyc) != 8)
            break;
        out.push_back(l);
    }
    return out;
}

bool matches(const log_state &l) {
    return cpu.pc == l.pc && cpu.a == l.a && cpu.x == l.x && cpu.y == l.y && cpu_pack_p(0x20) == l.p &&
           cpu.s == l.sp && (unsigned)ppu.scanline == l.line && (unsigned)ppu.dot == l.dot && cpu.cycles == l.cyc;
}

}  // namespace

TEST(NestestNative, MatchesReferenceLogAtEveryHandOver) {
    const std::string dir = std::string(HALVRETH_TESTROMS) + "/nestest/";
    std::vector<log_state> log = read_log(dir + "nestest.log");
    ASSERT_EQ(log.size(), 8991u);
    ASSERT_EQ(nes_load((dir + "nestest.nes").c_str()), 0);
    ASSERT_STREQ(cart.sha1_hex, recomp_rom_sha1) << "the units were translated from this dump";
    sys.recomp_enabled = 1;
    // nestest's automated run starts at $C000 instead of the reset vector, so this must come after
    // the load.
    cpu.pc = 0xC000;

    uint64_t start = sys.instructions, native = 0, entries = 0;
    size_t i = 0;
    while (i < log.size()) {
        nes_catch_up();  // the chips as the sync at every step leaves them
        ASSERT_TRUE(matches(log[i])) << "instruction " << i + 1 << ": expected\n" << log[i].text;
        uint64_t before = sys.instructions;
        if (nes_step_run()) {
            native += sys.instructions - before;
            entries++;
        }
        // A native run of 12 instructions entered at index 100 is next compared at index 112; the
        // lines between are not compared.
        i += sys.instructions - before;
    }
    EXPECT_EQ(i, log.size()) << "the last hand-over lands exactly on the log's end";
    // nestest leaves its error codes in $02 and $03; zero means no failure.
    EXPECT_EQ(ram[2], 0);
    EXPECT_EQ(ram[3], 0);
    EXPECT_GT(entries, 100u);
    // Over 8991 instructions this needs at least 8092 native ones, since 80920 is the first
    // multiple of ten above 80919.
    EXPECT_GT(native * 10, (sys.instructions - start) * 9) << "nine in ten instructions ran natively";
}
