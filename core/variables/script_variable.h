// A script variable: a name and a text value, both code page 932 text.
#pragma once

#include "foundation/kt_string.h"

class KTFile;

class ScriptVariable {
 public:
  // A new variable holds an empty value.
  explicit ScriptVariable(const KTString& name) : name_(name) {}
  virtual ~ScriptVariable();

  // Null gives an empty value.
  void setValue(const KTString* value);
  void setValue(const KTString& value) { setValue(&value); }
  KTString value() const { return value_; }
  KTString name() const { return name_; }

  // The pair of the save files: text name, text value. A short write raises KTErrorException.
  static void write(KTFile& file, const ScriptVariable& variable);

  // The texts themselves, for lookups that need no copy.
  const KTString& nameText() const { return name_; }
  const KTString& valueText() const { return value_; }

 private:
  KTString name_;
  KTString value_;
};
