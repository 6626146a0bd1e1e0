// The in-memory form of one registry root and the text file it is kept in.
//
// The file is meant to be read and mended by a person:
//
//   ; HKEY_CURRENT_USER
//   [Software\quillmarc\GAME]
//   "FullScreen"=dword:00000000
//   "execute"=sz:"C:\Games\GAME\game.exe"
//   ""=sz:"the default value"
//   "blob"=hex(3):00,01,ff
//
// A [header] names a key by its parts joined with "\"; the lines below it are its values. Names and
// strings are code page 932 text, written as UTF-8 where a character converts there and back
// unchanged, and as %XX otherwise; "%", quotes, control bytes (and in a header "\", "[" and "]")
// are always %XX, so no name can change the structure of the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Names compare without regard to case, as the system's registry does.
struct RegistryNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct RegistryPathLess {
  bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const;
};

struct RegistryValue {
  uint32_t type = 0;
  std::string data;  // the bytes as stored, a string with its terminating zero
  bool operator==(const RegistryValue&) const = default;
};

using RegistryValues = std::map<std::string, RegistryValue, RegistryNameLess>;

// Every key by its path (the root itself is the empty path and always present); the parents of
// a key are always keys of their own.
class RegistryTree {
 public:
  RegistryTree();

  RegistryValues* find(const std::vector<std::string>& path);
  const RegistryValues* find(const std::vector<std::string>& path) const;
  // Adds the key and its missing parents; true when the key itself was new.
  bool create(const std::vector<std::string>& path);

  const std::map<std::vector<std::string>, RegistryValues, RegistryPathLess>& keys() const { return keys_; }
  bool operator==(const RegistryTree& other) const;

 private:
  std::map<std::vector<std::string>, RegistryValues, RegistryPathLess> keys_;
};

struct RegistryParseResult {
  RegistryTree tree;
  // One entry per line that was skipped ("line 12: ..."); a file with any is damaged.
  std::vector<std::string> errors;
};

RegistryParseResult parseRegistryText(std::string_view text);
std::string formatRegistryText(const RegistryTree& tree, std::string_view rootName);

}  // namespace platform
