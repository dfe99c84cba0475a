// Which services this program has built in. None of the live patches,
// achievements or the updater are part of the build yet: their entries stay
// null, and the shell runs without them.
#include "app/services.h"

shell_services svc;

void services_install() { svc = shell_services{}; }
