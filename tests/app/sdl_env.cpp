// SDL's video subsystem on the dummy driver for the whole test program: key
// names, the keyboard map and software renderers need it; no window opens.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

namespace {

class sdl_environment : public testing::Environment {
public:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

testing::Environment *const sdl_env = testing::AddGlobalTestEnvironment(new sdl_environment);

} // namespace
