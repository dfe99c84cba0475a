// PNG writer: signature, IHDR (8-bit RGB), one IDAT holding a zlib stream of
// stored deflate blocks (RFC 1950/1951), IEND. Filter type 0 on every row.
#include "app/png.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/digest.h"
#include "platform/plat_file.h"

static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

static const size_t STORED_MAX = 65535; // largest stored deflate block

static uint8_t *put_be32(uint8_t *p, uint32_t v) {
    bytes_put_be32(p, v);
    return p + 4;
}

// Writes one chunk at `out`: length, type, data, CRC-32 over type and data.
// Returns the position after it.
static uint8_t *chunk(uint8_t *out, const char *type, const uint8_t *data, size_t length) {
    out = put_be32(out, (uint32_t)length);
    uint8_t *type_at = out;
    memcpy(out, type, 4);
    out += 4;
    if (length) memcpy(out, data, length);
    out += length;
    uint32_t crc = digest_crc32(type_at, 4 + length);
    return put_be32(out, crc);
}

static uint32_t adler32(const uint8_t *p, size_t n) {
    uint32_t s1 = 1, s2 = 0;
    while (n > 0) {
        // 5552 bytes keep both sums below 2^32 between reductions (zlib's NMAX).
        size_t run = n < 5552 ? n : 5552;
        n -= run;
        while (run--) {
            s1 += *p++;
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
    }
    return s2 << 16 | s1;
}

int png_write_rgb(const char *path, int width, int height, const uint8_t *rgb, png_mode mode) {
    if (!path || !rgb || width <= 0 || height <= 0) return -1;
    // Sizes in size_t; refuse pictures whose stream would not fit a chunk length.
    size_t row = (size_t)width * 3 + 1;
    size_t raw = row * (size_t)height;
    if ((size_t)width > 0x7FFFFFFF / 3 || raw / row != (size_t)height) return -1;
    size_t blocks = (raw + STORED_MAX - 1) / STORED_MAX;
    size_t stream = 2 + raw + 5 * blocks + 4;
    if (stream > 0x7FFFFFFFu) return -1;
    size_t file_size = sizeof sig + (12 + 13) + (12 + stream) + 12;

    uint8_t *filtered = (uint8_t *)malloc(raw);
    uint8_t *zs = (uint8_t *)malloc(stream);
    uint8_t *file = (uint8_t *)malloc(file_size);
    if (!filtered || !zs || !file) {
        free(filtered);
        free(zs);
        free(file);
        return -1;
    }
    for (size_t y = 0; y < (size_t)height; y++) {
        filtered[y * row] = 0;
        memcpy(filtered + y * row + 1, rgb + y * (row - 1), row - 1);
    }

    uint8_t *z = zs;
    *z++ = 0x78;
    *z++ = 0x01;
    size_t pos = 0;
    while (pos < raw) {
        size_t len = raw - pos < STORED_MAX ? raw - pos : STORED_MAX;
        bool last = pos + len == raw;
        *z++ = last ? 0x01 : 0x00;
        *z++ = (uint8_t)len;
        *z++ = (uint8_t)(len >> 8);
        *z++ = (uint8_t)~len;
        *z++ = (uint8_t)(~len >> 8);
        memcpy(z, filtered + pos, len);
        z += len;
        pos += len;
    }
    z = put_be32(z, adler32(filtered, raw));

    uint8_t ihdr[13];
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // colour type RGB
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // no interlace

    uint8_t *f = file;
    memcpy(f, sig, sizeof sig);
    f += sizeof sig;
    f = chunk(f, "IHDR", ihdr, sizeof ihdr);
    f = chunk(f, "IDAT", zs, (size_t)(z - zs));
    f = chunk(f, "IEND", nullptr, 0);

    int ok = mode == PNG_NEW ? plat_write_file_new(path, file, (size_t)(f - file))
                             : plat_write_file_atomic(path, file, (size_t)(f - file));
    int err = errno;
    free(filtered);
    free(zs);
    free(file);
    errno = err;
    return ok ? 0 : -1;
}

int png_write_rgb32(const char *path, const uint32_t *pixels, int width, int height, png_mode mode) {
    if (!pixels || width <= 0 || height <= 0) return -1;
    size_t n = (size_t)width * (size_t)height;
    if (n / (size_t)width != (size_t)height || n > SIZE_MAX / 3) return -1;
    uint8_t *rgb = (uint8_t *)malloc(n * 3);
    if (!rgb) return -1;
    for (size_t i = 0; i < n; i++) {
        uint32_t p = pixels[i];
        rgb[i * 3] = (uint8_t)(p >> 16);
        rgb[i * 3 + 1] = (uint8_t)(p >> 8);
        rgb[i * 3 + 2] = (uint8_t)p;
    }
    int rc = png_write_rgb(path, width, height, rgb, mode);
    free(rgb);
    return rc;
}
