// Hands the Glazefold textures to the colour conversion.
#include "app/services.h"
#include "enhance/remaster.h"

void remaster_register() {
    services.enhance.remaster_ready = remaster_ready;
    services.enhance.remaster_forget = remaster_forget;
    services.enhance.remaster_init = remaster_init;
    services.enhance.remaster_frame = remaster_frame;
}
