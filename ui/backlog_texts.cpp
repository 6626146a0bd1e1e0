#include "ui/backlog_texts.h"

#include <algorithm>

namespace {

constexpr size_t kFirstCapacity = 4096;

}  // namespace

void BacklogTexts::clear() {
  entries_.clear();
  used_ = 0;
}

void BacklogTexts::makeRoom(size_t n) {
  if (buffer_ && capacity_ - used_ >= n) return;
  char* const base = buffer_.get();
  // Every entry lies between the oldest one's bytes and used_.
  const size_t start = entries_.empty() ? used_ : static_cast<size_t>(entries_.front().bytes - base);
  const size_t live = used_ - start;
  if (base && live + n <= capacity_ / 2) {
    // At least half the buffer comes free, so the bytes moved are paid for by those appended.
    std::memmove(base, base + start, live);
    for (Entry& entry : entries_) entry.bytes -= start;
    used_ = live;
    return;
  }
  const size_t capacity = std::max(2 * (live + n), kFirstCapacity);
  auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
  if (live != 0) std::memcpy(fresh.get(), base + start, live);
  for (Entry& entry : entries_) entry.bytes = fresh.get() + (entry.bytes - (base + start));
  buffer_ = std::move(fresh);
  capacity_ = capacity;
  used_ = live;
}

void BacklogTexts::push(std::string_view text, size_t limit) {
  makeRoom(text.size());
  char* const at = buffer_.get() + used_;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  entries_.push_back({at, static_cast<uint32_t>(text.size())});
  if (entries_.size() > limit) entries_.erase(entries_.begin(), entries_.end() - static_cast<ptrdiff_t>(limit));
}

void BacklogTexts::assign(std::span<const uint8_t> run, std::vector<Entry>& entries) {
  clear();
  makeRoom(run.size());
  char* const base = buffer_.get();
  if (!run.empty()) std::memcpy(base, run.data(), run.size());
  used_ = run.size();
  const auto* const from = reinterpret_cast<const char*>(run.data());
  for (Entry& entry : entries) entry.bytes = base + (entry.bytes - from);
  entries_ = std::move(entries);
  entries.clear();
}
