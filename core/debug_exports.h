// The entry points of the optional debugging library "debug.dll" in the game folder: plain C
// functions the player looks up by name. Texts are code page 932, zero-terminated, owned by
// the caller and valid only during the call. A library of one's own needs only these.
#pragma once

#include <cstdint>

extern "C" {
// Once, when the library is taken at start-up: the game window and the engine object.
using CreateDebugWindowEntry = void (*)(void* gameWindow, void* game);
// When the engine's run ends, when the game window goes and when the library is released;
// may come more than once.
using DestroyDebugWindowEntry = void (*)();
// Before each command: its tag code and raw text; after each load, 0 and the load notice.
using SetDebugCodeEntry = void (*)(int32_t code, const char* text);
// A variable created or changed; scope 0 local, 1 global.
using SetDebugRegEntry = void (*)(const char* name, const char* value, int32_t scope);
// The script entered by a jump or a slot load.
using SetDebugTitleEntry = void (*)(const char* script);
// After each scene commit: the background's picture name.
using SetDebugBackgroundEntry = void (*)(const char* picture);
// A slot load, a restart or the script's reset.
using SetDebugResetEntry = void (*)();
// After each scene commit: the picture names of picture layers 0, 1 and 2.
using SetDebugGlassEntry = void (*)(const char* first, const char* second, const char* third);
// After each scene commit, for each bust-up slot 0 to 4: its shown parts separated by
// blanks, or null when it is not shown.
using SetDebugBustupEntry = void (*)(int32_t index, const char* parts);
}

inline constexpr const char* kDebugLibraryName = "debug.dll";
inline constexpr const char* kCreateDebugWindowName = "createDebugWindow";
inline constexpr const char* kDestroyDebugWindowName = "destroyDebugWindow";
inline constexpr const char* kSetDebugCodeName = "setDebugCode";
inline constexpr const char* kSetDebugRegName = "setDebugReg";
inline constexpr const char* kSetDebugTitleName = "setDebugTitle";
inline constexpr const char* kSetDebugBackgroundName = "setDebugBackground";
inline constexpr const char* kSetDebugResetName = "setDebugReset";
inline constexpr const char* kSetDebugGlassName = "setDebugGlass";
inline constexpr const char* kSetDebugBustupName = "setDebugBustup";
