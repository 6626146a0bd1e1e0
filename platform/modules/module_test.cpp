#include "platform/modules/module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error/last_error.h"
#include "platform/testing/scoped_temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using AnswerFunction = int (*)();

int answerOf(ModuleHandle module) {
  void* symbol = findSymbol(module, "kt_test_answer");
  return symbol ? reinterpret_cast<AnswerFunction>(symbol)() : -1;
}

// A program path ("C:\...") for a host path; the system drive table maps C: to "/".
std::string programPath(const fs::path& host) {
  std::string out = "C:" + host.string();
  for (char& c : out) c = c == '/' ? '\\' : c;
  return out;
}

// Must run first: no test before it may have moved the game folder.
TEST(ModuleGameFolder, IsTheCurrentFolderAtProgramStart) {
  const std::string start = fs::canonical(fs::current_path()).string();
  ScopedTempFolder elsewhere;  // changes the current folder
  EXPECT_EQ(gameFolder(), start);
  setGameFolder("");
  EXPECT_EQ(gameFolder(), fs::canonical(elsewhere.path()).string());
  setGameFolder(start + "/");
  EXPECT_EQ(gameFolder(), start);
}

class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = gameFolder();
    setGameFolder(folder_.path().string());
  }
  void TearDown() override { setGameFolder(previous_); }

  // Copies the test library into the game folder under a host name.
  fs::path install(const fs::path& relative) {
    const fs::path target = folder_.path() / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(KT_TEST_MODULE, target);
    return target;
  }

  ScopedTempFolder folder_;
  std::string previous_;
};

TEST_F(ModuleTest, LoadsFromTheGameFolderAndCountsUses) {
  install("Debug.DLL");
  ModuleHandle module = loadModule("debug.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(answerOf(module), 42);
  setLastError(0);
  EXPECT_EQ(findSymbol(module, "kt_test_missing"), nullptr);
  EXPECT_EQ(lastError(), kErrorProcNotFound);

  EXPECT_EQ(findLoadedModule("DEBUG"), module);  // ".dll" added, case folded
  EXPECT_EQ(loadModule("DEBUG.DLL"), module);    // the same file: one more use
  EXPECT_TRUE(freeModule(module));
  EXPECT_EQ(findLoadedModule("debug.dll"), module);
  EXPECT_TRUE(freeModule(module));
  EXPECT_EQ(findLoadedModule("debug.dll"), nullptr);
  EXPECT_EQ(lastError(), kErrorModNotFound);
  EXPECT_FALSE(freeModule(module));
  EXPECT_EQ(lastError(), kErrorInvalidHandle);
  EXPECT_EQ(findSymbol(module, "kt_test_answer"), nullptr);
}

TEST_F(ModuleTest, FindsSubfoldersAndAbsolutePathsInsideTheFolder) {
  const fs::path file = install("Plugins/codec.acm");
  ModuleHandle module = loadModule("plugins\\CODEC.acm");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(findLoadedModule("codec.acm"), module);
  EXPECT_EQ(loadModule(programPath(file)), module);
  EXPECT_EQ(findLoadedModule(programPath(file)), module);
  EXPECT_TRUE(freeModule(module));
  EXPECT_TRUE(freeModule(module));
}

TEST_F(ModuleTest, RefusesEverythingOutsideTheGameFolder) {
  install("debug.dll");
  fs::create_symlink(KT_TEST_MODULE, folder_.path() / "link.dll");
  fs::create_directory(folder_.path() / "folder.dll");
  ScopedTempFolder::write(folder_.path() / "text.dll", "not a library");
  const std::string up = "..\\" + folder_.path().filename().string() + "\\debug.dll";
  struct Case {
    std::string name;
    uint32_t error;
  };
  const Case cases[] = {
      {"sub\\..\\debug.dll", kErrorModNotFound},  // would name a real file: ".." is refused
      {up, kErrorModNotFound},
      {programPath(KT_TEST_MODULE), kErrorModNotFound},  // absolute, outside
      {"link.dll", kErrorModNotFound},                   // a link that leads outside
      {"libm.so.6", kErrorModNotFound},                  // never the system's search path
      {"missing.dll", kErrorModNotFound},
      {"folder.dll", kErrorModNotFound},
      {"", kErrorModNotFound},
      {"text.dll", kErrorBadExeFormat},
  };
  for (const Case& c : cases) {
    setLastError(0);
    EXPECT_EQ(loadModule(c.name), nullptr) << c.name;
    EXPECT_EQ(lastError(), c.error) << c.name;
  }
}

int driverProc() { return 7; }
int otherDriverProc() { return 8; }

TEST_F(ModuleTest, BuiltinModulesAreFoundFirstAndStay) {
  install("vorbis.acm");
  registerBuiltinModule("vorbis.acm", {{"DriverProc", reinterpret_cast<void*>(&driverProc)}});
  ModuleHandle found = findLoadedModule("VORBIS.ACM");  // loaded without being loaded
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(loadModule("vorbis.acm"), found);
  EXPECT_EQ(findSymbol(found, "DriverProc"), reinterpret_cast<void*>(&driverProc));
  EXPECT_EQ(findSymbol(found, "driverproc"), nullptr);  // export names are exact
  EXPECT_EQ(answerOf(found), -1);                       // the file beside it was not loaded
  EXPECT_TRUE(freeModule(found));
  EXPECT_EQ(findLoadedModule("vorbis.acm"), found);

  registerBuiltinModule("Vorbis.acm", {{"DriverProc", reinterpret_cast<void*>(&otherDriverProc)}});
  EXPECT_EQ(findSymbol(found, "DriverProc"), reinterpret_cast<void*>(&otherDriverProc));

  EXPECT_TRUE(unregisterBuiltinModule("vorbis.acm"));
  EXPECT_FALSE(unregisterBuiltinModule("vorbis.acm"));
  ModuleHandle file = loadModule("vorbis.acm");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(answerOf(file), 42);
  EXPECT_TRUE(freeModule(file));
}

}  // namespace
}  // namespace platform
