#include "scenario/tag_table.h"

#include <cstring>

const std::array<TagTableRow, 42> tagTable = {{
    {"BACKGROUND", kTagBackground, 0},
    {"BUSTUP", kTagBustup, 0},
    {"GLASS", kTagGlass, 0},
    {"LAYER", kTagLayer, 0},
    {"WIPE", kTagWipe, 0},
    {"ANIM", kTagAnim, 0},
    {"SCROLL", kTagScroll, 0},
    {"CLEAR", kTagClear, 0},
    {"QUAKE", kTagQuake, 0},
    {"ASYNCHRONOUS", kTagAsynchronous, 0},
    {"K", kTagK, 1},
    {"WAIT", kTagWait, 0},
    {"A", kTagA, 0},
    {"CHOICE", kTagChoice, 0},
    {"MARKER", kTagMarker, 0},
    {"SELECT", kTagSelect, 0},
    {"BOX", kTagBox, 0},
    {"SOUND", kTagSound, 0},
    {"BGM", kTagBgm, 0},
    {"SE", kTagSe, 0},
    {"VOICE", kTagVoice, 0},
    {"FONT", kTagFont, 1},
    {"/FONT", kTagFontEnd, 1},
    {"B", kTagB, 1},
    {"/B", kTagBEnd, 1},
    {"I", kTagI, 1},
    {"/I", kTagIEnd, 1},
    {"R", kTagR, 1},
    {"/R", kTagREnd, 1},
    {"T", kTagT, 1},
    {"/T", kTagTEnd, 1},
    {"P", kTagP, 1},
    {"CALC", kTagCalc, 0},
    {"END", kTagEnd, 0},
    {"SYSTEM", kTagSystem, 0},
    {"NAMEENTRY", kTagNameEntry, 0},
    {"SAVE", kTagSave, 0},
    {"LOAD", kTagLoad, 0},
    {"DISC", kTagDisc, 0},
    {"MOVIE", kTagMovie, 0},
    {"IMG", kTagImg, 0},
    {nullptr, kTagText, 0},
}};

const std::array<TagTableRow, 5> directiveTable = {{
    {"INCLUDE", kDirectiveInclude, 0},
    {"DEFINE", kDirectiveDefine, 0},
    {"MACRO", kDirectiveMacro, 0},
    {"!", kDirectiveComment, 0},
    {nullptr, 0, 0},
}};

namespace {

bool sameNameNoCase(std::string_view name, const char* rowName) {
  const size_t n = std::strlen(rowName);
  return name.size() == n && compareNoCase(name.data(), rowName, static_cast<int32_t>(n)) == 0;
}

constexpr char kQuote = '"';
constexpr char kBlank = ' ';

}  // namespace

int32_t findTagCode(std::string_view name) {
  for (const TagTableRow& row : tagTable) {
    if (row.name && sameNameNoCase(name, row.name)) return row.code;
  }
  return kTagNone;
}

int32_t lookupTag(std::string_view name, int32_t& inlineFlag) {
  const bool inlineOnly = inlineFlag == 1;
  for (const TagTableRow& row : tagTable) {
    if (!row.name || (inlineOnly && !row.inlineFlag)) continue;
    if (sameNameNoCase(name, row.name)) {
      inlineFlag = row.inlineFlag;
      return row.code;
    }
  }
  return 0;
}

void getTagAttribute(const KTString& tagText, const char* name, KTString& out, const char* def) {
  const std::string_view tag = tagText.view();
  const size_t nameLength = name ? std::strlen(name) : 0;
  // A blank followed by the name, ASCII case ignored.
  size_t match = std::string_view::npos;
  for (size_t i = 0; i + 1 + nameLength <= tag.size(); ++i) {
    if (tag[i] == kBlank && compareNoCase(tag.data() + i + 1, name ? name : "", static_cast<int32_t>(nameLength)) == 0) {
      match = i;
      break;
    }
  }
  if (match == std::string_view::npos) {
    out.assign(def);
    return;
  }
  // The region ends at the blank of the next quote-blank pair, else before the tag's last
  // character (its ">").
  size_t regionEnd = tag.find("\" ", match);
  regionEnd = regionEnd != std::string_view::npos ? regionEnd + 1 : tag.size() - 1;
  const size_t equals = tag.find('=', match);
  if (equals == std::string_view::npos || equals >= regionEnd) return;
  size_t start = equals + 1;
  while (start < regionEnd && (tag[start] == kQuote || tag[start] == kBlank)) ++start;
  // The end is exclusive, so a value of one character is read.
  size_t end = regionEnd;
  while (end > start && (tag[end - 1] == kQuote || tag[end - 1] == kBlank || tag[end - 1] == '>')) --end;
  if (start < end) out.assign(tag.data() + start, static_cast<int32_t>(end - start));
}

KTString tagAttribute(const KTString& tagText, const char* name, const char* def) {
  KTString out;
  getTagAttribute(tagText, name, out, def);
  return out;
}
