#include "music/music.h"

#include "archive/data_archive.h"
#include "base/globals.h"
#include "music/module_format.h"
#include "pc/platform.h"

music::ModulePlayer MusicPlayer;

namespace {
const GlobalsReset kResetMusicPlayer([] { MusicPlayer = music::ModulePlayer(); });
}  // namespace

void StartMusic(const PString& name) {
  if (!MusicEnabled) {
    MusicPlaying = false;
    return;
  }
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (Archive->LoadEntry(data, size, name) != 0) {
    MusicPlaying = false;
    return;
  }
  // A module the player could not play without reading outside it counts as missing.
  if (!music::CheckModule(data, static_cast<uint32_t>(size), nullptr)) {
    if (data != nullptr) platform::FreeMem(data, static_cast<uint32_t>(size));
    MusicPlaying = false;
    return;
  }
  MusicModule = data;
  MusicModuleSize = static_cast<uint16_t>(size);
  MusicWorkArea = static_cast<music::PlayerWorkArea*>(platform::GetMem(music::kPlayerWorkAreaSize));
  MusicPlayer.Start(MusicModule, MusicModuleSize, MusicWorkArea);
  MusicPlaying = true;
}

void StopMusic() {
  if (!MusicPlaying || !MusicEnabled) return;
  // The blocks are gone after the first stop; a second one must not free them again.
  if (MusicWorkArea == nullptr) return;
  MusicPlayer.Stop();
  platform::FreeMem(MusicWorkArea, music::kPlayerWorkAreaSize);
  platform::FreeMem(MusicModule, MusicModuleSize);
  MusicWorkArea = nullptr;
  MusicModule = nullptr;
  MusicModuleSize = 0;
}
