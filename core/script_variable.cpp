#include "core/script_variable.h"

ScriptVariable::~ScriptVariable() = default;

void ScriptVariable::setValue(const KTString* value) {
  if (value) {
    value_.assign(*value);
  } else {
    value_.clear();
  }
}
