// The engine object: one for the whole run. It holds the script state, the variables and
// the links to the parts of the player it drives.
#pragma once

#include <cstdint>
#include <set>

#include "core/debug_notices.h"
#include "core/script_variable.h"
#include "foundation/kt_list.h"
#include "foundation/kt_string.h"

// Orders names as the system's string comparison does (the order of the saved maps and sets).
struct CollatedLess {
  bool operator()(const KTString& a, const KTString& b) const;
};

class Game {
 public:
  // debug: the debugging library's notices; null when the library is absent.
  explicit Game(DebugNotices* debug = nullptr);
  virtual ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Variables and expressions. Every reference, a read included, creates a missing variable
  // with an empty value. A global variable hides a local one of the same name.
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

  KTList<ScriptVariable>& localVariables() { return localVariables_; }
  KTList<ScriptVariable>& globalVariables() { return globalVariables_; }
  const std::set<KTString, CollatedLess>& seenGraphics() const { return seenGraphics_; }

 private:
  DebugNotices* debug_;
  KTList<ScriptVariable> localVariables_;
  KTList<ScriptVariable> globalVariables_;
  std::set<KTString, CollatedLess> seenGraphics_;
};
