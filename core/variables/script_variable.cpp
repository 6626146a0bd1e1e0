/*
 * Stores a variable's text value, where a null pointer empties it, and writes the name and then
 * the value as two strings for the save files.
 */
#include "core/variables/script_variable.h"

#include "foundation/save_stream.h"

ScriptVariable::~ScriptVariable() = default;

void ScriptVariable::setValue(const KTString* value) {
  if (value) {
    value_.assign(*value);
  } else {
    value_.clear();
  }
}

void ScriptVariable::write(KTFile& file, const ScriptVariable& variable) {
  writeString(variable.name_, file);
  writeString(variable.value_, file);
}
