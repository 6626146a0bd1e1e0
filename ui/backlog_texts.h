// BacklogTexts: the backlog's texts, oldest first, in one buffer of bytes. A slot load takes
// the file's run of stored texts with one copy, with the entries its reader found in it, where
// a string object each would take an allocation, a copy and a scan each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class BacklogTexts {
 public:
  // One entry: its bytes in the owner's buffer, valid until the backlog next changes.
  struct Entry {
    const char* bytes = nullptr;
    uint32_t length = 0;  // the bytes as stored

    // The text ends at its first NUL, as a text read from a save file does.
    std::string_view view() const {
      const void* nul = length ? std::memchr(bytes, 0, length) : nullptr;
      return {bytes, nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length};
    }
  };

  BacklogTexts() = default;
  BacklogTexts(const BacklogTexts&) = delete;
  BacklogTexts& operator=(const BacklogTexts&) = delete;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  const Entry& back() const { return entries_.back(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // Empties the backlog; the buffer stays for what comes next.
  void clear();
  // Appends a text (never one of the backlog's own), then drops the oldest entries beyond limit.
  void push(std::string_view text, size_t limit);
  // Replaces every entry by entries, whose bytes lie in run (a slot file's run of stored
  // texts), taking run with one copy; entries is left empty.
  void assign(std::span<const uint8_t> run, std::vector<Entry>& entries);

 private:
  // Room for n more bytes behind the newest entry. The live bytes move to the start of the
  // buffer, or of a larger one, when they do not fit behind it; the dropped ones go.
  void makeRoom(size_t n);

  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t used_ = 0;  // the end of the newest entry's bytes
  std::vector<Entry> entries_;
};
