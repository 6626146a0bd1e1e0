// PointerList: a doubly linked list of pointers that keeps up to ten freed nodes for reuse.
#pragma once

#include <cstddef>

class PointerList {
 public:
  PointerList() = default;
  ~PointerList();
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  // False when no node can be had.
  bool addTail(void* object);
  // The head's object, or null for an empty list.
  void* removeHead();
  bool contains(const void* object) const;
  // Removes every entry (the nodes are kept or freed as removing the head does).
  void removeAll();
  size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Copies the entries into another list in order; false when memory ran out.
  bool copyTo(PointerList& other) const;

 private:
  struct Node {
    Node* prev;
    Node* next;
    void* object;
  };
  static constexpr size_t kKeptNodes = 10;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* kept_ = nullptr;  // chained through next
  size_t keptCount_ = 0;
  size_t count_ = 0;
};
