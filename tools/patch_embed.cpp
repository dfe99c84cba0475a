// patch_embed: turns a folder of built-in patches into the C++ source of the
// table `builtin_hacks` (patch/hacks.h), so the program carries the patches
// as constant data and reads none from outside at run time.
//
//   patch_embed MANIFEST OUT
//
// MANIFEST holds one patch per line, eight fields separated by "|":
//   key|title|version|author|year|parent|kind|file
// A line starting with '#' is a comment; blank lines are skipped. kind is 4
// for a whole-game hack, 1 to 3 for small ones; file names an IPS file in the
// manifest's folder. At most 32 patches. Anything else stops the build with a
// message naming the line.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MAX_HACKS = 32;
constexpr long MAX_IPS = 16L << 20;

struct hack_row {
    std::string key, title, version, author, year, parent, file;
    int kind;
    std::vector<uint8_t> data;
};

bool read_file(const std::string &path, std::vector<uint8_t> &out, long limit) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && (long)out.size() <= limit)
        out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool is_key(const std::string &s) {
    if (s.empty() || s.size() > 160) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Printable text of at most `limit` bytes: no control characters.
bool is_text(const std::string &s, size_t limit) {
    if (s.size() > limit) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// A plain file name in the manifest's folder.
bool is_file_name(const std::string &s) {
    return !s.empty() && s.size() <= 255 && s[0] != '.' && s.find('/') == std::string::npos &&
           s.find('\\') == std::string::npos && is_text(s, 255);
}

// The text as a C++ string literal: letters, digits and a few marks as they
// are, every other byte as a three-digit octal escape.
std::string literal(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (std::isalnum(c) || std::strchr(" ,.:;!?()-_+*/=&%", c)) {
            out += (char)c;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    return out + "\"";
}

bool fail(const std::string &where, const std::string &what) {
    std::fprintf(stderr, "patch_embed: %s: %s\n", where.c_str(), what.c_str());
    return false;
}

bool read_manifest(const std::string &path, std::vector<hack_row> &rows) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, 1L << 20)) return fail(path, "cannot read the manifest");
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    for (int number = 1; at < text.size(); number++) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = path + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line);
        if (f.size() != 8) return fail(where, "expected 8 fields separated by '|'");
        hack_row r{f[0], f[1], f[2], f[3], f[4], f[5], f[7], 0, {}};
        if (!is_key(r.key)) return fail(where, "the key must be 1-160 letters, digits, '_', '-' or '.'");
        if (r.title.empty() || !is_text(r.title, 200)) return fail(where, "the title must be 1-200 printable bytes");
        if (!is_text(r.version, 64) || !is_text(r.author, 64) || !is_text(r.year, 64))
            return fail(where, "version, author and year must be at most 64 printable bytes");
        if (!r.parent.empty() && !is_key(r.parent)) return fail(where, "the parent must be empty or a key");
        if (f[6].size() != 1 || f[6][0] < '1' || f[6][0] > '4') return fail(where, "the kind must be 1, 2, 3 or 4");
        r.kind = f[6][0] - '0';
        if (!is_file_name(r.file)) return fail(where, "the file must be a plain name in the manifest's folder");
        for (const hack_row &o : rows)
            if (o.key == r.key) return fail(where, "the key " + r.key + " is listed twice");
        if ((int)rows.size() == MAX_HACKS) return fail(where, "more than 32 patches");
        if (!read_file(folder + r.file, r.data, MAX_IPS)) return fail(where, "cannot read " + folder + r.file);
        if ((long)r.data.size() > MAX_IPS) return fail(where, r.file + " is larger than 16 MB");
        if (r.data.size() < 8 || std::memcmp(r.data.data(), "PATCH", 5) != 0)
            return fail(where, r.file + " is not an IPS patch");
        rows.push_back(std::move(r));
    }
    return true;
}

std::string source(const std::vector<hack_row> &rows) {
    std::string out = "// Generated by patch_embed from a patch manifest: do not edit.\n";
    out += "#include \"patch/hacks.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < rows.size(); i++) {
        out += "\nconst uint8_t hack_data_" + std::to_string(i) + "[] = {";
        const std::vector<uint8_t> &d = rows[i].data;
        for (size_t j = 0; j < d.size(); j++) {
            char byte[16];
            std::snprintf(byte, sizeof byte, "%s%u,", j % 20 ? "" : "\n    ", (unsigned)d[j]);
            out += byte;
        }
        out += "\n};\n";
    }
    out += "\n}  // namespace\n\nconst builtin_hack builtin_hacks[] = {\n";
    for (size_t i = 0; i < rows.size(); i++) {
        const hack_row &r = rows[i];
        out += "    {" + literal(r.key) + ", " + literal(r.title) + ", " + literal(r.version) + ", " +
               literal(r.author) + ", " + literal(r.year) + ", " + literal(r.parent) + ", " +
               std::to_string(r.kind) + ", hack_data_" + std::to_string(i) + ", " + std::to_string(r.data.size()) +
               "},\n";
    }
    if (rows.empty()) out += "    {\"\", \"\", \"\", \"\", \"\", \"\", 0, nullptr, 0},\n";
    out += "};\nconst int builtin_hacks_count = " + std::to_string(rows.size()) + ";\n";
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: patch_embed MANIFEST OUT\n");
        return 2;
    }
    std::vector<hack_row> rows;
    if (!read_manifest(argv[1], rows)) return 1;
    std::string text = source(rows);
    FILE *f = std::fopen(argv[2], "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::remove(argv[2]);
        return fail(argv[2], "cannot write"), 1;
    }
    return 0;
}
