// Script variables, expressions and the CALC tag.
#include "core/variables/variables.h"

#include <memory>
#include <new>
#include <string_view>

#include "platform/random/random.h"
#include "platform/text/cp932.h"
#include "scenario/tag_table.h"

namespace {

// `none` marks an expression with no operator yet; `evaluate` then returns the right operand as it
// stands.
enum class Operator { none, add, subtract, multiply, divide, remainder, less, greater, notEqual, equal };

// The operator a character stands for; ASCII and full-width forms alike.
Operator operatorOf(uint32_t c) {
  switch (c) {
    // Full-width cases match the value `charAt` builds as lead * 256 + trail, so they are found
    // only when `charAt` reads the character as two bytes.
    case '+': case 0x817B: return Operator::add;        // "＋"
    case '-': case 0x817C: return Operator::subtract;   // "－"
    case '*': case 0x8196: return Operator::multiply;   // "＊"
    case '/': case 0x815E: return Operator::divide;     // "／"
    case '%': case 0x8193: return Operator::remainder;  // "％"
    case '<': case 0x8183: return Operator::less;       // "＜"
    case '>': case 0x8184: return Operator::greater;    // "＞"
    case '!': case 0x8149: return Operator::notEqual;   // "！"
    case '=': case 0x8181: return Operator::equal;      // "＝"
    default: return Operator::none;
  }
}

// The byte length of the character at offset i, and its value (lead * 256 + trail).
size_t charAt(std::string_view s, size_t i, uint32_t& c) {
  const auto lead = static_cast<uint8_t>(s[i]);
  // A lead byte in the last position has no trail byte, so it is read as a one-byte character and
  // `i + 1` never runs past the end.
  if (platform::cp932::isLeadByte(lead) && i + 1 < s.size()) {
    c = lead * 256u + static_cast<uint8_t>(s[i + 1]);
    return 2;
  }
  c = lead;
  return 1;
}

// Offset of the first occurrence of needle (ASCII) at a character boundary from offset from;
// npos when none.
size_t find(std::string_view s, std::string_view needle, size_t from = 0) {
  uint32_t c;
  // Stepping by whole characters keeps an ASCII needle from matching the trail byte of a two-byte
  // character; near the end, `compare` sees a shorter tail, which never equals the needle.
  for (size_t i = from; i < s.size(); i += charAt(s, i, c))
    if (s.compare(i, needle.size(), needle) == 0) return i;
  return std::string_view::npos;
}

bool contains(std::string_view s, std::string_view needle) { return find(s, needle) != std::string_view::npos; }

// The text between the first "(" after the word at offset at and the next ")" (to the end
// without one); empty without "(".
std::string_view argumentAfter(std::string_view s, size_t at) {
  const size_t open = find(s, "(", at);
  if (open == std::string_view::npos) return {};
  const size_t close = find(s, ")", open + 1);
  // For "random(6)" with `at` 6: `open` is 6, `close` is 8, and the result is `substr(7, 1)`,
  // which is "6".
  return s.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
}

KTString textOf(std::string_view s) { return KTString(s.data(), static_cast<int32_t>(s.size())); }

// Arithmetic wraps at 32 bits; division and remainder by 0 give 0.
int32_t apply(Operator op, int32_t l, int32_t r) {
  // Unsigned arithmetic wraps modulo 2^32 without signed overflow, so 2147483647 + 1 gives
  // -2147483648.
  const auto ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
  switch (op) {
    case Operator::add: return static_cast<int32_t>(ul + ur);
    case Operator::subtract: return static_cast<int32_t>(ul - ur);
    case Operator::multiply: return static_cast<int32_t>(ul * ur);
    case Operator::divide:
      if (r == 0) return 0;
      if (r == -1) return static_cast<int32_t>(0u - ul);  // INT_MIN / -1 wraps to INT_MIN
      return l / r;
    case Operator::remainder:
      // Any remainder by -1 is 0, and `INT_MIN % -1` would overflow in `int`, so that case returns
      // 0 directly.
      if (r == 0 || r == -1) return 0;
      return l % r;
    case Operator::less: return l < r ? 1 : 0;
    case Operator::greater: return l > r ? 1 : 0;
    case Operator::notEqual: return l != r ? 1 : 0;
    case Operator::equal: return l == r ? 1 : 0;
    case Operator::none: break;
  }
  return 0;
}

// Names are compared byte for byte, with no case folding, and the first match in list order wins.
ScriptVariable* findIn(const KTList<ScriptVariable>& list, const KTString& name) {
  for (auto* node = list.head(); node; node = node->next)
    if (node->object->nameText().view() == name.view()) return node->object;
  return nullptr;
}

}  // namespace

bool CollatedLess::operator()(const KTString& a, const KTString& b) const {
  return platform::cp932::collate(a.view(), b.view()) < 0;
}

// Globals are searched first, so a global hides a local of the same name. A global request never
// looks at locals and creates a new global even when a local of that name exists.
ScriptVariable& Variables::variable(const KTString& name, bool global) {
  if (ScriptVariable* v = findIn(globalVariables_, name)) return *v;
  if (!global) {
    if (ScriptVariable* v = findIn(localVariables_, name)) return *v;
  }
  // The `unique_ptr` frees the new variable if `add` fails; it is released only after the list has
  // accepted it.
  auto created = std::make_unique<ScriptVariable>(name);
  KTList<ScriptVariable>& list = global ? globalVariables_ : localVariables_;
  if (!list.add(created.get(), true)) throw std::bad_alloc();
  ScriptVariable& v = *created.release();
  // The debug registry learns of each new variable with an empty value.
  if (debug_) debug_->setReg(name, KTString(), global ? 1 : 0);
  return v;
}

// Requests can come from another thread; they are only queued here and take effect when
// `applyRequested` runs.
void Variables::requestVariable(const KTString& name, const KTString& value) {
  KTScopedLock guard(requestedVariablesLock_);
  requestedVariables_.emplace_back(name, value);
}

void Variables::applyRequested() {
  std::vector<std::pair<KTString, KTString>> requested;
  {
    KTScopedLock guard(requestedVariablesLock_);
    // The queue is swapped out under the lock and applied after it is released, so `variable` and
    // `setValue` run unlocked and requests posted meanwhile wait for the next call. Every request
    // sets a local variable.
    requested.swap(requestedVariables_);
  }
  for (const auto& [name, value] : requested) variable(name, false).setValue(value);
}

bool Variables::hasVariable(const KTString& name) const {
  return findIn(localVariables_, name) || findIn(globalVariables_, name);
}

void Variables::evalOperand(const KTString& operand, KTString& result, bool global) {
  const std::string_view s = operand.view();
  // An empty operand leaves `result` as the caller had it.
  if (s.empty()) return;
  // "#name" reads the variable, creating it empty if missing; "$text" gives the text after the "$"
  // literally.
  if (s[0] == '#') {
    result = variable(textOf(s.substr(1)), global).value();
    return;
  }
  if (s[0] == '$') {
    result = textOf(s.substr(1));
    return;
  }
  // "graphic" anywhere in the operand makes it a seen-picture test. Quotes are dropped from the
  // argument, so graphic("bg01") asks for "bg01". An empty name leaves `result` untouched.
  if (const size_t at = find(s, "graphic"); at != std::string_view::npos) {
    KTString name;
    const std::string_view argument = argumentAfter(s, at + 7);
    uint32_t c;
    for (size_t i = 0; i < argument.size();) {
      const size_t len = charAt(argument, i, c);
      if (c != '"') name.append(argument.data() + i, static_cast<int32_t>(len));
      i += len;
    }
    if (!name.isEmpty()) result.assign(isGraphicSeen(name) ? "1" : "0");
    return;
  }
  // A zero or non-numeric count leaves `result` untouched.
  if (const size_t at = find(s, "random"); at != std::string_view::npos) {
    const int32_t n = textOf(argumentAfter(s, at + 6)).toInt();
    if (n != 0) {
      // The value is never negative, so the remainder lies in 0 .. |n| - 1; INT_MIN is fine too.
      result.assignInt(platform::rand() % n);
    }
    return;
  }
  // A bare word is looked up without creating anything, globals first; a number, or a word naming
  // no variable, is returned as written.
  if (!operand.isNumeric()) {
    const ScriptVariable* v = findIn(globalVariables_, operand);
    if (!v) v = findIn(localVariables_, operand);
    if (v) {
      result = v->value();
      return;
    }
  }
  result = operand;
}

// For CALC with current value "12" and expression "+1": the empty text before "+" takes the
// current value as left, right is "1", and the result is 13 in both value and text.
int32_t Variables::evaluate(const KTString& expression, const KTString* current, KTString* result) {
  const std::string_view s = expression.view();
  KTString left;
  Operator op = Operator::none;
  size_t start = 0;  // of the operand being read
  uint32_t c;
  for (size_t i = 0; i < s.size();) {
    const size_t len = charAt(s, i, c);
    const Operator found = operatorOf(c);
    if (found == Operator::none) {
      i += len;
      continue;
    }
    const std::string_view operand = s.substr(start, i - start);
    if (operand.empty()) {
      if (current) left = *current;
    } else {
      // A bare word or number on the left names a variable; "$" writes a literal.
      KTString rewritten;
      // Because the left operand is read as "#name", reading it creates the variable when it does
      // not exist.
      if (!(contains(operand, "random") || contains(operand, "graphic") || operand[0] == '#' || operand[0] == '$'))
        rewritten.append("#");
      rewritten.append(operand.data(), static_cast<int32_t>(operand.size()));
      KTString value;
      evalOperand(rewritten, value, false);
      left = value;
    }
    op = found;
    i += len;
    start = i;
  }
  KTString right;
  evalOperand(textOf(s.substr(start)), right, false);

  // With no left value, an expression such as "-5" counts from 0 and gives -5.
  if (left.isEmpty() && right.isNumeric() && op != Operator::none) left.assign("0");

  int32_t value = 0;
  KTString text;
  // Only when both sides are numeric is integer arithmetic done; the text result is then the
  // decimal form of the value.
  if (left.isNumeric() && right.isNumeric()) {
    value = apply(op, left.toInt(), right.toInt());
    text.assignInt(value);
  } else {
    switch (op) {
      case Operator::notEqual:
        // On texts, an empty left always gives 0 for "!", and "=" also needs a non-empty right.
        value = !left.isEmpty() && left.view() != right.view() ? 1 : 0;
        text.assignInt(value);
        break;
      case Operator::equal:
        value = !left.isEmpty() && !right.isEmpty() && left.view() == right.view() ? 1 : 0;
        text.assignInt(value);
        break;
      // With no operator, "abc" gives the value of variable abc if one exists, else "abc"; the
      // number is 0 unless that text is numeric.
      case Operator::none:
        text = right;
        value = right.isNumeric() ? right.toInt() : 0;
        break;
      default:  // "+" joins the texts; the other operators do the same on texts
        text = left;
        text.append(right.text());
        break;
    }
  }
  // The return value is the numeric result, which stays 0 for joined texts; the text result is
  // written only when the caller asks for it.
  if (result) *result = text;
  return value;
}

void Variables::calc(const KTString& workname, const KTString& expression, const KTString& mode) {
  // Any mode other than "global" (in any case) works on a local variable.
  const bool global = platform::cp932::compareNoCase(mode.view(), "global") == 0;
  if (workname.isEmpty()) return;
  const std::string_view w = workname.view();
  // "#count" and "count" name the same variable.
  const KTString name = textOf(w[0] == '#' ? w.substr(1) : w);
  ScriptVariable& v = variable(name, global);
  // The current value is the left operand for expressions that begin with an operator.
  const KTString currentValue = v.value();
  KTString text;
  evaluate(expression, &currentValue, &text);
  v.setValue(text);
  if (debug_) debug_->setReg(name, text, global ? 1 : 0);
}

void Variables::onCalcTag(const KTString& tagText) {
  KTString workname, expression, mode;
  // Missing attributes stay empty, and an empty workname makes `calc` do nothing.
  getTagAttribute(tagText, "workname", workname, nullptr);
  getTagAttribute(tagText, "operator", expression, nullptr);
  getTagAttribute(tagText, "mode", mode, nullptr);
  calc(workname, expression, mode);
}

// The key kept is the file name without folder or extension. For "CG\bg01.*", `from` is 3 and
// `dot` is 7, giving "bg01". Only the first backslash counts, and the last dot after it wins, so
// "x.y.png" keeps "x.y".
void Variables::markGraphicSeen(const KTString& path) {
  const std::string_view s = path.view();
  size_t from = 0, dot = std::string_view::npos;
  bool slashSeen = false;
  uint32_t c;
  for (size_t i = 0; i < s.size();) {
    const size_t len = charAt(s, i, c);
    // Reading whole characters keeps a trail byte equal to a backslash from being taken as a
    // folder separator.
    if (c == '\\' && !slashSeen) {
      slashSeen = true;
      from = i + 1;
      dot = std::string_view::npos;
    } else if (c == '.') {
      dot = i;
    }
    i += len;
  }
  seenGraphics_.insert(textOf(s.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from)));
}

// The name must be given in the stripped form, as `evalOperand` passes it from graphic(...).
int32_t Variables::isGraphicSeen(const KTString& name) const { return seenGraphics_.count(name) ? 1 : 0; }
