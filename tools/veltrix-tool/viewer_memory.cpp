/*
 * Replays the viewer's own loading calls on an emulated PC to learn whether its heap holds them.
 * The constructor maps the pack and resets the program's globals, Start fills the memory, and Open
 * loads one entry on top of that, so Start has to come first. Both hand their calls to Try, which
 * turns a program exit into an Outcome.
 */
#include "viewer_memory.h"

#include <new>

#include "base/globals.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "pictures/cell_picture.h"
#include "pictures/picture_loaders.h"
#include "pictures/scene_pictures.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "shell/phases.h"

namespace tool {
namespace {

// The pack is mapped under the fixed name that Start opens, whatever its host path; when bytes are
// given, path is not used.
machine::MachineConfig Config(const std::string& path,
                              std::shared_ptr<const std::vector<uint8_t>> bytes) {
  machine::MachineConfig config;
  config.adlib = false;
  if (bytes != nullptr) {
    config.mapped_files.push_back({"ansi.dat", "", std::move(bytes)});
  } else {
    config.mapped_files.push_back({"ansi.dat", path});
  }
  return config;
}

}  // namespace

ViewerMemory::ViewerMemory(const std::string& path,
                           std::shared_ptr<const std::vector<uint8_t>> bytes)
    : pc_(Config(path, std::move(bytes))), binding_(pc_) {
  ResetProgramGlobals();
  MusicEnabled = true;
}

// The body runs before binding_ and pc_ are destroyed, so the globals are reset while the PC they
// point into still exists.
ViewerMemory::~ViewerMemory() { ResetProgramGlobals(); }

bool ViewerMemory::Start(std::string* error) {
  // Try leaves *error alone on kOtherError, so clearing it here lets the caller tell that failure
  // from a full heap.
  error->clear();
  return Try(
             [] {
               Screen = NewScreenBuffer(80, 175);
               Archive = NewDataArchive("ansi.dat");
               Menu = new (platform::GetMem(sizeof(MenuList))) MenuList;
               Menu->Init(kMenuLeft, kMenuTop, kMenuRight, kMenuBottom);
               StartMusic("ZOVUZO.AMD");
               LoadAnsiPicture("VELTRIX.ANS", 0, 2);
               LoadAnsiPicture("KVO!PANEL.ANS", 0, 0);
               LoadMenuList("MAIN.AL");
             },
             error) == Outcome::kFits;
}

bool ViewerMemory::Open(std::string_view entry_name, std::string_view kind, std::string* error) {
  const PString name(entry_name);
  return Try(
             [&] {
               if (kind == "ansi") {
                 LoadAnsiPicture(name, 0, 25);
               } else if (kind == "text") {
                 LoadTextPicture(name, 0, 25);
               } else if (kind == "xbin" || kind == "cells") {
                 LoadCellPicture(
                     name, kind == "xbin" ? CellPictureKind::kXBin : CellPictureKind::kBin, 25);
                 ReleasePicturePage();
               } else if (kind == "scene") {
                 SceneKind scene = SceneKind::kArtworx;
                 const std::string_view extension = TargetExtension(name.View());
                 SceneKindOfExtension(extension.data(), static_cast<int32_t>(extension.size()),
                                      &scene);
                 LoadScenePicture(name, scene, 25, BasePalette.data());
                 ReleasePicturePage();
               } else if (kind == "list") {
                 LoadMenuList(name);
                 LoadMenuList("MAIN.AL");
               } else if (kind == "module") {
                 // The playing tune makes way for the entry's module, and ZOVUZO.AMD is started
                 // again afterwards so that the next Open meets the state Start left.
                 StopMusic();
                 StartMusic(name);
                 StopMusic();
                 StartMusic("ZOVUZO.AMD");
               }
             },
             error) != Outcome::kOutOfMemory;
}

ViewerMemory::Outcome ViewerMemory::Try(const std::function<void()>& step, std::string* error) {
  try {
    step();
  } catch (const machine::ProgramExit& exit) {
    // Other exit codes return before *error is written; Start counts them as failure, while Open,
    // which fails on kOutOfMemory alone, returns true.
    if (exit.exit_code != platform::kRunErrorHeapOverflow) return Outcome::kOtherError;
    *error = pc_.LastRunError();
    return Outcome::kOutOfMemory;
  }
  return Outcome::kFits;
}

}  // namespace tool
