// Self-tests, and the dispatch that runs the one the command line asks for.
#include "app/selftest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/controls.h"
#include "app/display.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/options.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/screenshot.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/apu.h"
#include "core/cart.h"
#include "core/digest.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "frontend/audio_out.h"
#include "frontend/rewind.h"
#include "frontend/touchpad.h"
#include "platform/plat_file.h"

// Runs the check or test picture that the command line asks for in place of play, and gives its
// result as an exit code. selftest_asked picks one kind from the options, and selftest_dispatch
// runs it, after needs_rom where a loaded cartridge is required. The tests drive the real machine,
// menu and controls through their global state; several reach the same point in two ways and
// compare hashes of the machine or of the picture. The fields of selftest_seam each spoil one
// step, which makes the matching check fail.
selftest_seams selftest_seam;

// Saves the machine into buf, which must hold size bytes, and hashes those bytes, so that two runs
// can be compared by one number. Size 0 gives the FNV basis, which is the hash of no bytes; a
// failed save gives 0.
uint64_t machine_hash(uint8_t *buf, size_t size) {
    if (size == 0) return DIGEST_FNV1A64_BASIS;
    // The audio ring's positions are zeroed for the save, so that two runs that differ just in how
    // far the sound was read still hash alike. They are put back before rc is looked at, so a
    // failed save leaves the ring as it was too.
    uint32_t w = apu.ring_write, r = apu.ring_read;
    apu.ring_write = apu.ring_read = 0;
    int rc = nes_state_save(buf, size);
    apu.ring_write = w;
    apu.ring_read = r;
    if (rc != 0) return 0;
    return digest_fnv1a64(buf, size);
}

// Covers the picture alone: a difference elsewhere in the machine goes unnoticed until it shows on
// screen.
static uint64_t picture_hash() { return digest_fnv1a64(ppu.fb, sizeof ppu.fb); }

static void run_frame_quiet() {
    nes_run_frame();
    audio_out_pump(1, config.volume);
}

static void present() { SDL_RenderPresent(shell.renderer); }

// Plays the same frames twice, the second time with a detour after each one: save, two frames
// ahead, load. Equal hashes mean that the detours left no trace in the machine's saved state.
// Returns 0 when the hashes match and the picture was written.
int selftest_runahead(int frames, const char *png) {
    static uint8_t wram[sizeof cart.wram];
    static uint8_t buf[NES_STATE_SIZE], snap[NES_STATE_SIZE];
    size_t size = nes_state_size();
    memcpy(wram, cart.wram, sizeof wram);
    // The first run starts from the machine as it stands, so the caller must hand it over freshly
    // powered on, as shell_power_on leaves it for the second run.
    for (int i = 0; i < frames; i++) run_frame_quiet();
    uint64_t h1 = machine_hash(buf, size);
    // The first run may have written to battery RAM. Without this copy the second run could start
    // from other saves, and the hashes would differ for that reason alone.
    memcpy(cart.wram, wram, sizeof wram);
    shell_power_on();
    for (int i = 0; i < frames; i++) {
        run_frame_quiet();
        // Frames count from 1 here, so a seam value of 0 disturbs nothing. The flip comes before
        // the save, so the load at the end of the detour keeps it.
        if (i + 1 == selftest_seam.runahead_disturb_frame) ram[0x7FF] ^= 0x5A;
        nes_state_save(snap, size);
        nes_run_frame();
        nes_run_frame();
        nes_state_load(snap, size);
    }
    uint64_t h2 = machine_hash(buf, size);
    draw_game_ex(shell.renderer, 0);
    present();
    int written = screenshot_write_frame(draw_view(shell.renderer), png) == 0;
    printf("selftest: %d frames, %s -> %s; run-ahead determinism %s\n", frames, written ? "wrote" : "FAILED to write",
           png, h1 == h2 ? "OK" : "MISMATCH");
    return written && h1 == h2 ? 0 : 1;
}

// Writes the window with one menu tab showing. No ROM is needed: without one the game frames are
// skipped and the menu is drawn all the same.
int selftest_ui_shot(const char *png, int tab, int frames) {
    menu_show_tab(tab >= 0 && tab < UI_MAX_TABS ? tab : 0);
    if (menu.ui.tab == TAB_UPDATES) {
        // Stands for a press of the update button: the item goes into the upper 32 bits of the
        // result and the action into the lower ones. The cast has to come before the shift, which
        // needs the wide type.
        menu_action((ui_result)ID_UPDATE << 32 | UI_ACTIVATED);
        // Waits for the check to finish, at most 3000 times 10 ms, so about 30 seconds.
        for (int i = 0; i < 3000; i++) {
            update_status st{};
            if (!svc_call(services.update.update_poll, &st) || st.state != UPDATE_CHECKING) break;
            SDL_Delay(10);
        }
        refresh_update_items();
    }
    for (int i = 0; rom.ok && i < frames; i++) run_frame_quiet();
    // SDL leaves the back buffer undefined after a present, so the menu is drawn a second time and
    // read back before another present.
    draw_menu();
    present();
    draw_menu();
    int written = screenshot_write_window(shell.renderer, png) == 0;
    printf("ui-shot: %s -> %s\n", written ? "wrote" : "FAILED", png);
    return written ? 0 : 1;
}

// Indexed by config.shader, 0 to 4, so the order here must follow that setting's values.
static const char *const shader_names[] = {"Off", "Scanlines", "CRT", "CRT curved", "Glow"};

// Plays some frames, from a state file or from the machine as it stands, and writes the window
// with a message on it. Returns 1 when the state does not load or the picture cannot be written.
int selftest_game_shot(const char *png, int frames, const char *state_path) {
    if (state_path) {
        static uint8_t image[NES_STATE_SIZE];
        size_t size = nes_state_size();
        FILE *f = nes_fopen(state_path, "rb");
        size_t got = f ? fread(image, 1, size, f) : 0;
        if (f) fclose(f);
        // A file that did not open leaves got at 0 and so fails here together with one that is too
        // short.
        if (got != size || nes_state_load(image, size) != NES_STATE_OK) {
            fprintf(stderr, "game-shot: cannot load the state %s\n", state_path);
            return 1;
        }
    }
    for (int f = 0; f < frames; f++) {
        // Without a state file, Start is held for ten frames, 150 to 159 counted from 0. After a
        // loaded state no button is pressed.
        nes_set_pad(0, !state_path && f >= 150 && f <= 159 ? NES_START : 0);
        run_frame_quiet();
    }
    // No state is saved here; the call just puts a message on screen for the picture.
    osd("State saved to slot %d", config.state_slot);
    osd_until = UINT64_MAX; // in the picture however long the drawing takes
    // The second pass is drawn after the present and read before the next one, because a present
    // leaves the back buffer undefined.
    for (int i = 0; i < 2; i++) {
        draw_game_ex(shell.renderer, 0);
        osd_draw_overlays(shell.renderer, 1);
        if (i == 0) present();
    }
    int written = screenshot_write_window(shell.renderer, png) == 0;
    // Values out of range fall back to entry 0, so that the name tables are not read past their
    // ends. This concerns the printed line, not the picture.
    int shader = config.shader >= 0 && config.shader <= 4 ? config.shader : 0;
    int idx = config.res_idx >= 0 && config.res_idx < display_res.n ? config.res_idx : 0;
    printf("game-shot: %s -> %s (shader %s, resolution %s, display mode %d)\n", written ? "wrote" : "FAILED", png,
           shader_names[shader], display_res.n > 0 ? display_res.names[idx] : "Auto (window size)", config.display_mode);
    return written ? 0 : 1;
}

// ---- The chord test ----

struct check_count {
    int failures = 0;
    // Both forms are used as printf formats, so each must hold exactly one %s, for the sentence.
    void check(bool ok, const char *sentence, const char *ok_form, const char *fail_form) {
        printf(ok ? ok_form : fail_form, sentence);
        if (!ok) failures++;
    }
};

static void summary(const char *name, int failures) {
    printf("%s: %s (%d failure%s)\n", name, failures ? "FAILED" : "all passed", failures, failures == 1 ? "" : "s");
}

// Battery RAM as it was when selftest_chord began. Each run starts from this copy, and the end of
// the test puts it back.
static uint8_t chord_test_wram[sizeof cart.wram];
static int chord_test_frames;

// One turn of play with a given pad. On the chord it returns 1, puts chord_rollback's result in
// *out and runs no frame; otherwise it records, runs one frame, returns 0 and leaves *out alone.
static int chord_test_step(nes_buttons pad, uint8_t *buf, int *out) {
    controls.pad_override = pad;
    nes_buttons p = game_pad();
    if (chord_pressed(p, controls.prev_game_pad)) {
        controls.prev_game_pad = p;
        *out = selftest_seam.chord_undo_off ? 0 : chord_rollback(buf);
        return 1;
    }
    controls.prev_game_pad = p;
    // The record is made before the frame runs, so that a rollback can return to the moment before
    // the press.
    chord_record(p);
    nes_set_pad(0, p);
    nes_run_frame();
    chord_test_frames++;
    // Each second frame gets a rewind record. The flag ties it to its chord record, so that
    // undoing the frame can drop the rewind record as well.
    if (chord_test_frames % 2 == 0) {
        nes_state_save(buf, nes_state_size());
        rewind_push(buf);
        if (controls.chord_count > 0) controls.chord_pushed[(controls.chord_head + 9) % CHORD_FRAMES] = 1;
    }
    return 0;
}

// Gives each run the same start, so that hashes taken after equal numbers of frames can be
// compared. Resetting the frame counter also keeps the rewind records on the same frames.
static void chord_test_start_run() {
    memcpy(cart.wram, chord_test_wram, sizeof cart.wram);
    shell_power_on();
    history_reset();
    controls.prev_game_pad = 0;
    controls.suppress_mask = 0;
    chord_test_frames = 0;
}

// Plays scripted button sequences and checks that pressing Start and Select together opens the
// menu and takes back a short press before it. The last checks call game_pad directly and run no
// frames.
int selftest_chord() {
    size_t size = nes_state_size();
    uint8_t *ring = (uint8_t *)malloc(size * CHORD_FRAMES);
    uint8_t *buf = (uint8_t *)malloc(size);
    uint8_t *hash_buf = (uint8_t *)malloc(size);
    // rewind_init is reached when all three allocations worked. On failure the buffers can be
    // freed unchecked, since free accepts null.
    if (!ring || !buf || !hash_buf || !rewind_init(size, 4194304)) {
        free(ring);
        free(buf);
        free(hash_buf);
        printf("chord-test: cannot allocate its buffers\n");
        return 1;
    }
    // The test's own ring takes the place of the one in controls; the old pointer and size come
    // back at the end.
    uint8_t *saved_ring = controls.chord_states;
    size_t saved_size = controls.chord_size;
    controls.chord_states = ring;
    controls.chord_size = size;
    svc_call(services.ach.ach_set_hardcore, 0);
    memcpy(chord_test_wram, cart.wram, sizeof chord_test_wram);
    check_count c;
    const char *ok = "ok:   %s\n", *fail = "FAIL: %s\n";
    const nes_buttons S = NES_START, E = NES_SELECT, BOTH = NES_START | NES_SELECT;
    int out = -1;
    auto steps = [&](int n, nes_buttons pad) {
        int opened = 0;
        for (int i = 0; i < n; i++) opened |= chord_test_step(pad, buf, &out);
        return opened;
    };

    chord_test_start_run();
    // 823 is 700 + 123, the length of the runs compared with A below. The Start run is as long,
    // 700 + 3 + 120, so A and B differ because of the button and not because of the time played.
    steps(823, 0);
    uint64_t A = machine_hash(hash_buf, size);
    chord_test_start_run();
    steps(700, 0);
    steps(3, S);
    steps(120, 0);
    uint64_t B = machine_hash(hash_buf, size);
    c.check(A != B, "reference: Start alone on the title screen changes what the game does", ok, fail);

    chord_test_start_run();
    steps(700, 0);
    uint64_t H = machine_hash(hash_buf, size);
    int n = rewind_count();
    // Start is down on frames 701 and 702. The second is even and gets a rewind record, so undoing
    // both frames must also bring rewind_count back to n.
    int r1 = chord_test_step(S, buf, &out), r2 = chord_test_step(S, buf, &out);
    c.check(r1 == 0 && r2 == 0, "Start alone does not open the menu", ok, fail);
    // Set to -1 before the step, so that a 0 or 2 found afterwards must have come from the
    // rollback.
    out = -1;
    int r = chord_test_step(BOTH, buf, &out);
    c.check(r == 1 && out == 2, "Start, Start, Start + Select: the menu opens and the 2 Start frames are undone", ok,
            fail);
    c.check(machine_hash(hash_buf, size) == H, "the machine is back to the moment before Start was pressed", ok, fail);
    c.check(rewind_count() == n, "the rewind history dropped the record made on an undone frame", ok, fail);
    // The undone machine stands at frame 700 again; 123 more frames bring it to 823, where A was
    // taken.
    steps(123, 0);
    c.check(machine_hash(hash_buf, size) == A, "playing on, the game runs exactly as if neither button had been pressed",
            ok, fail);

    uint64_t H2 = machine_hash(hash_buf, size);
    out = -1;
    r = chord_test_step(BOTH, buf, &out);
    c.check(r == 1 && out == 0 && machine_hash(hash_buf, size) == H2,
            "both pressed on the same frame: the menu opens, nothing to undo", ok, fail);

    // The empty step releases both buttons, so that Select counts as a new press. After 12 frames
    // of it the rollback must give 0 and leave the machine at H3.
    steps(1, 0);
    steps(12, E);
    uint64_t H3 = machine_hash(hash_buf, size);
    out = -1;
    r = chord_test_step(BOTH, buf, &out);
    c.check(r == 1 && out == 0 && machine_hash(hash_buf, size) == H3,
            "Select held 12 frames, then Start: the menu opens, the long press is not undone", ok, fail);

    controls.pad_override = S;
    // Buttons in suppress_mask stay hidden from the game until they are let go; here Start is
    // marked as if it were still down from the menu.
    controls.suppress_mask = S;
    c.check(game_pad() == 0, "resumed with Start still down: the game does not see it", ok, fail);
    controls.pad_override = BOTH;
    c.check(game_pad() == 0, "Select joining that Start (a closing chord) is hidden too and does not reopen the menu",
            ok, fail);
    controls.pad_override = 0;
    // Called for its side effect: seeing the pad empty is what ends the hiding, so the result is
    // not used.
    game_pad();
    controls.pad_override = E;
    c.check(game_pad() == E, "once released, Select reaches the game again", ok, fail);
    controls.pad_override = NES_A | NES_RIGHT;
    controls.suppress_mask = NES_A;
    c.check(game_pad() == NES_RIGHT, "resumed holding A and Right: A waits for a release, the d-pad passes", ok, fail);

    controls.pad_override = -1;
    memcpy(cart.wram, chord_test_wram, sizeof cart.wram);
    rewind_shutdown();
    controls.chord_states = saved_ring;
    controls.chord_size = saved_size;
    // The records counted here describe the test's ring, which is freed next, so none may be left
    // to be looked up in the restored one.
    controls.chord_count = 0;
    free(ring);
    free(buf);
    free(hash_buf);
    summary("chord-test", c.failures);
    return c.failures ? 1 : 0;
}

// ---- The trigger test ----

static int trig_step(int override, int *out_held) {
    controls.trig_override = override;
    int result = 0;
    if (controls.handheld) {
        result = trig_update();
    } else {
        // trig_update does not run in this case, so a trigger state from an earlier handheld step
        // would otherwise stay.
        controls.trig_now = 0;
    }
    *out_held = hotkey_held(BIND_FAST_FORWARD);
    return result;
}

// Feeds trigger states frame by frame, 0 for none, 1 for LT, 2 for RT and 3 for both, and counts
// menu openings and frames with fast-forward held. It needs no ROM, and it puts back the handheld
// flag and the binding that it borrows.
int selftest_trigger() {
    int saved_handheld = controls.handheld;
    pad_code saved_pad = config.pads[BIND_FAST_FORWARD];
    controls.handheld = 1;
    config.pads[BIND_FAST_FORWARD] = PAD_RT;
    auto clear = [] { controls.trig_latched = controls.trig_alone = controls.trig_now = 0; };
    clear();
    check_count c;
    const char *ok = "  ok   %s\n", *fail = "  FAIL %s\n";
    int held = 0, opens = 0, held_frames = 0;
    // n frames with a trigger state, counting menu openings and held frames.
    auto frames = [&](int n, int state) {
        opens = held_frames = 0;
        for (int i = 0; i < n; i++) {
            opens += trig_step(state, &held);
            held_frames += held;
        }
    };
    const int LT = 1, RT = 2, BOTH = 3;

    frames(3, RT);
    int o = opens, hf = held_frames;
    o += trig_step(BOTH, &held);
    hf += held;
    c.check(hf == 0 && o == 1, "RT, then LT 3 frames later: the menu opens and fast-forward never starts", ok, fail);
    frames(10, BOTH);
    // frames() zeroes both counters when it starts, so the first stretch is set aside here and the
    // check covers all 30 frames.
    o = opens, hf = held_frames;
    frames(20, RT);
    c.check(o + opens == 0 && hf + held_frames == 0,
            "after the chord: no second menu and no fast-forward until both are released", ok, fail);
    o = trig_step(0, &held);
    hf = held;
    // Fast-forward waits to see whether LT follows: of 20 frames the first five do not count and
    // frames 6 to 20 do, which makes 15.
    frames(20, RT);
    c.check(o + opens == 0 && hf + held_frames == 15, "released, then RT held: fast-forward from the sixth frame on",
            ok, fail);
    int r = trig_step(BOTH, &held);
    c.check(r == 1 && !held, "fast-forwarding, then LT: the menu opens and fast-forward stops", ok, fail);
    clear();
    trig_step(0, &held);
    r = trig_step(BOTH, &held);
    c.check(r == 1, "both triggers on the same frame: the menu opens", ok, fail);
    frames(30, BOTH);
    c.check(opens == 0, "both held: the menu opens once", ok, fail);
    clear();
    frames(30, LT);
    c.check(opens == 0 && held_frames == 0, "LT held alone: nothing happens (fast-forward is on RT)", ok, fail);
    r = trig_step(BOTH, &held);
    c.check(r == 1, "LT held, then RT: the menu opens", ok, fail);
    clear();
    trig_step(0, &held);
    // Sets the latch by hand, as after a binding was made. One frame with both triggers up clears
    // it and the chord works; in the next case RT stays down, so the latch holds and the chord is
    // ignored.
    controls.trig_latched = 1;
    trig_step(0, &held);
    r = trig_step(BOTH, &held);
    c.check(r == 1, "a binding made without the triggers: the chord works right after", ok, fail);
    clear();
    trig_step(RT, &held);
    controls.trig_latched = 1;
    trig_step(RT, &held);
    r = trig_step(BOTH, &held);
    c.check(r == 0, "a binding made with RT: pulling LT next opens nothing", ok, fail);
    controls.handheld = 0;
    clear();
    r = trig_step(0, &held);
    r += trig_step(BOTH, &held);
    c.check(r == 0, "desktop builds: LT + RT is no chord", ok, fail);

    controls.handheld = saved_handheld;
    config.pads[BIND_FAST_FORWARD] = saved_pad;
    controls.trig_override = -1;
    clear();
    summary("trigger-test", c.failures);
    return c.failures ? 1 : 0;
}

// ---- The rewind test ----

static nes_buttons rewind_test_pad(int f) {
    // The buttons depend on the frame number alone, so a frame replayed after a rewind gets the
    // same input as the first time.
    if ((f >= 150 && f <= 159) || (f >= 400 && f <= 409)) return NES_START;
    if (f >= 600 && f <= 699) return NES_RIGHT;
    return 0;
}

static void rewind_test_frame(int f) {
    nes_set_pad(0, rewind_test_pad(f));
    nes_run_frame();
}

// Plays forward with a picture hash for each frame and a rewind record on each even one, then
// walks back through the records and forward again. At each step one frame is replayed from the
// restored state and its picture compared. The last part checks how long undone steps stay
// available.
int selftest_rewind(int frames) {
    if (frames > REWIND_TEST_MAX_FRAMES) {
        printf("rewind-test: %d frames is more than the %d this test takes\n", frames, REWIND_TEST_MAX_FRAMES);
        return 1;
    }
    // Rounds down to an even number, since records are made on even frames: 601 becomes 600.
    int n2 = frames & ~1;
    size_t size = nes_state_size();
    uint8_t *buf = (uint8_t *)malloc(size);
    uint8_t *final_state = (uint8_t *)malloc(size);
    uint64_t *hash = (uint64_t *)calloc((size_t)n2 + 2, sizeof(uint64_t));
    if (!buf || !final_state || !hash || !rewind_init(size, 8388608)) {
        free(buf);
        free(final_state);
        free(hash);
        printf("rewind-test: init failed\n");
        return 1;
    }
    bool failed = false;
    int back = 0, fwd = 0;
    size_t bytes = 0;
    for (int f = 1; f <= n2; f++) {
        rewind_test_frame(f);
        hash[f] = picture_hash();
        if (f % 2 == 0) {
            // The seam keeps a record of a machine that never ran: its
            // backdrop colour off, which the very next frame shows.
            bool corrupt = f == selftest_seam.rewind_corrupt_frame;
            if (corrupt) ppu.palette[0] ^= 0x01;
            nes_state_save(buf, size);
            // Flipped back at once, so the game plays on undisturbed and just the saved record is
            // wrong.
            if (corrupt) ppu.palette[0] ^= 0x01;
            rewind_push(buf);
        }
    }
    bytes = rewind_bytes_used();
    nes_state_save(final_state, size);
    // A pop goes past the newest record to the one before it. With n2 at 600 the first pop gives
    // the machine after frame 598, and frame 599 is replayed and compared; the last turn, k = 4,
    // replays frame 3. That makes 299 steps.
    for (int k = n2; k > 3 && !failed; k -= 2) {
        if (!rewind_pop(buf)) {
            printf("rewind-test: history ended early at frame %d\n", k);
            failed = true;
            break;
        }
        nes_state_load(buf, size);
        apu_flush_samples();
        rewind_test_frame(k - 1);
        if (picture_hash() != hash[k - 1]) {
            printf("rewind-test: frame %d differs after rewinding\n", k - 1);
            failed = true;
            break;
        }
        back++;
    }
    if (!failed) {
        // Plays 60 frames inside the undo window. No record may be made there, and all the steps
        // taken back must still be there to redo.
        controls.redo_hold = REDO_HOLD_FRAMES;
        int made = 0;
        for (int f = 1; f <= 60; f++) {
            nes_set_pad(0, NES_RIGHT);
            nes_run_frame();
            made += history_step(f, buf, size);
        }
        if (made) {
            printf("rewind-test: %d records made inside the undo window\n", made);
            failed = true;
        } else if (rewind_redo_count() != back) {
            printf("rewind-test: %d steps can be undone, expected %d\n", rewind_redo_count(), back);
            failed = true;
        }
    }
    // The walk back ended on the record of frame 2, so the first redo gives frame 4 and frame 5 is
    // replayed.
    for (int k = 4; !failed && k <= n2; k += 2) {
        if (!rewind_redo(buf)) {
            printf("rewind-test: forward history ended early at frame %d\n", k);
            failed = true;
            break;
        }
        // No hash exists past frame n2, so the newest record is compared byte for byte with the
        // final state instead.
        if (k < n2) {
            nes_state_load(buf, size);
            apu_flush_samples();
            rewind_test_frame(k + 1);
            if (picture_hash() != hash[k + 1]) {
                printf("rewind-test: frame %d differs going forward again\n", k + 1);
                failed = true;
                break;
            }
        } else if (memcmp(buf, final_state, size) != 0) {
            printf("rewind-test: forward did not return to the newest state\n");
            failed = true;
            break;
        }
        fwd++;
    }
    if (!failed && (rewind_redo(buf) || rewind_redo_count() != 0)) {
        printf("rewind-test: forward went past the newest state\n");
        failed = true;
    }
    // Two steps back leave something to redo, then play goes on past the end of the window. The
    // first new record may not come before frame 90, and by the end nothing may be left to redo.
    // If no record is made, first stays 0 and fails the same test.
    if (!failed) {
        rewind_pop(buf);
        rewind_pop(buf);
        nes_state_load(buf, size);
        controls.redo_hold = REDO_HOLD_FRAMES;
        int first = 0;
        for (int f = 1; f <= 94; f++) {
            nes_run_frame();
            if (history_step(f, buf, size) && !first) first = f;
        }
        if (first < 90 || rewind_redo_count() != 0) {
            printf("rewind-test: the undo window ended at frame %d, expected %d\n", first, 90);
            failed = true;
        }
    }
    // Can be 0 for 0 or 1 frames, so the average below is guarded against a division by zero.
    int records = frames / 2;
    printf("rewind-test: %d frames forward, %d steps back, %d steps forward again: %s; history %zu bytes (%.0f bytes "
           "per record)\n",
           n2, back, fwd, failed ? "FAILED" : "all matched", bytes, records > 0 ? (double)bytes / records : 0.0);
    free(buf);
    free(final_state);
    free(hash);
    rewind_shutdown();
    return failed ? 1 : 0;
}

// Returns 1 when the ROM is missing, after printing why; the dispatch turns that into exit code 1.
static int needs_rom(const char *name) {
    if (rom.ok) return 0;
    fprintf(stderr, "%s: no valid ROM (%s)\n", name, rom.status);
    return 1;
}

// The first match wins when several tests are asked for. SDL_main also calls this before the data
// folder and the ROM are set up, so the answer must rest on the options alone.
selftest_kind selftest_asked(const shell_options &o) {
    if (o.touch_test) return SELFTEST_TOUCH;
    if (o.trigger_test) return SELFTEST_TRIGGER;
    if (o.state_patch_test) return SELFTEST_STATE_PATCH;
    if (o.chord_test) return SELFTEST_CHORD;
    if (o.rewind_test > 0) return SELFTEST_REWIND;
    if (o.game_shot_png) return SELFTEST_GAME_SHOT;
    if (o.ui_shot_png) return SELFTEST_UI_SHOT;
    if (o.selftest > 0) return SELFTEST_RUNAHEAD;
    return SELFTEST_NONE;
}

// Returns the exit code of the test that ran, or -1 when none was asked for, which tells SDL_main
// to go on with the start.
int selftest_dispatch(const shell_options &o) {
    switch (selftest_asked(o)) {
    case SELFTEST_TOUCH: return touchpad_selftest() ? 1 : 0;
    case SELFTEST_TRIGGER: return selftest_trigger();
    case SELFTEST_STATE_PATCH:
        return needs_rom("state-patch-test")
                   ? 1
                   : svc_call(services.patch.state_patch_selftest, o.state_load, o.state_patch_pairs);
    case SELFTEST_CHORD: return needs_rom("chord-test") ? 1 : selftest_chord();
    case SELFTEST_REWIND: return needs_rom("rewind-test") ? 1 : selftest_rewind(o.rewind_test);
    case SELFTEST_GAME_SHOT:
        return needs_rom("game-shot") ? 1 : selftest_game_shot(o.game_shot_png, o.game_shot_frames, o.state_load);
    case SELFTEST_UI_SHOT: return selftest_ui_shot(o.ui_shot_png, o.ui_shot_tab, o.ui_shot_frames);
    case SELFTEST_RUNAHEAD: return needs_rom("selftest") ? 1 : selftest_runahead(o.selftest, o.selftest_png);
    case SELFTEST_NONE: break;
    }
    return -1;
}
