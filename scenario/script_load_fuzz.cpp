// Loads scripts from a game folder on disk, as a jump does. The input is up to eight files cut
// at NUL bytes: "Script\main.txt", then "Script\1.txt" to "Script\7.txt", which the first may
// INCLUDE in chains and cycles; "Script\big.txt", one byte past the size limit, is always
// there. A file of the input left empty is not written at all, so an INCLUDE
// of it finds nothing. The load reads "Script\main.txt#end": the label search runs too.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/testing/scoped_temp_folder.h"
#include "scenario/script_file.h"
#include "scenario/tag_table.h"

namespace {

constexpr int kFiles = 8;

std::string fileName(int i) { return i == 0 ? "Script/main.txt" : "Script/" + std::to_string(i) + ".txt"; }

void writeFile(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// A game folder of its own, the current folder for the whole run and removed at its end.
bool enterGameFolder() {
  static platform::ScopedTempFolder folder;
  std::filesystem::create_directories("Script");
  std::string big;
  for (int i = 0; big.size() <= static_cast<size_t>(ScriptFile::kMaxTextBytes); ++i) big += "line " + std::to_string(i) + "<K>\r\n";
  big.resize(static_cast<size_t>(ScriptFile::kMaxTextBytes) + 1);
  writeFile("Script/big.txt", big);
  skipFileOpenErrors = 1;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = enterGameFolder();
  (void)ready;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string_view part;
    if (from <= input.size()) {
      const size_t end = input.find('\0', from);
      part = input.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
      from = end == std::string_view::npos ? input.size() + 1 : end + 1;
    }
    if (part.empty()) {
      ::unlink(fileName(i).c_str());
    } else {
      writeFile(fileName(i), part);
    }
  }

  ScriptFile script;
  try {
    script.load(KTString("Script\\main.txt#end", -1));
  } catch (const KTErrorException&) {
    return 0;  // grew past the size limit
  }
  if (script.readFlags().size() != script.tokens().size()) std::abort();
  for (const ScriptToken& token : script.tokens()) {
    if (token.code == kTagNone) std::abort();  // unknown tags are dropped
    if (token.code != kTagText && (token.text.isEmpty() || token.text.view()[0] != '<')) std::abort();
  }
  if (script.currentIndex() > script.tokens().size()) std::abort();
  return 0;
}
