// Main loop and in-game events.
#include "app/mainloop.h"

#include <cerrno>
#include <ctime>

#include "app/config.h"
#include "app/controls.h"
#include "app/display.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/saves.h"
#include "app/screenshot.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/apu.h"
#include "core/cpu.h"
#include "core/sys.h"
#include "frontend/audio_out.h"
#include "frontend/input.h"
#include "frontend/rewind.h"
#include "frontend/touchpad.h"

#include <cstring>
#include <strings.h>

// Runs the emulator pass by pass and turns events into play, menu or shell actions. main_loop
// takes the fast-forward decision, waits, drains the event queue, lets loop_branch draw one
// picture and then presents it. loop_branch goes by shell.state, shell.paused and the flags in
// mainloop, so events handled earlier in a pass already count for its picture. Patches and
// achievements are reached through svc_call. Machine states pass through the buffers
// shell.rw_state and shell.runahead_state, both used with the size shell.rw_size.
loop_record mainloop;

static int hardcore() { return svc_call(services.ach.ach_hardcore); }

static void draw_game_with_overlays() {
    draw_game_ex(shell.renderer, 0);
    osd_draw_overlays(shell.renderer, 1);
}

// The first pass of a press picks its meaning, and that stays until release: with rewound history
// ahead it becomes a redo, otherwise fast-forward. Releasing the key, pausing or leaving play
// clears both flags, so the next press chooses anew.
int loop_decide_fast_forward() {
    mainloop.fast_forward = 0;
    if (shell.state != SHELL_PLAYING || shell.paused || !hotkey_held(BIND_FAST_FORWARD)) {
        mainloop.ff_redo = mainloop.ff_was_held = 0;
        return 0;
    }
    if (!mainloop.ff_was_held && config.rewind_enabled && !hardcore() && rewind_redo_count() > 0) {
        mainloop.ff_redo = mainloop.ff_was_held = 1;
        return 0;
    }
    mainloop.ff_was_held = 1;
    // A redo press is paced: its flag would be cleared by the wait.
    mainloop.fast_forward = !mainloop.ff_redo;
    return mainloop.fast_forward;
}

void loop_screenshot() {
    char path[SHELL_PATH_SIZE * 2];
    if (screenshot_take(draw_view(shell.renderer), shell.data_dir, rom.name, time(nullptr), path, sizeof path) == 0)
        return;
    // errno is kept before the calls below can change it; both messages need the same reason.
    int err = errno;
    shell_write_failed(path, err);
    osd("Screenshot could not be saved (%s): %s", strerror(err), path);
}

static void reset_game() {
    // A waiting patch switch goes in with a full power-on, which replaces the plain reset. The
    // history is emptied on both paths, as its states come from before the reset.
    if (rom.ok && svc_call(services.patch.patch_pending)) {
        svc_call(services.patch.patch_switch, 1);
        shell_power_on();
        svc_call(services.patch.patches_and_achievements);
        svc_call(services.patch.refresh_patch_items);
    } else {
        nes_reset();
    }
    svc_call(services.ach.ach_reset);
    history_reset();
    osd("Reset");
}

static bool alt_return(const SDL_Keysym &k) {
    return (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT);
}

void loop_game_key(const SDL_KeyboardEvent &key) {
    // Without this a held P would flip the pause again at each key repeat.
    if (key.repeat) return;
    const SDL_Keysym &k = key.keysym;
    if (alt_return(k)) {
        toggle_fullscreen();
        return;
    }
    switch (k.sym) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: open_menu(); break;
    case SDLK_p:
        shell.paused = !shell.paused;
        audio_out_clear();
        break;
    case SDLK_r:
        if (k.mod & KMOD_CTRL) reset_game();
        break;
    case SDLK_F2:
        config.overscan = !config.overscan;
        apply_graphics();
        break;
    case SDLK_F5:
        if (rom.ok) state_save();
        break;
    case SDLK_F6: select_slot(config.state_slot - 1); break;
    case SDLK_F7: select_slot(config.state_slot + 1); break;
    case SDLK_F8: state_load(); break;
    case SDLK_F9: svc_call(services.patch.compare_patches); break;
    case SDLK_F11: toggle_fullscreen(); break;
    case SDLK_F12: loop_screenshot(); break;
    default: break;
    }
}

void loop_drop_file(const char *path) {
    if (svc_call(services.patch.ends_with_ips, path)) {
        svc_call(services.patch.add_patch_file, path);
        return;
    }
    // A refused file leaves the game as it was; the ROM tab says why (Esc
    // resumes a game that was being played).
    bool loaded = load_rom_file(path);
    // open_menu selects the Play tab, so the wanted tab is chosen after it.
    if (!loaded && shell.state == SHELL_PLAYING) open_menu();
    menu_show_tab(loaded ? TAB_PLAY : TAB_ROM);
}

int loop_handle_event(const SDL_Event &e) {
    switch (e.type) {
    case SDL_QUIT: shell.running = 0; return 0;
    case SDL_APP_TERMINATING:
    case SDL_APP_WILLENTERBACKGROUND:
        // The system may end the app without another event, so the battery check and the settings
        // are done now.
        battery_check(1);
        config_write();
        return 1;
    case SDL_APP_DIDENTERFOREGROUND: audio_out_clear(); return 1;
    case SDL_DROPFILE:
        if (e.drop.file) {
            loop_drop_file(e.drop.file);
            // SDL hands over the memory of the dropped path, so it is freed here after use.
            SDL_free(e.drop.file);
        }
        return 1;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        input_handle_event(&e);
        refresh_controller_help();
        return 1;
    default: break;
    }
    bool playing = shell.state == SHELL_PLAYING;
    if (touchpad_enabled()) {
        int ow = 0, oh = 0;
        if (shell.renderer) SDL_GetRendererOutputSize(shell.renderer, &ow, &oh);
        // Outside play a touch event is not used up here; it goes on to the menu below.
        if (touchpad_handle_event(&e, ow, oh, playing) && playing) {
            open_menu();
            return 1;
        }
    }
    if (playing) {
        if (e.type == SDL_KEYDOWN) loop_game_key(e.key);
        else if (e.type == SDL_CONTROLLERBUTTONDOWN &&
                 (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE ||
                  e.cbutton.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER))
            open_menu();
        return 1;
    }
    // In the menu's other modes these keys go to ui_handle_event like the rest.
    if (e.type == SDL_KEYDOWN && menu.ui.mode == UI_MODE_NORMAL &&
        (e.key.keysym.sym == SDLK_F11 || alt_return(e.key.keysym))) {
        toggle_fullscreen();
        return 1;
    }
    int mode_before = menu.ui.mode;
    menu_action(ui_handle_event(&menu.ui, &e));
    if (mode_before != UI_MODE_NORMAL && menu.ui.mode == UI_MODE_NORMAL) controls.trig_latched = 1;
    return 1;
}

// Runs frames on a saved copy of the machine and puts it back: run-ahead and
// the picture behind the menu after a chord.
static void run_ahead(int frames, int pad_zero, bool draw) {
    if (!shell.runahead_state) {
        if (draw) draw_game_ex(shell.renderer, 0);
        return;
    }
    if (nes_state_save(shell.runahead_state, shell.rw_size) != 0) return;
    if (pad_zero) nes_set_pad(0, 0);
    // The state was saved above and is loaded again below, so the machine goes on from where it
    // was. With config.runahead at 2 the player sees the picture two frames ahead of the last
    // played one.
    for (int i = 0; i < frames; i++) nes_run_frame();
    if (draw) draw_game_ex(shell.renderer, 0);
    nes_state_load(shell.runahead_state, shell.rw_size);
}

int loop_play_frame() {
    nes_buttons pad = game_pad();
    if (chord_pressed(pad, controls.prev_game_pad)) {
        controls.prev_game_pad = pad;
        int n = chord_rollback(shell.rw_state);
        // The rolled-back machine runs for at least one frame with an empty pad, so the picture
        // comes from a moment without the chord; run_ahead then puts the state back.
        if (n > 0) run_ahead(config.runahead > 1 ? config.runahead : 1, 1, false);
        open_menu();
        draw_menu();
        return 0;
    }
    controls.prev_game_pad = pad;
    mainloop.frame_count++;
    chord_record(pad);
    nes_set_pad(0, pad);
    // patch_live is switched on for this frame alone; the frames of run_ahead and of a rewind step
    // run outside this pair of calls.
    svc_call(services.patch.patch_live, 1);
    nes_run_frame();
    svc_call(services.patch.patch_live, 0);
    svc_call(services.ach.ach_frame);
    audio_out_pump(mainloop.fast_forward, config.volume);
    svc_call(services.patch.poll_patch_switch);
    if (mainloop.frame_count % 60 == 0) battery_check(0);
    if (shell.patch_toggle && mainloop.frame_count % shell.patch_toggle == 0) svc_call(services.patch.compare_patches);
    // The test of shell.running keeps the report from printing twice when a fast-forward pass
    // still has frames left to play.
    if (shell.quit_after && mainloop.frame_count >= shell.quit_after && shell.running) {
        shell.running = 0;
        if (shell.patch_toggle)
            printf("patch-toggle: %u switches in %d frames, %s\n",
                   svc_call(services.patch.patch_generation) - mainloop.patch_generation_start, mainloop.frame_count,
                   cpu.jammed ? "CPU JAMMED" : "running");
    }
    // The && stops before history_step while rewind is off or hardcore mode is on, so nothing is
    // recorded then.
    if (config.rewind_enabled && !hardcore() && history_step(mainloop.frame_count, shell.rw_state, shell.rw_size) &&
        controls.chord_count > 0)
        controls.chord_pushed[(controls.chord_head + 9) % CHORD_FRAMES] = 1;
    return 1;
}

static void rewind_or_redo(bool back) {
    uint64_t now = SDL_GetTicks64();
    if (back) controls.redo_hold = REDO_HOLD_FRAMES;
    int ok = back ? rewind_pop(shell.rw_state) : rewind_redo(shell.rw_state);
    if (ok) {
        // The restored state is followed by one played frame, which gives a picture and sound for
        // this step. Older samples are dropped first, and the chord records are emptied because
        // they belong to the time left behind.
        nes_state_load(shell.rw_state, shell.rw_size);
        apu_flush_samples();
        controls.chord_count = 0;
        nes_set_pad(0, game_pad());
        nes_run_frame();
        audio_out_pump(0, config.volume);
        // The counts are in steps, taken as 30 to a second, so 95 steps read as 3 s.
        if (back)
            snprintf(osd_text, sizeof osd_text, "<< Rewind   %d s of history left", rewind_count() / 30);
        else
            snprintf(osd_text, sizeof osd_text, ">> Forward   %d s to where the rewind began",
                     rewind_redo_count() / 30);
    } else {
        snprintf(osd_text, sizeof osd_text, "%s",
                 back ? "<< Rewind   (the start of the history)" : ">> Back where the rewind began");
    }
    // Each step renews the message, so it goes 300 ms after the last one.
    osd_until = now + 300;
    draw_game_with_overlays();
}

void loop_branch() {
    if (shell.state == SHELL_MENU) {
        refresh_update_items();
        // Before the game starts, the machine runs on behind the menu with no buttons pressed; a
        // started game stands still here.
        if (rom.ok && !shell.game_started) {
            nes_set_pad(0, 0);
            nes_run_frame();
            audio_out_pump(0, config.volume);
        }
        draw_menu();
        return;
    }
    if (shell.paused) {
        nes_buttons pad = game_pad();
        if (chord_pressed(pad, controls.prev_game_pad)) {
            controls.prev_game_pad = pad;
            open_menu();
            draw_menu();
            // Cleared so that resuming from the menu continues the game instead of returning to
            // the pause.
            shell.paused = 0;
        } else {
            controls.prev_game_pad = pad;
            draw_game_with_overlays();
        }
        return;
    }
    bool rewind_allowed = config.rewind_enabled && !hardcore();
    // Fast-forward wins over rewind when both are held. A redo press leaves fast_forward at 0, so
    // there rewind wins.
    if (rewind_allowed && !mainloop.fast_forward && hotkey_held(BIND_REWIND)) {
        rewind_or_redo(true);
        return;
    }
    if (mainloop.ff_redo && !hotkey_held(BIND_REWIND)) {
        rewind_or_redo(false);
        return;
    }
    // A chord in one of the eight frames ends the pass early; loop_play_frame has drawn the menu
    // by then.
    int frames = mainloop.fast_forward ? 8 : 1;
    for (int i = 0; i < frames; i++)
        if (!loop_play_frame()) return;
    if (config.runahead > 0 && !mainloop.fast_forward) {
        run_ahead(config.runahead, 0, true);
        osd_draw_overlays(shell.renderer, 1);
    } else {
        draw_game_with_overlays();
    }
}

void loop_hardcore_reset_request() {
    if (!rom.ok || !svc_call(services.ach.ach_take_reset_request)) return;
    nes_reset();
    svc_call(services.ach.ach_reset);
    history_reset();
    osd("Game reset for hardcore mode");
}

void main_loop(const pacing_clock &clock) {
    double t1 = clock.counter();
    pacing_loop_start(&mainloop.pace, clock, t1, clock.counter());
    while (shell.running) {
        int skip_wait = loop_decide_fast_forward();
        pacing_wait(&mainloop.pace, clock, skip_wait);
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (!loop_handle_event(e)) return;
        // An event may have chosen Quit in the menu; no further frame is played or shown then.
        if (!shell.running) return;
        mainloop.stats_playing = shell.state == SHELL_PLAYING && !shell.paused;
        svc_call(services.ach.ach_pump);
        loop_hardcore_reset_request();
        loop_branch();
        double present_start = clock.counter();
        SDL_RenderPresent(shell.renderer);
        double present_end = clock.counter();
        FILE *stats = shell.stats_file && mainloop.stats_playing && !shell.paused ? shell.stats_file : nullptr;
        pacing_after_present(&mainloop.pace, clock, mainloop.fast_forward, present_start, present_end, stats);
    }
}
