// The program-wide objects and music switches, shared by the phases and the loaders.
// Only the main line uses them; the interrupt handlers never do.
#pragma once

struct ScreenBuffer;
struct DataArchive;
struct MenuList;

extern ScreenBuffer* Screen;   // the off-screen page, created by the intro
extern DataArchive* Archive;   // "ansi.dat", opened by the intro
extern MenuList* Menu;         // the menu list, never released
extern bool MusicEnabled;      // the answer to the music prompt
extern bool MusicPlaying;      // a module is playing
