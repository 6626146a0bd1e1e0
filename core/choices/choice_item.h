// ChoiceItem: the saved record of a displayed text choice, as the slot file keeps it.
//
// Current form (slot files of versions 5 and later), in order:
//   u32 marker (1; a record whose marker is not 1 has no further fields), text href,
//   text text, u32 disabled, u32 kind, text hover sound, text click sound.
// Old form (versions 0 to 4): text href, text text, text condition.
// The condition is kept in memory only; the current form does not store it.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"

class KTFile;

struct ChoiceItem {
  // The kind of a framed text choice; positioned items leave their record unwritten (kind 0).
  static constexpr int32_t kTextChoice = 0xFFFF;

  KTString href;       // the jump target
  KTString text;       // the option's text
  KTString condition;  // the visibility condition as written
  int32_t disabled = 0;
  KTString hoverSound;  // the CHOICE tag's "onse"
  KTString clickSound;  // its "pushse"
  int32_t kind = 0;

  // Back to a record never written: empty texts, disabled 0, kind 0.
  void clear();

  // The current form with marker 1. A short write raises KTErrorException.
  void write(KTFile& file) const;
  // The current form. The record is replaced by what the file holds; a marker other than 1
  // leaves it cleared and returns false. Damage raises KTErrorException.
  static bool read(KTFile& file, ChoiceItem& record);
  // The old form of versions 0 to 4, which knew only text choices: the record becomes an
  // enabled text choice without sounds.
  static void readOld(int32_t version, KTFile& file, ChoiceItem& record);
};
