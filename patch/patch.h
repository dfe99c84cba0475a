// Live ROM patch engine: keeps the dump's pristine PRG, builds a prepared
// image from an ordered list of IPS patches, names every image by a signature,
// and switches the running game to the prepared image at a safe point (after a
// JSR, RTS or RTI whose program counter and stacked return addresses point at
// unchanged bytes), changing the board between MMC1 and MMC3 where the image
// asks for it.
#pragma once
#include <cstddef>
#include <cstdint>

// One patch handed to the engine.
struct patch_src {
    const char *name;     // used in error lines (null: "patch")
    const uint8_t *data;  // the IPS bytes
    int32_t size;         // their count, read as signed
};

// Set while an image is pending and live switching is allowed; the frame loop
// calls patch_try after each JSR, RTS or RTI while it is set.
extern uint32_t patch_live_wait;
// Diagnostics: refusals by reason (0 banks do not fit the other board, 1 the
// code at the program counter changed, 2 a stacked return address points at
// changed code, 3 the board change needs a power-on), and the address that
// refused last (program counter or return address).
extern uint32_t patch_refused[4];
extern uint16_t patch_refused_at;

// After every ROM load: keeps the new cartridge's PRG as the pristine image;
// nothing is pending and the signature is 0. Without memory the engine stays
// empty and every other call does nothing.
void patch_reset();
// Builds the prepared image from n patches in order; failed patches change
// nothing and add a line "name: error" to err. Returns the number applied.
int patch_prepare_list(const patch_src *list, int n, char *err, size_t err_size);
// The 32-bit name of an image on a board: 0 only for the dump as loaded.
uint32_t signature_of(const uint8_t *image, int board);
// PRG bytes written by both patches; 0 when either is malformed.
int patch_overlap_src(const patch_src *a, const patch_src *b);

int patch_pending();
int patch_count();           // patches applied in the live image
long patch_bytes();          // bytes of the live image that differ from the dump
uint32_t patch_signature();  // of the live image
int patch_board_changed();   // the running board differs from the dump's

// Safe-point check after a JSR (1), RTS (2) or RTI (3): 1 when the prepared
// image was switched in or nothing was pending, 0 when refused.
int patch_try(int reason);
// Puts the prepared image in place at once, as for a power-on; the caller
// powers the machine on or loads a state right afterwards. `now` must be 1;
// 0 leaves the image to the live switch. Returns 1 when nothing is pending.
int patch_switch(int now);
// 1 while the pending image needs another board and the machine was not
// powered on with that image.
int patch_needs_restart();
// Opens (1) or closes (0) the window in which a pending image may switch live.
void patch_live(int on);
// The machine was powered on or reset with the image now in place.
void patch_powered();
uint32_t patch_boot_image();
void patch_set_boot_image(uint32_t signature);
// Grows at every switch and every reset of the engine.
uint32_t patch_generation();

// Sets the live image aside (1, or 0 without a pristine image or memory), so
// that patch_put_back can restore exactly it, as at power, after trying other
// images in place.
int patch_keep();
// Puts the image set aside by patch_keep in place again (same bytes, board
// and signature) and drops what was prepared. Returns 1 when it did.
int patch_put_back();
