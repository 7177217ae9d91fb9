// The main program's side of the music: loads a module from the archive and owns its
// memory while the program's one ModulePlayer plays it.
#pragma once

#include <cstdint>

#include "base/globals.h"
#include "base/pstring.h"
#include "music/module_player.h"

// The globals of the song (MusicModule, MusicModuleSize, MusicWorkArea, MusicPlayer) are
// declared in base/globals.h.

// Loads the module entry `name` from Archive and plays it. Does nothing but clear
// MusicPlaying when music is disabled, when there is no such entry, or when the entry is
// not a module the player can play (CheckModule); nothing is reported.
void StartMusic(const PString& name);

// Stops the song StartMusic started and frees its blocks; MusicPlaying stays as it is.
// Does nothing when music is disabled or no song plays.
void StopMusic();
