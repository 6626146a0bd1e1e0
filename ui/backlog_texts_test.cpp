#include "ui/backlog_texts.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

std::vector<std::string> texts(const BacklogTexts& backlog) {
  std::vector<std::string> out;
  for (const BacklogTexts::Entry& entry : backlog) out.emplace_back(entry.view());
  return out;
}

std::vector<uint8_t> stored(const std::vector<std::string>& entries) {
  std::vector<uint8_t> bytes;
  for (const std::string& e : entries) {
    const auto n = static_cast<uint32_t>(e.size());
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(n >> shift));
    bytes.insert(bytes.end(), e.begin(), e.end());
  }
  return bytes;
}

TEST(BacklogTextsTest, KeepsTheNewestTextsThroughGrowthAndReuseOfItsBuffer) {
  // Texts of many lengths, long ones among them, so the buffer both grows and moves its live
  // bytes to its start many times; a loaded backlog in the middle goes on the same way.
  BacklogTexts backlog;
  std::deque<std::string> expected;
  constexpr size_t kLimit = 300;
  auto push = [&](const std::string& text) {
    backlog.push(text, kLimit);
    expected.push_back(text);
    if (expected.size() > kLimit) expected.pop_front();
  };
  for (int i = 0; i < 5000; ++i) {
    if (i == 2500) {
      const std::vector<std::string> loaded = {"loaded", "", std::string(9000, 'L')};
      const std::vector<uint8_t> run = stored(loaded);
      const auto* text = reinterpret_cast<const char*>(run.data());
      std::vector<BacklogTexts::Entry> entries = {{text + 4, 6}, {text + 14, 0}, {text + 18, 9000}};
      backlog.assign(run, entries);
      expected.assign(loaded.begin(), loaded.end());
      ASSERT_EQ(texts(backlog), loaded);
    }
    push(std::string(static_cast<size_t>((i * 37) % (i % 500 == 0 ? 6000 : 120)), static_cast<char>('a' + i % 26)) +
         std::to_string(i));
    if (i % 100 == 0) push("");
  }
  EXPECT_EQ(texts(backlog), std::vector<std::string>(expected.begin(), expected.end()));
}

TEST(BacklogTextsTest, TakesARunOfStoredTextsWithItsEntries) {
  BacklogTexts backlog;
  backlog.push("before", 300);

  // A text ends at its first NUL, as a saved text read into a string does.
  const std::string withNul("ab\0cd", 5);
  const std::vector<uint8_t> run = stored({"one", withNul, "", "three"});
  const auto* text = reinterpret_cast<const char*>(run.data());
  std::vector<BacklogTexts::Entry> entries = {{text + 4, 3}, {text + 11, 5}, {text + 20, 0}, {text + 24, 5}};
  backlog.assign(run, entries);
  EXPECT_EQ(texts(backlog), (std::vector<std::string>{"one", "ab", "", "three"}));
  EXPECT_EQ(backlog[1].length, 5u);

  // The texts are the backlog's own: the run may go.
  std::vector<uint8_t> gone = run;
  entries = {{reinterpret_cast<const char*>(gone.data()) + 4, 3}};
  backlog.assign(gone, entries);
  gone.assign(gone.size(), 'x');
  backlog.push("after", 300);
  EXPECT_EQ(texts(backlog), (std::vector<std::string>{"one", "after"}));

  entries.clear();
  backlog.assign({}, entries);
  EXPECT_TRUE(backlog.empty());
  backlog.push("", 300);
  backlog.clear();
  EXPECT_EQ(backlog.size(), 0u);
}

}  // namespace
