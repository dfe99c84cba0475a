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
#include "core/sys.h"
#include "tools/translate_hints.h"
#include "tools/translate_model.h"
#include "tools/translate_trace.h"

namespace {

struct options {
    const char *rom = nullptr;
    std::string outdir;
    long frames = 1800;
    size_t max_routine = 1024;
    std::vector<hint> hints;
};

// Returns 0, or the exit status after a message.
int read_options(int argc, char **argv, options &o) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: halvreth_translate ROM OUTDIR [--hints FILE] [--frames N] [--max-routine N]\n");
        return 2;
    }
    o.rom = argv[1];
    o.outdir = argv[2];
    for (int i = 3; i < argc; i++) {
        if (!std::strcmp(argv[i], "--hints") && i + 1 < argc) {
            if (!hints_read(argv[++i], o.hints)) return 1;
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            o.frames = std::atol(argv[++i]);
        } else if (!std::strcmp(argv[i], "--max-routine") && i + 1 < argc) {
            o.max_routine = (size_t)std::atol(argv[++i]);
        } else {
            std::fprintf(stderr, "translate: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (o.max_routine < 1) o.max_routine = 1;
    return 0;
}

// The dump as loaded, kept apart from the machine that the trace runs.
struct dump {
    std::vector<uint8_t> prg;
    int banks = 0;             // 16 KB banks that get a unit
    int power_c000_bank = -1;  // the bank at $C000 at power-on
};

bool load(const char *rom, dump &d) {
    if (nes_load(rom) != 0) {
        std::fprintf(stderr, "translate: cannot load %s\n", rom);
        return false;
    }
    d.banks = (int)(cart.prg_size / HALF_SIZE);
    if (d.banks > MAX_BANKS) d.banks = MAX_BANKS;
    d.prg.assign(cart.prg, cart.prg + cart.prg_size);  // the trace must not see later changes
    d.power_c000_bank = trace_bank(0xC000);
    return true;
}

// One unit per bank, at the half where the bank ran most.
std::vector<unit_code> make_units(const dump &d, const trace &t) {
    std::vector<unit_code> units(d.banks);
    for (int b = 0; b < d.banks; b++) {
        unit_code &u = units[b];
        u.bank = b;
        if (t.count[0][b] || t.count[1][b]) u.half = t.count[1][b] > t.count[0][b] ? 1 : 0;
        else u.half = b == d.power_c000_bank ? 1 : 0;
        u.bytes = d.prg.data() + (size_t)b * HALF_SIZE;
        u.start.assign(HALF_SIZE, 0);
        u.covered.assign(HALF_SIZE, 0);
        u.data.assign(HALF_SIZE, 0);
    }
    return units;
}

// Seeds in order of confidence: executed addresses first (the first decoding
// of a byte wins), then the hints, then the vectors; then control flow, with
// transfers into the other half handed to the units there.
void find_code(std::vector<unit_code> &units, const trace &t, const std::vector<hint> &hints) {
    hints_mark_data(hints, units);
    for (unit_code &u : units) {
        const auto &seen = t.seen[u.half][u.bank];
        for (int o = 0; o < HALF_SIZE; o++)
            if (seen[o]) decode_at(u, o);
    }
    hints_seed(hints, units);
    for (unit_code &u : units) {
        if (u.half != 1) continue;
        for (int v = 0x3FFA; v <= 0x3FFE; v += 2) {
            unsigned target = u.bytes[v] | u.bytes[v + 1] << 8;
            if (u.in_half(target)) decode_at(u, (int)(target - u.base()));
        }
    }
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

// Groups each unit into routines and writes its source, an empty one for every
// half without a unit, and the unit table.
bool emit(std::vector<unit_code> &units, const dump &d, size_t max_routine, const std::string &outdir) {
    size_t total_routines = 0, total_starts = 0;
    int with_unit = 0;
    std::string table = "// Native unit table. Generated: do not edit.\n#include \"recomp/recomp.h\"\n\n";
    std::string units_row[MAX_BANKS], nfuncs = "", offs = "";
    const size_t size = d.prg.size();
    uint16_t reset_vector = (uint16_t)(d.prg[size - 4] | d.prg[size - 3] << 8);
    uint16_t nmi_vector = (uint16_t)(d.prg[size - 6] | d.prg[size - 5] << 8);
    for (int b = 0; b < MAX_BANKS; b++) {
        units_row[b] = "{nullptr, nullptr}";
        for (int h = 0; h < 2; h++) {
            char name[32];
            std::snprintf(name, sizeof name, "b%02d_%04X", b, h ? 0xC000 : 0x8000);
            std::string text = std::string("// No native code for this bank at this half.\n");
            bool has = b < d.banks && units[b].half == h;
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
                return false;
            }
        }
        size_t n = b < d.banks && !units[b].routines.empty() ? units[b].routines.size() : 0;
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
    if (!write_file(outdir + "/recomp_table.cpp", table)) {
        std::fprintf(stderr, "translate: cannot write %s/recomp_table.cpp\n", outdir.c_str());
        return false;
    }
    std::printf("translate: %d banks with units, %zu routines, %zu instruction starts\n", with_unit,
                total_routines, total_starts);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    options o;
    if (int status = read_options(argc, argv, o)) return status;
    dump d;
    if (!load(o.rom, d)) return 1;
    const trace t = trace_run(o.frames, d.banks);
    std::vector<unit_code> units = make_units(d, t);
    find_code(units, t, o.hints);
    return emit(units, d, o.max_routine, o.outdir) ? 0 : 1;
}
