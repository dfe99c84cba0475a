// The shell's process-wide record.
#include "app/shell.h"

shell_record shell = {1, 0, 0, 0, "./", "./", nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0,
                      nullptr, 0, nullptr, 0};
