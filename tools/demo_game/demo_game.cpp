/*
 * Builds the game folder by walking every regular file under sourceFolder, converting .txt and
 * .ini files from UTF-8 to code page 932 and copying the rest byte for byte to the same relative
 * path under outFolder. It then draws the pictures, writes the sounds and encodes the opening
 * movie, in that order; the first failure stops the build with its reason in error.
 */
#include "tools/demo_game/demo_game.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/text/cp932.h"
#include "tools/demo_sounds/demo_sounds.h"

namespace demo_game {
namespace {

namespace fs = std::filesystem;

bool isText(const fs::path& path) {
  std::string ext = path.extension().string();
  // Lower-cased so that .TXT and .Ini count as text too.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".txt" || ext == ".ini";
}

}  // namespace

bool build(const std::string& sourceFolder, const std::string& outFolder, std::string& error) {
  std::error_code ec;
  // A listing error ends the loop quietly and is reported after it, from ec.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sourceFolder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Reading to the end sets eof along with fail, so only a failure without eof counts as
    // unreadable.
    if (!in && !in.eof()) {
      error = "cannot read " + entry.path().string();
      return false;
    }
    // Other files (sounds, pictures of the sources) are copied as they are.
    if (isText(entry.path())) {
      const std::optional<std::string> cp932 = platform::cp932::tryFromUtf8(bytes);
      if (!cp932) {
        error = entry.path().string() + " is not UTF-8 text that code page 932 can hold";
        return false;
      }
      bytes = *cp932;
    }
    const fs::path target = fs::path(outFolder) / fs::relative(entry.path(), sourceFolder);
    // Folder errors are not checked here; they surface as the write failure below.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      error = "cannot write " + target.string();
      return false;
    }
  }
  if (ec) {
    error = "cannot list " + sourceFolder + ": " + ec.message();
    return false;
  }
  // writeMovie needs MOVIE to exist; the other writers create or need their own folders.
  fs::create_directories(fs::path(outFolder) / "MOVIE", ec);
  return drawPictures(outFolder, error) && demo_sounds::writeSounds(outFolder, error) && writeMovie(outFolder, error);
}

}  // namespace demo_game
