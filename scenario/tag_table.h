// The markup's tables: the tags a script may use, with their codes and whether the text
// renderer interprets them inside a message, and the preprocessor's directives. Also the
// attribute reader every tag handler uses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/kt_string.h"

struct TagTableRow {
  const char* name;  // null in the row that ends a table
  int32_t code;
  int32_t inlineFlag;  // 1: interpreted inside a message
};

// Codes group the tags by kind: below 0x1000 stage pictures and effects, 0x1000 waits,
// 0x2000 jumps and choices, 0x3000 boxes and text styles, 0x4000 engine commands, 0x5000
// sound and movie, 0xF000 kept in the token list but never executed.
enum TagCode : int32_t {
  kTagNone = 0,  // a name not in the table
  kTagBackground = 0x0001,
  kTagBustup = 0x0002,
  kTagGlass = 0x0003,
  kTagLayer = 0x0004,
  kTagWipe = 0x0005,
  kTagAnim = 0x0006,
  kTagScroll = 0x0007,
  kTagClear = 0x0008,
  kTagQuake = 0x0009,
  kTagAsynchronous = 0x001F,
  kTagK = 0x1000,
  kTagWait = 0x1001,
  kTagA = 0x2000,
  kTagChoice = 0x2001,
  kTagMarker = 0x2002,
  kTagSelect = 0x2003,
  kTagBox = 0x3000,
  kTagFont = 0x3001,
  kTagFontEnd = 0x3002,
  kTagB = 0x3003,
  kTagBEnd = 0x3004,
  kTagI = 0x3005,
  kTagIEnd = 0x3006,
  kTagR = 0x3007,
  kTagREnd = 0x3008,
  kTagT = 0x3009,
  kTagTEnd = 0x300A,
  kTagP = 0x3FFF,
  kTagCalc = 0x4000,
  kTagEnd = 0x4001,
  kTagSystem = 0x4002,
  kTagNameEntry = 0x4003,
  kTagSave = 0x4004,
  kTagLoad = 0x4005,
  kTagDisc = 0x4006,
  kTagSound = 0x5000,
  kTagBgm = 0x5001,
  kTagSe = 0x5002,
  kTagVoice = 0x5003,
  kTagMovie = 0x5004,
  kTagImg = 0xF000,
  kTagText = 0xFFFF,  // a run of message text
};

enum DirectiveCode : int32_t {
  kDirectiveInclude = 1,
  kDirectiveDefine = 2,
  kDirectiveMacro = 3,
  kDirectiveComment = 0xF000,  // "<!": removed, nothing more
};

// Ends with {nullptr, 0xFFFF, 0}.
extern const std::array<TagTableRow, 42> tagTable;
// Processed in this order; ends with {nullptr, 0, 0}.
extern const std::array<TagTableRow, 5> directiveTable;

// The tokens that carry message text: text, K, the style tags and P. The backlog holds
// exactly these, so the script is aligned with it over them.
constexpr bool isTextClassCode(int32_t code) {
  return code == kTagText || code == kTagK || (code >= kTagFont && code <= kTagTEnd) || code == kTagP;
}

// The code of a tag name, compared without regard to case; kTagNone when unknown.
int32_t findTagCode(std::string_view name);

// Tag lookup for the text renderer: with inlineFlag 1 on entry only inline tags take part.
// On a match returns the code and sets inlineFlag to the row's flag; otherwise returns 0.
int32_t lookupTag(std::string_view name, int32_t& inlineFlag);

// The attribute reader of the tag handlers. Searches a blank followed by name (without
// regard to case); absent: out := def (null: empty). A present attribute's value is the text
// after "=" without surrounding quotes, blanks and the tag's ">"; when that is empty, or
// there is no "=", out is left as it was.
void getTagAttribute(const KTString& tagText, const char* name, KTString& out, const char* def);
// The same read into an empty text: absent gives def (null: empty), present but empty an empty
// text.
KTString tagAttribute(const KTString& tagText, const char* name, const char* def = nullptr);
