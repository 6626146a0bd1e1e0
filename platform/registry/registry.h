// The registry: keys under three roots, each holding named values of a type and bytes.
//
// Each root is one text file (registry_text.h) in registryDirectory(): $VNPLAYER_REGISTRY_DIR when
// set, else $XDG_CONFIG_HOME/vnplayer/registry, else ~/.config/vnplayer/registry. A file is read
// at the first use of its root and again whenever another process has replaced it; every change is
// written at once, to a temporary file that is synced and then renamed over the old one, so a
// crash leaves either the old or the new file. Writers of different processes take a lock on the
// root and apply their change to the newest file, so none loses another's change.
//
// Key paths are code page 932 text with "\" between parts (a trail byte 0x5C is no separator);
// key and value names compare without regard to case. Results are the system's error codes:
// 0 success, 2 no such key or value, 234 the value is larger than the room, ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/last_error.h"

namespace platform {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE": the file name of the root.
const char* registryRootName(RegistryRoot root);

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// Results beside those of last_error.h.
inline constexpr uint32_t kErrorBadPathname = 161;
inline constexpr uint32_t kErrorKeyDeleted = 1018;

// One value of a batch: its name, type and bytes.
struct NamedRegistryValue {
  std::string_view name;
  uint32_t type = REG_NONE;
  std::string_view data;
};

enum class KeyDisposition : uint32_t {
  createdNew = 1,      // REG_CREATED_NEW_KEY
  openedExisting = 2,  // REG_OPENED_EXISTING_KEY
};

// An open key. It names the key by its path, so a key that another process removed reports 1018.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool isOpen() const { return open_; }
  void close();

  // Opens root\subKey into key (closed first); an empty subKey opens the root itself.
  static uint32_t open(RegistryRoot root, std::string_view subKey, RegistryKey& key);
  // Opens root\subKey, creating it and its missing parents; disposition (may be null) tells which.
  static uint32_t create(RegistryRoot root, std::string_view subKey, RegistryKey& key,
                         KeyDisposition* disposition);

  // Reads a value as the system does: type (may be null) receives its type; with data null only
  // *size is set to the bytes needed; else up to *size bytes are copied, or 234 is returned with
  // *size set to the bytes needed when the value is longer (data is then not written).
  uint32_t queryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;
  uint32_t setValue(std::string_view name, uint32_t type, const void* data, uint32_t size);
  // Sets every value of the batch in one change of the root's file: a reader, or the next run
  // after a crash, finds all of them or none. Nothing is written when none of them changes.
  uint32_t setValues(std::span<const NamedRegistryValue> values);
  uint32_t setDword(std::string_view name, uint32_t value);
  // Stores text with its terminating zero, as REG_SZ.
  uint32_t setString(std::string_view name, std::string_view text);

 private:
  RegistryRoot root_ = RegistryRoot::CurrentUser;
  std::vector<std::string> path_;
  bool open_ = false;
};

// The folder of the root files, as resolved at the first use or the last reloadRegistry().
std::filesystem::path registryDirectory();

// Forgets everything loaded and resolves the folder again from the environment (tests point
// VNPLAYER_REGISTRY_DIR at a folder of their own and call this).
void reloadRegistry();

// Test hook: called with the temporary file's path once it is written and synced, just before it
// replaces the root's file. A hook that ends the process shows what a crash at that moment leaves.
using RegistryWriteHook = std::function<void(const std::filesystem::path& temporary)>;
void installRegistryWriteHook(RegistryWriteHook hook);

}  // namespace platform
