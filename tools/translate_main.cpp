// halvreth_translate: turns a dump's 6502 code into native units, ahead of time.
//
//   halvreth_translate ROM OUTDIR [--hints FILE] [--frames N] [--max-routine N]
//
// Code is found by running the dump in the interpreter with scripted pad input
// (every executed instruction start is recorded under the bank mapping of the
// moment), by following control flow from those addresses, the interrupt
// vectors and the hints' entries, and is grouped into routines of connected
// control flow. OUTDIR receives bNN_8000.cpp and bNN_C000.cpp for every bank
// (empty where the bank has no unit at that half) and recomp_table.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "tools/romrun_report.h"
#include "tools/translate_model.h"

namespace {

struct hint {
    enum { ENTRY, JUMPTABLE, DATA } kind;
    unsigned a, b;
    int bank;  // -1: every unit that covers the address
};

bool read_hints(const char *path, std::vector<hint> &out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "translate: cannot read hints %s\n", path);
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream s(line);
        std::string word;
        if (!(s >> word)) continue;
        hint h{};
        h.bank = -1;
        std::string a, b, bank;
        bool ok = true;
        if (word == "entry") {
            h.kind = hint::ENTRY;
            ok = (bool)(s >> a);
            s >> bank;
        } else if (word == "jumptable" || word == "data") {
            h.kind = word == "data" ? hint::DATA : hint::JUMPTABLE;
            ok = (bool)(s >> a >> b);
            s >> bank;
        } else {
            ok = false;
        }
        if (ok) {
            h.a = (unsigned)std::strtoul(a.c_str(), nullptr, 16);
            // "data FROM TO" takes two addresses, "jumptable ADDR COUNT" a decimal count.
            if (!b.empty()) h.b = (unsigned)std::strtoul(b.c_str(), nullptr, h.kind == hint::DATA ? 16 : 10);
            if (!bank.empty()) h.bank = std::atoi(bank.c_str());
            ok = h.a >= 0x8000 && h.a <= 0xFFFF;
        }
        if (!ok) {
            std::fprintf(stderr, "translate: %s:%d: not understood\n", path, n);
            return false;
        }
        out.push_back(h);
    }
    return true;
}

// Pad input while tracing: pauses, then walks through the buttons so that
// menus and movement code run.
uint8_t scripted_pad(long frame) {
    static const uint8_t buttons[] = {0x00, 0x08, 0x00, 0x80, 0x20, 0x01, 0x50, 0x02, 0x04, 0x08};
    if (frame % 24 >= 6) return 0;
    return buttons[(frame / 24) % (sizeof buttons)];
}

// The bank of the 16 KB half that holds pc, or -1 when the half does not map
// one whole aligned bank.
int traced_bank(uint16_t pc) {
    int half = (pc >> 14) & 1;
    uint16_t n = mapper.prg_bank[2 * half];
    if ((n & 1) || mapper.prg_bank[2 * half + 1] != n + 1 || n / 2 >= MAX_BANKS) return -1;
    return n / 2;
}

struct trace {
    std::vector<std::vector<uint8_t>> seen[2];  // [half][bank][offset]
    std::vector<long> count[2];                 // executions per half and bank
};

void run_trace(long frames, int banks, trace &t) {
    for (int h = 0; h < 2; h++) {
        t.seen[h].assign(banks, std::vector<uint8_t>(HALF_SIZE, 0));
        t.count[h].assign(banks, 0);
    }
    romrun_watch watch{};
    for (long f = 0; f < frames; f++) {
        nes_set_pad(0, scripted_pad(f));
        sys.frames++;
        ppu.frame_ready = 0;
        while (!ppu.frame_ready) {
            sys.flow_event = 0;
            if (cpu.int_pending) cpu_take_interrupt();
            uint16_t pc = cpu.pc;
            if (pc >= 0x8000 && !cpu.jammed) {
                int b = traced_bank(pc);
                if (b >= 0 && b < banks) {
                    int h = (pc >> 14) & 1;
                    t.seen[h][b][pc & 0x3FFF] = 1;
                    t.count[h][b]++;
                }
            }
            cpu_step();
        }
        romrun_check(watch);  // presses reset when a test ROM asks for it
    }
}

bool write_file(const std::string &path, const std::string &text) {
    // Leave an unchanged file alone so that the build does not recompile it.
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::stringstream ss;
        ss << old.rdbuf();
        if (ss.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return (bool)out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: halvreth_translate ROM OUTDIR [--hints FILE] [--frames N] [--max-routine N]\n");
        return 2;
    }
    const char *rom = argv[1];
    std::string outdir = argv[2];
    long frames = 1800;
    size_t max_routine = 1024;
    std::vector<hint> hints;
    for (int i = 3; i < argc; i++) {
        if (!std::strcmp(argv[i], "--hints") && i + 1 < argc) {
            if (!read_hints(argv[++i], hints)) return 1;
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::atol(argv[++i]);
        } else if (!std::strcmp(argv[i], "--max-routine") && i + 1 < argc) {
            max_routine = (size_t)std::atol(argv[++i]);
        } else {
            std::fprintf(stderr, "translate: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (max_routine < 1) max_routine = 1;
    if (nes_load(rom) != 0) {
        std::fprintf(stderr, "translate: cannot load %s\n", rom);
        return 1;
    }
    int banks = (int)(cart.prg_size / HALF_SIZE);
    if (banks > MAX_BANKS) banks = MAX_BANKS;
    const uint8_t *prg = cart.prg;
    std::vector<uint8_t> prg_copy(prg, prg + cart.prg_size);  // the trace must not see later changes
    int power_c000_bank = traced_bank(0xC000);

    trace t;
    run_trace(frames, banks, t);

    // One unit per bank, at the half where the bank ran most.
    std::vector<unit_code> units(banks);
    for (int b = 0; b < banks; b++) {
        unit_code &u = units[b];
        u.bank = b;
        if (t.count[0][b] || t.count[1][b]) u.half = t.count[1][b] > t.count[0][b] ? 1 : 0;
        else u.half = b == power_c000_bank ? 1 : 0;
        u.bytes = prg_copy.data() + (size_t)b * HALF_SIZE;
        u.start.assign(HALF_SIZE, 0);
        u.covered.assign(HALF_SIZE, 0);
        u.data.assign(HALF_SIZE, 0);
    }
    auto applies = [&](const hint &h, const unit_code &u) {
        return (h.bank < 0 || h.bank == u.bank) && u.in_half(h.a) && (h.kind != hint::DATA || u.in_half(h.b));
    };
    for (const hint &h : hints)
        for (unit_code &u : units)
            if (h.kind == hint::DATA && applies(h, u))
                for (unsigned a = h.a; a <= h.b; a++) u.data[a - u.base()] = 1;

    // Seeds in order of confidence: executed addresses first (the first
    // decoding of a byte wins), then the hints, then the vectors.
    for (unit_code &u : units) {
        const auto &seen = t.seen[u.half][u.bank];
        for (int o = 0; o < HALF_SIZE; o++)
            if (seen[o]) decode_at(u, o);
    }
    for (const hint &h : hints) {
        for (unit_code &u : units) {
            if (!applies(h, u)) continue;
            if (h.kind == hint::ENTRY) decode_at(u, (int)(h.a - u.base()));
            if (h.kind == hint::JUMPTABLE) {
                for (unsigned i = 0; i < h.b; i++) {
                    unsigned at = h.a + 2 * i - u.base();
                    if (at + 1 >= (unsigned)HALF_SIZE) break;
                    unsigned target = u.bytes[at] | u.bytes[at + 1] << 8;
                    // A target in the table's own half is in its bank; one in the
                    // other half may be in any unit compiled there.
                    for (unit_code &v : units)
                        if ((v.half == u.half ? &v == &u : true) && v.in_half(target))
                            decode_at(v, (int)(target - v.base()));
                }
            }
        }
    }
    for (unit_code &u : units) {
        if (u.half != 1) continue;
        for (int v = 0x3FFA; v <= 0x3FFE; v += 2) {
            unsigned target = u.bytes[v] | u.bytes[v + 1] << 8;
            if (u.in_half(target)) decode_at(u, (int)(target - u.base()));
        }
    }
    // Control flow, with transfers into the other half handed to the units there.
    for (int round = 0; round < 8; round++) {
        std::vector<uint16_t> cross[2];
        for (unit_code &u : units) {
            std::vector<uint16_t> targets;
            follow_flow(u, targets);
            cross[u.half ^ 1].insert(cross[u.half ^ 1].end(), targets.begin(), targets.end());
        }
        bool more = false;
        for (int h = 0; h < 2; h++)
            for (uint16_t target : cross[h])
                for (unit_code &u : units)
                    if (u.half == h && u.in_half(target) && !u.start[target - u.base()])
                        more |= decode_at(u, target - u.base());
        if (!more) break;
    }

    size_t total_routines = 0, total_starts = 0;
    int with_unit = 0;
    std::string table = "// Native unit table. Generated: do not edit.\n#include \"recomp/recomp.h\"\n\n";
    std::string units_row[MAX_BANKS], nfuncs = "", offs = "";
    uint16_t reset_vector = (uint16_t)(prg_copy[cart.prg_size - 4] | prg_copy[cart.prg_size - 3] << 8);
    uint16_t nmi_vector = (uint16_t)(prg_copy[cart.prg_size - 6] | prg_copy[cart.prg_size - 5] << 8);
    for (int b = 0; b < MAX_BANKS; b++) {
        units_row[b] = "{nullptr, nullptr}";
        for (int h = 0; h < 2; h++) {
            char name[32];
            std::snprintf(name, sizeof name, "b%02d_%04X", b, h ? 0xC000 : 0x8000);
            std::string text = std::string("// No native code for this bank at this half.\n");
            bool has = b < banks && units[b].half == h;
            if (has) {
                unit_code &u = units[b];
                group_routines(u, max_routine);
                if (u.routines.empty()) has = false;
                else {
                    uint16_t rv = u.half == 1 ? (uint16_t)(u.bytes[0x3FFC] | u.bytes[0x3FFD] << 8) : reset_vector;
                    uint16_t nv = u.half == 1 ? (uint16_t)(u.bytes[0x3FFA] | u.bytes[0x3FFB] << 8) : nmi_vector;
                    text = emit_unit(u, rv, nv);
                    table += "extern const recomp_unit unit_" + std::string(name) + ";\n";
                    units_row[b] = h ? "{nullptr, &unit_" + std::string(name) + "}"
                                     : "{&unit_" + std::string(name) + ", nullptr}";
                    total_routines += u.routines.size();
                    for (auto &r : u.routines) total_starts += r.starts.size();
                    with_unit++;
                }
            }
            if (!write_file(outdir + "/" + name + ".cpp", text)) {
                std::fprintf(stderr, "translate: cannot write %s/%s.cpp\n", outdir.c_str(), name);
                return 1;
            }
        }
        size_t n = b < banks && !units[b].routines.empty() ? units[b].routines.size() : 0;
        nfuncs += std::to_string(n) + ", ";
        if (n) {
            table += "static uint8_t off_b" + std::to_string(b) + "[" + std::to_string(n + 1) + "];\n";
            offs += "off_b" + std::to_string(b) + ", ";
        } else {
            offs += "nullptr, ";
        }
    }
    table += "\nconst recomp_unit *const recomp_units[32][2] = {\n";
    for (int b = 0; b < MAX_BANKS; b++) table += "    " + units_row[b] + ",\n";
    table += "};\n\nconst uint16_t recomp_nfuncs[32] = {" + nfuncs + "};\n";
    table += "uint8_t *const recomp_off[32] = {" + offs + "};\n";
    table += "const char *recomp_rom_sha1 = \"" + std::string(cart.sha1_hex) + "\";\n";
    if (!write_file(outdir + "/recomp_table.cpp", table)) return 1;
    std::printf("translate: %d banks with units, %zu routines, %zu instruction starts\n", with_unit,
                total_routines, total_starts);
    return 0;
}
