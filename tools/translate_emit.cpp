// C++ emission of a unit: every instruction as straight-line code with its
// constants folded, following the interpreter's effects step by step.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/cpu.h"
#include "core/cpu_ops.h"
#include "tools/translate_model.h"
#include "tools/translate_opcodes.h"

namespace {

std::string fmt(const char *f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

struct emitter {
    const unit_code &u;
    size_t routine_index;
    std::string out;

    bool in_routine(uint32_t addr) const {
        if (addr > 0xFFFF || !u.in_half(addr)) return false;
        return u.entry[addr - u.base()] == routine_index + 1;
    }

    // Goes on at `target`: inside the routine a direct jump (or nothing when it
    // is the next instruction emitted), elsewhere the routine returns there.
    // `after_branch`: the step after a taken branch that stays in its page,
    // whose interrupt poll falls one cycle earlier (BNEXT, BLEAVE).
    std::string go(uint32_t target, uint32_t fallthrough, bool after_branch = false) const {
        target &= 0xFFFF;
        const char *b = after_branch ? "B" : "";
        if (!in_routine(target)) return fmt("%sLEAVE(0x%04X)", b, target);
        if (target == fallthrough) return fmt("%sNEXT(0x%04X)", b, target);
        return fmt("%sNEXT(0x%04X) goto L_%04X;", b, target, target);
    }
};

// One instruction as the writer sees it.
struct insn {
    uint16_t addr;
    uint8_t opcode;
    uint8_t lo;         // the operand's first byte
    uint16_t abs;       // the operand as a 16-bit address
    uint32_t next;      // the address after it (may pass $FFFF)
    std::string step;   // going on to the next instruction
    std::string leave;  // returning there

    const opcode_info &code() const { return opcode_table[opcode]; }
    const operation_info &op() const { return opcode_operation(opcode); }
};

// The value a read instruction works on, as an expression evaluated once.
std::string read_value(const insn &i) {
    switch (i.code().mode) {
    case IMM: return fmt("0x%02X", i.lo);
    case ZP: return fmt("ram[0x%02X]", i.lo);
    case ZPX: return fmt("ram[ea_zpx(0x%02X)]", i.lo);
    case ZPY: return fmt("ram[ea_zpy(0x%02X)]", i.lo);
    case ABS: return fmt("mem_read(0x%04X)", i.abs);
    case ABX: return fmt("rd_idx(0x%04X, cpu.x)", i.abs);
    case ABY: return fmt("rd_idx(0x%04X, cpu.y)", i.abs);
    case IZX: return fmt("mem_read(ea_izx(0x%02X))", i.lo);
    case IZY: return fmt("rd_idx(zp_ptr(0x%02X), cpu.y)", i.lo);
    default: return "";
    }
}

// The zero-page address of a zp, zp,X or zp,Y operand; empty for the others.
std::string zp_address(const insn &i) {
    switch (i.code().mode) {
    case ZP: return fmt("0x%02X", i.lo);
    case ZPX: return fmt("ea_zpx(0x%02X)", i.lo);
    case ZPY: return fmt("ea_zpy(0x%02X)", i.lo);
    default: return "";
    }
}

// The full address a store or read-modify-write reaches, with the dummy read
// of the indexed forms.
std::string write_address(const insn &i) {
    switch (i.code().mode) {
    case ABS: return fmt("0x%04X", i.abs);
    case ABX: return fmt("wr_idx(0x%04X, cpu.x)", i.abs);
    case ABY: return fmt("wr_idx(0x%04X, cpu.y)", i.abs);
    case IZX: return fmt("ea_izx(0x%02X)", i.lo);
    case IZY: return fmt("wr_idx(zp_ptr(0x%02X), cpu.y)", i.lo);
    default: return "";
    }
}

std::string read_insn(const insn &i) { return fmt("%s(%s); %s", i.op().fn, read_value(i).c_str(), i.step.c_str()); }

// A write that reaches the board ends the routine after the instruction.
std::string store_insn(const insn &i) {
    const std::string zp = zp_address(i);
    if (!zp.empty()) return fmt("ram[%s] = %s(); %s", zp.c_str(), i.op().fn, i.step.c_str());
    return fmt("if (write(%s, %s())) %s %s", write_address(i).c_str(), i.op().fn, i.leave.c_str(), i.step.c_str());
}

std::string rmw_insn(const insn &i) {
    const char *fn = i.op().fn;
    if (i.code().mode == ACC) return fmt("cpu.a = %s(cpu.a); %s", fn, i.step.c_str());
    const std::string zp = zp_address(i);
    if (!zp.empty()) return fmt("rmw_zp<%s>(%s); %s", fn, zp.c_str(), i.step.c_str());
    return fmt("if (rmw<%s>(%s)) %s %s", fn, write_address(i).c_str(), i.leave.c_str(), i.step.c_str());
}

std::string branch_insn(const emitter &e, const insn &i) {
    const uint16_t next = (uint16_t)i.next;
    const uint16_t target = (uint16_t)(next + (int8_t)i.lo);
    return fmt("if (%s()) { cpu.cycles += %d; %s } %s", i.op().fn, cpu_ops::branch_extra_cycles(next, target),
               e.go(target, ~0u, cpu_ops::branch_poll_early(next, target) != 0).c_str(), i.step.c_str());
}

// The unstable stores always leave: their address depends on the data.
std::string unstable_insn(const insn &i) {
    const std::string base = i.code().mode == IZY ? fmt("zp_ptr(0x%02X)", i.lo) : fmt("0x%04X", i.abs);
    return fmt("%s(%s); %s", i.op().fn, base.c_str(), i.leave.c_str());
}

// Jumps, calls, returns, BRK and the jam opcodes: each ends the routine but
// a JMP to one of its own instructions.
std::string flow_insn(const emitter &e, const insn &i, uint32_t fallthrough) {
    switch (i.code().op) {
    case OP_JSR: return fmt("op_jsr(0x%04X); LEAVE(0x%04X)", (uint16_t)(i.addr + 2), i.abs);
    case OP_RTS: return "{ uint16_t r = op_rts(); LEAVE(r) }";
    case OP_RTI: return "{ uint16_t r = op_rti(); LEAVE(r) }";
    case OP_BRK:
        return fmt("{ uint16_t v = op_brk(0x%04X); nes_sync_early(POLL_EARLY_BRK); cpu.pc = v; return; }",
                   (uint16_t)(i.addr + 2));
    case OP_KIL: return fmt("op_kil(); LEAVE(0x%04X)", i.addr);
    case OP_JMP:
        if (i.code().mode == ABS) return e.go(i.abs, fallthrough);
        return fmt("{ uint16_t t = jmp_ind_target(0x%04X); LEAVE(t) }", i.abs);
    default: break;
    }
    fprintf(stderr, "translate: no emission for opcode $%02X\n", i.opcode);
    return "#error unhandled opcode";
}

// Statements of one instruction after its BEGIN, including its exit or its
// step to the next instruction.
std::string instruction(const emitter &e, uint16_t addr, const uint8_t *b, uint32_t fallthrough) {
    insn i{addr, b[0], b[1], (uint16_t)(b[1] | b[2] << 8), addr + (uint32_t)opcode_length(b[0]), {}, {}};
    i.step = e.go(i.next, fallthrough);
    i.leave = fmt("LEAVE(0x%04X)", (uint16_t)i.next);
    switch (i.op().shape) {
    case SHAPE_READ: return read_insn(i);
    case SHAPE_STORE: return store_insn(i);
    case SHAPE_RMW: return rmw_insn(i);
    case SHAPE_IMPLIED: return fmt("%s(); %s", i.op().fn, i.step.c_str());
    case SHAPE_BRANCH: return branch_insn(e, i);
    case SHAPE_UNSTABLE: return unstable_insn(i);
    case SHAPE_FLOW: return flow_insn(e, i, fallthrough);
    }
    return "";
}

}  // namespace

std::string emit_unit(const unit_code &u, uint16_t reset_vector, uint16_t nmi_vector) {
    const std::string id = fmt("b%02d_%04X", u.bank, u.base());
    std::string out;
    out += fmt("// Native code of PRG bank %d compiled for $%04X-$%04X. Generated: do not edit.\n", u.bank,
               u.base(), u.base() + HALF_SIZE - 1);
    out += "#include \"recomp/unit_support.h\"\n\nusing namespace cpu_ops;\n\n";
    out += "#define BEGIN(n) sys.instructions++; cpu.cycles += n;\n";
    out += "#define NEXT(a) if (unit::sys_sync()) { cpu.pc = a; return; }\n";
    out += "#define LEAVE(a) { unit::sys_sync(); cpu.pc = a; return; }\n";
    out += "#define BNEXT(a) if (unit::sys_sync_branch()) { cpu.pc = a; return; }\n";
    out += "#define BLEAVE(a) { unit::sys_sync_branch(); cpu.pc = a; return; }\n\n";

    std::vector<std::string> names;
    for (size_t ri = 0; ri < u.routines.size(); ri++) {
        const routine &r = u.routines[ri];
        uint16_t lowest = (uint16_t)(u.base() + r.starts.front());
        std::string name = fmt("r_b%02d_%04X_%04X", u.bank, u.base(), lowest);
        if (u.half == 1 && lowest == reset_vector) name += "_Init";
        else if (u.half == 1 && lowest == nmi_vector) name += "_Nmi";
        names.push_back(name);

        emitter e{u, ri, {}};
        out += fmt("static void %s() {\n    switch (cpu.pc) {\n", name.c_str());
        for (uint16_t o : r.starts) out += fmt("    case 0x%04X: goto L_%04X;\n", u.base() + o, u.base() + o);
        out += "    default: return;\n    }\n";
        for (size_t i = 0; i < r.starts.size(); i++) {
            uint16_t o = r.starts[i];
            uint16_t addr = (uint16_t)(u.base() + o);
            const uint8_t *b = u.bytes + o;
            uint8_t ob[3] = {b[0], 0, 0};
            int len = opcode_length(b[0]);
            for (int k = 1; k < len; k++) ob[k] = b[k];
            uint32_t fallthrough = i + 1 < r.starts.size() ? u.base() + r.starts[i + 1] : ~0u;
            std::string bytes;
            for (int k = 0; k < len; k++) bytes += fmt(" %02X", ob[k]);
            out += fmt("L_%04X: // %s %s\n", addr, bytes.c_str(), opcode_operation(ob[0]).name);
            out += fmt("    BEGIN(%d) %s\n", base_cycles[ob[0]], instruction(e, addr, ob, fallthrough).c_str());
        }
        out += "}\n\n";
    }
    out += fmt("static void (*const funcs_%s[])() = {\n", id.c_str());
    for (auto &n : names) out += "    " + n + ",\n";
    out += "};\n\n";
    out += fmt("static const uint16_t entry_%s[0x4000] = {\n", id.c_str());
    for (int o = 0; o < HALF_SIZE; o += 16) {
        out += "   ";
        for (int k = 0; k < 16; k++) out += fmt(" %u,", u.entry[o + k]);
        out += "\n";
    }
    out += "};\n\n";
    out += fmt("extern const recomp_unit unit_%s;\n", id.c_str());
    out += fmt("const recomp_unit unit_%s = {entry_%s, funcs_%s};\n\n", id.c_str(), id.c_str(), id.c_str());
    out += "#undef BEGIN\n#undef NEXT\n#undef LEAVE\n#undef BNEXT\n#undef BLEAVE\n";
    return out;
}
