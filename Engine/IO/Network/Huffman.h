// Huffman coders with fixed symbol weights, for message sizes on the wire.
//
// A coder of N symbols is built once from its weight table; building ties
// between equal weights by table order, so the codes never change from run
// to run. Symbol i's code has codeBits bits; bit k (from the least
// significant) is the branch taken at depth k below the root (0 first
// child, 1 second child), so written with the bit serialiser the branch at
// the root is the first bit of the stream.
//
//   IO::Network::Utility::Huffman::Initialize();
//   const auto& s = IO::Network::Utility::Huffman::gMsgSizeCoder.symbolPool[5];
//   writer.WriteDataInBits(&s.code, s.codeBits);
#pragma once

#include "Platform/Types.h"

namespace IO::Network::Utility::Huffman {

template <int N>
class SequentialHuffmanCoder {
 public:
  static_assert(N >= 1 && N <= 33, "codes must fit 32 bits");

  struct Symbol {
    u32 code;
    u32 codeBits;
    u32 weight;
    u32 userData;  // the symbol's index
  };
  struct Node {
    Node* child[2];
    Symbol* symbol;  // the leaf's symbol, null for an inner node
    u32 weight;
  };

  // Builds the tree and the codes from N weights; nothing when already built.
  void Build(const u32* weights);
  // Built and fixed.
  bool IsLocked() const { return root != nullptr; }

  Symbol symbolPool[N] = {};
  Node nodePool[2 * N] = {};
  int symbolPoolUsed = 0;
  int nodePoolUsed = 0;
  Node* root = nullptr;
  u32 maxCodeBits = 0;

 private:
  // Inserts before the first node of strictly greater weight.
  static void Insert(Node** list, int& count, Node* node);
  void AssignCodes(Node* node, u32 code, u32 depth);
};

constexpr int kMsgSizeSymbols = 33;
constexpr int kMsgHeaderSizeSymbols = 12;

extern const u32 gMsgSizeBitsWeightTable[kMsgSizeSymbols];
extern const u32 gMsgHeaderSizeWeightTable[kMsgHeaderSizeSymbols];

extern SequentialHuffmanCoder<kMsgSizeSymbols> gMsgSizeCoder;
extern SequentialHuffmanCoder<kMsgHeaderSizeSymbols> gMsgHeaderSizeCoder;

void InitializeMsgSizeCoder();
void InitializeMsgHeaderSizeCoder();
// Builds both coders.
void Initialize();

// --- Implementation -----------------------------------------------------------

template <int N>
void SequentialHuffmanCoder<N>::Insert(Node** list, int& count, Node* node) {
  int at = 0;
  while (at < count && list[at]->weight <= node->weight) ++at;
  for (int i = count; i > at; --i) list[i] = list[i - 1];
  list[at] = node;
  ++count;
}

template <int N>
void SequentialHuffmanCoder<N>::Build(const u32* weights) {
  if (symbolPoolUsed == 0) {
    symbolPoolUsed = N;
    for (int i = 0; i < N; ++i) {
      symbolPool[i] = Symbol{0, 0, weights[i], static_cast<u32>(i)};
    }
  }
  if (root || symbolPoolUsed == 0) return;

  Node* list[2 * N];
  int count = 0;
  for (int i = 0; i < symbolPoolUsed; ++i) {
    Node* leaf = &nodePool[nodePoolUsed++];
    *leaf = Node{{nullptr, nullptr}, &symbolPool[i], symbolPool[i].weight};
    Insert(list, count, leaf);
  }
  while (count > 1) {
    Node* a = list[0];
    Node* b = list[1];
    for (int i = 2; i < count; ++i) list[i - 2] = list[i];
    count -= 2;
    Node* inner = &nodePool[nodePoolUsed++];
    *inner = Node{{a, b}, nullptr, a->weight + b->weight};
    Insert(list, count, inner);
  }
  maxCodeBits = 0;
  AssignCodes(list[0], 0, 0);
  root = list[0];
}

template <int N>
void SequentialHuffmanCoder<N>::AssignCodes(Node* node, u32 code, u32 depth) {
  if (node->symbol) {
    node->symbol->code = code;
    node->symbol->codeBits = depth;
    if (depth > maxCodeBits) maxCodeBits = depth;
    return;
  }
  AssignCodes(node->child[0], code, depth + 1);
  AssignCodes(node->child[1], code | (1u << depth), depth + 1);
}

}  // namespace IO::Network::Utility::Huffman
