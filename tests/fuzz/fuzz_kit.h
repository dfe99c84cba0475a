// Shared by the fuzz targets: loading a cartridge built in memory.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "core/sys.h"

// Writes the iNES bytes to a temporary file and loads them (the machine is
// powered on); false when the file cannot be written or does not load.
inline bool fuzz_load_rom(const std::vector<uint8_t> &rom) {
    char path[] = "/tmp/halvreth-fuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    bool ok = write(fd, rom.data(), rom.size()) == (ssize_t)rom.size();
    close(fd);
    ok = ok && nes_load(path) == 0;
    unlink(path);
    return ok;
}
