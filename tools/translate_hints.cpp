// Reading the translator's hints and seeding the units with them.
#include "tools/translate_hints.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A data range needs both ends in the unit's half, so one from $BFF0 to $C00F applies to no unit.
// For a jump table only the start address is tested; hints_seed stops at the end of the half
// itself.
bool applies(const hint &h, const unit_code &u) {
    return (h.bank < 0 || h.bank == u.bank) && u.in_half(h.a) && (h.kind != hint::DATA || u.in_half(h.b));
}

}  // namespace

bool hints_read(const char *path, std::vector<hint> &out) {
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
        // A line that holds only a comment becomes blank and is skipped below, but it still counts
        // in n, so reported line numbers match the file.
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
            // BANK is optional and is read after ok is settled: when it is absent the string stays
            // empty and h.bank keeps -1.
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
            // Text that is not hexadecimal parses as 0 and is rejected here along with addresses
            // below $8000, so "$8000" fails while "8000" and "0x8000" pass.
            ok = h.a >= 0x8000 && h.a <= 0xFFFF;
        }
        // The first bad line ends the reading; hints from earlier lines are already in out.
        if (!ok) {
            std::fprintf(stderr, "translate: %s:%d: not understood\n", path, n);
            return false;
        }
        out.push_back(h);
    }
    return true;
}

// Both ends are inclusive, and applies() keeps every index within the half. A range whose FROM is
// above TO marks nothing.
void hints_mark_data(const std::vector<hint> &hints, std::vector<unit_code> &units) {
    for (const hint &h : hints)
        for (unit_code &u : units)
            if (h.kind == hint::DATA && applies(h, u))
                for (unsigned a = h.a; a <= h.b; a++) u.data[a - u.base()] = 1;
}

// Must run after hints_mark_data, since decode_at refuses bytes marked as data. Refused addresses
// are skipped silently.
void hints_seed(const std::vector<hint> &hints, std::vector<unit_code> &units) {
    for (const hint &h : hints) {
        for (unit_code &u : units) {
            if (!applies(h, u)) continue;
            if (h.kind == hint::ENTRY) decode_at(u, (int)(h.a - u.base()));
            if (h.kind == hint::JUMPTABLE) {
                for (unsigned i = 0; i < h.b; i++) {
                    // Entries are two bytes each: for a table at $8100, entry 3 is at offset
                    // 0x106.
                    unsigned at = h.a + 2 * i - u.base();
                    // An entry needs both of its bytes in the half, so offset 0x3FFF already ends
                    // the table, whatever COUNT says.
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
}
