// Reading and writing the eighteen user settings of GameSettings under the registry key
// "Software\quillmarc\" + the game's Name of the current user.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/kt_string.h"

// "Software\quillmarc\": the key prefix the player passes with the game's Name.
inline constexpr const char* kSettingsKeyPrefix = "Software\\quillmarc\\";

// What the defaults depend on: the processor clock in whole MHz (0 when it could not be
// measured) and its MMX support.
struct ProcessorFacts {
  int32_t mhz = 0;
  bool hasMmx = false;
};

// Where loadSettings takes the processor facts from: by default the run's one processor
// measurement (detectCpu, which counts the clock over half a second the first time). Tests
// install facts of their own. Returns the previous source; an empty function restores the
// measurement.
using ProcessorFactsSource = std::function<ProcessorFacts()>;
ProcessorFactsSource installProcessorFactsSource(ProcessorFactsSource source);

// Fills every GameSettings value: its default first, replaced by the stored double word when
// the key opens and the value fits in 4 bytes. Registry failures only leave defaults.
void loadSettings(const KTString& keyPrefix, const KTString& name);

// Writes the GameSettings values as REG_DWORDs, creating the key when it is missing; the 16-bit
// settings are written zero-extended. All of them go out in one write of the registry, so no
// reader and no crash finds half of a save. A value that loadSettings took as its default is
// written only once it differs from that default (and from then on), so a default guessed from
// the processor is never stored as the user's choice. False when the key could not be made or
// the values not written (none of them is, then).
bool saveSettings(const KTString& keyPrefix, const KTString& name);
