// A loaded scenario script: the preprocessor (INCLUDE, DEFINE, MACRO, comment tags and "//"
// comments), the tokenizer that cuts the text into tag and text records, the read position
// with one read flag per record, label search and the slot-file block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kt_string.h"

class KTFile;

// One record of a script: a tag as written, from "<" to the character that ended it, or a
// run of message text (code kTagText) with its line breaks.
class ScriptToken {
 public:
  ScriptToken() = default;
  ScriptToken(int32_t code, KTString text) : code(code), text(std::move(text)) {}
  virtual ~ScriptToken();
  ScriptToken(const ScriptToken&) = default;
  ScriptToken(ScriptToken&&) noexcept = default;
  ScriptToken& operator=(const ScriptToken&) = default;
  ScriptToken& operator=(ScriptToken&&) noexcept = default;

  int32_t code = 0;
  KTString text;
};

class ScriptFile {
 public:
  // Preprocessed text larger than this is refused as damage: a few DEFINEs or macros can
  // otherwise grow a small file without bound.
  static constexpr int32_t kMaxTextBytes = 8 << 20;
  // More inclusions than this in one load are refused the same way: a few small files that
  // include each other over and over multiply without the text growing, and each inclusion
  // moves the whole text.
  static constexpr int32_t kMaxIncludes = 1024;

  ScriptFile() = default;
  virtual ~ScriptFile();

  // target: a file, a file with "#" and a label, or "#" and a label alone (the label keeps its
  // "#"). A file that cannot be opened leaves an empty script and the label unsearched; a
  // file part ending in a backslash loads nothing.
  void load(const KTString& target);
  void clear();

  // Rewrites a whole script text in place: line ends to CR, then every directive of
  // directiveTable in table order, then "//" comments.
  void preprocess(KTString& text);
  // The attribute reader of directives and labels: name= in all lower or all upper case;
  // the value between its quotes, or an unquoted value whole.
  static void tagAttribute(const char* name, const KTString& tagText, KTString& out, const char* def);

  // Takes the next record from the text's cursor: false at the end of the text. A tag name
  // not in tagTable gives code kTagNone (the loader drops it).
  bool readToken(KTString& text, int32_t& code, KTString& tokenText);

  // Moves the current index to the last MARKER whose name equals label exactly; false, and
  // the index as it was, when no MARKER has that name.
  bool gotoMarker(const KTString& label);
  // In [from, to), the first text-class token equal to text without regard to case becomes
  // the current index.
  bool findTextToken(uint32_t from, uint32_t to, const KTString& text);

  // The script's block of a slot file: the name as a text piece and the current index.
  void save(KTFile& stream);
  // Reads the block, loads the script and steps back one token, so that the last executed
  // token runs again.
  void restore(KTFile& stream);
  // The same with the block's name and position word already read. The script that is loaded
  // already keeps its records (its flags start unread), as the game's files do not change.
  void restore(const KTString& storedName, uint32_t storedIndex);

  const KTString& name() const { return name_; }
  // The label that the last load asked for and did not find, empty when it found its label
  // or asked for none.
  const KTString& missingLabel() const { return missingLabel_; }
  uint32_t currentIndex() const { return currentIndex_; }
  void setCurrentIndex(uint32_t index) { currentIndex_ = index; }
  const std::vector<ScriptToken>& tokens() const { return tokens_; }
  // Index-aligned with the tokens; may be longer after the flags of an earlier visit are
  // put back.
  std::vector<int32_t>& readFlags() { return readFlags_; }
  const std::vector<int32_t>& readFlags() const { return readFlags_; }

 private:
  struct IncludedFile {
    KTString path;
    size_t end;  // offset just behind the file's text in the text being preprocessed
  };

  // The preprocessor works on one text and a place in it: where the directive at hand stood,
  // and where the search for the next one goes on.
  // Cuts the tag from start through end, and every CR, LF and ">" right behind it, out of
  // the text; place := start.
  void removeTagText(size_t start, size_t end, std::string& text, size_t& place);
  // Carries out one directive of directiveTable at place and leaves place where the search
  // for further directives goes on.
  void applyDirective(std::string& text, size_t& place, int32_t code, const KTString& body);
  void applyInclude(std::string& text, size_t place, const KTString& body);
  void applyDefine(std::string& text, size_t& place, const KTString& body);
  void applyMacro(std::string& text, size_t place, const KTString& body);
  KTString includeFolder() const;

  KTString name_;
  uint32_t currentIndex_ = 0;
  std::vector<ScriptToken> tokens_;
  std::vector<int32_t> readFlags_;
  bool textFlow_ = false;
  KTString missingLabel_;
  // The files whose text the INCLUDE pass is inside of, outermost first.
  std::vector<IncludedFile> includeChain_;
  // Files inserted by the INCLUDE pass of the text being preprocessed.
  int32_t includes_ = 0;
};
