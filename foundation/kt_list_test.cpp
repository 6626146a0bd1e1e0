#include "foundation/kt_list.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// An element that counts its destructions by name.
class Item {
 public:
  Item(char name, std::map<char, int>* destroyed) : name(name), destroyed_(destroyed) {}
  virtual ~Item() { ++(*destroyed_)[name]; }
  const char name;

 private:
  std::map<char, int>* destroyed_;
};

class ListTest : public ::testing::Test {
 protected:
  Item* make(char name) {
    items_.push_back(std::make_unique<Item>(name, &destroyed_));
    return items_.back().get();
  }
  // The names that next() gives from here until it gives null.
  static std::string rest(KTList<Item>& list) {
    std::string names;
    while (Item* item = list.next()) names += item->name;
    return names;
  }

  std::map<char, int> destroyed_;
  std::vector<std::unique_ptr<Item>> items_;  // objects the lists do not own
};

TEST_F(ListTest, NextWalksOnceAndStaysAtTheEnd) {
  KTList<Item> list;
  EXPECT_EQ(list.next(), nullptr);
  EXPECT_EQ(list.cursor(), nullptr);

  for (char c : std::string("abc")) list.add(make(c), false);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(rest(list), "abc");
  EXPECT_EQ(list.next(), nullptr);  // the fifth call still gives nothing
  EXPECT_EQ(list.cursor(), list.tail());

  // An element appended after the end is where the cursor goes on.
  list.add(make('d'), false);
  EXPECT_EQ(rest(list), "d");
  list.rewind();
  EXPECT_EQ(rest(list), "abcd");
}

TEST_F(ListTest, RemovingPutsTheCursorOnThePredecessor) {
  struct Case {
    int steps;  // next() calls before the removal
    char removed;
    std::string after;
  };
  const Case cases[] = {
      {2, 'b', "c"},    // the current element: the iteration goes on behind it
      {1, 'a', "bc"},   // the head: the cursor is back before the new head
      {3, 'c', ""},     // the tail: the predecessor is the new tail, the walk is over
      {1, 'c', ""},     // another element: the cursor jumps to that one's predecessor
      {0, 'b', "c"},
  };
  for (const Case& c : cases) {
    KTList<Item> list;
    Item* abc[3];
    for (int i = 0; i < 3; ++i) list.add(abc[i] = make(static_cast<char>('a' + i)), false);
    for (int i = 0; i < c.steps; ++i) list.next();
    list.remove(abc[c.removed - 'a']);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(rest(list), c.after) << "removed " << c.removed << " after " << c.steps;
  }
}

TEST_F(ListTest, RemoveTakesOnlyTheFirstNodeOfAnObject) {
  KTList<Item> list;
  Item* a = make('a');
  list.add(a, false);
  list.add(make('b'), false);
  list.add(a, false);
  list.remove(a);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.head()->object->name, 'b');
  EXPECT_EQ(list.tail()->object, a);

  list.remove(nullptr);
  list.remove(make('z'));
  list.removeNode(nullptr);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.appendNode(nullptr), nullptr);
  EXPECT_EQ(list.count(), 2);

  list.removeNode(list.head());
  list.removeNode(list.head());
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.head(), nullptr);
  EXPECT_EQ(list.tail(), nullptr);
  EXPECT_EQ(destroyed_['a'], 0);  // never owned
}

TEST_F(ListTest, OwnedObjectsAreDestroyedExactlyOnce) {
  {
    KTList<Item> list;
    list.add(new Item('o', &destroyed_), true);
    list.add(make('n'), false);
    auto node = std::make_unique<KTListNode<Item>>(new Item('p', &destroyed_), true);
    list.appendNode(std::move(node));
    list.clear();
    EXPECT_EQ(destroyed_['o'], 1);
    EXPECT_EQ(destroyed_['p'], 1);
    EXPECT_EQ(destroyed_['n'], 0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.next(), nullptr);

    // Still usable; the destructor clears as well.
    list.add(new Item('q', &destroyed_), true);
    Item* r = new Item('r', &destroyed_);
    list.add(r, true);
    list.remove(r);
    EXPECT_EQ(destroyed_['r'], 1);
  }
  EXPECT_EQ(destroyed_['q'], 1);
  EXPECT_EQ(destroyed_['o'], 1);
}

}  // namespace
