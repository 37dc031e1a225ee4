// An intrusive, height-balanced (AVL) search tree. The element carries the
// links in an EmbeddedTreeNode member at byte position Offset; the tree never
// allocates. The node is two 32-bit words, as on the console: the left child's
// address, and the right child's address with the balance factor (+1) in its
// two low bits; so elements lie in the system's memory (below 2 GB) and are at
// least 4-byte aligned. The 8-byte node fits the slots loaded records keep for
// it. An element may sit in several
// trees at once through several node members.
//
// Cmp is default-constructible and compares two elements:
//   int operator()(const T* a, const T* b) const;   // sign of a - b
// A tree never holds two elements with equal keys: inserting one takes the
// other's place (the old element is not told).
//
// The links live in the elements, where damaged data can reach them. A sound
// tree is never deeper than kMaxDepth (an AVL tree of 2^32 elements is at
// most 46 levels deep): a step that goes deeper has met a loop or a chain,
// and the insertion, deletion or look-up is refused (false, or null) with
// the tree unchanged, rather than loop or recurse for ever.
//
//   struct Handle { u64 uid; EmbeddedTreeNode byUid; };
//   struct ByUid { int operator()(const Handle* a, const Handle* b) const {
//     return a->uid < b->uid ? -1 : a->uid > b->uid; } };
//   EmbeddedTreeAVL<Handle, ByUid, offsetof(Handle, byUid)> tree;
//   tree.Insert(h);
//   EmbeddedTreeAVL<Handle, ByUid, offsetof(Handle, byUid)>::Iterator it;
//   for (tree.Begin(it); *it; ++it) Use(*it);
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

struct EmbeddedTreeNode {
  u32 left;             // left child element's address, or 0
  u32 right_color_bal;  // right child element's address | (balance + 1)

  void Init() {
    left = 0;
    right_color_bal = 1;
  }
  void SetLeft(void* element) { left = element ? Platform::AddressToWord(element) : 0u; }
  void* _Left() const { return Platform::WordToAddress(left); }
  void SetRight(void* element) {
    right_color_bal = (element ? Platform::AddressToWord(element) : 0u) | (right_color_bal & 3u);
  }
  void* _Right() const { return Platform::WordToAddress(right_color_bal & ~3u); }
  // -1: the left subtree is one level higher; +1: the right one.
  int GetBalance() const { return static_cast<int>(right_color_bal & 3u) - 1; }
  void SetBalance(int balance) { right_color_bal = (right_color_bal & ~3u) | static_cast<u32>(balance + 1); }
};
static_assert(sizeof(EmbeddedTreeNode) == 8);

template <class T, class Cmp, std::size_t Offset>
class EmbeddedTreeAVL {
 public:
  struct CmpHolder : Cmp {
    u32 size = 0;
  };

  class Iterator {
   public:
    enum { kMaxDepth = 56 };
    struct FixedKeyArray {
      s32 count = 0;
      T* data[kMaxDepth];
    };

    // The current element, or null at the end.
    T* operator*() const { return stack.count ? stack.data[stack.count - 1] : nullptr; }
    Iterator& operator++() {
      if (stack.count == 0) return *this;
      T* top = stack.data[stack.count - 1];
      if (T* r = Right(top)) {
        SubtreeMin(r);
        return *this;
      }
      for (;;) {
        T* popped = stack.data[--stack.count];
        if (stack.count == 0) break;
        if (NodeBack()->_Left() == popped) break;
      }
      return *this;
    }

    // Pushes element and its chain of left children.
    void SubtreeMin(T* element) {
      for (; element && stack.count < kMaxDepth; element = Left(element)) stack.data[stack.count++] = element;
    }
    EmbeddedTreeNode* NodeBack() const { return NodeOf(stack.data[stack.count - 1]); }
    T* LeftBack() const { return Left(stack.data[stack.count - 1]); }

    const EmbeddedTreeAVL* tree = nullptr;
    FixedKeyArray stack;
  };

  static constexpr int kMaxDepth = Iterator::kMaxDepth;

  EmbeddedTreeAVL() = default;
  EmbeddedTreeAVL(const EmbeddedTreeAVL&) = delete;
  EmbeddedTreeAVL& operator=(const EmbeddedTreeAVL&) = delete;

  // Inserts element, or puts it in the place of the element with its key;
  // false when the tree is refused as too deep to be sound.
  bool Insert(T* element) {
    if (!element) return true;
    int flag = 0, depth = 0;
    m_root = Insert(m_root, element, flag, depth);
    return depth <= kMaxDepth;
  }
  // Removes the element that compares equal to element, if any; false when
  // the tree is refused as too deep to be sound.
  bool Delete(const T* element) {
    if (!element) return true;
    int flag = 0, depth = 0;
    m_root = Delete(m_root, element, flag, depth);
    return depth <= kMaxDepth;
  }
  // The element that compares equal to key, or null.
  T* Find(const T* key) const {
    T* e = m_root;
    for (int depth = 0; e && depth <= kMaxDepth; ++depth) {
      int c = Compare(key, e);
      if (c == 0) return e;
      e = c < 0 ? Left(e) : Right(e);
    }
    return nullptr;
  }
  // Forgets every element (their nodes are left as they were).
  void Clear() {
    m_root = nullptr;
    cmp.size = 0;
  }

  int Compare(const T* a, const T* b) const { return static_cast<const Cmp&>(cmp)(a, b); }
  void Begin(Iterator& it) const {
    it.tree = this;
    it.stack.count = 0;
    it.SubtreeMin(m_root);
  }
  u32 Size() const { return cmp.size; }
  T* Root() const { return m_root; }

  static EmbeddedTreeNode* NodeOf(const T* e) {
    return reinterpret_cast<EmbeddedTreeNode*>(reinterpret_cast<char*>(const_cast<T*>(e)) + Offset);
  }
  static T* Left(const T* e) { return static_cast<T*>(NodeOf(e)->_Left()); }
  static T* Right(const T* e) { return static_cast<T*>(NodeOf(e)->_Right()); }

  CmpHolder cmp;
  T* m_root = nullptr;

  // Steps on a subtree root; flag is +1 when the subtree grew by a level, -1
  // when it shrank, 0 when its height is unchanged.
  // depth counts the levels gone down; past kMaxDepth every step returns its
  // root unchanged with flag 0.
  T* Insert(T* root, T* element, int& flag, int& depth) {
    if (++depth > kMaxDepth) {
      flag = 0;
      return root;
    }
    if (!root) {
      NodeOf(element)->Init();
      ++cmp.size;
      flag = 1;
      return element;
    }
    int c = Compare(element, root);
    if (c < 0) {
      NodeOf(root)->SetLeft(Insert(Left(root), element, flag, depth));
      if (flag) return BalanceRight(root, flag);
    } else if (c > 0) {
      NodeOf(root)->SetRight(Insert(Right(root), element, flag, depth));
      if (flag) return BalanceLeft(root, flag);
    } else {
      *NodeOf(element) = *NodeOf(root);
      flag = 0;
      return element;
    }
    return root;
  }

  T* Delete(T* root, const T* element, int& flag, int& depth) {
    if (++depth > kMaxDepth) {
      flag = 0;
      return root;
    }
    if (!root) return nullptr;
    int c = Compare(element, root);
    if (c < 0) {
      NodeOf(root)->SetLeft(Delete(Left(root), element, flag, depth));
      if (flag < 0) return BalanceLeft(root, flag);
      return root;
    }
    if (c > 0) {
      NodeOf(root)->SetRight(Delete(Right(root), element, flag, depth));
      if (flag < 0) return BalanceRight(root, flag);
      return root;
    }
    --cmp.size;
    if (!Right(root)) {
      flag = -1;
      return Left(root);
    }
    if (!Left(root)) {
      flag = -1;
      return Right(root);
    }
    T* found = nullptr;
    T* left = AuxiliaryDelete(Left(root), found, flag, depth);
    if (depth > kMaxDepth) {
      ++cmp.size;
      flag = 0;
      return root;
    }
    NodeOf(root)->SetLeft(left);
    *NodeOf(found) = *NodeOf(root);
    if (flag < 0) return BalanceLeft(found, flag);
    return found;
  }

  // Removes the greatest element of the subtree and reports it as found.
  T* AuxiliaryDelete(T* root, T*& found, int& flag, int& depth) {
    if (++depth > kMaxDepth) {
      flag = 0;
      return root;
    }
    if (T* r = Right(root)) {
      NodeOf(root)->SetRight(AuxiliaryDelete(r, found, flag, depth));
      if (flag < 0) return BalanceRight(root, flag);
      return root;
    }
    found = root;
    flag = -1;
    return Left(root);
  }

  // The left side became relatively higher (left grew or right shrank).
  T* BalanceRight(T* root, int& flag) {
    EmbeddedTreeNode* rn = NodeOf(root);
    switch (rn->GetBalance()) {
      case 1:
        rn->SetBalance(0);
        if (flag > 0) flag = 0;
        return root;
      case 0:
        rn->SetBalance(-1);
        if (flag < 0) flag = 0;
        return root;
      default:
        break;
    }
    T* l = Left(root);
    EmbeddedTreeNode* ln = NodeOf(l);
    T* newRoot;
    int lb = ln->GetBalance();
    if (lb == -1) {
      rn->SetLeft(Right(l));
      ln->SetRight(root);
      rn->SetBalance(0);
      ln->SetBalance(0);
      newRoot = l;
    } else if (lb == 1) {
      T* m = Right(l);
      EmbeddedTreeNode* mn = NodeOf(m);
      int mb = mn->GetBalance();
      ln->SetRight(Left(m));
      mn->SetLeft(l);
      rn->SetLeft(Right(m));
      mn->SetRight(root);
      rn->SetBalance(mb == -1 ? 1 : 0);
      ln->SetBalance(mb == 1 ? -1 : 0);
      mn->SetBalance(0);
      newRoot = m;
    } else {
      // Only during deletion: the height stays the same.
      rn->SetLeft(Right(l));
      ln->SetRight(root);
      rn->SetBalance(-1);
      ln->SetBalance(1);
      flag = 0;
      return l;
    }
    if (flag > 0) flag = 0;
    return newRoot;
  }

  // The right side became relatively higher (right grew or left shrank).
  T* BalanceLeft(T* root, int& flag) {
    EmbeddedTreeNode* rn = NodeOf(root);
    switch (rn->GetBalance()) {
      case -1:
        rn->SetBalance(0);
        if (flag > 0) flag = 0;
        return root;
      case 0:
        rn->SetBalance(1);
        if (flag < 0) flag = 0;
        return root;
      default:
        break;
    }
    T* r = Right(root);
    EmbeddedTreeNode* qn = NodeOf(r);
    T* newRoot;
    int rb = qn->GetBalance();
    if (rb == 1) {
      rn->SetRight(Left(r));
      qn->SetLeft(root);
      rn->SetBalance(0);
      qn->SetBalance(0);
      newRoot = r;
    } else if (rb == -1) {
      T* m = Left(r);
      EmbeddedTreeNode* mn = NodeOf(m);
      int mb = mn->GetBalance();
      qn->SetLeft(Right(m));
      mn->SetRight(r);
      rn->SetRight(Left(m));
      mn->SetLeft(root);
      rn->SetBalance(mb == 1 ? -1 : 0);
      qn->SetBalance(mb == -1 ? 1 : 0);
      mn->SetBalance(0);
      newRoot = m;
    } else {
      // Only during deletion: the height stays the same.
      rn->SetRight(Left(r));
      qn->SetLeft(root);
      rn->SetBalance(1);
      qn->SetBalance(-1);
      flag = 0;
      return r;
    }
    if (flag > 0) flag = 0;
    return newRoot;
  }
};
