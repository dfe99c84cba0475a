// Safe points: the refusals of a live switch, each for its reason, and the
// switch at each kind of safe point, on a 512 KB MMC1 or MMC3 cartridge
// arranged by hand (code bytes, program counter, stack and its tags); the
// board change with the stack re-tagged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mapper.h"
#include "patch_kit.h"

using namespace patch_kit;

namespace {

// Kept outside 0 to 3, because the other values of `expect` are used as indexes into
// patch_refused.
constexpr int SWITCHED = -1;
constexpr uint8_t JSR = 0x20, BRK = 0x00;

// PRG offset of a CPU address seen through 8 KB bank `bank`.
uint32_t at(int bank, uint16_t addr) { return (uint32_t)bank * 8192 + (addr & 0x1FFF); }

// One return address to plant on the stack. Its high byte goes into the next slot up, and only the
// low byte's slot is given `kind` and `bank`.
struct slot {
    uint8_t index;      // stack slot of the low byte
    // As the 6502 pushes it: a JSR leaves the address of its own last byte (JSR at $8050 pushes
    // $8052), while a BRK leaves the address after its signature byte (BRK at $8200 pushes $8202).
    uint16_t addr;      // the return address
    uint8_t kind;
    uint8_t bank;
};

// The rows in cases() fill this by position, so the order of the fields matters. A new field
// belongs at the end with a default, or every row has to be adjusted.
struct try_case {
    const char *what;
    int reason;                                        // 1 JSR, 2 RTS, 3 RTI
    uint16_t pc;
    std::vector<slot> stack;
    std::vector<std::pair<uint32_t, uint8_t>> code;    // running (and dump) bytes
    std::vector<uint32_t> changed;                     // PRG offsets the patch changes
    // With half 0, MMC1 has 8 KB banks 30 and 31 at $C000 and $E000; with half 1 it has 62 and 63,
    // the same ones MMC3 fixes there. That is why the conversion rows that succeed use half 1.
    int half = 0;                                      // MMC1's 256 KB half
    bool to_mmc3 = false;                              // the patch moves the board to MMC3
    bool booted = false;                               // ... and the machine was powered on with it
    uint8_t control = 0x0E;                            // MMC1 control (mirroring in bits 0-1)
    // As the rows use it: 0 is a board state MMC3 cannot take over, 1 the code at the program
    // counter, 2 a return address on the stack, 3 a board change without a power-on with the
    // image.
    int expect = SWITCHED;                             // else the refusal
    int board = BOARD_MMC1;                            // the running board
};

// IPS offsets count from the start of the .nes file, so a PRG offset is moved past the 16-byte
// header. The record at offset 6 rewrites the header byte whose high nibble is the low half of the
// mapper number: 0x42 gives 4, MMC3. The filler 0x77 differs from the NOPs and from the JSR and
// BRK opcodes, so each listed offset really changes.
bytes patch_for(const try_case &c) {
    std::vector<ips_rec> records;
    if (c.to_mmc3) records.push_back({6, {0x42}});
    for (uint32_t offset : c.changed) records.push_back({16 + offset, {0x77}});
    return ips(records);
}

// A 512 KB cartridge of NOPs with the case's code bytes, the patch prepared,
// the board's registers, the CPU and its stack as the case says. MMC3 runs
// in its usual PRG mode: the second-last and last banks at $C000 and $E000.
void arrange(const try_case &c, const bytes &patch) {
    // 32 units of 16 KB make 64 banks of 8 KB, numbered 0 to 63.
    load_synthetic(32, 0, c.board);
    memset(cart.prg, 0xEA, cart.prg_size);
    for (auto [offset, value] : c.code) cart.prg[offset] = value;
    // load_synthetic() has already reset the engine, but for the bank-stamped PRG. This second
    // reset comes after the NOPs and code bytes are written, so that they are the dump the patch
    // is compared with.
    patch_reset();
    // The source only points into `patch`, so the caller has to keep those bytes alive.
    patch_src s = src(patch);
    if (c.booted) {
        // Powered on with the image once, then back to the dump.
        patch_prepare_list(&s, 1, nullptr, 0);
        patch_switch(1);
        // Called while the patched image is in force. This is what separates the rows that may
        // change the board live from the one refused with 3. Going back to the dump afterwards
        // leaves the patch to be prepared anew below.
        patch_powered();
        patch_prepare_list(nullptr, 0, nullptr, 0);
        patch_switch(1);
    }
    patch_prepare_list(&s, 1, nullptr, 0);
    // patch_try() also answers 1 when nothing is pending, so a case without a waiting switch would
    // prove little.
    ASSERT_EQ(patch_pending(), 1);
    // 0x0E has bits 2-3 set: the 16 KB at $8000 switches and the last 16 KB of the half stays at
    // $C000. Its low bits, 2, give vertical mirroring; 0x0C has 0 there, which is single-screen.
    mapper.mmc1.control = c.control;
    // On a 512 KB MMC1 board, bit 4 of the CHR register picks the 256 KB half. Half 1 gives 0x10,
    // and with PRG register 0 the banks at $8000 and $A000 are 32 and 33 instead of 0 and 1.
    mapper.mmc1.chr0 = (uint8_t)(c.half << 4);
    mapper.mmc1.prg = 0;
    mapper.mmc3.select = 0;
    // Registers 6 and 7 hold the banks at $8000 and $A000. With 0 and 1 here, an MMC3 case sees
    // the same banks there as an MMC1 case with half 0.
    mapper.mmc3.r[6] = 0;
    mapper.mmc3.r[7] = 1;
    // The registers were set directly and not through CPU writes, so the mapping has to be rebuilt
    // from them.
    mapper_update_pointers();
    // Wipes the tags of the case before; from here on only the slots listed by this case are
    // tagged as anything but data.
    memset(stk_kind, STK_DATA, sizeof stk_kind);
    memset(stk_bank, 0, sizeof stk_bank);
    cpu.s = 0xFF;
    for (const slot &sl : c.stack) {
        ram[0x100 + sl.index] = (uint8_t)sl.addr;
        // The cast wraps within the stack page: for slot $FF the high byte lands at $0100, not at
        // $0200.
        ram[0x100 + (uint8_t)(sl.index + 1)] = (uint8_t)(sl.addr >> 8);
        stk_kind[sl.index] = sl.kind;
        stk_bank[sl.index] = sl.bank;
        // The stack pointer ends just below the lowest listed slot, whatever their order: a single
        // slot $F0 gives $EF, and $F0 followed by $F2 still gives $EF.
        if (sl.index <= cpu.s) cpu.s = (uint8_t)(sl.index - 1);
    }
    cpu.pc = c.pc;
    // Cleared last, so that the test counts only refusals made by its own patch_try() call.
    memset(patch_refused, 0, sizeof patch_refused);
}

// Neighbouring rows often mark the two sides of a limit. For the interrupt return address $8300, a
// change at $8303 refuses the switch while changes at $8304 and $82FF do not, so exactly four
// bytes from the address count. For a JSR return address $8052, a change at $8050 refuses and one
// at $8053 does not: the JSR itself is what counts.
std::vector<try_case> cases() {
    // An untagged address does not say which bank it came from, so the rows try several. At $A102
    // on MMC1 that is bank 1, mapped now, and bank 5, which has a JSR at $A100. Bank 4 is left out
    // despite its JSR: MMC1 switches 16 KB at a time, so only odd 8 KB banks appear at $A000.
    const uint8_t U = STK_UNKNOWN;
    return {
        {"PC on unchanged code", 2, 0x8100, {}, {}, {at(0, 0x8200)}},
        {"PC on changed code, no JSR or BRK before it", 2, 0x8100, {}, {}, {at(0, 0x8101)}, 0, false, false, 0x0E, 1},
        {"PC at the end of its bank: the bytes beyond count as changed", 2, 0x9FFE, {}, {}, {at(0, 0x8500)}, 0,
         false, false, 0x0E, 1},
        {"PC below $8000 is not examined", 2, 0x0600, {}, {}, {at(0, 0x8100)}},
        {"a JSR onto changed bytes, its caller unchanged", 1, 0x8100, {{0xFD, 0x8052, STK_JSR, 0}},
         {{at(0, 0x8050), JSR}}, {at(0, 0x8100)}},
        {"a JSR onto changed bytes, the caller's JSR changed", 1, 0x8100, {{0xFD, 0x8052, STK_JSR, 0}},
         {{at(0, 0x8050), JSR}}, {at(0, 0x8100), at(0, 0x8051)}, 0, false, false, 0x0E, 2},
        {"a JSR onto changed bytes without a JSR return address above", 1, 0x8100, {{0xFD, 0x8052, STK_INT, 0}}, {},
         {at(0, 0x8100)}, 0, false, false, 0x0E, 1},
        {"RTS to a return point whose JSR is unchanged", 2, 0x8103, {}, {{at(0, 0x8100), JSR}}, {at(0, 0x8103)}},
        {"RTS to a return point whose JSR changed", 2, 0x8103, {}, {{at(0, 0x8100), JSR}},
         {at(0, 0x8103), at(0, 0x8101)}, 0, false, false, 0x0E, 1},
        {"RTI behind a BRK three bytes back, unchanged", 3, 0x8104, {}, {{at(0, 0x8101), BRK}}, {at(0, 0x8104)}},
        {"RTI behind a BRK four bytes back, changed", 3, 0x8104, {}, {{at(0, 0x8100), BRK}},
         {at(0, 0x8104), at(0, 0x8102)}, 0, false, false, 0x0E, 1},
        {"RTI behind a BRK four bytes back, unchanged", 3, 0x8104, {}, {{at(0, 0x8100), BRK}}, {at(0, 0x8105)}},
        {"JSR return address, its JSR unchanged", 2, 0x8400, {{0xF0, 0x8052, STK_JSR, 0}}, {}, {at(0, 0x8053)}},
        {"JSR return address, its JSR changed", 2, 0x8400, {{0xF0, 0x8052, STK_JSR, 0}}, {}, {at(0, 0x8050)}, 0,
         false, false, 0x0E, 2},
        {"BRK return address, signature byte and next bytes unchanged", 2, 0x8400, {{0xF0, 0x8202, STK_BRK, 0}},
         {{at(0, 0x8200), BRK}}, {at(0, 0x8204)}},
        {"BRK return address, the byte after it changed", 2, 0x8400, {{0xF0, 0x8202, STK_BRK, 0}},
         {{at(0, 0x8200), BRK}}, {at(0, 0x8203)}, 0, false, false, 0x0E, 2},
        {"BRK after a BRK: the byte after is not examined", 2, 0x8400, {{0xF0, 0x8202, STK_BRK, 0}},
         {{at(0, 0x8200), BRK}, {at(0, 0x81FF), BRK}}, {at(0, 0x8203)}},
        {"BRK after a BRK: the first BRK changed", 2, 0x8400, {{0xF0, 0x8202, STK_BRK, 0}},
         {{at(0, 0x8200), BRK}, {at(0, 0x81FF), BRK}}, {at(0, 0x81FF)}, 0, false, false, 0x0E, 2},
        {"no BRK before a BRK return address: four bytes back examined", 2, 0x8400, {{0xF0, 0x8202, STK_BRK, 0}},
         {}, {at(0, 0x81FE)}, 0, false, false, 0x0E, 2},
        {"interrupt return address changed", 2, 0x8400, {{0xF0, 0x8300, STK_INT, 0}}, {}, {at(0, 0x8303)}, 0, false,
         false, 0x0E, 2},
        {"interrupt return address, changes beyond its four bytes", 2, 0x8400, {{0xF0, 0x8300, STK_INT, 0}}, {},
         {at(0, 0x8304), at(0, 0x82FF)}},
        {"return address below $8000 is skipped", 2, 0x8400, {{0xF0, 0x0600, STK_JSR, 0}}, {}, {at(0, 0x8100)}},
        {"slot $FF is skipped", 2, 0x8400, {{0xFF, 0x8300, STK_INT, 0}}, {}, {at(0, 0x8300)}},
        {"untagged: the bank mapped now, changed", 2, 0x8400, {{0xF0, 0xA102, U, 0}}, {}, {at(1, 0xA104)}, 0, false,
         false, 0x0E, 2},
        {"untagged: a bank with a JSR before the address, changed", 2, 0x8400, {{0xF0, 0xA102, U, 0}},
         {{at(5, 0xA100), JSR}}, {at(5, 0xA104)}, 0, false, false, 0x0E, 2},
        {"untagged: a bank with no JSR or BRK before it is not examined", 2, 0x8400, {{0xF0, 0xA102, U, 0}}, {},
         {at(5, 0xA104)}},
        {"untagged: a bank that cannot sit in that window", 2, 0x8400, {{0xF0, 0xA102, U, 0}},
         {{at(4, 0xA100), JSR}}, {at(4, 0xA104)}},
        {"untagged at $E000: a last bank of a half, changed", 2, 0x8400, {{0xF0, 0xE102, U, 0}},
         {{at(63, 0xE100), BRK}}, {at(63, 0xE102)}, 0, false, false, 0x0E, 2},
        {"untagged at $E000: a bank MMC1 never fixes there", 2, 0x8400, {{0xF0, 0xE102, U, 0}},
         {{at(29, 0xE100), JSR}}, {at(29, 0xE102)}},
        {"a bank beyond the PRG counts as untagged", 2, 0x8400, {{0xF0, 0xA102, STK_JSR, 200}}, {},
         {at(1, 0xA103)}, 0, false, false, 0x0E, 2},
        {"MMC3 needs the last 16 KB at $C000", 2, 0x8100, {}, {}, {}, 0, true, true, 0x0E, 0},
        {"MMC3 has no single-screen mirroring", 2, 0x8100, {}, {}, {}, 1, true, true, 0x0C, 0},
        {"MMC3 needs a power-on with the image", 2, 0x8100, {}, {}, {}, 1, true, false, 0x0E, 3},
        {"MMC3 live after a power-on with the image", 2, 0x8100, {}, {}, {}, 1, true, true},
        {"MMC3: $C000 is compared with its fixed bank", 2, 0x8400, {{0xF0, 0xC105, STK_JSR, 30}}, {},
         {at(62, 0xC104)}, 1, true, true, 0x0E, 2},
        {"MMC3: the other half's fixed bank is not what MMC3 runs", 2, 0x8400, {{0xF0, 0xC105, STK_JSR, 30}}, {},
         {at(30, 0xC104)}, 1, true, true},
        {"MMC3 running, untagged at $C000: its fixed bank, changed", 2, 0x8400, {{0xF0, 0xC102, U, 0}}, {},
         {at(62, 0xC104)}, 0, false, false, 0x0E, 2, BOARD_MMC3},
        {"MMC3 running, untagged at $E000: its fixed bank, changed", 2, 0x8400, {{0xF0, 0xE102, U, 0}}, {},
         {at(63, 0xE106)}, 0, false, false, 0x0E, 2, BOARD_MMC3},
        {"MMC3 running, untagged at $C000: no other bank is compared", 2, 0x8400, {{0xF0, 0xC102, U, 0}},
         {{at(30, 0xC100), JSR}, {at(60, 0xC100), JSR}}, {at(30, 0xC104), at(60, 0xC104)}, 0, false, false, 0x0E,
         SWITCHED, BOARD_MMC3},
    };
}

// Runs each row through patch_for(), arrange() and one patch_try(). A refusal must leave
// everything as it was, with the patch still pending, the dump in force and the board unchanged.
TEST(LiveSwitch, RefusalsAndSafePoints) {
    for (const try_case &c : cases()) {
        SCOPED_TRACE(c.what);
        bytes patch = patch_for(c);
        arrange(c, patch);
        int result = patch_try(c.reason);
        // The sum over all reasons shows that a refusal is counted once and under one reason only.
        int refusals = 0;
        for (uint32_t r : patch_refused) refusals += (int)r;
        if (c.expect == SWITCHED) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(refusals, 0);
            EXPECT_EQ(patch_pending(), 0);
            EXPECT_EQ(patch_count(), 1);
            EXPECT_EQ(cart.mapper_id, c.to_mmc3 ? BOARD_MMC3 : c.board);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(refusals, 1);
            EXPECT_EQ(patch_refused[c.expect], 1u);
            EXPECT_EQ(patch_pending(), 1);
            EXPECT_EQ(patch_count(), 0);
            EXPECT_EQ(cart.mapper_id, c.board);
        }
    }
}

// The address reported is the one that was examined, not the changed byte: the program counter
// $8100 for a change at $8101, then the return address $8300 for a change at $8303, although the
// program counter is $8400.
TEST(LiveSwitch, RefusedAtTellsWhere) {
    try_case pc_case = {"", 2, 0x8100, {}, {}, {at(0, 0x8101)}};
    bytes p1 = patch_for(pc_case);
    arrange(pc_case, p1);
    EXPECT_EQ(patch_try(2), 0);
    EXPECT_EQ(patch_refused_at, 0x8100);
    try_case stack_case = {"", 2, 0x8400, {{0xF0, 0x8300, STK_INT, 0}}, {}, {at(0, 0x8303)}};
    bytes p2 = patch_for(stack_case);
    arrange(stack_case, p2);
    EXPECT_EQ(patch_try(2), 0);
    EXPECT_EQ(patch_refused_at, 0x8300);
}

TEST(LiveSwitch, NothingPendingClearsTheWait) {
    load_synthetic(2, 0, BOARD_MMC1);
    // File offset 16 is the first PRG byte, stamped with its bank number 0, so writing 1 is a real
    // change.
    bytes p = ips({{16, {1}}});
    patch_src s = src(p);
    // Live switching is turned on before the patch is prepared, as play() does around a frame, and
    // preparing a different image then sets the wait to 1.
    patch_live(1);
    patch_prepare_list(&s, 1, nullptr, 0);
    EXPECT_EQ(patch_live_wait, 1u);
    patch_prepare_list(nullptr, 0, nullptr, 0);  // back to what runs
    EXPECT_EQ(patch_live_wait, 0u);
    // Set by hand, to show that patch_try() clears the wait by itself when there is nothing to
    // switch.
    patch_live_wait = 1;
    EXPECT_EQ(patch_try(1), 1);
    EXPECT_EQ(patch_live_wait, 0u);
    // Turned off again so that the next test does not start with live switching on.
    patch_live(0);
}

// Return addresses in $C000-$FFFF move to the banks MMC3 keeps fixed there.
TEST(LiveSwitch, ChangeToMmc3RetagsTheStack) {
    // No code bytes change here, only the board, so none of the planted return addresses can
    // refuse the switch.
    try_case c = {"", 2, 0x8100, {}, {}, {}, 1, true, true};
    // The window decides the new tag: $C105 and $D000 go to bank 62 and $E010 to 63, whether they
    // were tagged 30, 61 or 31. The address in $8000-$BFFF keeps bank 32, and the untagged slot
    // keeps its 7 even though it points to $C200.
    c.stack = {{0xF0, 0xC105, STK_JSR, 30}, {0xF2, 0xE010, STK_JSR, 31}, {0xF4, 0x8010, STK_JSR, 32},
               {0xF6, 0xC200, STK_UNKNOWN, 7}, {0xF8, 0xD000, STK_BRK, 61}};
    bytes p = patch_for(c);
    arrange(c, p);
    ASSERT_EQ(patch_try(2), 1);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
    EXPECT_EQ(stk_bank[0xF0], 62);
    EXPECT_EQ(stk_bank[0xF2], 63);
    EXPECT_EQ(stk_bank[0xF4], 32);
    EXPECT_EQ(stk_bank[0xF6], 7);
    EXPECT_EQ(stk_bank[0xF8], 62);
    // The board was converted with the banks it had: MMC3 maps the same ones.
    EXPECT_EQ(mapper.prg_bank[0], 32);
    EXPECT_EQ(mapper.prg_bank[1], 33);
    EXPECT_EQ(mapper.prg_bank[2], 62);
    EXPECT_EQ(mapper.prg_bank[3], 63);
}

}  // namespace
