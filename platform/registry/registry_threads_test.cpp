/*
 * Lets several threads create keys and write values into one root at the same time, then reloads
 * the root and checks every value from the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/scoped_test_registry.h"

namespace platform {
namespace {

// Threads that create keys and write values at once lose none of them.
TEST(RegistryThreads, ConcurrentWritersKeepEveryChange) {
  ScopedTestRegistry registry;

  constexpr int kThreads = 4;
  constexpr int kValues = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes one DWORD per round into a key all threads share and one string into its
    // own key, then reads back in the middle of the other threads' writes.
    threads.emplace_back([t] {
      RegistryKey shared, own;
      ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\shared", shared, nullptr), 0u);
      ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\t" + std::to_string(t), own, nullptr), 0u);
      for (int v = 0; v < kValues; ++v) {
        const std::string name = "v" + std::to_string(t) + "_" + std::to_string(v);
        ASSERT_EQ(shared.setDword(name, static_cast<uint32_t>(v)), 0u);
        ASSERT_EQ(own.setString(name, name), 0u);
        uint32_t size = 0;
        ASSERT_EQ(shared.queryValue(name, nullptr, nullptr, &size), 0u);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // The checks below run after the reload, so they read only what the file kept.
  reloadRegistry();
  RegistryKey shared;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\shared", shared), 0u);
  for (int t = 0; t < kThreads; ++t) {
    RegistryKey own;
    ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\t" + std::to_string(t), own), 0u);
    for (int v = 0; v < kValues; ++v) {
      const std::string name = "v" + std::to_string(t) + "_" + std::to_string(v);
      // DWORD values are read straight into a uint32_t with a size of 4.
      uint32_t value = 0, size = 4;
      ASSERT_EQ(shared.queryValue(name, nullptr, &value, &size), 0u) << name;
      EXPECT_EQ(value, static_cast<uint32_t>(v));
      char text[16];
      size = sizeof text;
      ASSERT_EQ(own.queryValue(name, nullptr, text, &size), 0u) << name;
      EXPECT_STREQ(text, name.c_str());
    }
  }
}

}  // namespace
}  // namespace platform
