// The public test ROMs and this project's own (tests/roms), run headless
// through the interpreter. Each row either passes, or is a known result of this
// machine's design (kept so that any change of outcome is noticed), with the
// reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sys.h"
#include "tools/romrun_report.h"

namespace {

// Rows fill these members by position, so their order is part of the table's format. A row with
// three values takes the default folder; a fourth value overrides it, as the last two rows do.
struct rom_case {
    const char *path;  // under `folder`
    int frames;        // upper bound; the run stops when the ROM reports
    // Serves as both switch and message: the test looks at the pointer, so any non-null text, even
    // an empty one, turns the expectation round.
    const char *known_failure;  // null: must pass
    const char *folder = HALVRETH_TESTROMS;
};


// The table is a function-local static, built on the first call. The range, the row names and the
// test bodies thus share one table, and an index means the same row in each of them.
const std::vector<rom_case> &cases() {
    static const std::vector<rom_case> table = {
        {"instr_test-v5/rom_singles/01-basics.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/02-implied.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/03-immediate.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/04-zero_page.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/05-zp_xy.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/06-absolute.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/07-abs_xy.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/08-ind_x.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/09-ind_y.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/10-branches.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/11-stack.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/12-jmp_jsr.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/13-rts.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/14-rti.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/15-brk.nes", 600, nullptr},
        {"instr_test-v5/rom_singles/16-special.nes", 600, nullptr},
        {"instr_test-v5/all_instrs.nes", 3000, nullptr},
        {"instr_test-v5/official_only.nes", 3000, nullptr},
        {"cpu_timing_test6/cpu_timing_test.nes", 1200, nullptr},
        {"branch_timing_tests/1.Branch_Basics.nes", 600, nullptr},
        {"branch_timing_tests/2.Backward_Branch.nes", 600, nullptr},
        {"branch_timing_tests/3.Forward_Branch.nes", 600, nullptr},
        {"cpu_dummy_reads/cpu_dummy_reads.nes", 600, nullptr},
        {"cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 600, nullptr},
        {"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 600, nullptr},
        {"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", 600, nullptr},
        {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 600, nullptr},
        {"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/06-suppression.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", 600, nullptr},
        {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", 600, nullptr},
        {"ppu_vbl_nmi/ppu_vbl_nmi.nes", 3000, nullptr},
        {"sprite_hit_tests_2005.10.05/01.basics.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/02.alignment.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/03.corners.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/04.flip.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/05.left_clip.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/06.right_edge.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/08.double_height.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/10.timing_order.nes", 600, nullptr},
        {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", 600, nullptr},
        {"oam_read/oam_read.nes", 600, nullptr},
        {"blargg_ppu_tests_2005.09.15b/palette_ram.nes", 600, nullptr},
        {"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", 600, nullptr},
        {"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", 600, nullptr},
        {"blargg_ppu_tests_2005.09.15b/vram_access.nes", 600, nullptr},
        {"blargg_ppu_tests_2005.09.15b/power_up_palette.nes", 600,
         "palette RAM is zero at power-on, not the values of one particular console"},
        {"mmc3_test_2/rom_singles/1-clocking.nes", 600, nullptr},
        {"mmc3_test_2/rom_singles/2-details.nes", 600, nullptr},
        {"mmc3_test_2/rom_singles/3-A12_clocking.nes", 600, nullptr},
        {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 600, nullptr},
        {"mmc3_test_2/rom_singles/5-MMC3.nes", 600, nullptr},
        // The older board (MMC3A) fires on a reload to 0 only when $C001 asked
        // for it; the newer one on every clock that leaves 0. Both ROMs have
        // the same iNES 1.0 header, so nothing tells which board is meant.
        {"mmc3_test_2/rom_singles/6-MMC3_alt.nes", 600, "this is the newer board's counter; the test is for the older one"},
        {"apu_test/rom_singles/1-len_ctr.nes", 600, nullptr},
        {"apu_test/rom_singles/2-len_table.nes", 600, nullptr},
        {"apu_test/rom_singles/3-irq_flag.nes", 600, nullptr},
        {"apu_test/rom_singles/4-jitter.nes", 600, nullptr},
        {"apu_test/rom_singles/5-len_timing.nes", 600, nullptr},
        {"apu_test/rom_singles/6-irq_flag_timing.nes", 600, nullptr},
        {"apu_test/rom_singles/7-dmc_basics.nes", 600, nullptr},
        {"apu_test/rom_singles/8-dmc_rates.nes", 600, nullptr},
        {"apu_test/apu_test.nes", 3000, nullptr},
        {"cpu_interrupts_v2/cpu_interrupts.nes", 3000, nullptr},
        {"len_write_timing.nes", 600, nullptr, HALVRETH_OWN_ROMS},
        {"ppu_overflow_timing.nes", 600, nullptr, HALVRETH_OWN_ROMS},
    };
    return table;
}

// The parameter is an index into cases() and not the row itself, which lets row_name() and the
// test body look up the same entry.
class TestRom : public ::testing::TestWithParam<size_t> {};

// Loads one ROM, runs it until it reports or its frame limit is reached, then compares the verdict
// with what the row expects.
TEST_P(TestRom, ReportsTheExpectedResult) {
    const rom_case &c = cases()[GetParam()];
    std::string path = std::string(c.folder) + "/" + c.path;
    // A load error must end the test here, since the loop below would otherwise run without this
    // row's ROM.
    ASSERT_EQ(nes_load(path.c_str()), 0) << path;
    // Value-initialised, so each row starts with an empty watch; romrun_check() gets the same
    // object before every frame and the verdict is read from it afterwards.
    romrun_watch w{};
    int frames = 0;
    // The limit is tested first and the ROM is checked before each frame. With a limit of 600, the
    // checks see the machine after 0 to 599 frames.
    while (frames < c.frames && !romrun_check(w)) {
        nes_run_frame();
        frames++;
    }
    // This holds for known failures too: such a ROM has to finish and report its failure. One that
    // hangs fails the test even when the row gives a reason.
    EXPECT_TRUE(w.done) << "no final result within " << c.frames << " frames";
    // Both texts are collected after the run and serve as the message when a row that must pass
    // does not.
    std::string report = romrun_text_6004() + romrun_screen_text();
    // A known failure reverses the check: if power_up_palette.nes began to pass, its row would
    // fail until the reason is removed from the table. The if/else needs no braces because gtest's
    // macros are built to be used as single statements.
    if (c.known_failure)
        EXPECT_FALSE(romrun_passed(w)) << "now passes; drop it from the known results (" << c.known_failure << ")";
    else
        EXPECT_TRUE(romrun_passed(w)) << report;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique within the suite.
std::string row_name(const ::testing::TestParamInfo<size_t> &info) {
    std::string n = cases()[info.param].path;
    // Cuts the name after the first slash: "apu_test/rom_singles/1-len_ctr.nes" ends up as
    // "rom_singles_1_len_ctr_nes". Without a slash, npos + 1 wraps to 0 and the whole name stays.
    // Two rows that differ only before the first slash, or only in `folder`, would get the same
    // name.
    n = n.substr(n.find('/') + 1);
    // The cast matters because isalnum() is undefined for negative values, which a plain char can
    // hold.
    for (char &ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return n;
}

// Range excludes its end, so the indexes run from 0 to size() - 1 and a new row in the table
// becomes a test without further changes.
INSTANTIATE_TEST_SUITE_P(Public, TestRom, ::testing::Range<size_t>(0, cases().size()), row_name);

}  // namespace
