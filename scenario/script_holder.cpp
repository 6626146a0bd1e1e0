#include "scenario/script_holder.h"

#include "platform/text/cp932.h"

ScriptHolder::~ScriptHolder() { script_.clear(); }

bool ScriptHolder::takeCurrent(int32_t& code) {
  const auto& tokens = script_.tokens();
  const uint32_t index = script_.currentIndex();
  if (index < tokens.size()) {
    code = tokens[index].code;
    currentTokenText_ = tokens[index].text;
    return true;
  }
  code = 0;
  currentTokenText_.clear();
  return false;
}

bool ScriptHolder::nextToken(int32_t& code) {
  if (!takeCurrent(code)) return false;
  const uint32_t index = script_.currentIndex();
  auto& flags = script_.readFlags();
  if (flags.size() <= index) flags.resize(index + 1, 0);
  flags[index] = 1;
  script_.setCurrentIndex(index + 1);
  return true;
}

bool ScriptHolder::previousToken(int32_t& code) {
  takeCurrent(code);
  const uint32_t index = script_.currentIndex();
  if (index == 0) return false;
  script_.setCurrentIndex(index - 1);
  return true;
}

void syncScriptToBacklog(const BacklogSource& textBox, ScriptHolder& holder) {
  ScriptFile& script = holder.script();
  const uint32_t index = script.currentIndex();
  const uint32_t count = static_cast<uint32_t>(script.tokens().size());
  if (index >= count) return;
  const KTString& current = script.tokens()[index].text;
  if (current.isEmpty()) return;

  const int32_t size = textBox.backlogSize();
  const std::string_view newest = textBox.backlogText(size - 1);
  if (!newest.empty() && platform::cp932::compareNoCase(newest, current.view()) == 0) return;

  auto find = [&](std::string_view entry) {
    const KTString text(entry.data(), static_cast<int32_t>(entry.size()));
    return script.findTextToken(index, count, text) || script.findTextToken(0, index, text);
  };
  if (find(newest)) return;
  if (size > 2) find(textBox.backlogText(size - 2));
}
