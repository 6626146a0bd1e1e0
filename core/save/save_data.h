// The save data's files. A slot is three files in the folder "SAVE": the thumbnail "saveNN",
// the comment "commNN.txt" and the state "saveNN.dat"; "save.dat" holds what outlives a game.
// Every file is replaced whole or not at all. What goes into the state and "save.dat" is the
// game's to write and read; this part names the files, writes and reads them whole, and keeps
// the bookkeeping of the newest saves.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/kt_file.h"
#include "foundation/kt_string.h"

class SaveData {
 public:
  static constexpr int32_t kUserSlots = 60;
  static constexpr int32_t kAutoSlot = 99;
  static constexpr int32_t kSlotVersion = 8;
  static constexpr int32_t kSystemDataVersion = 3;

  // The user's slots 0 to 59 and the automatic slot 99.
  static bool isValidSlot(int32_t slot);
  // "SAVE\saveNN", "SAVE\commNN.txt", "SAVE\saveNN.dat" and "SAVE\save.dat".
  static KTString thumbnailPath(int32_t slot);
  static KTString commentPath(int32_t slot);
  static KTString slotPath(int32_t slot);
  static KTString systemDataPath();

  // The value of a slot file's first local variable called name (compared without regard to
  // case), read no further than the variables; false, with value empty, when there is none or
  // the file is damaged before it.
  static bool readSlotVariable(KTFile& file, std::string_view name, KTString& value);
  // A slot file as checked without changing the game.
  enum class SlotFileCheck { Readable, Damaged, TooNew };
  // A count of records of at least minBytes each; one that the bytes left cannot hold raises
  // KTErrorException as damage, and so never sizes a loop or an allocation.
  static uint32_t readCount(KTFile& file, uint32_t minBytes);

  // Writes the slot's three files, the thumbnail by writeThumbnail (false: not written), the
  // comment's bytes and the state by writeState (KTErrorException: not written); they replace
  // the old files only when all three were written, and the slot then becomes the newest save.
  bool writeSlot(int32_t slot, const KTString& comment, const std::function<bool(KTFile&)>& writeThumbnail,
                 const std::function<void(KTFile&)>& writeState);
  // Reads the slot's state file (only a file of the save folder, never an archive entry of that
  // name) whole into image; false when it is missing or too large to be a slot.
  static bool readSlotFile(int32_t slot, std::vector<uint8_t>& image);
  // The image the last load read its slot file into, kept for the next load so that it takes
  // no memory. Engine thread only.
  std::vector<uint8_t>& slotImage() { return slotImage_; }

  // Writes "save.dat" by write (KTErrorException: not written); false when it was not written.
  // After a damaged read the old file is first kept aside as "save.dat.damaged".
  bool writeSystemFile(const std::function<void(KTFile&)>& write);
  // Opens "save.dat" for reading; false when there is none.
  static bool openSystemFile(KTFile& file);
  // Whether the last read of "save.dat" met damage (and ended there).
  bool systemDataDamaged() const { return systemDataDamaged_; }
  void noteSystemDataRead(bool damaged) { systemDataDamaged_ = damaged; }
  // How many of count global variables "save.dat" keeps; that some are left out is told once.
  uint32_t globalsKept(uint32_t count);

  // The slot of the newest save, the automatic slot 99 included, and of the newest save into a
  // user's slot; -1 none.
  int32_t lastSavedSlot() const { return lastSavedSlot_; }
  int32_t lastUserSlot() const { return lastUserSlot_; }
  // As "save.dat" gives them.
  void setLastSlots(int32_t saved, int32_t user) {
    lastSavedSlot_ = saved;
    lastUserSlot_ = user;
  }

 private:
  int32_t lastSavedSlot_ = -1;
  int32_t lastUserSlot_ = -1;
  std::vector<uint8_t> slotImage_;
  bool systemDataDamaged_ = false;
  bool toldTooManyGlobals_ = false;
};
