// Hands the Glazefold textures to the colour conversion.
#include "app/convert.h"
#include "enhance/remaster.h"

void remaster_register() {
    convert_enhance.remaster_ready = remaster_ready;
    convert_enhance.remaster_forget = remaster_forget;
    convert_enhance.remaster_init = remaster_init;
    convert_enhance.remaster_frame = remaster_frame;
}
