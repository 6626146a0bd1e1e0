// Libraries loaded at run time ("debug.dll", "vorbis.acm") and the modules built into the
// program.
//
// A name is looked up first among the built-in modules: a bare file name ("vorbis.acm"),
// without regard to case, finds the module registered under it, which is always loaded and
// never freed. Otherwise the name is a file: a relative one lies in the game folder (each part
// found as the file service finds names: exact bytes, UTF-8 spelling, then without regard to
// case), an absolute one ("C:\...", "\...") is mapped by the file service. A last part without
// a dot gets ".dll", as on the system the programs were written for. The file is opened with
// dlopen by its canonical absolute path, never through the system's library search path, and
// only when that path lies inside the game folder: a name with a ".." part, or one that
// leads (also through a symbolic link) outside the folder, is refused.
//
// Failures set the last error: 126 no such module or refused, 193 a file that is no library,
// 127 no such symbol, 6 a handle that is not loaded.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

using ModuleHandle = void*;
// A built-in module's exports: name (compared exactly) to address.
using ModuleSymbols = std::map<std::string, void*, std::less<>>;

// Registers or replaces a built-in module under a bare file name (CP932).
void registerBuiltinModule(std::string_view name, ModuleSymbols symbols);
// Removes it again (tests); false when none had that name. Its handles become invalid.
bool unregisterBuiltinModule(std::string_view name);

// The folder modules are loaded from (a canonical host path): the current folder at program
// start until setGameFolder names another (an empty name: the current folder). The programs'
// main sets it after changing into the game folder.
std::string gameFolder();
void setGameFolder(std::string_view hostFolder);

// Loads a module, or counts one more use of a module already loaded from the same file.
ModuleHandle loadModule(std::string_view name);
// The module already loaded under the name (a bare name matches the name it was loaded
// under, without regard to case), without counting a use; null when none.
ModuleHandle findLoadedModule(std::string_view name);
// The address of an export; null when the module lacks it.
void* findSymbol(ModuleHandle module, std::string_view symbol);
// Counts one use less and unloads the module after its last use; false for a handle that is
// not loaded. Built-in modules stay.
bool freeModule(ModuleHandle module);
// The full file name of a loaded module in the programs' path form ("C:\\..."); null means the
// running program itself. Empty, with last error 6, for a handle that is not loaded; a
// built-in module has no file and gives its bare name.
std::string moduleFileName(ModuleHandle module);

}  // namespace platform
