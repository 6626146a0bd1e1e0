/*
 * Tests RegistryKey against the text files that keep each root, through the fixture's
 * ScopedTestRegistry, whose folder and per-root file the tests also read and write directly. The
 * tests cover opening and creating keys, case-blind names, value types, and the query size
 * protocol. They also cover batched writes counted through the write hook, names that must survive
 * the file format, a crash before the rename, merging with another process, damaged or unreadable
 * files, and where the folder comes from. reloadRegistry is called before the checks that must
 * show what the file kept rather than what one handle wrote.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/error/last_error.h"
#include "platform/testing/scoped_test_registry.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class RegistryTest : public ::testing::Test {
 protected:
  // The file that backs the given root inside the fixture's folder.
  fs::path file(RegistryRoot root = RegistryRoot::CurrentUser) const { return registry_.file(root); }

  // Reads a 4-byte value and expects success and REG_DWORD; on a failed query it returns 0, and
  // the value's name goes into the failure message.
  static uint32_t dwordOf(const RegistryKey& key, const char* name) {
    uint32_t value = 0, size = 4, type = 0;
    EXPECT_EQ(key.queryValue(name, &type, &value, &size), 0u) << name;
    EXPECT_EQ(type, REG_DWORD);
    return value;
  }

  ScopedTestRegistry registry_;
};

TEST_F(RegistryTest, CreateReportsWhetherTheKeyExisted) {
  RegistryKey key;
  // A key that does not exist yet fails to open with kErrorFileNotFound and leaves the handle
  // closed.
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\GAME", key), kErrorFileNotFound);
  EXPECT_FALSE(key.isOpen());

  KeyDisposition disposition{};
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\GAME", key, &disposition), 0u);
  EXPECT_TRUE(key.isOpen());
  EXPECT_EQ(disposition, KeyDisposition::createdNew);
  // Different case and a trailing "\" still reach the same key, so create reports openedExisting
  // and nothing new is made.
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "software\\QUILLMARC\\game\\", key, &disposition), 0u);
  EXPECT_EQ(disposition, KeyDisposition::openedExisting);

  // The parents were made too; other roots are separate.
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "SOFTWARE", key), 0u);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::LocalMachine, "Software", key), kErrorFileNotFound);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "", key), 0u);  // the root itself

  // A leading separator and an empty part between two separators are both bad pathnames, while the
  // empty path above opens the root itself.
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "\\Software", key), kErrorBadPathname);
  EXPECT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\\\x", key, nullptr), kErrorBadPathname);
  // The handle was open on the root from the line before; each failing call leaves it closed.
  EXPECT_FALSE(key.isOpen());
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndTrailBytesDoNotSeparate) {
  RegistryKey key;
  // "表示" is 95 5C 8E A6: its 5C is the trail byte of "表", not a separator.
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "A\\\x95\x5C\x8E\xA6\\B", key, nullptr), 0u);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "a\\\x95\x5C\x8E\xA6", key), 0u);
  // The name cut off after its first byte names no key, because the key part is the whole name.
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "A\\\x95", key), kErrorFileNotFound);
  // Full-width "ＧＡＭＥ" and "ｇａｍｅ" name the same key.
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "\x82\x66\x82\x60\x82\x6C\x82\x64", key, nullptr), 0u);
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "\x82\x87\x82\x81\x82\x8D\x82\x85", key), 0u);

  // Value names are case-blind too: the second set replaces the first, and a lowercase query reads
  // it.
  ASSERT_EQ(key.setDword("FullScreen", 1), 0u);
  ASSERT_EQ(key.setDword("FULLSCREEN", 2), 0u);  // the same value
  EXPECT_EQ(dwordOf(key, "fullscreen"), 2u);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::LocalMachine, "SOFTWARE\\QuillMarc\\Installer", key, nullptr), 0u);
  // -12 is stored as its 32-bit two's complement and read back by casting to int32_t.
  ASSERT_EQ(key.setDword("XPos", static_cast<uint32_t>(-12)), 0u);
  ASSERT_EQ(key.setString("execute", "C:\\Games\\game.exe"), 0u);
  // The empty name is the key's default value.
  ASSERT_EQ(key.setString("", "default"), 0u);
  // A zero byte and 0xFF inside the data show that binary values keep every byte.
  const char blob[] = {0, 1, 2, '\0', char(0xFF)};
  ASSERT_EQ(key.setValue("blob", REG_BINARY, blob, sizeof blob), 0u);

  EXPECT_EQ(static_cast<int32_t>(dwordOf(key, "XPos")), -12);
  char text[64];
  uint32_t type = 0, size = sizeof text;
  // On success, size becomes the stored length, which for a string counts its terminating zero: 17
  // characters plus 1 gives 18.
  ASSERT_EQ(key.queryValue("execute", &type, text, &size), 0u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(text, size), std::string("C:\\Games\\game.exe", 18));  // with its zero
  size = sizeof text;
  ASSERT_EQ(key.queryValue("", &type, text, &size), 0u);
  EXPECT_STREQ(text, "default");
  size = sizeof text;
  ASSERT_EQ(key.queryValue("blob", &type, text, &size), 0u);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::string(text, size), std::string(blob, sizeof blob));
}

TEST_F(RegistryTest, ABatchOfValuesIsOneWriteOfTheFile) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\GAME", key, nullptr), 0u);
  ASSERT_EQ(key.setDword("SkipHold", 1), 0u);
  int writes = 0;
  // The hook is installed only after the first setDword, so it counts only the writes the batch
  // makes.
  installRegistryWriteHook([&](const fs::path&) { ++writes; });
  const std::string one("\x01\0\0\0", 4), two("\x02\0\0\0", 4);
  // The batch overwrites one value, adds a DWORD given as its 4 little-endian bytes, and adds a
  // string, all of which should land in a single file write.
  const NamedRegistryValue batch[] = {{"SkipHold", REG_DWORD, two}, {"TimeOut", REG_DWORD, one}, {"name", REG_SZ, "x"}};
  ASSERT_EQ(key.setValues(batch), 0u);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(dwordOf(key, "SkipHold"), 2u);
  EXPECT_EQ(dwordOf(key, "TimeOut"), 1u);
  // The same values again change nothing, and nothing is written.
  ASSERT_EQ(key.setValues(batch), 0u);
  EXPECT_EQ(writes, 1);
  // The hook is global, so it is removed here and later tests do not count into it.
  installRegistryWriteHook(nullptr);
}

TEST_F(RegistryTest, ReadIntoTooSmallRoomFailsWithTheNeededSize) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software", key, nullptr), 0u);
  ASSERT_EQ(key.setString("TimeOut", "abcdefg"), 0u);

  char room[4] = {'x', 'x', 'x', 'x'};
  uint32_t size = sizeof room, type = 0;
  // Too small a buffer gives kErrorMoreData; size becomes the 8 bytes needed ("abcdefg" and its
  // zero) and the type is still reported.
  EXPECT_EQ(key.queryValue("TimeOut", &type, room, &size), kErrorMoreData);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(room, 4), "xxxx");  // nothing written

  size = 0;
  EXPECT_EQ(key.queryValue("TimeOut", nullptr, nullptr, &size), 0u);  // the size alone
  EXPECT_EQ(size, 8u);
  char exact[8];
  // size still holds the 8 from the size-only query, which is exactly the room of this buffer.
  EXPECT_EQ(key.queryValue("TimeOut", nullptr, exact, &size), 0u);
  EXPECT_STREQ(exact, "abcdefg");

  // A missing value is kErrorFileNotFound, and a buffer without a size is an invalid parameter.
  EXPECT_EQ(key.queryValue("missing", nullptr, room, &size), kErrorFileNotFound);
  EXPECT_EQ(key.queryValue("TimeOut", nullptr, room, nullptr), kErrorInvalidParameter);
  key.close();
  // After close, both reads and writes fail with kErrorInvalidHandle.
  EXPECT_EQ(key.queryValue("TimeOut", nullptr, nullptr, &size), kErrorInvalidHandle);
  EXPECT_EQ(key.setDword("TimeOut", 1), kErrorInvalidHandle);
}

TEST_F(RegistryTest, OddNamesRoundTripThroughTheFile) {
  // Texts that would break a naive format or path: separators, "=", line breaks, quotes, the
  // escape itself, CP932 with a 5C trail byte ("ソ表"), half-width kana and bytes no code maps.
  const std::string odd[] = {
      "a=b",  "line\nbreak\r",    "tab\tquote\"",     "[x]", "100%25", " spaced ", "back\\slash",
      "\x83\x5C\x95\x5C", "\xB1\xB2", "\x80\xA0\xFD\xFF", "\x81\x20", "\x87\x40\xED\x40",
  };
  const std::string game = "\x83\x51\x81\x5B\x83\x80";  // "ゲーム"
  {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\" + game, key, nullptr), 0u);
    // Each odd text is used as a value name, with its own text plus "|value" as the data.
    for (const std::string& name : odd) ASSERT_EQ(key.setString(name, name + "|value"), 0u) << name;
    for (const std::string& name : odd) {
      if (name == "back\\slash") continue;  // a "\" always separates key parts
      RegistryKey sub;
      // The same texts, except the one with a backslash, also become subkey names under "Odd",
      // where they pass through the header escaping.
      ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Odd\\" + name, sub, nullptr), 0u) << name;
      ASSERT_EQ(sub.setDword(name, 7), 0u);
    }
  }
  // The file is read after the block has closed every handle.
  const std::string text = readFile(file());
  EXPECT_NE(text.find("[Software\\quillmarc\\ゲーム]"), std::string::npos) << text;  // readable as UTF-8

  // After the reload, the checks below show what the file kept.
  reloadRegistry();
  RegistryKey key;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\" + game, key), 0u);
  for (const std::string& name : odd) {
    char data[64];
    uint32_t size = sizeof data;
    ASSERT_EQ(key.queryValue(name, nullptr, data, &size), 0u) << name;
    // The stored string comes back with its terminating zero.
    EXPECT_EQ(std::string(data, size), name + "|value" + '\0');
    if (name == "back\\slash") continue;
    RegistryKey sub;
    ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Odd\\" + name, sub), 0u) << name;
    EXPECT_EQ(dwordOf(sub, name.c_str()), 7u);
  }
  // Nothing left the folder: names never became paths.
  for (const auto& entry : fs::directory_iterator(registry_.path())) {
    const std::string base = entry.path().filename().string();
    // The root's text file and its lock file are the only entries allowed.
    EXPECT_TRUE(base == "HKEY_CURRENT_USER.txt" || base == "HKEY_CURRENT_USER.lock") << base;
  }
}

// EXPECT_EXIT runs the block in a child process; the hook's _exit ends the child with code 42, so
// only the parent's checks run after it.
TEST_F(RegistryTest, CrashBetweenWriteAndRenameKeepsTheOldFile) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\GAME", key, nullptr), 0u);
  ASSERT_EQ(key.setDword("MessageSpeed", 3), 0u);
  const std::string before = readFile(file());

  // The child process dies once the new file is complete on disk but before it replaces the old.
  EXPECT_EXIT(
      {
        installRegistryWriteHook([](const fs::path&) { _exit(42); });
        key.setDword("MessageSpeed", 9);
      },
      ::testing::ExitedWithCode(42), "");

  // The real file still has the value 3 that was written before the child's attempt.
  EXPECT_EQ(readFile(file()), before);
  fs::path temporary = file();
  // The new file is written beside the old one under the same name with ".tmp" added.
  temporary += ".tmp";
  EXPECT_NE(readFile(temporary).find("dword:00000009"), std::string::npos);  // the write had happened

  reloadRegistry();
  RegistryKey again;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\GAME", again), 0u);
  EXPECT_EQ(dwordOf(again, "MessageSpeed"), 3u);
  ASSERT_EQ(again.setDword("MessageSpeed", 5), 0u);  // the next write takes over the stale file
  // A completed write leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(temporary));
  reloadRegistry();
  EXPECT_EQ(dwordOf(again, "MessageSpeed"), 5u);
}

TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeenAndKept) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\A", key, nullptr), 0u);
  ASSERT_EQ(key.setDword("XPos", 1), 0u);

  // A second player writes its own key into the same root meanwhile.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    RegistryKey other;
    const bool ok = RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\B", other, nullptr) == 0 &&
                    other.setDword("YPos", 2) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  RegistryKey b;
  // The parent opens B without a reload, so a change made by another process is seen.
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\B", b), 0u);
  EXPECT_EQ(dwordOf(b, "YPos"), 2u);
  ASSERT_EQ(key.setDword("XPos", 3), 0u);  // must not drop B

  // After the reload, the file holds both values, so the parent's write merged with the file.
  reloadRegistry();
  EXPECT_EQ(dwordOf(key, "XPos"), 3u);
  EXPECT_EQ(dwordOf(b, "YPos"), 2u);
}

TEST_F(RegistryTest, DamagedFileIsReadAsFarAsItGoesAndKept) {
  // The file has one good value, one with bad data, a line that is neither form, a header without
  // "]", and a value under that broken header.
  const std::string damaged =
      "[Software\\quillmarc\\GAME]\r\n"
      "\"TimeOut\"=dword:00000014\r\n"
      "\"Broken\"=dword:xyz\r\n"
      "garbage line\n"
      "[Software\\quillmarc\\GAME\n"
      "\"Orphan\"=dword:00000001\n";
  writeFile(file(), damaged);

  RegistryKey key;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\GAME", key), 0u);
  // dword:00000014 is hex for 20.
  EXPECT_EQ(dwordOf(key, "TimeOut"), 20u);
  uint32_t size = 0;
  EXPECT_EQ(key.queryValue("Broken", nullptr, nullptr, &size), kErrorFileNotFound);
  EXPECT_EQ(key.queryValue("Orphan", nullptr, nullptr, &size), kErrorFileNotFound);  // its header was bad

  // The first write after a damaged load keeps the old bytes unchanged in a ".damaged" copy beside
  // the file.
  ASSERT_EQ(key.setDword("VoiceSync", 1), 0u);
  fs::path kept = file();
  kept += ".damaged";
  EXPECT_EQ(readFile(kept), damaged);
  reloadRegistry();
  // The rewritten file holds what could be parsed plus the new value.
  EXPECT_EQ(dwordOf(key, "TimeOut"), 20u);
  EXPECT_EQ(dwordOf(key, "VoiceSync"), 1u);
}

TEST_F(RegistryTest, UnreadableFileIsNeverReplaced) {
  // A directory in place of the root's file makes reading fail, so create fails, opens nothing,
  // and leaves the directory as it was.
  fs::create_directories(file());  // a folder where the file should be
  RegistryKey key;
  EXPECT_NE(RegistryKey::create(RegistryRoot::CurrentUser, "Software", key, nullptr), 0u);
  EXPECT_FALSE(key.isOpen());
  EXPECT_TRUE(fs::is_directory(file()));
}

// The explicit directory variable wins; otherwise an absolute XDG_CONFIG_HOME is used, and
// otherwise HOME with ".config".
TEST(RegistryDirectory, FollowsTheEnvironment) {
  // Restores the variables it changes, whatever the test's outcome.
  struct SavedVariable {
    const char* name;
    std::optional<std::string> value;
    explicit SavedVariable(const char* n) : name(n) {
      if (const char* v = std::getenv(n)) value = v;
    }
    ~SavedVariable() {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
      // The reload lets later tests see the folder that the restored variables choose.
      reloadRegistry();
    }
  };
  // All three variables are saved before any is changed.
  SavedVariable dir("VNPLAYER_REGISTRY_DIR"), config("XDG_CONFIG_HOME"), home("HOME");
  unsetenv("VNPLAYER_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", "/config/home", 1);
  reloadRegistry();
  EXPECT_EQ(registryDirectory(), fs::path("/config/home/vnplayer/registry"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/player", 1);
  reloadRegistry();
  EXPECT_EQ(registryDirectory(), fs::path("/home/player/.config/vnplayer/registry"));
  setenv("VNPLAYER_REGISTRY_DIR", "/elsewhere", 1);
  reloadRegistry();
  EXPECT_EQ(registryDirectory(), fs::path("/elsewhere"));
}

}  // namespace
}  // namespace platform
