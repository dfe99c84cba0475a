// The IPS engine: well-formed and malformed patches with their exact error
// lines, the board a patch asks for, error lists, signatures and overlaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch_kit.h"

using namespace patch_kit;

namespace {

const char *const NOT_IPS = "not an IPS patch";
const char *const TOO_FAR = "reaches beyond the ROM (bigger ROMs are not supported)";
const char *const NO_BOARD = "needs a cartridge board this port does not have";

constexpr uint32_t PRG_SIZE = 4 * 16384;  // the synthetic cartridge
// Patch offsets count from the start of the file, whose 16-byte header comes before the PRG: file
// offset 16 + x is PRG offset x, and END is 65552.
constexpr uint32_t END = PRG_SIZE + 16;   // first file offset past the PRG

// Byte x of the synthetic PRG (rom_stamp_banks: every 8 KB bank holds its number).
uint8_t base_byte(uint32_t x) { return x % 8192 == 0 ? (uint8_t)(x / 8192) : x % 8192 == 1 ? 0 : (uint8_t)(x / 8192); }

// The sizes are those of the PRG; the first part says whether the cartridge has CHR ROM.
enum cart_kind { CHR_RAM_64K, CHR_ROM_64K, CHR_RAM_16K };

// Loads a fresh image for each case, so no bytes or board carry over from the one before. The
// first argument counts 16 KB PRG banks, the second is 0 for a cartridge without CHR ROM.
void load(cart_kind kind) {
    if (kind == CHR_RAM_64K) load_synthetic(4, 0, BOARD_MMC1);
    if (kind == CHR_ROM_64K) load_synthetic(4, 1, BOARD_MMC1);
    if (kind == CHR_RAM_16K) load_synthetic(1, 0, BOARD_MMC1);
}

// Applies one patch and puts the result in place; returns the error lines.
std::string apply(const bytes &patch, int32_t size, int *applied) {
    // The size is passed apart from the vector, so that a case can claim a length that is negative
    // or shorter than the data.
    patch_src s = {"test.ips", patch.data(), size};
    char err[500];
    *applied = patch_prepare_list(&s, 1, err, sizeof err);
    // Switches even after a failure, so that the caller's checks read the image the engine really
    // built and not one still waiting.
    patch_switch(1);
    return err;
}

bytes with_tail(bytes b, const bytes &tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

struct ips_case {
    const char *what;
    cart_kind cart;
    bytes patch;
    // The marker is -2 because -1 is itself a tested size.
    int32_t size;      // -2: the patch's length
    const char *error; // "" when it applies
    // Bytes that must stay as they were are listed too, with base_byte as their value: the
    // neighbours of a record, or the targets of a refused patch.
    std::vector<std::pair<uint32_t, uint8_t>> writes;  // PRG offset, value after
    // The board number is put together from the header: the high nibble of byte 6 is its low part,
    // the high nibble of byte 7 its high part. So $42 in byte 6 gives 4 and $12 gives 1, while $10
    // in byte 7 on top of board 1 gives 17, which is refused.
    int board;
};

std::vector<ips_case> cases() {
    // File offset 0x20 is PRG offset 0x10, which is where the cases look for the 1.
    bytes good_then_eof = ips({{0x20, {1}}});
    // The offset 0x454F46 has the same three bytes as "EOF", so reading stops there and the length
    // and data after it are never used.
    bytes eof_at_454f46 = {'P', 'A', 'T', 'C', 'H', 0x45, 0x4F, 0x46, 0x00, 0x01, 0x99};
    return {
        {"no records", CHR_RAM_64K, ips({}), -2, "", {}, BOARD_MMC1},
        {"literal record", CHR_RAM_64K, ips({{16 + 0x100, {0xA1, 0xA2, 0xA3}}}), -2, "",
         {{0x100, 0xA1}, {0x101, 0xA2}, {0x102, 0xA3}, {0x103, base_byte(0x103)}}, BOARD_MMC1},
        {"run record", CHR_RAM_64K, ips({run_rec(16 + 0x2000, 4, 0x5A)}), -2, "",
         {{0x1FFF, base_byte(0x1FFF)}, {0x2000, 0x5A}, {0x2003, 0x5A}, {0x2004, base_byte(0x2004)}}, BOARD_MMC1},
        {"run of count 0 writes nothing", CHR_RAM_64K, ips({run_rec(16 + 0x2300, 0, 0x77)}), -2, "",
         {{0x2300, base_byte(0x2300)}}, BOARD_MMC1},
        {"last record ends exactly at the end of PRG", CHR_RAM_64K, ips({{END - 2, {0xEE, 0xEF}}}), -2, "",
         {{PRG_SIZE - 2, 0xEE}, {PRG_SIZE - 1, 0xEF}}, BOARD_MMC1},
        {"one byte further writes nothing", CHR_RAM_64K, ips({{16, {0x99}}, {END - 2, {1, 2, 3}}}), -2, TOO_FAR,
         {{0, base_byte(0)}, {PRG_SIZE - 2, base_byte(PRG_SIZE - 2)}}, BOARD_MMC1},
        {"run one byte past the end", CHR_RAM_64K, ips({run_rec(END - 1, 2, 0x11)}), -2, TOO_FAR,
         {{PRG_SIZE - 1, base_byte(PRG_SIZE - 1)}}, BOARD_MMC1},
        {"offset far past the ROM", CHR_RAM_64K, ips({{0xFFFFF0, {1}}}), -2, TOO_FAR, {}, BOARD_MMC1},
        {"EOF inside record data is data", CHR_RAM_64K, ips({{16 + 0x40, {'E', 'O', 'F'}}, {16 + 0x50, {7}}}), -2,
         "", {{0x40, 'E'}, {0x42, 'F'}, {0x50, 7}}, BOARD_MMC1},
        {"bytes after EOF are ignored", CHR_RAM_64K, with_tail(good_then_eof, {0x00, 0x00, 0x10, 0x00, 0x05}), -2,
         "", {{0x10, 1}}, BOARD_MMC1},
        {"a record at $454F46 reads as the end", CHR_RAM_64K, eof_at_454f46, -2, "", {}, BOARD_MMC1},
        {"EOF one byte late", CHR_RAM_64K, with_tail(ips({{0x20, {1}}}, false), {'x', 'E', 'O', 'F'}), -2, NOT_IPS,
         {{0x10, base_byte(0x10)}}, BOARD_MMC1},
        {"EOF missing", CHR_RAM_64K, ips({{0x20, {1}}}, false), -2, NOT_IPS, {{0x10, base_byte(0x10)}}, BOARD_MMC1},
        {"EOF cut short", CHR_RAM_64K, with_tail(ips({{0x20, {1}}}, false), {'E', 'O'}), -2, NOT_IPS, {}, BOARD_MMC1},
        {"shorter than 8 bytes", CHR_RAM_64K, {'P', 'A', 'T', 'C', 'H', 'E', 'O'}, -2, NOT_IPS, {}, BOARD_MMC1},
        {"wrong magic", CHR_RAM_64K, {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, -2, NOT_IPS, {}, BOARD_MMC1},
        {"negative size", CHR_RAM_64K, ips({{0x20, {1}}}), -1, NOT_IPS, {{0x10, base_byte(0x10)}}, BOARD_MMC1},
        {"size cut inside the magic", CHR_RAM_64K, ips({}), 4, NOT_IPS, {}, BOARD_MMC1},
        {"header byte 6 = $42: board 4", CHR_RAM_64K, ips({{6, {0x42}}, {16 + 5, {0x66}}}), -2, "", {{5, 0x66}},
         BOARD_MMC3},
        {"header bytes 6 and 7 written as a run", CHR_RAM_64K, ips({run_rec(6, 2, 0x40)}), -2, NO_BOARD, {},
         BOARD_MMC1},
        {"board 2 is not emulated", CHR_RAM_64K, ips({{6, {0x22}}, {16 + 5, {0x66}}}), -2, NO_BOARD,
         {{5, base_byte(5)}}, BOARD_MMC1},
        {"byte 7 gives the high nibble", CHR_RAM_64K, ips({{7, {0x10}}}), -2, NO_BOARD, {}, BOARD_MMC1},
        {"the same board again", CHR_RAM_64K, ips({{6, {0x12}}, {7, {0x00}}}), -2, "", {}, BOARD_MMC1},
        {"other header bytes are ignored", CHR_RAM_64K, ips({{0, {'N', 'E', 'S', 0x1A, 9, 9}}, {8, {1, 2, 3}}}), -2,
         "", {{0, base_byte(0)}}, BOARD_MMC1},
        {"MMC3 needs a cartridge without CHR ROM", CHR_ROM_64K, ips({{6, {0x42}}}), -2, NO_BOARD, {}, BOARD_MMC1},
        {"MMC3 needs 32 KB of PRG", CHR_RAM_16K, ips({{6, {0x42}}}), -2, NO_BOARD, {}, BOARD_MMC1},
    };
}

// A refused patch must leave no trace: the only one in the list failed, so the image is the dump
// again and its signature 0.
TEST(IpsEngine, WellFormedAndMalformedPatches) {
    for (const ips_case &c : cases()) {
        SCOPED_TRACE(c.what);
        load(c.cart);
        int applied = -1;
        std::string err = apply(c.patch, c.size == -2 ? (int32_t)c.patch.size() : c.size, &applied);
        if (c.error[0]) {
            EXPECT_EQ(err, std::string("test.ips: ") + c.error);
            EXPECT_EQ(applied, 0);
            EXPECT_EQ(patch_signature(), 0u);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(applied, 1);
        }
        // Read from the cartridge after the switch; for a refused patch this shows that its good
        // records were not written either.
        for (auto [offset, value] : c.writes) EXPECT_EQ(cart.prg[offset], value) << "PRG offset " << offset;
        EXPECT_EQ(cart.mapper_id, c.board);
    }
}

// Cut at every length, at record boundaries and inside records: never applied,
// and the image stays as the patch before it made it.
TEST(IpsEngine, TruncatedAnywhereIsNotAnIpsPatch) {
    load(CHR_RAM_64K);
    bytes first = ips({{16 + 0x400, {0x31}}});
    // 30 bytes: 5 of magic, records of 8, 8 and 6 bytes, and 3 of "EOF". The cuts at 13, 21 and 27
    // fall between records, where only the missing end marker gives the patch away.
    bytes whole = ips({{16 + 0x10, {1, 2, 3}}, run_rec(16 + 0x20, 300, 0x44), {16 + 0x30, {9}}});
    for (size_t cut = 0; cut < whole.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        patch_src list[2] = {src(first, "first.ips"), {"cut.ips", whole.data(), (int32_t)cut}};
        char err[200];
        // The result counts the patches that applied: the first one still does, whatever happens
        // to the second.
        EXPECT_EQ(patch_prepare_list(list, 2, err, sizeof err), 1);
        EXPECT_STREQ(err, "cut.ips: not an IPS patch");
        patch_switch(1);
        EXPECT_EQ(cart.prg[0x400], 0x31);
        EXPECT_EQ(cart.prg[0x10], base_byte(0x10));
        EXPECT_EQ(cart.prg[0x20], base_byte(0x20));
    }
    // The uncut patch applies, so it was the cut alone that failed above. This also shows that the
    // error buffer may be null.
    patch_src full = src(whole);
    EXPECT_EQ(patch_prepare_list(&full, 1, nullptr, 0), 1);
}

TEST(IpsEngine, FailedPatchesLeaveTheOthersAndListTheirErrors) {
    load(CHR_RAM_64K);
    bytes a = ips({{16 + 0x10, {0xA0}}});
    bytes bad_magic = {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'};
    // Its first record is good and hits the byte patch a writes; its second starts just past the
    // PRG. If records were written before the whole patch was checked, 0x10 would end up as 0xB0.
    bytes too_far = ips({{16 + 0x10, {0xB0}}, {END, {1}}});
    bytes c = ips({{16 + 0x11, {0xC0}}});
    // The error lines give only the last part of a path, with either kind of slash.
    patch_src list[4] = {src(a, "a.ips"), src(bad_magic, "hacks/sub/first.ips"), src(too_far, "C:\\hacks\\second.ips"),
                         src(c, "c.ips")};
    char err[500];
    EXPECT_EQ(patch_prepare_list(list, 4, err, sizeof err), 2);
    EXPECT_STREQ(err, "first.ips: not an IPS patch\nsecond.ips: reaches beyond the ROM (bigger ROMs are not supported)");
    patch_switch(1);
    // Still the value of a.ips, although the refused second.ips came later in the list.
    EXPECT_EQ(cart.prg[0x10], 0xA0);
    EXPECT_EQ(cart.prg[0x11], 0xC0);
    EXPECT_EQ(patch_count(), 2);

    // The lines are cut at the buffer's size; a patch without a name is "patch".
    char small[12];
    patch_src unnamed = {nullptr, bad_magic.data(), (int32_t)bad_magic.size()};
    // 12 bytes hold 11 characters and the terminator, so the line ends after "not ".
    patch_prepare_list(&unnamed, 1, small, sizeof small);
    EXPECT_STREQ(small, "patch: not ");
}

TEST(IpsEngine, NothingWithoutACartridgeImage) {
    // Drops the image the test before may have left loaded, and then the patch state that belonged
    // to it.
    rom_unload_cart();
    patch_reset();
    bytes p = ips({{16, {1}}});
    patch_src s = src(p);
    // Filled beforehand so that the check below proves the buffer is emptied even when there is
    // nothing to patch.
    char err[50] = "stale";
    EXPECT_EQ(patch_prepare_list(&s, 1, err, sizeof err), 0);
    EXPECT_STREQ(err, "");
    EXPECT_EQ(patch_pending(), 0);
    // With nothing pending the switch still reports success.
    EXPECT_EQ(patch_switch(1), 1);
    EXPECT_EQ(patch_overlap_src(&s, &s), 0);
}

// ---- signatures ---------------------------------------------------------------

uint32_t prepared_signature(const std::vector<bytes> &patches) {
    // Builds the patches in list order and switches them in, so cart.prg and cart.mapper_id show
    // the same image as the returned signature.
    std::vector<patch_src> list;
    for (const bytes &p : patches) list.push_back(src(p));
    patch_prepare_list(list.data(), (int)list.size(), nullptr, 0);
    patch_switch(1);
    return patch_signature();
}

TEST(PatchSignature, NamesTheImageAndTheBoard) {
    load(CHR_RAM_64K);
    // The dump itself: nothing pending, signature 0.
    EXPECT_EQ(patch_prepare_list(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(patch_pending(), 0);
    EXPECT_EQ(patch_signature(), 0u);

    // Bytes written with the values they already have: still the dump.
    EXPECT_EQ(prepared_signature({ips({{16 + 0x2001, {0}}, {16 + 0x2002, {1}}})}), 0u);
    // The patch counts as applied although it changed nothing; the signature goes by the resulting
    // bytes, not by the number of patches.
    EXPECT_EQ(patch_count(), 1);

    // The 32-bit FNV steps over (offset, byte) of each differing byte, then the board.
    uint32_t h = ((0x811C9DC5u ^ 5u) * 0x01000193u ^ 0xABu) * 0x01000193u;
    EXPECT_EQ(prepared_signature({ips({{16 + 5, {0xAB}}})}), (1u ^ h) * 0x01000193u);

    // The same image by other records in another order: the same signature.
    uint32_t one = prepared_signature({ips({{16 + 0x100, {1, 2, 3, 4}}})});
    // The second patch puts 1, 9 at 0x100 and the third, being later, replaces the 9 with 2. With
    // 3, 4 from the first patch the bytes are again 1, 2, 3, 4.
    uint32_t other = prepared_signature({ips({{16 + 0x102, {3, 4}}}), ips({{16 + 0x100, {1, 9}}}),
                                          ips({{16 + 0x101, {2}}})});
    EXPECT_EQ(one, other);
    EXPECT_NE(one, 0u);

    // A board change alone names a new image; the same bytes on another board differ.
    uint32_t board_only = prepared_signature({ips({{6, {0x42}}})});
    EXPECT_NE(board_only, 0u);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
    uint32_t bytes_on_4 = prepared_signature({ips({{6, {0x42}}, {16 + 0x100, {1, 2, 3, 4}}})});
    EXPECT_NE(bytes_on_4, one);
    // The PRG now holds the image made on board 4; signed as board 1 it gives the earlier
    // signature, so the bytes are equal and only the board told the two apart.
    EXPECT_EQ(signature_of(cart.prg, 1), one);
}

// ---- overlap ------------------------------------------------------------------

TEST(PatchOverlap, CountsPrgBytesWrittenByBoth) {
    load(CHR_RAM_64K);
    struct overlap_case {
        const char *what;
        bytes a, b;
        int count;
    };
    // The counts follow from the ranges: 0x10-0x1F and 0x18-0x27 share 8 bytes, and the run
    // 0x100-0x109 shares 0x105-0x109 with the literal, which is 5. Records starting at END - 1
    // share one byte inside the PRG and one past it, which is not counted.
    const overlap_case overlaps[] = {
        {"literal records", ips({{16 + 0x10, bytes(16, 1)}}), ips({{16 + 0x18, bytes(16, 2)}}), 8},
        {"a run against a literal", ips({run_rec(16 + 0x100, 10, 7)}), ips({{16 + 0x105, bytes(20, 1)}}), 5},
        {"a byte written twice counts once", ips({{16, {1}}, {16, {2}}}), ips({{16, {3}}}), 1},
        {"header bytes do not count", ips({{6, {0x42}}}), ips({{6, {0x42}}}), 0},
        {"beyond the PRG does not count", ips({{END - 1, {1, 2}}}), ips({{END - 1, {3, 4}}}), 1},
        {"apart", ips({{16, {1}}}), ips({{17, {1}}}), 0},
        {"a malformed patch", ips({{16, {1}}}), ips({{16, {1}}}, false), 0},
    };
    for (const overlap_case &c : overlaps) {
        SCOPED_TRACE(c.what);
        patch_src a = src(c.a), b = src(c.b);
        EXPECT_EQ(patch_overlap_src(&a, &b), c.count);
        // The count must not depend on which patch is given first.
        EXPECT_EQ(patch_overlap_src(&b, &a), c.count);
    }
}

}  // namespace
