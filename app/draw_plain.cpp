// The game picture, scaled with nearest sampling into its rectangle.
#include "app/draw_game.h"

#include "app/config.h"
#include "app/convert.h"

// Converts the current picture and copies it through one streaming texture into its rectangle on
// the output. draw_game_ex sets the picture size, converts, then remakes the texture if the frame
// size changed; draw_shutdown drops it and must run while the renderer still exists.
static SDL_Texture *game_tex;
static int tex_w, tex_h;

void draw_game_ex(SDL_Renderer *renderer, int attract) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    int w = ow, h = oh;
    if (!attract && cfg.display_mode == 1 && cfg.res_w > 0) {
        w = cfg.res_w;
        h = cfg.res_h;
    }
    pic_out_w = attract ? 0 : w;
    pic_out_h = attract ? oh : h;
    SDL_Rect src = convert_source_rect();
    SDL_Rect dst = convert_dest_rect(ow, oh, src.w, src.h);
    if (convert_frame_to_rgb(src) != 0) return;
    if (!game_tex || tex_w != frame_w || tex_h != frame_h) {
        if (game_tex) SDL_DestroyTexture(game_tex);
        // SDL reads this hint when a texture is created, so it has to come before
        // SDL_CreateTexture; "0" means nearest.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        game_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_w, frame_h);
        tex_w = frame_w;
        tex_h = frame_h;
        if (!game_tex) return;
    }
    SDL_UpdateTexture(game_tex, nullptr, frame_rgb, frame_w * 4);
    SDL_RenderCopy(renderer, game_tex, nullptr, &dst);
}

void draw_shutdown() {
    if (game_tex) SDL_DestroyTexture(game_tex);
    game_tex = nullptr;
}
