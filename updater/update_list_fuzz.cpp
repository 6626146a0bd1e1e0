// update.ini's file list from outside, split and copied as the updater does it, in a folder of its
// own that drive C: stands for: the update in C:\update, the installed game in C:\games\game and
// files beside them. Whatever the list names, nothing outside the game's folder may change.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/kt_file.h"
#include "platform/files/drive_table.h"
#include "platform/files/folder_index.h"
#include "platform/testing/scripted_message_boxes.h"
#include "tools/pakpack/pak_writer.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string withVersionRecord(std::string data, const std::string& version) {
  data.append(version);
  const auto n = static_cast<uint32_t>(version.size());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  data.append("KTVERREC");
  return data;
}

std::string archive(uint32_t version) {
  pakpack::Options options;
  options.kind = 2;
  options.version = version;
  return pakpack::buildArchive({pakpack::Entry("CG\\a.png", "data")}, options);
}

// What identifies a file as it stands: a copy over it makes a new one (a new inode).
using Snapshot = std::map<std::string, std::tuple<ino_t, off_t, int64_t>>;

struct Sandbox {
  Sandbox() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/kt-update-list-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    update = root / "update";
    game = root / "games" / "game";
    // Files the update brings, and files beside the update and the game that a name could reach.
    writeFile(update / "a.pak", archive(3));
    writeFile(update / "old.pak", archive(1));
    writeFile(update / "game.exe", withVersionRecord("new program", "1.2"));
    writeFile(update / "readme", "new readme");
    writeFile(update / "Data" / "b.dat", "new b");
    writeFile(update / "\x83\x5c" / "c.dat", "new c");  // a folder whose name ends in the byte 0x5C
    writeFile(root / "payload" / "evil.dat", "outside");
    writeFile(root / "games" / "other" / "game.exe", withVersionRecord("another game", "9"));
    writeFile(update / "update.ini", "");
    fs::create_directories(game);
    platform::DriveTable table;
    table.add(platform::Drive{'C', platform::DriveType::Fixed, root.string(), "ext4", "", ""});
    platform::installDriveTable(table);
    installFolder.assign("C:\\games\\game");
    outside = snapshot();
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Everything under the root but the game's folder and the list each run writes.
  Snapshot snapshot() const {
    Snapshot s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path() == game) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->path() == update / "update.ini") continue;
      struct stat st;
      if (lstat(it->path().c_str(), &st) != 0) std::abort();
      s[it->path().string()] = {st.st_ino, S_ISDIR(st.st_mode) ? 0 : st.st_size,
                                int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
    }
    return s;
  }

  // The installed game as each run finds it.
  void resetGame() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(game, ec)) fs::remove_all(entry.path(), ec);
    writeFile(game / "a.pak", archive(12));
    writeFile(game / "game.exe", withVersionRecord("old program", "1.1"));
  }

  fs::path root, update, game;
  Snapshot outside;
};

const Sandbox& sandbox() {
  static const Sandbox s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sandbox& box = sandbox();
  box.resetGame();
  {
    std::string ini = "[update]\r\nfile=";
    ini.append(reinterpret_cast<const char*>(data), size);
    writeFile(box.update / "update.ini", ini);
  }
  // The run takes the update's folder as the current one, and gives libFuzzer its own back.
  const int previous = open(".", O_RDONLY | O_DIRECTORY);
  if (previous < 0 || chdir(box.update.c_str()) != 0) std::abort();
  platform::forgetFolderIndexes();
  {
    platform::ScriptedMessageBoxes boxes;  // every box takes its default button (Abort)
    skipFileOpenErrors = 0;
    const std::vector<KTString> names = readUpdateList();
    showUpdateResult(updateListedFiles(names));
  }
  if (fchdir(previous) != 0) std::abort();
  platform::forgetFolderIndexes();
  close(previous);
  if (box.snapshot() != box.outside) {
    std::fprintf(stderr, "a name of the list changed a file outside the game's folder\n");
    std::abort();
  }
  return 0;
}
