// Code discovery and routine grouping for the translator.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "tools/translate_model.h"
#include "tools/translate_opcodes.h"

// Every check comes before the first write, so a refused offset leaves the maps unchanged. True
// also covers an offset that was already a start, so a caller that needs to know whether it is new
// must look at start first. After a three-byte instruction at 0x100, offset 0x101 is refused: it
// is covered but is not a start.
bool decode_at(unit_code &u, int offset) {
    if (offset < 0 || offset >= HALF_SIZE) return false;
    if (u.start[offset]) return true;
    int len = opcode_length(u.bytes[offset]);
    // An instruction whose bytes run past the end of the half is never translated.
    if (offset + len > HALF_SIZE) return false;
    for (int i = 0; i < len; i++)
        if (u.covered[offset + i] || u.data[offset + i]) return false;
    u.start[offset] = 1;
    for (int i = 0; i < len; i++) u.covered[offset + i] = 1;
    return true;
}

// The operand is stored low byte first: 4C 34 92 gives 0x9234. Both bytes must lie in the half,
// which decode_at ensures for three-byte instructions.
static uint16_t operand16(const unit_code &u, int o) { return (uint16_t)(u.bytes[o + 1] | u.bytes[o + 2] << 8); }

// Successor addresses of the instruction at offset o (absolute CPU addresses).
static void successors(const unit_code &u, int o, std::vector<uint32_t> &out) {
    uint8_t op = u.bytes[o];
    const opcode_info &info = opcode_table[op];
    uint32_t addr = u.base() + o;
    uint32_t next = addr + opcode_length(op);
    switch (info.op) {
    case OP_RTS:
    case OP_RTI:
    case OP_KIL: return;
    case OP_JMP:
        // An indirect JMP names the location of a pointer, not of code, so it yields no successor.
        if (info.mode == ABS) out.push_back(operand16(u, o));
        return;
    case OP_JSR:
        out.push_back(operand16(u, o));
        out.push_back(next);
        return;
    case OP_BRK: out.push_back(addr + 2); return;  // the usual return point of a BRK system call
    default: break;
    }
    // The displacement is signed and counts from the next instruction: D0 FC at $8010 gives $8012
    // - 4 = $800E. The fall-through is added too, since the branch may not be taken.
    if (info.mode == REL) out.push_back((uint16_t)(next + (int8_t)u.bytes[o + 1]));
    // After an instruction that ends at $FFFF this is 0x10000, which both callers discard.
    out.push_back(next);
}

void follow_flow(unit_code &u, std::vector<uint16_t> &other_half_targets) {
    std::vector<int> work;
    for (int o = 0; o < HALF_SIZE; o++)
        if (u.start[o]) work.push_back(o);
    std::vector<uint32_t> succ;
    while (!work.empty()) {
        int o = work.back();
        work.pop_back();
        succ.clear();
        successors(u, o, succ);
        for (uint32_t t : succ) {
            if (t > 0xFFFF || t < 0x8000) continue;
            if (!u.in_half(t)) {
                other_half_targets.push_back((uint16_t)t);
                continue;
            }
            int to = (int)(t - u.base());
            // Only a new start is queued, so each offset is processed once and loops in the
            // translated code cannot keep the walk going.
            if (!u.start[to] && decode_at(u, to)) work.push_back(to);
        }
    }
}

// Union-find root lookup that shortens the path as it climbs: with 5 -> 6 -> 7, parent[5] becomes
// 7.
static int find(std::vector<int> &parent, int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

// max_size must be at least 1, or the splitting loop would never advance.
void group_routines(unit_code &u, size_t max_size) {
    std::vector<int> parent(HALF_SIZE);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<uint32_t> succ;
    for (int o = 0; o < HALF_SIZE; o++) {
        if (!u.start[o]) continue;
        succ.clear();
        successors(u, o, succ);
        const bool jsr = opcode_table[u.bytes[o]].op == OP_JSR;
        for (uint32_t t : succ) {
            // A JSR target is a routine of its own; its return point stays with the caller.
            if (jsr && t == operand16(u, o)) continue;
            if (t > 0xFFFF || !u.in_half(t)) continue;
            int to = (int)(t - u.base());
            if (u.start[to]) parent[find(parent, o)] = find(parent, to);
        }
    }
    std::vector<std::vector<uint16_t>> groups(HALF_SIZE);
    // Scanning upwards keeps each group ascending, so front() is its lowest offset.
    for (int o = 0; o < HALF_SIZE; o++)
        if (u.start[o]) groups[find(parent, o)].push_back((uint16_t)o);
    u.routines.clear();
    for (auto &g : groups) {
        // With max_size 1024, a group of 2500 starts becomes routines of 1024, 1024 and 452.
        for (size_t i = 0; i < g.size(); i += max_size) {
            routine r;
            r.starts.assign(g.begin() + i, g.begin() + std::min(g.size(), i + max_size));
            u.routines.push_back(std::move(r));
        }
    }
    // Groups are stored by root, which need not be their lowest offset. Sort before filling the
    // entry map, which records positions in this list.
    std::sort(u.routines.begin(), u.routines.end(),
              [](const routine &a, const routine &b) { return a.starts.front() < b.starts.front(); });
    u.entry.assign(HALF_SIZE, 0);
    for (size_t i = 0; i < u.routines.size(); i++)
        for (uint16_t o : u.routines[i].starts) u.entry[o] = (uint16_t)(i + 1);
}
