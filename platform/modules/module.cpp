#include "platform/modules/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"

namespace platform {

namespace {

std::optional<std::string> canonical(const std::string& hostPath) {
  char buffer[PATH_MAX];
  if (realpath(hostPath.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::string currentFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? canonical(buffer).value_or(buffer) : std::string("/");
}

struct BuiltinModule {
  std::string name;
  ModuleSymbols symbols;
};

struct LoadedModule {
  std::string name;  // CP932 file name it was loaded under, ".dll" added
  std::string path;  // canonical host path
  void* library = nullptr;
  int uses = 0;
};

struct Tables {
  Tables() : gameFolder(currentFolder()) {}

  // Recursive: a library's constructors may load modules of their own.
  std::recursive_mutex mutex;
  std::list<BuiltinModule> builtins;  // lists: handles are element addresses
  std::list<LoadedModule> loaded;
  std::string gameFolder;
};

Tables& tables() {
  static Tables t;
  return t;
}

// Taken during static initialisation: the game folder is the current folder at program start,
// even when the program changes folder before its first module.
[[maybe_unused]] const bool gStartFolderTaken = (tables(), true);

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isBareName(std::string_view name) {
  return lastPathSeparator(name) == std::string_view::npos && !(name.size() >= 2 && name[1] == ':');
}

bool isAbsolute(std::string_view name) {
  return (!name.empty() && isSeparator(name[0])) || (name.size() >= 2 && name[1] == ':');
}

// The name as the system takes it: cut at a zero byte, ".dll" when the last part has no dot,
// a trailing dot meaning "no extension".
std::string withExtension(std::string_view name) {
  name = name.substr(0, std::min(name.size(), name.find('\0')));
  std::string out(name);
  const size_t sep = lastPathSeparator(out);
  const std::string_view last =
      std::string_view(out).substr(sep == std::string_view::npos ? 0 : sep + 1);
  if (last.empty()) return out;
  if (last.back() == '.') {
    out.pop_back();
  } else if (last.find('.') == std::string_view::npos) {
    out += ".dll";
  }
  return out;
}

std::string fileNameOf(std::string_view name) {
  const size_t sep = lastPathSeparator(name);
  return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
}

bool nameExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder that stands for the CP932 part, as the file service matches names.
std::optional<std::string> findEntry(const std::string& folder, std::string_view part) {
  if (nameExists(folder + "/" + std::string(part))) return std::string(part);
  const std::string spelled = hostNameOf(part);
  if (nameExists(folder + "/" + spelled)) return spelled;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir.get())) names.emplace_back(e->d_name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name != "." && name != ".." && cp932::compareNoCase(part, cp932NameOf(name)) == 0) {
      return name;
    }
  }
  return std::nullopt;
}

// The canonical host path of a module file inside the game folder; sets the last error and
// gives nothing otherwise.
std::optional<std::string> modulePath(const std::string& name, const std::string& folder) {
  const std::vector<std::string_view> parts = pathParts(name);
  if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) {
    setLastError(kErrorModNotFound);
    return std::nullopt;
  }
  std::string host;
  if (isAbsolute(name)) {
    const ResolvedPath resolved = resolvePath(name);
    if (resolved.state != PathState::Found) {
      setLastError(kErrorModNotFound);
      return std::nullopt;
    }
    host = resolved.hostPath;
  } else {
    host = folder;
    for (std::string_view part : parts) {
      if (part == ".") continue;
      const std::optional<std::string> entry = findEntry(host, part);
      if (!entry) {
        setLastError(kErrorModNotFound);
        return std::nullopt;
      }
      host += "/" + *entry;
    }
  }
  const std::optional<std::string> real = canonical(host);
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  if (!real || real->compare(0, prefix.size(), prefix) != 0) {
    setLastError(kErrorModNotFound);
    return std::nullopt;
  }
  struct stat st;
  if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    setLastError(kErrorModNotFound);
    return std::nullopt;
  }
  return real;
}

BuiltinModule* findBuiltin(Tables& t, std::string_view name) {
  if (!isBareName(name)) return nullptr;
  for (BuiltinModule& m : t.builtins) {
    if (cp932::compareNoCase(m.name, name) == 0) return &m;
  }
  return nullptr;
}

template <typename Entry>
Entry* entryOf(std::list<Entry>& list, ModuleHandle handle) {
  for (Entry& e : list) {
    if (&e == handle) return &e;
  }
  return nullptr;
}

// A loaded module by name: a bare name by the name it was loaded under, else by its file.
LoadedModule* findLoaded(Tables& t, const std::string& name) {
  std::optional<std::string> path;
  if (!isBareName(name)) {
    path = modulePath(name, t.gameFolder);
    if (!path) return nullptr;
  }
  for (LoadedModule& m : t.loaded) {
    if (path ? m.path == *path : cp932::compareNoCase(m.name, name) == 0) return &m;
  }
  setLastError(kErrorModNotFound);
  return nullptr;
}

}  // namespace

void registerBuiltinModule(std::string_view name, ModuleSymbols symbols) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (BuiltinModule* m = findBuiltin(t, name)) {
    m->symbols = std::move(symbols);
    return;
  }
  t.builtins.push_back({std::string(name), std::move(symbols)});
}

bool unregisterBuiltinModule(std::string_view name) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  BuiltinModule* m = findBuiltin(t, name);
  if (!m) return false;
  t.builtins.remove_if([m](const BuiltinModule& e) { return &e == m; });
  return true;
}

std::string gameFolder() {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  return t.gameFolder;
}

void setGameFolder(std::string_view hostFolder) {
  const std::string folder(hostFolder);
  std::string real = folder.empty() ? currentFolder() : canonical(folder).value_or(folder);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  t.gameFolder = real;
}

ModuleHandle loadModule(std::string_view requested) {
  const std::string name = withExtension(requested);
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (BuiltinModule* m = findBuiltin(t, name)) return m;
  const std::optional<std::string> path = modulePath(name, t.gameFolder);
  if (!path) return nullptr;
  for (LoadedModule& m : t.loaded) {
    if (m.path == *path) {
      ++m.uses;
      return &m;
    }
  }
  void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    setLastError(kErrorBadExeFormat);
    return nullptr;
  }
  t.loaded.push_back({fileNameOf(name), *path, library, 1});
  return &t.loaded.back();
}

ModuleHandle findLoadedModule(std::string_view requested) {
  const std::string name = withExtension(requested);
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (BuiltinModule* m = findBuiltin(t, name)) return m;
  return findLoaded(t, name);
}

void* findSymbol(ModuleHandle module, std::string_view symbol) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (BuiltinModule* m = entryOf(t.builtins, module)) {
    const auto it = m->symbols.find(symbol);
    if (it != m->symbols.end()) return it->second;
  } else if (LoadedModule* m = entryOf(t.loaded, module)) {
    if (void* address = dlsym(m->library, std::string(symbol).c_str())) return address;
  } else {
    setLastError(kErrorInvalidHandle);
    return nullptr;
  }
  setLastError(kErrorProcNotFound);
  return nullptr;
}

bool freeModule(ModuleHandle module) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (entryOf(t.builtins, module)) return true;
  LoadedModule* m = entryOf(t.loaded, module);
  if (!m) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  if (--m->uses == 0) {
    dlclose(m->library);
    t.loaded.remove_if([m](const LoadedModule& e) { return &e == m; });
  }
  return true;
}

std::string moduleFileName(ModuleHandle module) {
  if (module == nullptr) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
      setLastError(errorFromErrno(errno));
      return {};
    }
    return programPath(std::string_view(buffer, static_cast<size_t>(n)));
  }
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (LoadedModule* m = entryOf(t.loaded, module)) return programPath(m->path);
  if (BuiltinModule* b = entryOf(t.builtins, module)) return b->name;
  setLastError(kErrorInvalidHandle);
  return {};
}

}  // namespace platform
