/*
 * Assembles a .pak archive in memory as a header, an index and a data area holding each entry's
 * stored bytes in order. Each index record holds the name's length and bytes, an offset, a zero
 * word and the unpacked size; kinds 1 and 2 add a packed flag and the stored size. Kind 0 writes
 * the index raw, with offsets from the start of the file. Kinds 1 and 2 deflate the index, with
 * offsets from the data area and both index sizes in the header; kind 2 also adds a version and a
 * 256-byte block. The declared options override written values without changing the layout.
 */
#include "tools/pakpack/pak_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "platform/text/cp932.h"

namespace pakpack {

namespace {

// Little-endian 32-bit word: 0x12345678 is written as 78 56 34 12.
void putWord(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string deflate(const std::string& data) {
  // compressBound guarantees room for the worst case; the string is shrunk to the real size
  // afterwards.
  uLongf room = compressBound(static_cast<uLong>(data.size()));
  std::string out(room, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &room, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not pack the data");
  }
  out.resize(room);
  return out;
}

}  // namespace

std::string buildArchive(std::vector<Entry> entries, const Options& options) {
  if (options.kind > 2) throw std::invalid_argument("kind must be 0, 1 or 2");
  if (options.block.size() > 256) throw std::invalid_argument("the block holds 256 bytes");
  if (options.sorted) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return platform::cp932::collate(a.name, b.name) < 0;
    });
  }

  // Stored bytes of each entry, and the index with offsets from the data area.
  std::string data;
  std::string index;
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) {
    if (e.packed && options.kind == 0) throw std::invalid_argument("kind 0 holds no packed entries");
    offsets.push_back(static_cast<uint32_t>(data.size()));
    data += e.packed ? deflate(e.data) : e.data;
  }
  auto writeIndex = [&](uint32_t dataAreaStart) {
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      // Stored length is the distance to the next entry's offset, and the last entry runs to the
      // end of the data area. Example: offsets 0 and 30 with 50 data bytes give 30 and 20.
      const uint32_t stored = (i + 1 < entries.size() ? offsets[i + 1] : static_cast<uint32_t>(data.size())) - offsets[i];
      putWord(index, static_cast<uint32_t>(e.name.size()));
      index += e.name;
      putWord(index, e.declaredOffset.value_or(dataAreaStart + offsets[i]));
      putWord(index, 0);
      // Always the unpacked length, even for a packed entry; the stored length comes separately.
      putWord(index, e.declaredSize.value_or(static_cast<uint32_t>(e.data.size())));
      if (options.kind != 0) {
        putWord(index, e.packed ? 1 : 0);
        putWord(index, stored);
      }
    }
  };

  std::string out;
  putWord(out, options.declaredKind.value_or(options.kind));
  putWord(out, options.declaredCount.value_or(static_cast<uint32_t>(entries.size())));
  if (options.kind == 0) {
    // Offsets count from the start of the file: the index size must be known first.
    writeIndex(0);
    // Every index field has a fixed width, so the first pass measures the index size exactly.
    // Example: one entry named "a" takes 17 index bytes, putting its data at 25.
    writeIndex(static_cast<uint32_t>(8 + index.size()));
    return out + index + data;
  }
  writeIndex(0);
  std::string packedIndex = deflate(index);
  // Zeroing the first byte breaks the zlib header.
  if (options.corruptIndex) packedIndex[0] = 0;  // no zlib header
  putWord(out, options.declaredUnpackedIndexSize.value_or(static_cast<uint32_t>(index.size())));
  putWord(out, static_cast<uint32_t>(packedIndex.size()));
  if (options.kind == 2) {
    putWord(out, options.version);
    std::string block = options.block;
    block.resize(256, '\0');
    out += block;
  }
  return out + packedIndex + data;
}

}  // namespace pakpack
