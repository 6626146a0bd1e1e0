#include "core/save/save_data.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "core/choices/choice_item.h"
#include "foundation/kt_atomic_file.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_path.h"
#include "foundation/save_stream.h"
#include "platform/text/cp932.h"

namespace {

constexpr char kSaveFolder[] = "SAVE";
// A slot file is read whole before it is checked; no slot comes near this.
constexpr uint64_t kMaxSlotFileBytes = 64u << 20;
constexpr uint32_t kMaxGlobals = 0xFFFF;

// kSaveFolder + "\\" + stem + the slot as "%02d" + extension, put together without the
// formatter: a load and a save name their files each time.
KTString slotFile(std::string_view stem, int32_t slot, std::string_view extension) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, slot);
  (void)error;  // an int32_t always fits
  std::string path(kSaveFolder);
  path += '\\';
  path += stem;
  if (end - digits < 2) path += '0';
  path.append(digits, end);
  path += extension;
  return KTString(path.data(), static_cast<int32_t>(path.size()));
}

}  // namespace

bool SaveData::isValidSlot(int32_t slot) { return (slot >= 0 && slot < kUserSlots) || slot == kAutoSlot; }

KTString SaveData::thumbnailPath(int32_t slot) { return slotFile("save", slot, ""); }
KTString SaveData::commentPath(int32_t slot) { return slotFile("comm", slot, ".txt"); }
KTString SaveData::slotPath(int32_t slot) { return slotFile("save", slot, ".dat"); }
KTString SaveData::systemDataPath() {
  KTString path;
  path.format("%s\\save.dat", kSaveFolder);
  return path;
}

uint32_t SaveData::readCount(KTFile& file, uint32_t minBytes) {
  const auto count = static_cast<uint32_t>(readInt32(file));
  if (count > file.bytesLeft() / minBytes) throwDamagedData();
  return count;
}

bool SaveData::readSlotVariable(KTFile& file, std::string_view name, KTString& value) {
  value.clear();
  try {
    const auto version = static_cast<uint32_t>(readInt32(file));
    KTString text;
    readString(file, text);  // the script and its position
    readInt32(file);
    const bool currentForm = version >= 5;
    const uint32_t records = readCount(file, currentForm ? 4 : 12);
    for (uint32_t i = 0; i < records; ++i) {
      ChoiceItem record;
      if (currentForm) {
        ChoiceItem::read(file, record);
      } else {
        ChoiceItem::readOld(static_cast<int32_t>(version), file, record);
      }
    }
    const uint32_t locals = readCount(file, 8);
    for (uint32_t i = 0; i < locals; ++i) {
      readString(file, text);
      const bool found = platform::cp932::compareNoCase(text.view(), name) == 0;
      readString(file, text);
      if (found) {
        value = std::move(text);
        return true;
      }
    }
  } catch (const KTErrorException&) {
    value.clear();
  }
  return false;
}

bool SaveData::writeSlot(int32_t slot, const KTString& comment, const std::function<bool(KTFile&)>& writeThumbnail,
                         const std::function<void(KTFile&)>& writeState) {
  // All three files of the slot are written before any replaces its old one.
  KTAtomicFile thumbnail(thumbnailPath(slot));
  KTAtomicFile commentFile(commentPath(slot));
  KTAtomicFile state(slotPath(slot));
  bool written = false;
  try {
    written = thumbnail.open() && writeThumbnail(thumbnail.file()) && commentFile.open();
    if (written) {
      const auto n = static_cast<uint32_t>(comment.length());
      if (n && commentFile.file().write(comment.text(), n) != n) throwWriteFailed();
      written = state.open();
    }
    if (written) writeState(state.file());
  } catch (const KTErrorException&) {
    written = false;
  }
  // All three go on the disk before any is renamed. The thumbnail says that the slot exists (the
  // save screen shows a slot without one as empty), so it is renamed last: a slot never shows
  // without its state. One flush of the folder, after the last rename, puts them in place.
  written = written && thumbnail.putOnDisk() && commentFile.putOnDisk() && state.putOnDisk() &&
            commentFile.commit(false) && state.commit(false) && thumbnail.commit();
  if (written) {
    lastSavedSlot_ = slot;
    if (slot != kAutoSlot) lastUserSlot_ = slot;
  }
  return written;
}

bool SaveData::readSlotFile(int32_t slot, std::vector<uint8_t>& image) {
  return readDiskFile(slotPath(slot), image, kMaxSlotFileBytes);
}

bool SaveData::writeSystemFile(const std::function<void(KTFile&)>& write) {
  const KTString path = systemDataPath();
  KTAtomicFile out(path);
  if (!out.open()) return false;
  try {
    write(out.file());
  } catch (const KTErrorException&) {
    return false;
  }
  if (systemDataDamaged_ && fileExists(path)) {
    // What could not be read is kept for a person to look at, never overwritten.
    KTString kept = path;
    kept.append(".damaged");
    if (!KTPath::copyFile(path.text(), kept.text(), true, 0xFFFFFFFF, nullptr, nullptr)) return false;
  }
  if (!out.commit()) return false;
  systemDataDamaged_ = false;
  return true;
}

bool SaveData::openSystemFile(KTFile& file) {
  const KTString path = systemDataPath();
  return fileExists(path) && file.open(path, 0);
}

uint32_t SaveData::globalsKept(uint32_t count) {
  if (count > kMaxGlobals && !toldTooManyGlobals_) {
    toldTooManyGlobals_ = true;
    std::fprintf(stderr, "player: save.dat keeps only the first %u of the %u global variables\n", kMaxGlobals, count);
  }
  return std::min(count, kMaxGlobals);
}
