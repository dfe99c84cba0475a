// C++ emission of a unit: every instruction as straight-line code with its
// constants folded, following the interpreter's effects step by step.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/cpu.h"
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

// Value read by a read instruction, as an expression evaluated exactly once.
std::string read_expr(addr_mode mode, uint8_t lo, uint16_t abs) {
    switch (mode) {
    case IMM: return fmt("(uint8_t)0x%02X", lo);
    case ZP: return fmt("ram[0x%02X]", lo);
    case ZPX: return fmt("ram[(uint8_t)(0x%02X + cpu.x)]", lo);
    case ZPY: return fmt("ram[(uint8_t)(0x%02X + cpu.y)]", lo);
    case ABS:
        if (abs < 0x2000) return fmt("ram[0x%03X]", abs & 0x7FF);
        if (abs >= 0x8000) return fmt("mapper.prg_ptr[%d][0x%04X]", (abs >> 13) & 3, abs & 0x1FFF);
        return fmt("mem_read_slow(0x%04X)", abs);
    case ABX: return fmt("unit::rd_idx(0x%04X, cpu.x)", abs);
    case ABY: return fmt("unit::rd_idx(0x%04X, cpu.y)", abs);
    case IZX: return fmt("unit::mem_read(unit::zp_ptr((uint8_t)(0x%02X + cpu.x)))", lo);
    case IZY: return fmt("unit::rd_idx(unit::zp_ptr(0x%02X), cpu.y)", lo);
    default: return "0";
    }
}

const char *rmw_fn(const std::string &n) {
    if (n == "ASL") return "unit::op_asl";
    if (n == "LSR") return "unit::op_lsr";
    if (n == "ROL") return "unit::op_rol";
    if (n == "ROR") return "unit::op_ror";
    if (n == "INC") return "unit::op_inc";
    if (n == "DEC") return "unit::op_dec";
    if (n == "SLO") return "unit::fn_slo";
    if (n == "RLA") return "unit::fn_rla";
    if (n == "SRE") return "unit::fn_sre";
    if (n == "RRA") return "unit::fn_rra";
    if (n == "DCP") return "unit::fn_dcp";
    if (n == "ISC") return "unit::fn_isc";
    return nullptr;
}

// Operation of a read instruction on its value m.
const char *read_op(const std::string &n) {
    if (n == "LDA") return "cpu.a = m; unit::zn(cpu.a);";
    if (n == "LDX") return "cpu.x = m; unit::zn(cpu.x);";
    if (n == "LDY") return "cpu.y = m; unit::zn(cpu.y);";
    if (n == "AND") return "cpu.a &= m; unit::zn(cpu.a);";
    if (n == "ORA") return "cpu.a |= m; unit::zn(cpu.a);";
    if (n == "EOR") return "cpu.a ^= m; unit::zn(cpu.a);";
    if (n == "ADC") return "unit::op_adc(m);";
    if (n == "SBC") return "unit::op_adc((uint8_t)(m ^ 0xFF));";
    if (n == "CMP") return "unit::op_cmp(cpu.a, m);";
    if (n == "CPX") return "unit::op_cmp(cpu.x, m);";
    if (n == "CPY") return "unit::op_cmp(cpu.y, m);";
    if (n == "BIT") return "unit::op_bit(m);";
    if (n == "LAX" || n == "LXA") return "cpu.a = cpu.x = m; unit::zn(cpu.a);";
    if (n == "NOP") return "(void)m;";
    if (n == "LAS") return "cpu.a = cpu.x = cpu.s = (uint8_t)(m & cpu.s); unit::zn(cpu.a);";
    if (n == "ANC") return "cpu.a &= m; unit::zn(cpu.a); cpu.flag_c = cpu.flag_n;";
    if (n == "ALR") return "{ uint8_t t = cpu.a & m; cpu.flag_c = t & 1; cpu.a = t >> 1; unit::zn(cpu.a); }";
    if (n == "ARR")
        return "cpu.a = (uint8_t)((cpu.a & m) >> 1 | cpu.flag_c << 7); unit::zn(cpu.a); "
               "cpu.flag_c = (cpu.a >> 6) & 1; cpu.flag_v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;";
    if (n == "ANE") return "cpu.a = (uint8_t)((cpu.a | 0xEE) & cpu.x & m); unit::zn(cpu.a);";
    if (n == "AXS")
        return "{ uint8_t t = cpu.a & cpu.x; cpu.flag_c = t >= m; cpu.x = (uint8_t)(t - m); unit::zn(cpu.x); }";
    return nullptr;
}

const char *implied_op(const std::string &n) {
    if (n == "TAX") return "cpu.x = cpu.a; unit::zn(cpu.x);";
    if (n == "TAY") return "cpu.y = cpu.a; unit::zn(cpu.y);";
    if (n == "TXA") return "cpu.a = cpu.x; unit::zn(cpu.a);";
    if (n == "TYA") return "cpu.a = cpu.y; unit::zn(cpu.a);";
    if (n == "TSX") return "cpu.x = cpu.s; unit::zn(cpu.x);";
    if (n == "TXS") return "cpu.s = cpu.x;";
    if (n == "INX") return "cpu.x++; unit::zn(cpu.x);";
    if (n == "INY") return "cpu.y++; unit::zn(cpu.y);";
    if (n == "DEX") return "cpu.x--; unit::zn(cpu.x);";
    if (n == "DEY") return "cpu.y--; unit::zn(cpu.y);";
    if (n == "CLC") return "cpu.flag_c = 0;";
    if (n == "SEC") return "cpu.flag_c = 1;";
    if (n == "CLV") return "cpu.flag_v = 0;";
    if (n == "CLD") return "cpu.flag_d = 0;";
    if (n == "SED") return "cpu.flag_d = 1;";
    if (n == "CLI") return "unit::set_i_delayed(0);";
    if (n == "SEI") return "unit::set_i_delayed(1);";
    if (n == "PHA") return "unit::push(cpu.a);";
    if (n == "PHP") return "unit::push(unit::cpu_get_p());";
    if (n == "PLA") return "cpu.a = unit::pull(); unit::zn(cpu.a);";
    if (n == "PLP")
        return "{ uint8_t p = unit::pull(); cpu.i_before = cpu.flag_i; cpu.i_delay = 1; unit::cpu_set_p(p); }";
    if (n == "NOP") return "";
    return nullptr;
}

const char *branch_cond(const std::string &n) {
    if (n == "BPL") return "!cpu.flag_n";
    if (n == "BMI") return "cpu.flag_n";
    if (n == "BVC") return "!cpu.flag_v";
    if (n == "BVS") return "cpu.flag_v";
    if (n == "BCC") return "!cpu.flag_c";
    if (n == "BCS") return "cpu.flag_c";
    if (n == "BNE") return "!cpu.flag_z";
    if (n == "BEQ") return "cpu.flag_z";
    return nullptr;
}

// Statements of one instruction after its BEGIN, including its exit or its
// step to the next instruction.
std::string instruction(const emitter &e, uint16_t addr, const uint8_t *b, uint32_t fallthrough) {
    uint8_t op = b[0];
    const opcode_info &info = opcode_table[op];
    const std::string n = info.name;
    const uint8_t lo = b[1];
    const uint16_t abs = (uint16_t)(b[1] | b[2] << 8);
    const uint32_t next32 = addr + opcode_length(op);
    const uint16_t next = (uint16_t)next32;
    const std::string leave_next = fmt("LEAVE(0x%04X)", next);
    const std::string step = e.go(next32, fallthrough);

    if (n == "JSR")
        return fmt("unit::push_ret(0x%04X, STK_JSR); sys.flow_event = FLOW_JSR; LEAVE(0x%04X)",
                   (uint16_t)(addr + 2), abs);
    if (n == "RTS")
        return "{ uint16_t r = unit::pop16(); sys.flow_event = FLOW_RTS; unit::sys_sync(); "
               "cpu.pc = (uint16_t)(r + 1); return; }";
    if (n == "RTI")
        return "{ unit::cpu_set_p(unit::pull()); uint16_t r = unit::pop16(); sys.flow_event = FLOW_RTI; "
               "unit::sys_sync(); cpu.pc = r; return; }";
    if (n == "BRK")
        return fmt("unit::push_ret(0x%04X, STK_BRK); unit::push(unit::cpu_get_p()); cpu.flag_i = 1; "
                   "{ uint16_t v = cpu_brk_vector(); nes_sync_early(POLL_EARLY_BRK); cpu.pc = v; return; }",
                   (uint16_t)(addr + 2));
    if (n == "KIL") return fmt("cpu.jammed = 1; LEAVE(0x%04X)", addr);
    if (n == "JMP" && info.mode == ABS) return e.go(abs, fallthrough);
    if (n == "JMP") {
        uint16_t hi_addr = (uint16_t)((abs & 0xFF00) | ((abs + 1) & 0xFF));
        return fmt("{ uint8_t lo = %s; uint8_t hi = %s; unit::sys_sync(); cpu.pc = (uint16_t)(lo | hi << 8); "
                   "return; }",
                   read_expr(ABS, 0, abs).c_str(), read_expr(ABS, 0, hi_addr).c_str());
    }
    if (const char *cond = branch_cond(n)) {
        uint16_t target = (uint16_t)(next + (int8_t)lo);
        int extra = ((target ^ next) & 0x100) ? 2 : 1;
        return fmt("if (%s) { cpu.cycles += %d; %s } %s", cond, extra, e.go(target, ~0u, extra == 1).c_str(),
                   step.c_str());
    }

    // Unstable stores always leave: their target address depends on the data.
    if (n == "SHA" && info.mode == IZY)
        return fmt("unit::op_unstable_store(unit::zp_ptr(0x%02X), cpu.y, cpu.a & cpu.x); %s", lo,
                   leave_next.c_str());
    if (n == "SHA") return fmt("unit::op_unstable_store(0x%04X, cpu.y, cpu.a & cpu.x); %s", abs, leave_next.c_str());
    if (n == "TAS")
        return fmt("cpu.s = cpu.a & cpu.x; unit::op_unstable_store(0x%04X, cpu.y, cpu.s); %s", abs,
                   leave_next.c_str());
    if (n == "SHY") return fmt("unit::op_unstable_store(0x%04X, cpu.x, cpu.y); %s", abs, leave_next.c_str());
    if (n == "SHX") return fmt("unit::op_unstable_store(0x%04X, cpu.y, cpu.x); %s", abs, leave_next.c_str());

    if (n == "STA" || n == "STX" || n == "STY" || n == "SAX") {
        const char *v = n == "STA" ? "cpu.a" : n == "STX" ? "cpu.x" : n == "STY" ? "cpu.y" : "(uint8_t)(cpu.a & cpu.x)";
        switch (info.mode) {
        case ZP: return fmt("ram[0x%02X] = %s; %s", lo, v, step.c_str());
        case ZPX: return fmt("ram[(uint8_t)(0x%02X + cpu.x)] = %s; %s", lo, v, step.c_str());
        case ZPY: return fmt("ram[(uint8_t)(0x%02X + cpu.y)] = %s; %s", lo, v, step.c_str());
        case ABS:
            if (abs < 0x2000) return fmt("ram[0x%03X] = %s; %s", abs & 0x7FF, v, step.c_str());
            if (abs < 0x8000) return fmt("mem_write_slow(0x%04X, %s); %s", abs, v, step.c_str());
            return fmt("mem_write_slow(0x%04X, %s); %s", abs, v, leave_next.c_str());
        case ABX:
        case ABY:
            return fmt("if (unit::mem_write(unit::wr_idx(0x%04X, %s), %s)) %s %s", abs,
                       info.mode == ABX ? "cpu.x" : "cpu.y", v, leave_next.c_str(), step.c_str());
        case IZX:
            return fmt("if (unit::mem_write(unit::zp_ptr((uint8_t)(0x%02X + cpu.x)), %s)) %s %s", lo, v,
                       leave_next.c_str(), step.c_str());
        case IZY:
            return fmt("if (unit::mem_write(unit::wr_idx(unit::zp_ptr(0x%02X), cpu.y), %s)) %s %s", lo, v,
                       leave_next.c_str(), step.c_str());
        default: break;
        }
    }

    if (const char *fn = rmw_fn(n)) {
        switch (info.mode) {
        case ACC: return fmt("cpu.a = %s(cpu.a); %s", fn, step.c_str());
        case ZP: return fmt("ram[0x%02X] = %s(ram[0x%02X]); %s", lo, fn, lo, step.c_str());
        case ZPX:
            return fmt("{ uint8_t z = (uint8_t)(0x%02X + cpu.x); ram[z] = %s(ram[z]); } %s", lo, fn, step.c_str());
        case ABS:
            if (abs < 0x2000) return fmt("ram[0x%03X] = %s(ram[0x%03X]); %s", abs & 0x7FF, fn, abs & 0x7FF, step.c_str());
            if (abs < 0x8000) return fmt("unit::rmw<%s>(0x%04X); %s", fn, abs, step.c_str());
            return fmt("unit::rmw<%s>(0x%04X); %s", fn, abs, leave_next.c_str());
        case ABX:
        case ABY:
            return fmt("if (unit::rmw<%s>(unit::wr_idx(0x%04X, %s))) %s %s", fn, abs,
                       info.mode == ABX ? "cpu.x" : "cpu.y", leave_next.c_str(), step.c_str());
        case IZX:
            return fmt("if (unit::rmw<%s>(unit::zp_ptr((uint8_t)(0x%02X + cpu.x)))) %s %s", fn, lo,
                       leave_next.c_str(), step.c_str());
        case IZY:
            return fmt("if (unit::rmw<%s>(unit::wr_idx(unit::zp_ptr(0x%02X), cpu.y))) %s %s", fn, lo,
                       leave_next.c_str(), step.c_str());
        default: break;
        }
    }

    if (info.mode == IMP) {
        if (const char *body = implied_op(n)) return fmt("%s %s", body, step.c_str());
    }
    if (n == "NOP" && (info.mode == IMM || info.mode == ZP || info.mode == ZPX)) return step;  // operand only
    if (const char *body = read_op(n))
        return fmt("{ uint8_t m = %s; %s } %s", read_expr(info.mode, lo, abs).c_str(), body, step.c_str());
    fprintf(stderr, "translate: no emission for opcode $%02X\n", op);
    return "#error unhandled opcode";
}

}  // namespace

std::string emit_unit(const unit_code &u, uint16_t reset_vector, uint16_t nmi_vector) {
    const std::string id = fmt("b%02d_%04X", u.bank, u.base());
    std::string out;
    out += fmt("// Native code of PRG bank %d compiled for $%04X-$%04X. Generated: do not edit.\n", u.bank,
               u.base(), u.base() + HALF_SIZE - 1);
    out += "#include \"recomp/unit_support.h\"\n\n";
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
            out += fmt("L_%04X: // %s %s\n", addr, bytes.c_str(), opcode_table[ob[0]].name);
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
