// Writes .pak archives of kinds 0, 1 and 2 (the format is described in foundation/kt_pak.h),
// with plain or zlib-packed entries, and on request damaged in the ways tests need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pakpack {

struct Entry {
  Entry(std::string entryName, std::string entryData, bool entryPacked = false)
      : name(std::move(entryName)), data(std::move(entryData)), packed(entryPacked) {}

  std::string name;  // CP932, folders separated by "\"
  std::string data;
  bool packed = false;  // kinds 1 and 2 only
  // Damage: values written in place of the real offset or size.
  std::optional<uint32_t> declaredOffset;
  std::optional<uint32_t> declaredSize;
};

struct Options {
  uint32_t kind = 1;
  uint32_t version = 0;  // kind 2
  std::string block;     // kind 2: up to 256 bytes, zero-filled
  // Sorted by cp932::collate of the names (stable); otherwise in the order given.
  bool sorted = false;

  // Damage.
  bool corruptIndex = false;  // kinds 1 and 2: the packed index fails to unpack
  std::optional<uint32_t> declaredKind;
  std::optional<uint32_t> declaredCount;
  std::optional<uint32_t> declaredUnpackedIndexSize;
};

// The archive's bytes; std::invalid_argument for what the format cannot hold (packed entries
// in kind 0, an unknown kind, a block over 256 bytes).
std::string buildArchive(std::vector<Entry> entries, const Options& options);

}  // namespace pakpack
