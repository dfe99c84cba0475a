// The translator's trace of executed instruction starts.
#include "tools/translate_trace.h"

#include "core/cpu.h"
#include "core/mapper.h"
#include "core/sys.h"
#include "tools/romrun_report.h"

namespace {

// Pad input while tracing: pauses, then walks through the buttons so that
// menus and movement code run.
uint8_t scripted_pad(long frame) {
    static const uint8_t buttons[] = {0x00, 0x08, 0x00, 0x80, 0x20, 0x01, 0x50, 0x02, 0x04, 0x08};
    if (frame % 24 >= 6) return 0;
    return buttons[(frame / 24) % (sizeof buttons)];
}

}  // namespace

int trace_bank(uint16_t pc) {
    int half = (pc >> 14) & 1;
    uint16_t n = mapper.prg_bank[2 * half];
    if ((n & 1) || mapper.prg_bank[2 * half + 1] != n + 1 || n / 2 >= MAX_BANKS) return -1;
    return n / 2;
}

trace trace_run(long frames, int banks) {
    trace t;
    for (int h = 0; h < 2; h++) {
        t.seen[h].assign(banks, std::vector<uint8_t>(HALF_SIZE, 0));
        t.count[h].assign(banks, 0);
    }
    // Every instruction start is seen only when every instruction is interpreted.
    sys.recomp_enabled = 0;
    auto record = [&] {
        const uint16_t pc = cpu.pc;
        if (pc < 0x8000 || cpu.jammed) return;
        const int b = trace_bank(pc);
        if (b < 0 || b >= banks) return;
        const int h = (pc >> 14) & 1;
        t.seen[h][b][pc & 0x3FFF] = 1;
        t.count[h][b]++;
    };
    romrun_watch watch{};
    for (long f = 0; f < frames; f++) {
        nes_set_pad(0, scripted_pad(f));
        nes_run_frame_with(record);
        romrun_check(watch);  // presses reset when a test ROM asks for it
    }
    return t;
}
