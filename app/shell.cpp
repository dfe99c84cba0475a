// The shell's process-wide record.
#include "app/shell.h"

#include "app/services.h"
#include "core/sys.h"

shell_record shell = {1, 0, 0, 0, "./", "./", nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0,
                      nullptr, 0, nullptr, 0};

void shell_power_on() {
    nes_power();
    svc_call(services.enhance.enhance_forget);
}
