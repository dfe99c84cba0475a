// Rewind history: a byte ring of XOR deltas between successive fixed-size state
// images, stepped back (pop) and forward again (redo).
//
// A record is a sequence of items: skip (unsigned LEB128, bytes equal in both
// images), length (unsigned LEB128), then `length` bytes A[i] ^ B[i]. Runs end
// before four equal bytes in a row; an image that ends in equal bytes ends its
// record with an item (skip, 0).
#pragma once
#include <cstddef>
#include <cstdint>

struct rewind_rec {
    uint64_t off;   // first byte of the record in the ring
    uint64_t len;   // its length
};

// Allocates the buffers for images of state_size bytes and a ring of at least
// min_ring bytes, and empties the history. 1, or 0 with nothing allocated when
// state_size is 0 or memory runs out.
int rewind_init(size_t state_size, size_t min_ring);
// Frees everything; every other call does nothing until the next rewind_init.
void rewind_shutdown();
// Forgets the whole history, keeping the buffers.
void rewind_clear();
// Records an image (the first after init or clear only becomes the current one).
void rewind_push(const uint8_t *image);
// Steps back one record: the older image goes to out. 1, or 0 at the start.
int rewind_pop(uint8_t *out);
// Steps forward over the record the last pop undid. 1, or 0 with nothing to redo.
int rewind_redo(uint8_t *out);
int rewind_count();
int rewind_redo_count();
void rewind_forget_redo();
size_t rewind_bytes_used();

// Encodes the delta between the images a and b of n bytes into out, which must
// hold n + n / 2 + 32 bytes. Returns the record's length.
size_t rewind_encode(const uint8_t *a, const uint8_t *b, size_t n, uint8_t *out);
