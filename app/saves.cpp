// Save states and battery RAM.
#include "app/saves.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "app/config.h"
#include "app/controls.h"
#include "app/menu.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/apu.h"
#include "core/cart.h"
#include "core/sys.h"
#include "frontend/audio_out.h"
#include "frontend/rewind.h"
#include "platform/plat_file.h"

// The game's save slots live at $6000-$6BFC and $6C00-$6DFF of battery RAM;
// the other bytes change while it plays and never call for a write alone.
static bool watched_bytes_changed() {
    return memcmp(cart.wram, rom.wram_snapshot, 0xBFD) != 0 ||
           memcmp(cart.wram + 0xC00, rom.wram_snapshot + 0xC00, 0x200) != 0;
}

// A message on screen that is also printed on standard error when `echo`.
__attribute__((format(printf, 2, 0))) static void vreport(bool echo, const char *format, va_list ap) {
    char text[OSD_TEXT_SIZE + SHELL_PATH_SIZE * 4]; // the screen shows the first 199 characters
    vsnprintf(text, sizeof text, format, ap);
    osd("%s", text);
    if (echo) fprintf(stderr, "%s\n", text);
}

// A problem with the player's battery file: reported, and kept in the menu's
// status line while the ROM stays loaded.
__attribute__((format(printf, 2, 0))) static void vnotice(bool echo, const char *format, va_list ap) {
    vreport(echo, format, ap);
    snprintf(rom.notice, sizeof rom.notice, "%s", osd_text);
    refresh_rom_items();
}

void battery_notice(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vnotice(true, format, ap);
    va_end(ap);
}

void battery_stop(const char *format, ...) {
    rom.battery_off = 1;
    va_list ap;
    va_start(ap, format);
    vnotice(true, format, ap);
    va_end(ap);
}

// Each failed write has its line on standard error; on screen the player
// hears once that the writes fail, and once that they work again.
__attribute__((format(printf, 1, 2))) static void battery_write_failed(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vnotice(false, format, ap);
    va_end(ap);
}

void battery_check(int force) {
    if (!rom.ok || !cart.battery || rom.battery_off) return;
    if (!force && !watched_bytes_changed()) return;
    if (cart_save_battery(rom.sav_path) != 0) {
        int err = errno;
        shell_write_failed(rom.sav_path, err);
        if (!rom.battery_failing) {
            rom.battery_failing = 1;
            battery_write_failed("Battery saves are failing (%s): could not write %s", strerror(err), rom.sav_path);
        }
        return;
    }
    memcpy(rom.wram_snapshot, cart.wram, sizeof rom.wram_snapshot);
    if (rom.battery_failing) {
        rom.battery_failing = 0;
        rom.notice[0] = 0;
        osd("Battery saves work again");
        refresh_rom_items();
    }
}

int slot_path(int slot, char *out, size_t out_size) {
    int n = snprintf(out, out_size, "%s/%s.state%d", rom.state_dir, rom.name, slot);
    return n >= 0 && (size_t)n < out_size;
}

// A slot file that is there but cannot be used.
__attribute__((format(printf, 1, 2))) static void slot_problem(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vreport(true, format, ap);
    va_end(ap);
}

void state_save() {
    if (!rom.ok) return;
    // Before the game has started, the machine is the attract frames behind
    // the launcher: nothing of the player's to keep, and a slot to lose.
    if (!shell.game_started) {
        osd("Start the game before saving a state");
        return;
    }
    char path[SHELL_PATH_SIZE * 2];
    if (!slot_path(config.state_slot, path, sizeof path)) return;
    static uint8_t image[NES_STATE_SIZE];
    size_t size = nes_state_size();
    if (size > sizeof image || nes_state_save(image, size) != 0) return;
    if (plat_write_file_atomic(path, image, size)) {
        osd("State saved to slot %d", config.state_slot);
    } else {
        int err = errno;
        shell_write_failed(path, err);
        osd("Slot %d could not be saved (%s): %s", config.state_slot, strerror(err), path);
    }
    refresh_play_items();
}

int state_load() {
    if (!rom.ok) return 0;
    int slot = config.state_slot;
    if (svc_call(services.ach.ach_hardcore)) {
        osd("Hardcore mode: save states cannot be loaded");
        return 0;
    }
    char path[SHELL_PATH_SIZE * 2];
    if (!slot_path(slot, path, sizeof path)) return 0;
    FILE *f = nes_fopen(path, "rb");
    if (!f && errno == ENOENT) {
        osd("Slot %d is empty", slot);
        return 0;
    }
    static uint8_t image[NES_STATE_SIZE];
    size_t size = nes_state_size();
    size_t got = f ? fread(image, 1, size, f) : 0;
    bool read = f && !ferror(f);
    if (f) fclose(f);
    if (!read) {
        slot_problem("Slot %d cannot be read: %s", slot, path);
        return 0;
    }
    if (nes_state_cut(image, got)) {
        slot_problem("Slot %d: the save state file is damaged (it ends early): %s", slot, path);
        return 0;
    }
    nes_state_result r = nes_state_load(image, got);
    bool across = r == NES_STATE_OTHER_PATCHES;
    if (across)
        r = services.patch.state_load_across ? services.patch.state_load_across(image, got) : NES_STATE_BAD_IMAGE;
    if (r == NES_STATE_OTHER_PATCHES) {
        osd("Slot %d was saved with patches this version does not have", slot);
        return 0;
    }
    if (r != NES_STATE_OK) {
        osd("Slot %d: the save state is from another version of the program", slot);
        return 0;
    }
    apu_flush_samples();
    audio_out_clear();
    history_reset();
    shell.game_started = 1;
    if (!across)
        osd("State loaded from slot %d", slot);
    else if (svc_call(services.patch.state_kept_its_patches))
        osd("State loaded from slot %d with the patches it was saved with", slot);
    else
        osd("State loaded from slot %d; the patches switch to the current ones", slot);
    return 1;
}

slot_kind slot_look(int slot, char *out, size_t out_size) {
    char path[SHELL_PATH_SIZE * 2];
    if (!rom.ok || !slot_path(slot, path, sizeof path)) return SLOT_EMPTY;
    // Opened as a load opens it, so that both tell the same.
    FILE *f = nes_fopen(path, "rb");
    if (!f) return errno == ENOENT ? SLOT_EMPTY : SLOT_UNREADABLE;
    struct stat st;
    bool known = fstat(fileno(f), &st) == 0;
    fclose(f);
    struct tm tm;
    if (!known || !localtime_r(&st.st_mtime, &tm) || strftime(out, out_size, "%Y-%m-%d %H:%M", &tm) == 0)
        snprintf(out, out_size, "at an unknown time");
    return SLOT_SAVED;
}

void select_slot(int n) {
    int slot = n <= 0 ? 9 : n >= 10 ? 1 : n;
    config.state_slot = slot;
    char when[SLOT_TIME_SIZE];
    switch (slot_look(slot, when, sizeof when)) {
    case SLOT_SAVED: osd("Save state slot %d (saved %s)", slot, when); break;
    case SLOT_UNREADABLE: osd("Save state slot %d (cannot be read)", slot); break;
    default: osd("Save state slot %d (empty)", slot); break;
    }
    refresh_play_items();
    config_write();
}

void move_old_state_file() {
    char old_path[SHELL_PATH_SIZE * 2], slot1[SHELL_PATH_SIZE * 2];
    int n = snprintf(old_path, sizeof old_path, "%s/%s.state", rom.state_dir, rom.name);
    if (n < 0 || (size_t)n >= sizeof old_path || !slot_path(1, slot1, sizeof slot1)) return;
    if (!plat_is_regular_file(old_path)) return;
    if (plat_rename_noreplace(old_path, slot1)) printf("moved %s to slot 1\n", old_path);
}
