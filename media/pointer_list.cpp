#include "media/pointer_list.h"

#include <new>
#include <utility>

PointerList::~PointerList() {
  for (Node* n = head_; n;) delete std::exchange(n, n->next);
  for (Node* n = kept_; n;) delete std::exchange(n, n->next);
}

bool PointerList::addTail(void* object) {
  Node* node = kept_;
  if (node) {
    kept_ = node->next;
    --keptCount_;
  } else {
    node = new (std::nothrow) Node;
    if (!node) return false;
  }
  *node = Node{tail_, nullptr, object};
  (tail_ ? tail_->next : head_) = node;
  tail_ = node;
  ++count_;
  return true;
}

void* PointerList::removeHead() {
  Node* node = head_;
  if (!node) return nullptr;
  head_ = node->next;
  (head_ ? head_->prev : tail_) = nullptr;
  --count_;
  void* object = node->object;
  if (keptCount_ < kKeptNodes) {
    node->next = kept_;
    kept_ = node;
    ++keptCount_;
  } else {
    delete node;
  }
  return object;
}

bool PointerList::contains(const void* object) const {
  for (const Node* n = head_; n; n = n->next) {
    if (n->object == object) return true;
  }
  return false;
}

void PointerList::removeAll() {
  while (head_) removeHead();
}

bool PointerList::copyTo(PointerList& other) const {
  for (const Node* n = head_; n; n = n->next) {
    if (!other.addTail(n->object)) return false;
  }
  return true;
}
