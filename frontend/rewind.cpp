#include "frontend/rewind.h"

#include <cstdlib>
#include <cstring>

namespace {

struct rewind_history {
    size_t ssize;           // bytes of every image
    uint8_t *cur;           // newest image known (after pops: the one rewound to)
    int have_cur;
    uint8_t *enc;           // encode scratch, ssize + ssize / 2 + 32 bytes
    uint8_t *ring;          // record bytes
    size_t cap;
    rewind_rec *idx;        // circular index of live records (and redo steps after them)
    int idx_cap;
    int idx_first;          // slot of the oldest record
    int idx_count;          // live records
    size_t head;            // ring offset just after the newest record
    size_t used;            // total length of the live records
    int redo_count;
};

rewind_history rw;

size_t scratch_size(size_t ssize) { return ssize + ssize / 2 + 32; }

uint8_t *put_leb(uint8_t *p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = (uint8_t)(v | 0x80);
        v >>= 7;
    }
    *p++ = (uint8_t)v;
    return p;
}

// Reads one LEB128 number of at most 64 bits from [*p, end); 0 when the record
// ends first or the number is too long.
int get_leb(const uint8_t **p, const uint8_t *end, uint64_t *v) {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (*p == end) return 0;
        uint8_t b = *(*p)++;
        value |= (uint64_t)(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *v = value;
            return 1;
        }
    }
    return 0;
}

// Applies a record to buf: turns either image of the pair into the other.
void apply(uint8_t *buf, const uint8_t *rec, size_t len) {
    const uint8_t *p = rec, *end = rec + len;
    uint64_t pos = 0;
    while (p < end && pos < rw.ssize) {
        uint64_t skip, run;
        if (!get_leb(&p, end, &skip) || !get_leb(&p, end, &run)) return;
        if (run > (uint64_t)(end - p)) run = (uint64_t)(end - p);
        pos = skip > rw.ssize - pos ? rw.ssize : pos + skip;
        for (uint64_t i = 0; i < run; i++, pos++)
            if (pos < rw.ssize) buf[pos] ^= p[i];
        p += run;
    }
}

void drop_oldest() {
    rw.used -= rw.idx[rw.idx_first].len;
    rw.idx_first = (rw.idx_first + 1) % rw.idx_cap;
    rw.idx_count--;
}

rewind_rec &oldest() { return rw.idx[rw.idx_first]; }

}  // namespace

size_t rewind_encode(const uint8_t *a, const uint8_t *b, size_t n, uint8_t *out) {
    uint8_t *p = out;
    size_t pos = 0;
    while (pos < n) {
        size_t start = pos;
        while (pos < n && a[pos] == b[pos]) pos++;
        uint64_t skip = pos - start;
        if (pos == n) {
            // The image ends in equal bytes.
            p = put_leb(p, skip);
            p = put_leb(p, 0);
            break;
        }
        // The run ends at the first equal byte that starts four equal bytes; near
        // the end, at an equal byte only when every byte after it is equal too.
        size_t l = pos;
        while (l < n) {
            if (a[l] == b[l]) {
                if (n - l >= 4) {
                    if (a[l + 1] == b[l + 1] && a[l + 2] == b[l + 2] && a[l + 3] == b[l + 3]) break;
                } else {
                    size_t k = l + 1;
                    while (k < n && a[k] == b[k]) k++;
                    if (k == n) break;
                }
            }
            l++;
        }
        p = put_leb(p, skip);
        p = put_leb(p, l - pos);
        for (size_t i = pos; i < l; i++) *p++ = a[i] ^ b[i];
        pos = l;
    }
    return (size_t)(p - out);
}

int rewind_init(size_t state_size, size_t min_ring) {
    rewind_shutdown();
    if (state_size == 0) return 0;
    size_t scratch = scratch_size(state_size);
    size_t cap = 4 * scratch > min_ring ? 4 * scratch : min_ring;
    size_t idx_cap = cap / 48 + 16;
    if (idx_cap > (size_t)(0x7FFFFFFF)) return 0;
    rw.cur = (uint8_t *)malloc(state_size);
    rw.enc = (uint8_t *)malloc(scratch);
    rw.ring = (uint8_t *)malloc(cap);
    rw.idx = (rewind_rec *)calloc(idx_cap, sizeof(rewind_rec));
    if (!rw.cur || !rw.enc || !rw.ring || !rw.idx) {
        rewind_shutdown();
        return 0;
    }
    rw.ssize = state_size;
    rw.cap = cap;
    rw.idx_cap = (int)idx_cap;
    rewind_clear();
    return 1;
}

void rewind_shutdown() {
    free(rw.cur);
    free(rw.enc);
    free(rw.ring);
    free(rw.idx);
    rw = rewind_history{};
}

void rewind_clear() {
    rw.used = 0;
    rw.head = 0;
    rw.idx_count = 0;
    rw.idx_first = 0;
    rw.have_cur = 0;
    rw.redo_count = 0;
}

void rewind_push(const uint8_t *image) {
    if (!rw.ring || !image) return;
    rw.redo_count = 0;
    if (!rw.have_cur) {
        memcpy(rw.cur, image, rw.ssize);
        rw.have_cur = 1;
        return;
    }
    size_t c = rewind_encode(rw.cur, image, rw.ssize, rw.enc);

    size_t start = rw.head;
    if (rw.head + c > rw.cap) {
        // The record goes to the ring's start. The live records at or after the
        // head are the remains of the previous lap, the oldest of all: drop them
        // first, so that the loop below reaches the records this one overwrites.
        start = 0;
        while (rw.idx_count > 0 && oldest().off >= rw.head) drop_oldest();
    }
    size_t end = start + c;
    while (rw.idx_count > 0 && oldest().off < end && oldest().off + oldest().len > start) drop_oldest();
    if (rw.idx_count == rw.idx_cap) drop_oldest();

    memcpy(rw.ring + start, rw.enc, c);
    rw.used += c;
    rw.head = end;
    rw.idx[(rw.idx_first + rw.idx_count) % rw.idx_cap] = rewind_rec{start, c};
    rw.idx_count++;
    memcpy(rw.cur, image, rw.ssize);
}

int rewind_pop(uint8_t *out) {
    if (!rw.ring || !rw.have_cur || rw.idx_count == 0 || !out) return 0;
    const rewind_rec &r = rw.idx[(rw.idx_first + rw.idx_count - 1) % rw.idx_cap];
    apply(rw.cur, rw.ring + r.off, r.len);
    rw.redo_count++;
    rw.used -= r.len;
    rw.idx_count--;
    rw.head = r.off;
    memcpy(out, rw.cur, rw.ssize);
    return 1;
}

int rewind_redo(uint8_t *out) {
    if (!rw.ring || !rw.have_cur || rw.redo_count == 0 || !out) return 0;
    const rewind_rec &r = rw.idx[(rw.idx_first + rw.idx_count) % rw.idx_cap];
    apply(rw.cur, rw.ring + r.off, r.len);
    rw.used += r.len;
    rw.head = r.off + r.len;
    rw.idx_count++;
    rw.redo_count--;
    memcpy(out, rw.cur, rw.ssize);
    return 1;
}

int rewind_count() { return rw.idx_count; }

int rewind_redo_count() { return rw.redo_count; }

void rewind_forget_redo() { rw.redo_count = 0; }

size_t rewind_bytes_used() { return rw.used; }
