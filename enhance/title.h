// The title logo swap: when the title screen on display is not the one whose
// logo the player chose, the logo area of the console picture is painted
// over with the chosen logo for one colour conversion and put back after it,
// so the emulated machine never sees the change.
#pragma once
#include <cstdint>

// 1: the setting that chooses the logo is offered.
int title_available();

// 1 when the picture shows the first title layout (the one that carries the
// Halvreth title), 2 the second (the Sorimane title), 0 otherwise. Only reads.
int title_scene();

// Saves the logo area (console rows 32-111, columns 32-231 of the picture and
// both HD planes), fills it with the backdrop colour and paints the chosen
// logo: mode 2 the Sorimane logo, any other the Halvreth plaque.
void title_draw(int mode);

// Puts the saved area back when it was saved during the current frame;
// forgets it in any case.
void title_undo();

// Replaces the two fingerprints that title_scene looks for (the fixture
// build, whose test cartridge has title screens of its own); the program
// keeps those of the supported game.
void title_set_prints(uint64_t layout1, uint64_t layout2);
