// The script of the Game (and of the save and load screen, which reads a slot's position):
// the loaded file, the text of the token last taken, and the lock that keeps the script, its
// read flags and its position from being changed by two threads at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "scenario/script_file.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_string.h"

class ScriptHolder {
 public:
  ScriptHolder() = default;
  ScriptHolder(const ScriptHolder&) = delete;
  ScriptHolder& operator=(const ScriptHolder&) = delete;
  virtual ~ScriptHolder();

  // Takes the token at the current index (code 0 and an empty text past the end): marks it
  // read and steps on; false past the end, where nothing moves.
  bool nextToken(int32_t& code);
  // Takes the token at the current index and steps back one; false at index 0.
  bool previousToken(int32_t& code);

  KTString& currentTokenText() { return currentTokenText_; }
  const KTString& currentTokenText() const { return currentTokenText_; }
  KTCriticalSection& criticalSection() { return criticalSection_; }
  ScriptFile& script() { return script_; }
  const ScriptFile& script() const { return script_; }

 private:
  // Code and text of the token at the current index into code and the current token text.
  bool takeCurrent(int32_t& code);

  KTString currentTokenText_;
  KTCriticalSection criticalSection_;
  ScriptFile script_;
};

// What the backlog alignment needs of a message window: its backlog, oldest first.
class BacklogSource {
 public:
  virtual ~BacklogSource() = default;
  virtual int32_t backlogSize() const = 0;
  // The text of entry i (0 = oldest); an index outside the backlog gives the newest; empty
  // when the backlog is.
  virtual std::string_view backlogText(int32_t i) const = 0;
};

// After a slot is loaded: moves the script to the message the backlog shows last, searched
// from the current index on, then from the start; failing that, to the second newest.
void syncScriptToBacklog(const BacklogSource& textBox, ScriptHolder& holder);
