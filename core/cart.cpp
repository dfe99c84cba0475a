// Placeholder: replaced by the cartridge loader.
#include "core/cart.h"
#include "platform/plat_file.h"

nes_cart cart;

int cart_load(const char *) { return -1; }
const char *cart_known_name() { return nullptr; }
int cart_battery_size() { return 8192; }
int cart_load_battery(const char *) { return -1; }
int cart_save_battery(const char *) { return -1; }
FILE *nes_fopen(const char *path, const char *mode) { return plat_fopen(path, mode); }
