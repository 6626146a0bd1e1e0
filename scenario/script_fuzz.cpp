// Preprocesses and tokenises arbitrary bytes as a script, and reads attributes from every
// tag found, as the loader and the tag handlers do.
#include <cstddef>
#include <cstdint>

#include "scenario/script_file.h"
#include "scenario/tag_table.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // INCLUDE names no file that exists here; a failed open must not ask the user.
  skipFileOpenErrors = 1;
  KTString text(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  ScriptFile script;
  try {
    script.preprocess(text);
  } catch (const KTErrorException&) {
    return 0;  // grew past the size limit
  }
  // Inputs that a few directives blew up to megabytes say nothing more to the tokenizer
  // than smaller ones, and would only slow the run down.
  if (text.length() > (1 << 20)) return 0;
  text.rewind();
  KTString token;
  KTString value;
  for (;;) {
    int32_t code = 0;
    token.clear();
    if (!script.readToken(text, code, token)) break;
    if (code == kTagText || token.isEmpty()) continue;
    for (const char* name : {"src", "name", "time", "href"}) {
      value.clear();
      getTagAttribute(token, name, value, "");
      ScriptFile::tagAttribute(name, token, value, "");
    }
    int32_t inlineFlag = 1;
    lookupTag(token.view().substr(1), inlineFlag);
  }
  return 0;
}
