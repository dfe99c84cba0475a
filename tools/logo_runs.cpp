// Turns logo pictures (XPM) into the run tables the title swap paints from,
// written as one C++ source.
//
//   halvreth_logo_runs OUT.cpp NAME PICTURE.xpm [NAME PICTURE.xpm ...]
//
// Each colour of a picture names its NES colour index with the symbolic key
// ("s nes27" for $27); the colour "c None" is transparent ($FF). The table
// NAME holds (count, value) byte pairs that fill the picture row by row,
// runs continuing across rows, counts 1-255; NAME_size is its length in
// bytes. A picture that cannot be read ends the tool with a message.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct picture {
    int w = 0, h = 0;
    std::vector<unsigned char> pixels;  // NES colour index or $FF, row by row
};

[[noreturn]] void fail(const std::string &path, const std::string &why) {
    std::fprintf(stderr, "logo_runs: %s: %s\n", path.c_str(), why.c_str());
    std::exit(1);
}

bool read_text(const std::string &path, std::string &out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The string literals of an XPM file in order, comments skipped.
std::vector<std::string> literals(const std::string &path, const std::string &text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) fail(path, "unterminated comment");
            i = end + 1;
        } else if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) fail(path, "unterminated string");
            out.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return out;
}

std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace((unsigned char)s[i])) i++;
        size_t start = i;
        while (i < s.size() && !std::isspace((unsigned char)s[i])) i++;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The colour of one colour line (after its key): the value of "s nesXX", or
// $FF for "c None"; -1 when it names neither.
int colour_of(const std::vector<std::string> &w) {
    for (size_t i = 0; i + 1 < w.size(); i += 2) {
        if (w[i] == "c" && w[i + 1] == "None") return 0xFF;
        if (w[i] == "s" && w[i + 1].size() == 5 && w[i + 1].compare(0, 3, "nes") == 0) {
            char *end = nullptr;
            long v = std::strtol(w[i + 1].c_str() + 3, &end, 16);
            if (*end == 0 && v >= 0 && v <= 0x3F) return (int)v;
        }
    }
    return -1;
}

picture read_xpm(const std::string &path) {
    std::string text;
    if (!read_text(path, text)) fail(path, "cannot read the file");
    if (text.find("XPM") == std::string::npos) fail(path, "not an XPM picture");
    std::vector<std::string> s = literals(path, text);
    if (s.empty()) fail(path, "no picture header");
    std::vector<std::string> head = words(s[0]);
    if (head.size() < 4) fail(path, "bad picture header");
    picture p;
    p.w = std::atoi(head[0].c_str());
    p.h = std::atoi(head[1].c_str());
    int colours = std::atoi(head[2].c_str());
    int cpp = std::atoi(head[3].c_str());
    if (p.w <= 0 || p.h <= 0 || p.w > 4096 || p.h > 4096 || colours <= 0 || cpp != 1)
        fail(path, "bad picture header (one character per pixel is read)");
    if (s.size() != (size_t)(1 + colours + p.h)) fail(path, "wrong number of colour and pixel rows");
    int map[256];
    for (int &m : map) m = -1;
    for (int c = 0; c < colours; c++) {
        const std::string &line = s[1 + c];
        if (line.empty()) fail(path, "empty colour line");
        int v = colour_of(words(line.substr(1)));
        if (v < 0) fail(path, "colour '" + line.substr(0, 1) + "' names no NES colour (s nesXX) and is not None");
        map[(unsigned char)line[0]] = v;
    }
    for (int y = 0; y < p.h; y++) {
        const std::string &row = s[1 + colours + y];
        if ((int)row.size() != p.w) fail(path, "row " + std::to_string(y) + " is not " + std::to_string(p.w) + " pixels");
        for (unsigned char ch : row) {
            if (map[ch] < 0) fail(path, std::string("pixel of unknown colour '") + (char)ch + "'");
            p.pixels.push_back((unsigned char)map[ch]);
        }
    }
    return p;
}

std::vector<unsigned char> runs_of(const picture &p) {
    std::vector<unsigned char> out;
    size_t i = 0;
    while (i < p.pixels.size()) {
        unsigned char v = p.pixels[i];
        size_t n = 1;
        while (i + n < p.pixels.size() && p.pixels[i + n] == v && n < 255) n++;
        out.push_back((unsigned char)n);
        out.push_back(v);
        i += n;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s OUT.cpp NAME PICTURE.xpm [NAME PICTURE.xpm ...]\n", argv[0]);
        return 2;
    }
    std::string src = "// Generated by halvreth_logo_runs from the logo pictures: do not edit.\n"
                      "#include <cstddef>\n#include <cstdint>\n";
    for (int a = 2; a < argc; a += 2) {
        std::string name = argv[a];
        picture p = read_xpm(argv[a + 1]);
        std::vector<unsigned char> runs = runs_of(p);
        src += "\n// " + std::to_string(p.w) + " x " + std::to_string(p.h) + ", " +
               std::to_string(runs.size() / 2) + " runs\n";
        src += "extern const uint8_t " + name + "[] = {";
        for (size_t i = 0; i < runs.size(); i++) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X,", runs[i]);
            src += (i % 16 == 0 ? "\n    " : " ") + std::string(hex);
        }
        src += "\n};\nextern const size_t " + name + "_size = " + std::to_string(runs.size()) + ";\n";
    }
    std::string out = argv[1];
    FILE *f = std::fopen(out.c_str(), "wb");
    if (!f) fail(out, "cannot write");
    bool ok = std::fwrite(src.data(), 1, src.size(), f) == src.size();
    if (std::fclose(f) != 0 || !ok) fail(out, "cannot write");
    return 0;
}
