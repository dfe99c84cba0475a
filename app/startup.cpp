// Data folder choice and the input device listing.
#include "app/startup.h"

#include <SDL.h>
#include <cstdio>

#include "core/cart.h"

int startup_choose_data_dir(const char *base_dir, int base_writable, const char *pref, char *out, size_t out_size) {
    if (base_writable) {
        snprintf(out, out_size, "%s", base_dir);
        return 1;
    }
    snprintf(out, out_size, "%s", pref && *pref ? pref : base_dir);
    return 0;
}

void list_controllers(const char *path) {
    FILE *f = path ? nes_fopen(path, "w") : nullptr;
    FILE *out = f ? f : stdout;
    int n = SDL_NumJoysticks();
    if (n < 0) n = 0;
    fprintf(out, "%d input device(s)\n", n);
    for (int k = 0; k < n; k++) {
        const char *name = SDL_JoystickNameForIndex(k);
        bool mapped = SDL_IsGameController(k);
        fprintf(out, "  %d: %s  [%s]\n", k, name ? name : "",
                mapped ? "game controller mapping available" : "no mapping, generic joystick fallback");
        char *mapping = SDL_GameControllerMappingForDeviceIndex(k);
        if (mapping) {
            fprintf(out, "     %s\n", mapping);
            SDL_free(mapping);
        }
    }
    if (f) fclose(f);
}
