// The script's variables, the expressions over them, the pictures the player has seen and the
// read flags of the scripts visited: the state the engine thread keeps of what the player did.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/debug_notices.h"
#include "core/variables/script_variable.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_list.h"
#include "foundation/kt_string.h"

// Orders names as the system's string comparison does (the order of the saved maps and sets).
struct CollatedLess {
  bool operator()(const KTString& a, const KTString& b) const;
};

class Variables {
 public:
  // debug (may be null) is told of every variable created or assigned by calc.
  explicit Variables(DebugNotices* debug = nullptr) : debug_(debug) {}

  // Every reference, a read included, creates a missing variable with an empty value. A global
  // variable hides a local one of the same name.
  ScriptVariable& variable(const KTString& name, bool global);
  // True when a local or a global variable has that name; creates nothing.
  bool hasVariable(const KTString& name) const;
  // The value of one operand as written; an empty operand leaves result as it was.
  void evalOperand(const KTString& operand, KTString& result, bool global);
  // A one-operator expression read left to right without precedence. current (may be null)
  // stands in for an empty left operand; result (may be null) receives the value as text.
  int32_t evaluate(const KTString& expression, const KTString* current, KTString* result);
  // Assigns the expression to the variable workname ("#" optional); mode "global" chooses
  // the global list.
  void calc(const KTString& workname, const KTString& expression, const KTString& mode);
  void onCalcTag(const KTString& tagText);

  // Pictures the player has seen, by the name a picture file was loaded by without its
  // folder and extension ("CG\bg01.*" is bg01).
  void markGraphicSeen(const KTString& path);
  int32_t isGraphicSeen(const KTString& name) const;

  // A variable set from outside the engine (the window's WM_USER+255, which the debugging
  // library sends): kept until applyRequested assigns it on the engine thread before its next
  // command, so the lists stay the engine's alone. Any thread.
  void requestVariable(const KTString& name, const KTString& value);
  // Assigns the requested variables in the order asked; engine thread.
  void applyRequested();

  KTList<ScriptVariable>& localVariables() { return localVariables_; }
  KTList<ScriptVariable>& globalVariables() { return globalVariables_; }
  std::set<KTString, CollatedLess>& seenGraphics() { return seenGraphics_; }
  // The read flags of every script visited, by script name.
  std::map<KTString, std::vector<int32_t>, CollatedLess>& readFlagRegistry() { return readFlagRegistry_; }

 private:
  DebugNotices* debug_;
  KTList<ScriptVariable> localVariables_;
  KTList<ScriptVariable> globalVariables_;
  std::set<KTString, CollatedLess> seenGraphics_;
  std::map<KTString, std::vector<int32_t>, CollatedLess> readFlagRegistry_;
  KTCriticalSection requestedVariablesLock_;
  std::vector<std::pair<KTString, KTString>> requestedVariables_;
};
