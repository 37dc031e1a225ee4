#include "Engine/IO/Network/Huffman.h"

#include "Engine/IO/Serialize/Serialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace IO::Network::Utility::Huffman;

template <int N>
using Coder = SequentialHuffmanCoder<N>;

// Follows the code's bits from the root; the symbol reached, or null.
template <int N>
const typename Coder<N>::Symbol* Walk(const Coder<N>& c, u32 code, u32 bits) {
  const typename Coder<N>::Node* n = c.root;
  for (u32 k = 0; k < bits && n && !n->symbol; ++k) n = n->child[(code >> k) & 1];
  return n ? n->symbol : nullptr;
}

TEST(Huffman, HeaderSizeCodesArePinned) {
  Coder<kMsgHeaderSizeSymbols> c;
  EXPECT_FALSE(c.IsLocked());
  c.Build(gMsgHeaderSizeWeightTable);
  ASSERT_TRUE(c.IsLocked());
  // Derived by hand from the weights 128, 64, 16, 16, 16, 4, 4, 4, 1, 1, 1, 1
  // with ties kept in table order; bit k is the branch at depth k.
  const u32 codes[] = {0, 1, 3, 11, 7, 15, 47, 31, 63, 191, 127, 255};
  const u32 bits[] = {1, 2, 4, 4, 4, 6, 6, 6, 8, 8, 8, 8};
  for (int i = 0; i < kMsgHeaderSizeSymbols; ++i) {
    EXPECT_EQ(c.symbolPool[i].code, codes[i]) << i;
    EXPECT_EQ(c.symbolPool[i].codeBits, bits[i]) << i;
    EXPECT_EQ(c.symbolPool[i].userData, static_cast<u32>(i));
  }
  EXPECT_EQ(c.maxCodeBits, 8u);
  EXPECT_EQ(c.nodePoolUsed, 2 * kMsgHeaderSizeSymbols - 1);
  EXPECT_EQ(c.root->weight, 256u);
}

TEST(Huffman, SizeCoderIsAPrefixCodeWithTheHeaviestSymbolsShortest) {
  Coder<kMsgSizeSymbols> a, b;
  a.Build(gMsgSizeBitsWeightTable);
  b.Build(gMsgSizeBitsWeightTable);
  double kraft = 0;
  u32 shortestHeavy = 0;
  for (int i = 0; i < 3; ++i) shortestHeavy = std::max(shortestHeavy, a.symbolPool[i].codeBits);
  for (int i = 0; i < kMsgSizeSymbols; ++i) {
    const auto& s = a.symbolPool[i];
    // Building twice gives the same codes.
    EXPECT_EQ(s.code, b.symbolPool[i].code) << i;
    EXPECT_EQ(s.codeBits, b.symbolPool[i].codeBits) << i;
    // Every code leads back to its own symbol, and no code is a prefix of another.
    EXPECT_EQ(Walk(a, s.code, s.codeBits), &s) << i;
    for (int j = 0; j < kMsgSizeSymbols; ++j) {
      const auto& t = a.symbolPool[j];
      if (i == j || t.codeBits < s.codeBits) continue;
      EXPECT_NE(t.code & ((1u << s.codeBits) - 1), s.code) << i << " prefixes " << j;
    }
    // A heavier symbol never has a longer code.
    for (int j = 0; j < kMsgSizeSymbols; ++j) {
      if (a.symbolPool[j].weight > s.weight) {
        EXPECT_LE(a.symbolPool[j].codeBits, s.codeBits) << j << " vs " << i;
      }
    }
    if (i >= 3) {
      EXPECT_GE(s.codeBits, shortestHeavy) << i;
    }
    kraft += 1.0 / static_cast<double>(1ull << s.codeBits);
    EXPECT_LE(s.codeBits, a.maxCodeBits);
  }
  EXPECT_DOUBLE_EQ(kraft, 1.0);
}

TEST(Huffman, BuildingAgainChangesNothing) {
  Coder<kMsgHeaderSizeSymbols> c;
  c.Build(gMsgHeaderSizeWeightTable);
  auto* root = c.root;
  const u32 other[kMsgHeaderSizeSymbols] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  c.Build(other);
  EXPECT_EQ(c.root, root);
  EXPECT_EQ(c.symbolPool[0].codeBits, 1u);
  EXPECT_EQ(c.nodePoolUsed, 2 * kMsgHeaderSizeSymbols - 1);
}

TEST(Huffman, InitializeBuildsBothCoders) {
  Initialize();
  EXPECT_TRUE(gMsgSizeCoder.IsLocked());
  EXPECT_TRUE(gMsgHeaderSizeCoder.IsLocked());
  EXPECT_EQ(gMsgHeaderSizeCoder.symbolPool[3].code, 11u);
}

TEST(Huffman, CodesRoundTripThroughTheBitStreamRootFirst) {
  Coder<kMsgSizeSymbols> c;
  c.Build(gMsgSizeBitsWeightTable);
  std::vector<int> message = {0, 32, 5, 5, 17, 1, 31, 2, 25, 9, 0};
  unsigned char buffer[64] = {};
  IO::Serialize::Writer w(buffer, sizeof buffer);
  for (int s : message) {
    unsigned code = c.symbolPool[s].code;
    ASSERT_EQ(w.WriteDataInBits(&code, c.symbolPool[s].codeBits), c.symbolPool[s].codeBits);
  }
  // The first stream bit is the branch taken at the root by the first symbol.
  EXPECT_EQ(buffer[0] & 1u, c.symbolPool[0].code & 1u);

  IO::Serialize::Reader r(buffer, w.GetWrittenBytes());
  std::vector<int> decoded;
  for (size_t i = 0; i < message.size(); ++i) {
    const auto* n = c.root;
    while (!n->symbol) {
      unsigned bit = 0;
      ASSERT_TRUE(r.ReadDataInBits(&bit, 1u));
      n = n->child[bit];
    }
    decoded.push_back(static_cast<int>(n->symbol->userData));
  }
  EXPECT_EQ(decoded, message);
}

}  // namespace
