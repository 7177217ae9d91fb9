/*
 * Defines the shared pointers, null until Intro creates their objects.
 */
#include "shell/globals.h"

ScreenBuffer* Screen = nullptr;
DataArchive* Archive = nullptr;
MenuList* Menu = nullptr;
bool MusicEnabled = false;
bool MusicPlaying = false;
