// Tile pack maker: description parser and pack writer.
#include "tools/pakmake.h"

#include <sstream>

#include "enhance/remaster.h"

namespace {

// Line-driven state machine: run() hands each line that has words to row_line() while rows_of is
// set, and to command() otherwise. Methods return false once fail() has filled the error, and that
// stops the parse. Tiles already pushed stay in the caller's vector.
struct parser {
    std::vector<pakmake_tile> &tiles;
    std::string &error;
    int line = 0;
    // The tile being read.
    bool open = false;
    int open_line = 0;
    bool has_key = false, has_inks = false;
    pakmake_tile tile{};
    // Rows still expected after "pattern" or "inks".
    enum { NONE, PATTERN, INKS } rows_of = NONE;
    int row = 0, rows_line = 0;
    uint8_t values[8][8] = {};

    bool fail(int at, const std::string &what) {
        error = "line " + std::to_string(at) + ": " + what;
        return false;
    }

    // Called at each new "tile" and once more at the end of the text, since only then is it known
    // that nothing more belongs to the tile. Without an open tile it succeeds, so an empty
    // description gives zero tiles. Missing rows show up here only at the end of the text: before
    // that, a "tile" line met while rows are due goes to row_line() and fails as a bad row.
    bool close_tile() {
        if (!open) return true;
        if (rows_of != NONE)
            return fail(rows_line, std::string(rows_of == PATTERN ? "pattern" : "inks") + " needs 8 rows");
        if (!has_key) return fail(open_line, "tile without a pattern or key");
        // Kinds above PAK_KIND_BOTH may omit the inks; their 64 ink bytes then stay zero from the
        // reset in command().
        if (tile.kind <= PAK_KIND_BOTH && !has_inks) return fail(open_line, "tile needs inks");
        if (tiles.size() >= PAK_MAX_RECORDS)
            return fail(open_line, "more than " + std::to_string(PAK_MAX_RECORDS) + " tiles");
        tiles.push_back(tile);
        open = false;
        return true;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Writes the result only on success. Each digit shifts the value by four bits, so "1F" gives
    // 1, then 1 << 4 | 15 = 31. The limit of 16 digits used for keys just fills the 64 bits.
    static bool parse_hex(const std::string &word, size_t max_digits, uint64_t *out) {
        if (word.empty() || word.size() > max_digits) return false;
        uint64_t v = 0;
        for (char c : word) {
            int d = hex_digit(c);
            if (d < 0) return false;
            v = v << 4 | (uint64_t)d;
        }
        *out = v;
        return true;
    }

    bool row_line(const std::vector<std::string> &words) {
        if (rows_of == PATTERN) {
            if (words.size() != 1 || words[0].size() != 8) return fail(line, "a pattern row is 8 digits 0-3");
            for (int x = 0; x < 8; x++) {
                char c = words[0][x];
                if (c < '0' || c > '3') return fail(line, "a pattern row is 8 digits 0-3");
                values[row][x] = (uint8_t)(c - '0');
            }
        } else {
            if (words.size() != 8) return fail(line, "an ink row is 8 bytes of two hex digits");
            for (int x = 0; x < 8; x++) {
                uint64_t v;
                // Exactly two digits are required, so the cast to a byte below loses nothing; "F"
                // must be written "0F".
                if (words[x].size() != 2 || !parse_hex(words[x], 2, &v))
                    return fail(line, "an ink row is 8 bytes of two hex digits");
                tile.inks[row * 8 + x] = (uint8_t)v;
            }
        }
        // The key can be computed only now, when all 64 values are set. Clearing rows_of sends the
        // next line back to command().
        if (++row == 8) {
            if (rows_of == PATTERN) tile.key = pakmake_key_of(values);
            if (rows_of == INKS) has_inks = true;
            rows_of = NONE;
        }
        return true;
    }

    bool command(const std::vector<std::string> &words) {
        const std::string &w = words[0];
        if (w == "tile") {
            if (!close_tile()) return false;
            if (words.size() != 2) return fail(line, "tile takes one kind: bg, sprite, both or 0-255");
            const std::string &k = words[1];
            // Digits only and at most three of them are checked before std::stoi runs, so it
            // cannot throw: "007" is accepted as 7, "256" is refused.
            int kind;
            if (k == "bg")
                kind = PAK_KIND_BG;
            else if (k == "sprite")
                kind = PAK_KIND_SPRITE;
            else if (k == "both")
                kind = PAK_KIND_BOTH;
            else if (!k.empty() && k.size() <= 3 && k.find_first_not_of("0123456789") == std::string::npos &&
                     std::stoi(k) <= 255)
                kind = std::stoi(k);
            else
                return fail(line, "unknown kind \"" + k + "\" (bg, sprite, both or 0-255)");
            open = true;
            open_line = line;
            // Nothing may carry over from the previous tile. The values array needs no reset
            // because a pattern overwrites all 64 entries before its key is taken.
            has_key = has_inks = false;
            tile = pakmake_tile{};
            tile.kind = (uint8_t)kind;
            return true;
        }
        if (!open) return fail(line, "\"" + w + "\" before the first tile");
        if (w == "pattern" || w == "key") {
            if (has_key) return fail(line, "the tile already has a pattern or key");
            // Set before the rows arrive, so a tile has either a pattern or a key, not both. A
            // pattern cut short is still caught, because close_tile() tests rows_of first.
            has_key = true;
            if (w == "key") {
                if (words.size() != 2 || !parse_hex(words[1], 16, &tile.key))
                    return fail(line, "key takes 1 to 16 hex digits");
                return true;
            }
        } else if (w == "inks") {
            if (has_inks) return fail(line, "the tile already has inks");
        } else {
            return fail(line, "unknown word \"" + w + "\"");
        }
        if (words.size() != 1) return fail(line, "\"" + w + "\" stands alone; its rows follow");
        rows_of = w == "pattern" ? PATTERN : INKS;
        row = 0;
        rows_line = line;
        return true;
    }

    bool run(const std::string &text) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            // Counts blank and comment lines too, so messages give the line number as seen in the
            // file.
            line++;
            size_t hash = raw.find('#');
            if (hash != std::string::npos) raw.resize(hash);
            std::istringstream ws(raw);
            std::vector<std::string> words;
            // Extraction splits on any whitespace, so tabs and the carriage return of CRLF files
            // are dropped as well.
            for (std::string word; ws >> word;) words.push_back(word);
            // Skipped before the choice below, so blank and comment lines may also stand between
            // the rows of a block.
            if (words.empty()) continue;
            if (!(rows_of != NONE ? row_line(words) : command(words))) return false;
        }
        return close_tile();
    }
};

// Lowest byte first, whatever the host's byte order: 0x1234 in 4 bytes becomes 34 12 00 00.
void put_le(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

int pakmake_parse(const std::string &text, std::vector<pakmake_tile> &tiles, std::string &error) {
    tiles.clear();
    error.clear();
    parser p{tiles, error};
    return p.run(text) ? 1 : 0;
}

// Eight fixed bytes and a 4-byte count, then 73 bytes per tile (key 8, kind 1, inks 64): two tiles
// make 12 + 2 * 73 = 158 bytes.
std::vector<uint8_t> pakmake_bytes(const std::vector<pakmake_tile> &tiles) {
    std::vector<uint8_t> out = {'B', 'R', 'N', 'R', 1, 0, 0, 0};
    put_le(out, tiles.size(), 4);
    for (const pakmake_tile &t : tiles) {
        put_le(out, t.key, 8);
        out.push_back(t.kind);
        out.insert(out.end(), t.inks, t.inks + 64);
    }
    return out;
}

// Packs the pixels as the two bit planes of an NES tile: low bits in bytes 0-7, high bits in bytes
// 8-15, the leftmost pixel in bit 7. A row 01230000 gives 0x50 in the low plane and 0x30 in the
// high one. Values must be 0-3, as higher bits are ignored.
uint64_t pakmake_key_of(const uint8_t values[8][8]) {
    uint8_t pattern[16] = {};
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            pattern[y] |= (uint8_t)((values[y][x] & 1) << (7 - x));
            pattern[y + 8] |= (uint8_t)((values[y][x] >> 1 & 1) << (7 - x));
        }
    }
    return remaster_tile_key(pattern);
}
