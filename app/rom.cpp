// ROM choice and loading.
#include "app/rom.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/config.h"
#include "app/controls.h"
#include "app/convert.h"
#include "app/display.h"
#include "app/menu.h"
#include "app/osd.h"
#include "app/saves.h"
#include "app/services.h"
#include "app/shell.h"
#include "core/cart.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "frontend/audio_out.h"
#include "frontend/filedialog.h"
#include "frontend/rewind.h"
#include "platform/plat_file.h"
#include "recomp/recomp.h"

rom_record rom;

// Refuses with the ROM tab's reason; the game in place, if any, plays on. 0.
static int fail(const char *status) {
    snprintf(rom.status, sizeof rom.status, "%s", status);
    refresh_rom_items();
    return 0;
}

void rom_name_of(const char *path, char *out, int out_size) {
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    snprintf(out, (size_t)out_size, "%.255s", base);
    char *dot = strrchr(out, '.');
    if (dot) *dot = 0;
}

// The absolute form of a path, without resolving links (the file need not
// exist): the current folder in front of a relative path, "." and ".." folded.
static void absolute_path(const char *path, char *out, size_t out_size) {
    char joined[4096];
    if (path[0] == '/') {
        snprintf(joined, sizeof joined, "%s", path);
    } else {
        char cwd[2048];
        if (!getcwd(cwd, sizeof cwd) ||
            snprintf(joined, sizeof joined, "%s/%s", cwd, path) >= (int)sizeof joined) {
            snprintf(out, out_size, "%s", path);
            return;
        }
    }
    // Fold the parts.
    char result[4096];
    size_t len = 0;
    const char *p = joined;
    while (*p) {
        while (*p == '/') p++;
        const char *end = p;
        while (*end && *end != '/') end++;
        size_t n = (size_t)(end - p);
        if (n == 0) break;
        if (n == 1 && p[0] == '.') {
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && result[len - 1] != '/') len--;
            if (len > 0) len--;
        } else {
            if (len + 1 + n >= sizeof result) {
                snprintf(out, out_size, "%s", path);
                return;
            }
            result[len++] = '/';
            memcpy(result + len, p, n);
            len += n;
        }
        p = end;
    }
    if (len == 0) result[len++] = '/';
    result[len] = 0;
    if (strlen(result) >= out_size)
        snprintf(out, out_size, "%s", path);
    else
        snprintf(out, out_size, "%s", result);
}

// Keeps a battery file of the wrong size under a backup name beside it that no
// other file has: "<file>.bak", then ".bak2", ".bak3" and on without end. The
// rename never replaces an existing name. Behind a symbolic link the file it
// points to is kept aside beside itself and the link stays, so that the next
// write goes where the player's link leads. False when it cannot be done.
static bool keep_aside(char *backup, size_t size) {
    char file[sizeof rom.sav_path];
    if (!plat_final_path(rom.sav_path, file, sizeof file)) return false;
    for (long n = 1;; n++) {
        snprintf(backup, size, n == 1 ? "%s.bak" : "%s.bak%ld", file, n);
        if (plat_rename_noreplace(file, backup)) return true;
        if (errno != EEXIST) return false;
    }
}

// Reads the battery file. Only a missing file is a fresh start. A file of the
// wrong size is kept aside under a backup name, since the next write would
// replace it; one that cannot be read, or cannot be kept aside, stays where it
// is and the battery is not written for this game in this run.
static void load_battery() {
    FILE *f = nes_fopen(rom.sav_path, "rb");
    if (!f) {
        if (errno != ENOENT) battery_stop("Battery saves are off for this run: cannot read %s", rom.sav_path);
    } else {
        struct stat st;
        long long size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : -1;
        uint8_t data[sizeof cart.wram];
        bool read = size == (long long)sizeof data && fread(data, 1, sizeof data, f) == sizeof data;
        fclose(f);
        char backup[sizeof rom.sav_path + 32];
        if (read) {
            memcpy(cart.wram, data, sizeof data);
            printf("battery RAM loaded from %s\n", rom.sav_path);
        } else if (size < 0 || size == (long long)sizeof data) {
            battery_stop("Battery saves are off for this run: cannot read %s", rom.sav_path);
        } else if (keep_aside(backup, sizeof backup)) {
            battery_notice("The battery file had the wrong size (%lld bytes); kept it as %s", size, backup);
        } else {
            battery_stop("Battery saves are off for this run: could not keep aside the battery file of the "
                         "wrong size (%lld bytes) %s",
                         size, rom.sav_path);
        }
    }
    memcpy(rom.wram_snapshot, cart.wram, sizeof rom.wram_snapshot);
}

int load_rom_file(const char *path) {
    // The new file is checked whole before anything of the game in place
    // changes: a refused file leaves that game, its machine and its battery
    // as they were, and only the ROM tab's status says why.
    if (!path || !*path) return fail("No ROM selected");
    FILE *f = nes_fopen(path, "rb");
    if (!f) return fail("File not found");
    fclose(f);
    static nes_cart next;
    if (cart_read(path, &next) != 0) return fail("Not a valid .nes file");
    char hashes[sizeof rom.hashes];
    snprintf(hashes, sizeof hashes, "SHA-1 %s  MD5 %s  CRC32 %08X", next.sha1_hex, next.md5_hex, next.crc32);
    if (!recomp_rom_sha1 || strcmp(recomp_rom_sha1, next.sha1_hex) != 0) {
        cart_discard(&next);
        snprintf(rom.status, sizeof rom.status, "Hash check FAILED: not a known Halvreth dump (%s)", hashes);
        refresh_rom_items();
        return 0;
    }

    // Accepted: the game being played keeps its latest battery RAM, then
    // gives way to the new one.
    if (rom.ok) battery_check(1);
    shell.game_started = 0;
    rom.battery_off = rom.battery_failing = 0;
    rom.notice[0] = 0;
    cart_insert(&next);
    nes_power();
    snprintf(rom.hashes, sizeof rom.hashes, "%s", hashes);
    rom.ok = 1;
    sys.recomp_enabled = 1;
    rom_name_of(path, rom.name, sizeof rom.name);
    snprintf(rom.state_dir, sizeof rom.state_dir, "%ssaves", shell.data_dir);
    plat_make_dir(rom.state_dir);
    snprintf(rom.sav_path, sizeof rom.sav_path, "%s/%s.sav", rom.state_dir, rom.name);
    move_old_state_file();

    svc_call(services.patch.patch_reset);
    svc_call(services.patch.scan_patches);
    svc_call(services.patch.apply_patches, 1);
    if (svc_call(services.patch.patch_count) > 0)
        shell_power_on(); // the patched game starts from power-on
    else
        svc_call(services.enhance.enhance_forget); // a new game: nothing of the last one's map

    if (cart.battery) load_battery();
    const char *display = cart_known_name() ? cart_known_name() : "";
    snprintf(rom.status, sizeof rom.status, "%s: hash check passed, running native code", display);

    char full[CONFIG_ROM_SIZE];
    absolute_path(path, full, sizeof full);
    if (strcmp(full, config.rom) != 0) {
        if (strchr(full, '\n') || strchr(full, '\r')) {
            // The settings file is one line per key: such a path would come
            // back cut. The earlier path stays remembered.
        } else {
            snprintf(config.rom, sizeof config.rom, "%s", full);
            config_write();
        }
    }
    if (svc_call(services.patch.patch_count) > 0)
        svc_call(services.ach.ach_unload_game);
    else
        svc_call(services.ach.ach_load_game, (const char *)full, display);

    history_reset();
    svc_call(services.ach.ach_reset);
    svc_call(services.enhance.remaster_forget);
    apply_textures_setting();
    printf("ROM: %s (%s) %s | mode: %s | data folder: %s\n", rom.name, display, rom.hashes,
           "native (recompiled)", shell.data_dir);
    fflush(stdout);
    if (shell.window) SDL_SetWindowTitle(shell.window, DISPLAY_WINDOW_TITLE);
    refresh_rom_items();
    audio_out_clear();
    return 1;
}

static bool ends_with_nes(const char *name) {
    size_t n = strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".nes") == 0;
}

int rom_list_folder(const char *folder, char names[][512], int max) {
    DIR *d = opendir(folder);
    if (!d) return 0;
    // Every candidate first, then the same order on every system: sorted
    // without regard to case (ties by bytes), the first `max` kept.
    static char found[1024][512];
    int n = 0;
    while (struct dirent *e = readdir(d)) {
        if (!ends_with_nes(e->d_name) || strlen(e->d_name) >= 512 || n >= 1024) continue;
        char path[2048];
        snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        struct stat st;
        if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
        snprintf(found[n++], 512, "%s", e->d_name);
    }
    closedir(d);
    int order[1024];
    for (int i = 0; i < n; i++) order[i] = i;
    std::sort(order, order + n, [](int a, int b) {
        int c = strcasecmp(found[a], found[b]);
        return c != 0 ? c < 0 : strcmp(found[a], found[b]) < 0;
    });
    int kept = n < max ? n : max;
    for (int i = 0; i < kept; i++) snprintf(names[i], 512, "%s", found[order[i]]);
    return kept;
}

int find_rom_nearby() {
    char folders[3][1200];
    int nf = 0;
    snprintf(folders[nf++], 1200, "%s", shell.base_dir);
    snprintf(folders[nf++], 1200, "%srom", shell.base_dir);
    if (strcmp(shell.data_dir, shell.base_dir) != 0) snprintf(folders[nf++], 1200, "%s", shell.data_dir);
    static char names[ROM_NEARBY_MAX][512];
    for (int i = 0; i < nf; i++) {
        size_t len = strlen(folders[i]);
        if (len > 1 && (folders[i][len - 1] == '/' || folders[i][len - 1] == '\\')) folders[i][len - 1] = 0;
        int n = rom_list_folder(folders[i], names, ROM_NEARBY_MAX);
        for (int k = 0; k < n; k++) {
            char path[1200 + 512 + 2];
            snprintf(path, sizeof path, "%.1199s/%.511s", folders[i], names[k]);
            if (load_rom_file(path)) {
                printf("found the ROM: %s\n", path);
                return 1;
            }
        }
    }
    return 0;
}

void find_rom_at_start(const char *rom_path) {
    if (rom_path && *rom_path) {
        load_rom_file(rom_path);
        return;
    }
    char path[CONFIG_ROM_SIZE];
    const char *chosen = nullptr;
    if (config_read_rom_cfg(shell.base_dir, path, sizeof path))
        chosen = path;
    else if (config.rom[0])
        chosen = config.rom;
    if (chosen) load_rom_file(chosen);
    if (!rom.ok && !find_rom_nearby() && !chosen) {
        snprintf(rom.status, sizeof rom.status, "No ROM selected");
        refresh_rom_items();
    }
}

int choose_rom() {
    if (!file_dialog_available()) {
        return fail("No file dialog on this system: drop the .nes file onto the window");
    }
    char chosen[2048];
    if (!file_dialog_open(shell.window, chosen, sizeof chosen)) return 0;
    if (svc_call(services.patch.ends_with_ips, (const char *)chosen)) {
        svc_call(services.patch.add_patch_file, (const char *)chosen);
        return 0;
    }
    return load_rom_file(chosen);
}
