// The shell's process-wide record and the tables of the services it calls.
#include "app/shell.h"

#include "app/services.h"
#include "core/sys.h"

#include <cstring>

shell_record shell = {1, 0, 0, 0, "./", "./", nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0,
                      nullptr, 0, nullptr, 0};

// The services' tables, empty until the program's wiring fills them
// (services_install) or a test puts its fakes in.
shell_services services;

void shell_power_on() {
    nes_power();
    svc_call(services.enhance.enhance_forget);
}

void shell_write_failed(const char *path, int err) { fprintf(stderr, "could not write %s: %s\n", path, strerror(err)); }
