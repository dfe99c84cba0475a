// The patch-and-state self-test. Its states go to slot 9 of a scratch save
// folder made for the run and removed after it, so the player's slot 9 of
// the ROM is never touched.
#include "patch/state_patch_selftest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/config.h"
#include "app/rom.h"
#include "app/saves.h"
#include "app/shell.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "patch/patch.h"
#include "patch/patch_list.h"
#include "platform/plat_file.h"

// Drives the emulator frame by frame through switches of patches, saves and loads, and prints an
// ok or FAIL line for what it finds. A fixed script first takes one whole-game hack through
// restarts, live switches and loads; then pairs of selections are tried, saving under one and
// loading under the other. Changed selections are only requested, so frames must be played before
// their effect is checked. The steps share one running game and one save slot, so each depends on
// what the previous ones left behind.
static uint32_t rnd = 12345;
static int play_random;
static int failures;

// Repeated values weigh the draw: 0x01 stands three times among the ten, so it comes up in about
// three draws of ten, and no buttons in two.
static const uint8_t random_pads[10] = {0x00, 0x00, 0x01, 0x01, 0x02, 0x10, 0x20, 0x40, 0x80, 0x01};

// Without play_random the pad stays at 0 throughout. With it, a new pad is drawn on frame 0 and
// every 12 frames after, and held in between.
static void play(int frames) {
    uint8_t pad = 0;
    for (int i = 0; i < frames; i++) {
        if (play_random && i % 12 == 0) {
            rnd = rnd * 1664525u + 1013904223u;
            // Takes the upper half of the generator, since the low bits of one that wraps at 2^32
            // repeat after short periods.
            pad = random_pads[(rnd >> 16) % 10];
        }
        nes_set_pad(0, pad);
        patch_live(1);
        nes_run_frame();
        patch_live(0);
        poll_patch_switch();
    }
}

// A failure is counted and the run goes on, so one broken step can make later checks fail too.
static void check(bool ok, const char *sentence) {
    printf("%s %s\n", ok ? "ok:  " : "FAIL:", sentence);
    if (!ok) failures++;
}

static bool jammed() { return cpu.jammed != 0; }

// Refuses when no switch is waiting, which the callers report as a failed check. The switch comes
// before the power-on so that the game begins under the new set.
static bool reset() {
    if (!rom.ok || !patch_pending()) return false;
    patch_switch(1);
    shell_power_on();
    patches_and_achievements();
    refresh_patch_items();
    return true;
}

// Only asks for the change; callers play several hundred frames, or call reset, before they expect
// it in patch_count.
static void set_entry(int h, int on) {
    patch_entries[h].on = on;
    apply_patches(0);
}

static void save() {
    if (rom.ok) state_save();
}

int state_patch_select(unsigned mask, int m) {
    // Entries from m up are switched off, and the test of i < m also keeps the shift in range.
    // With mask 5 and m 4, entries 0 and 2 go on, 1 and 3 off.
    for (int i = 0; i < n_patch_entries; i++) patch_entries[i].on = i < m && (mask >> i & 1);
    apply_patches(0);
    if (patch_needs_restart()) return 2;
    play(120);
    // At most 20 more rounds, so a switch that never finds its moment ends after 2520 frames with
    // result 0.
    for (int i = 0; i < 20 && patch_pending(); i++) play(120);
    return patch_pending() ? 0 : 1;
}

static void scripted_checks(int h) {
    play(2500);
    // This state is unpatched and from a game begun without the hack, which is why the load
    // further down switches the entry off instead of leaving it pending.
    save();
    set_entry(h, 1);
    play(600);
    check(patch_needs_restart() == 1 && patch_count() == 0 && !jammed(),
          "switched on in a game begun without it, the hack waits for a restart and the game goes on");
    bool done = reset();
    check(done && patch_count() == 1 && patch_pending() == 0, "a reset puts it in");
    play(2500);
    check(!jammed(), "and the game runs under it");
    int loaded = state_load();
    check(loaded && patch_count() == 0,
          "a state saved without the hack loads with the hack on, into the image it was saved from");
    check(patch_pending() == 0 && patch_entries[h].on == 0, "and keeps its own patches: the hack cannot join that game");
    play(600);
    check(patch_count() == 0 && !jammed(), "which goes on without it");
    set_entry(h, 1);
    done = reset();
    check(done && patch_count() == 1, "started again with the hack");
    play(2500);
    save();
    set_entry(h, 0);
    play(600);
    check(patch_count() == 0 && patch_pending() == 0, "the hack went out while the game ran");
    loaded = state_load();
    // Checked before any frame runs: the load itself must bring the hack's image back, though the
    // entry is off. The 600 frames after it let the selection take over again.
    check(loaded && patch_count() == 1, "a state saved with the hack loads with it off, into the image it was saved from");
    play(600);
    check(patch_count() == 0 && patch_pending() == 0 && !jammed(), "and the game is unpatched again a moment later");
    // Also an unpatched state, but of a game begun with the hack, so after loading it the hack may
    // rejoin live and is expected to be pending rather than dropped.
    save();
    set_entry(h, 1);
    play(600);
    check(patch_count() == 1 && patch_pending() == 0, "the hack came back while the game ran");
    loaded = state_load();
    check(loaded && patch_count() == 0 && patch_pending() == 1, "the unpatched state of that game loads with the hack on");
    play(600);
    check(patch_count() == 1 && patch_pending() == 0 && !jammed(), "and the hack takes over again");
    save();
    loaded = state_load();
    check(loaded && patch_pending() == 0, "a state loads under the set it was saved with, as before");
    set_entry(h, 0);
    play(600);
    check(patch_count() == 0 && patch_pending() == 0, "the hack went out again");
    // Resets the game as it stands, without the hack, unlike reset() above, which puts the waiting
    // set in first. From here the game again counts as begun without it.
    nes_reset();
    play(900);
    set_entry(h, 1);
    play(600);
    check(patch_needs_restart() == 1 && patch_count() == 0 && !jammed(),
          "after a reset of the game without the hack, the hack waits for a restart again");
    done = reset();
    check(done && patch_count() == 1 && patch_pending() == 0, "and the next reset puts it in");
    play(2500);
    check(!jammed(), "under which the game runs");
}

static void starting_state(const char *path) {
    static uint8_t image[NES_STATE_SIZE];
    FILE *f = nes_fopen(path, "rb");
    size_t got = f ? fread(image, 1, nes_state_size(), f) : 0;
    if (f) fclose(f);
    // A file that is absent or empty gives got = 0 and is reported as a bad image, without trying
    // a load.
    nes_state_result r = got > 0 ? nes_state_load(image, got) : NES_STATE_BAD_IMAGE;
    if (r == NES_STATE_OTHER_PATCHES) r = state_load_across(image, got);
    check(r == NES_STATE_OK, "the starting state loads (the game in play)");
    // Random buttons are pressed only once a state is loaded, and stay on for the pairs that
    // follow.
    play_random = r == NES_STATE_OK;
    printf("      it is of a game begun %s\n", patch_boot_image() ? "with the hack" : "without the hack");
}

// Puts one selection of a pair in force; *result is what state_patch_select
// gave. A selection that needs a restart leaves the pair out and puts the
// selection back to none: false then.
static bool select_for_pair(unsigned mask, int m, int *result, int *left_out) {
    *result = state_patch_select(mask, m);
    // Result 0, still pending, also passes here; the caller turns it into a failure by requiring
    // 1.
    if (*result != 2) return true;
    (*left_out)++;
    state_patch_select(0, m);
    return false;
}

// Order matters, so (a, b) and (b, a) are separate pairs: 4 entries give 16 selections and up to
// 240 pairs. Pairs left out do not count towards limit.
static void pairs_of_selections(int m, int limit) {
    int tried = 0, other_image = 0, waits = 0, left_out = 0, failed = 0;
    unsigned n = 1u << m;
    for (unsigned a = 0; a < n && tried < limit; a++) {
        for (unsigned b = 0; b < n && tried < limit; b++) {
            if (a == b) continue;
            int ra, rb;
            // Selection a is put back for every b, because the round before ended under another
            // one.
            if (!select_for_pair(a, m, &ra, &left_out)) continue;
            uint32_t sa = patch_signature();
            uint64_t fa = ppu.frame_count;
            save();
            if (!select_for_pair(b, m, &rb, &left_out)) continue;
            uint32_t sb = patch_signature();
            int loaded = state_load();
            // Tested before another frame runs: the signature and the frame counter must be
            // exactly those of the moment of saving.
            bool good = loaded && ra == 1 && rb == 1 && patch_signature() == sa && ppu.frame_count == fa;
            // Two different masks may still have equal signatures, so only loads that really
            // crossed sets are counted.
            if (loaded && sa != sb) other_image++;
            play(120);
            for (int i = 0; i < 20 && patch_pending(); i++) {
                play(120);
                // Counts rounds, not pairs: one pair that needs three extra rounds adds 3.
                waits++;
            }
            tried++;
            // By now b's set must be in force again, and the frame counter must have moved past
            // the saved one, which shows that the loaded game ran on.
            if (!good || patch_signature() != sb || patch_pending() || jammed() || ppu.frame_count <= fa) {
                printf("FAIL: saved under selection %u, loaded under %u (loaded %d, image now %08X, wanted %08X, "
                       "pending %d, jammed %d, pc $%04X)\n",
                       a, b, loaded, patch_signature(), sb, patch_pending(), cpu.jammed ? 1 : 0, cpu.pc);
                failed++;
            }
        }
    }
    failures += failed;
    printf("%s %d pairs of selections: saved under one, loaded under the other (%d of them into another image), the "
           "chosen patches back in force afterwards; %d waits of more than two seconds; %d pairs left out (a restart "
           "needed)\n",
           failed ? "FAIL:" : "ok:  ", tried, other_image, waits, left_out);
}

int state_patch_selftest(const char *state_path, int pairs) {
    int h = -1;
    for (int i = 0; i < n_patch_entries && h < 0; i++)
        if (patch_entries[i].kind == 4) h = i;
    // Leaves before anything is changed, and counts as a pass.
    if (h < 0) {
        printf("state-patch-test: this build has no whole-game hack to test with\n");
        return 0;
    }
    // A save folder of the test's own: the player's slot 9 stays as it is.
    char saved_dir[sizeof rom.state_dir];
    memcpy(saved_dir, rom.state_dir, sizeof saved_dir);
    char scratch[] = "/tmp/brenn-state-patch-XXXXXX";
    if (!mkdtemp(scratch)) {
        printf("state-patch-test: cannot make a scratch save folder\n");
        return 1;
    }
    snprintf(rom.state_dir, sizeof rom.state_dir, "%s", scratch);
    int saved_slot = config.state_slot;
    config.state_slot = 9;
    // These statics outlive a run, so they are set again here; the same seed gives the same button
    // sequence each time.
    failures = 0;
    rnd = 12345;
    play_random = 0;
    for (int i = 0; i < n_patch_entries; i++) patch_entries[i].on = 0;
    patches_shown = 1;
    // The empty selection goes in at once and before the power-on, so the game begins unpatched,
    // as the first scripted check requires.
    apply_patches(1);
    shell_power_on();
    shell.game_started = 1;

    scripted_checks(h);
    if (state_path) starting_state(state_path);
    // Capped at the first four entries, since the number of pairs grows about fourfold with each
    // entry added.
    pairs_of_selections(n_patch_entries < 4 ? n_patch_entries : 4, pairs);

    char slot9[sizeof rom.state_dir + 300];
    // The path is fetched while rom.state_dir still names the scratch folder, and the file is
    // removed first because rmdir takes only an empty folder.
    slot_path(9, slot9, sizeof slot9);
    unlink(slot9);
    rmdir(scratch);
    memcpy(rom.state_dir, saved_dir, sizeof saved_dir);
    config.state_slot = saved_slot;
    printf("state-patch-test: %s (%d failure%s)\n", failures ? "FAILED" : "all passed", failures,
           failures == 1 ? "" : "s");
    return failures ? 1 : 0;
}
