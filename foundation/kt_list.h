// An owning doubly linked list of objects with one built-in iteration cursor. A node may own its
// object; removing that node or clearing the list then destroys the object. Removing a node moves
// the cursor to its predecessor, so the current element can be removed during an iteration and the
// next call of next() goes on with the element that followed it. No lock: owners guard their lists.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

template <typename T>
class KTListNode {
  // An owned object is destroyed through a T pointer.
  static_assert(std::has_virtual_destructor_v<T> || std::is_final_v<T>,
                "list elements need a virtual destructor (or a final class)");

 public:
  KTListNode(T* object, bool owned) : object(object), owned(owned ? 1 : 0) {}
  KTListNode(const KTListNode&) = delete;
  KTListNode& operator=(const KTListNode&) = delete;
  virtual ~KTListNode() {
    if (owned) delete object;
  }

  KTListNode* next = nullptr;
  KTListNode* prev = nullptr;
  T* object;
  int32_t owned;
};

template <typename T>
class KTList {
 public:
  using Node = KTListNode<T>;

  KTList() = default;
  KTList(const KTList&) = delete;
  KTList& operator=(const KTList&) = delete;
  virtual ~KTList() { clear(); }

  // Appends a node for object; null, with nothing appended, when no node can be allocated.
  Node* add(T* object, bool owned) {
    return appendNode(std::unique_ptr<Node>(new (std::nothrow) Node(object, owned)));
  }

  // Links node behind the tail; a null node does nothing and gives null.
  Node* appendNode(std::unique_ptr<Node> node) {
    if (!node) return nullptr;
    Node* n = node.release();
    n->next = nullptr;
    n->prev = tail_;
    if (tail_) {
      tail_->next = n;
    } else {
      head_ = n;
    }
    tail_ = n;
    ++count_;
    return n;
  }

  // Removes the first node, from the head, that holds object; nothing when there is none.
  void remove(const T* object) {
    if (!object) return;
    Node* n = head_;
    for (int32_t i = 0; n && i < count_; ++i, n = n->next) {
      if (n->object == object) {
        removeNode(n);
        return;
      }
    }
  }

  // Unlinks and destroys node (a node of this list), its object with it when owned; the cursor
  // goes to the node's predecessor.
  void removeNode(Node* node) {
    if (!node) return;
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    cursor_ = node->prev;
    --count_;
    std::unique_ptr<Node> doomed(node);
  }

  // The object after the cursor, which moves there; null once the cursor is on the tail, where it
  // stays until rewind() or clear().
  T* next() {
    if (cursor_ && cursor_ == tail_) return nullptr;
    cursor_ = cursor_ ? cursor_->next : head_;
    return cursor_ ? cursor_->object : nullptr;
  }

  // Puts the cursor before the first node.
  void rewind() { cursor_ = nullptr; }

  // Destroys every node from the head, owned objects with them; the list stays usable.
  void clear() {
    Node* n = head_;
    head_ = tail_ = cursor_ = nullptr;
    count_ = 0;
    while (n) {
      std::unique_ptr<Node> doomed(n);
      n = n->next;
    }
  }

  int32_t count() const { return count_; }
  Node* head() const { return head_; }
  Node* tail() const { return tail_; }
  Node* cursor() const { return cursor_; }

 private:
  int32_t count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* cursor_ = nullptr;
};
