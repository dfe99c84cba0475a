// Prints the digest this build accepts, between brackets.
#include <cstdio>
#include "recomp/recomp.h"

int main() {
    std::printf("[%s]\n", recomp_rom_sha1);
    return 0;
}
