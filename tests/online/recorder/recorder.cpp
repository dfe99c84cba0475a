// Stands in for an installed program in the update tests: writes its
// argument array to "restart-args" beside itself (each argument followed by
// a NUL byte), through a temporary file renamed into place so a reader never
// sees half of it.
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    std::string self = argv[0];
    size_t slash = self.rfind('/');
    std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    std::string tmp = folder + "/restart-args.tmp", out = folder + "/restart-args";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) return 1;
    for (int i = 0; i < argc; i++) fwrite(argv[i], 1, strlen(argv[i]) + 1, f);
    if (fclose(f) != 0) return 1;
    return rename(tmp.c_str(), out.c_str()) == 0 ? 0 : 1;
}
