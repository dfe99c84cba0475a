/*
 * Finds out from memory and screen whether a test ROM has finished, and whether it passed.
 * romrun_check() runs after each frame and records its findings in the caller's romrun_watch; the
 * verdict and the report then read that record. ROMs with the signature at $6001 are judged by
 * their status byte, the others by the text in the nametable and a result code. Apart from the
 * reset pressed on request, the emulated machine's state is only read.
 */
#include "tools/romrun_report.h"

#include "core/cpu.h"
#include "core/mem.h"
#include "core/digest.h"
#include "core/ppu.h"
#include "core/sys.h"

static bool screen_says(const std::string &text, const char *word) {
    return text.find(word) != std::string::npos;
}

int romrun_check(romrun_watch &w) {
    if (w.done) return 1;
    // Latched: once the signature has been seen, the screen is no longer consulted.
    if (nes_peek(0x6001) == 0xDE && nes_peek(0x6002) == 0xB0 && nes_peek(0x6003) == 0x61) w.blargg = 1;
    if (!w.blargg) {
        // Older ROMs report only on screen; look now and then.
        if (++w.frames_since_look >= 16) {
            w.frames_since_look = 0;
            std::string text = romrun_screen_text();
            if (romrun_zp_result() || screen_says(text, "PASSED") || screen_says(text, "FAILED") ||
                screen_says(text, "Passed") || screen_says(text, "Failed"))
                w.done = 1;
        }
        return w.done;
    }
    w.status = nes_peek(0x6000);
    if (w.status == 0x81) {
        // The ROM wants the reset button, pressed after at least 100 ms.
        if (w.reset_wait == 0) w.reset_wait = 7;
        // The call that first sees $81 already counts, so reset falls on the seventh call in a
        // row, about 117 ms at 60 frames per second. Any other status cancels the countdown.
        if (--w.reset_wait == 0) nes_reset();
        return 0;
    }
    w.reset_wait = 0;
    // Values below $80 are final result codes; $80 and above mean the test is still going.
    if (w.status < 0x80) w.done = 1;
    return w.done;
}

std::string romrun_text_6004() {
    std::string s;
    for (uint16_t a = 0x6004; a < 0x8000; a++) {
        uint8_t c = nes_peek(a);
        if (!c) break;
        s += (char)c;
    }
    return s;
}

std::string romrun_screen_text() {
    std::string out;
    for (int row = 0; row < 30; row++) {
        std::string line;
        for (int col = 0; col < 32; col++) {
            // Tile numbers outside printable ASCII become spaces, so graphics do not disturb the
            // word search.
            uint8_t c = ppu.vram[(ppu.nt_map[0] + row * 32 + col) & 0xFFF];
            line += (c >= 0x20 && c < 0x7F) ? (char)c : ' ';
        }
        size_t end = line.find_last_not_of(' ');
        if (end == std::string::npos) continue;
        size_t begin = line.find_first_not_of(' ');
        out += line.substr(begin, end - begin + 1);
        out += '\n';
    }
    return out;
}

int romrun_zp_result() {
    std::string text = romrun_screen_text();
    // The 2005 PPU tests show their result code as "$NN" (also kept at $F0).
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        unsigned code;
        char extra;
        // The second conversion must fail: "$1F" gives 31, while "$1G" also fills extra and is
        // rejected.
        if (line.size() == 3 && std::sscanf(line.c_str(), "$%2x%c", &code, &extra) == 1) return (int)code;
    }
    // The 2005 sprite and branch tests show PASSED or FAILED and keep the code at $F8.
    bool finished = screen_says(text, "PASSED") || screen_says(text, "FAILED");
    // $F8 is trusted only beside a finished message, as it may hold anything before that.
    return finished ? ram[0xF8] : 0;
}

int romrun_passed(const romrun_watch &w) {
    if (w.blargg) return w.done && w.status == 0;
    int zp = romrun_zp_result();
    // In these codes 1 means passed and any other nonzero value names a failure.
    if (zp) return zp == 1;
    std::string screen = romrun_screen_text();
    if (screen_says(screen, "FAILED") || screen_says(screen, "Failed")) return 0;
    return !cpu.jammed;
}

int romrun_print_report(const romrun_watch &w, FILE *out) {
    if (w.blargg) {
        std::fprintf(out, "result: %d\n", w.status);
        std::string text = romrun_text_6004();
        // Adds a newline only when the ROM's text lacks one, keeping the following output on its
        // own line.
        if (!text.empty()) std::fprintf(out, "%s%s", text.c_str(), text.back() == '\n' ? "" : "\n");
        return romrun_passed(w);
    }
    int zp = romrun_zp_result();
    if (zp) {
        std::fprintf(out, "result: %d\n", zp);
        return romrun_passed(w);
    }
    std::string screen = romrun_screen_text();
    for (size_t pos = 0; pos < screen.size();) {
        size_t nl = screen.find('\n', pos);
        std::fprintf(out, "screen: %s\n", screen.substr(pos, nl - pos).c_str());
        pos = nl + 1;
    }
    return romrun_passed(w);
}

uint64_t romrun_frame_hash() {
    // The frame buffer's hash is the starting value for the RAM's, so the order of the two affects
    // the result.
    return digest_fnv1a64(ram, sizeof ram, digest_fnv1a64(ppu.fb, sizeof ppu.fb));
}
