// nestest in automation mode: started at $C000 with the reference log's initial
// state, every instruction must match the log in PC, opcode bytes, registers,
// status, stack pointer, picture processor line and dot, and CPU cycle count.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/cpu.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"

namespace {

struct log_line {
    unsigned pc, bytes[3], nbytes, a, x, y, p, sp, line, dot;
    unsigned long long cyc;
};

bool parse(const std::string &s, log_line &l) {
    if (s.size() < 80) return false;
    if (std::sscanf(s.c_str(), "%4x", &l.pc) != 1) return false;
    l.nbytes = 0;
    for (int i = 0; i < 3; i++) {
        std::string b = s.substr(6 + i * 3, 2);
        if (b == "  ") break;
        l.bytes[l.nbytes++] = (unsigned)std::stoul(b, nullptr, 16);
    }
    size_t at = s.find("A:");
    if (at == std::string::npos) return false;
    return std::sscanf(s.c_str() + at, "A:%2x X:%2x Y:%2x P:%2x SP:%2x PPU:%3u,%3u CYC:%llu", &l.a, &l.x, &l.y,
                       &l.p, &l.sp, &l.line, &l.dot, &l.cyc) == 8;
}

std::string describe() {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%04X  A:%02X X:%02X Y:%02X P:%02X SP:%02X PPU:%3d,%3d CYC:%llu", cpu.pc, cpu.a,
                  cpu.x, cpu.y, cpu_pack_p(0x20), cpu.s, ppu.scanline, ppu.dot,
                  (unsigned long long)cpu.cycles);
    return buf;
}

}  // namespace

TEST(Nestest, MatchesReferenceLogLineByLine) {
    const std::string dir = std::string(HALVRETH_TESTROMS) + "/nestest/";
    ASSERT_EQ(nes_load((dir + "nestest.nes").c_str()), 0);
    std::ifstream log(dir + "nestest.log");
    ASSERT_TRUE(log.good());

    cpu.pc = 0xC000;  // automation mode
    std::string text;
    int n = 0;
    while (std::getline(log, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        log_line l{};
        ASSERT_TRUE(parse(text, l)) << "unreadable log line " << n + 1;
        n++;
        nes_catch_up();  // the chips as the sync at every step leaves them
        bool same = cpu.pc == l.pc && cpu.a == l.a && cpu.x == l.x && cpu.y == l.y &&
                    cpu_pack_p(0x20) == l.p && cpu.s == l.sp && (unsigned)ppu.scanline == l.line &&
                    (unsigned)ppu.dot == l.dot && cpu.cycles == l.cyc;
        for (unsigned i = 0; i < l.nbytes; i++) same = same && nes_peek((uint16_t)(cpu.pc + i)) == l.bytes[i];
        ASSERT_TRUE(same) << "line " << n << "\n expected: " << text << "\n got:      " << describe();
        if (cpu.int_pending) cpu_take_interrupt();
        cpu_step();
    }
    EXPECT_EQ(n, 8991);
    EXPECT_EQ(ram[2], 0) << "official opcode failure code";
    EXPECT_EQ(ram[3], 0) << "unofficial opcode failure code";
}
