#include "Core/x/xString.h"

#include <gtest/gtest.h>

namespace {

TEST(xStrHash, WorkedValues) {
  EXPECT_EQ(xStrHash(""), 0u);
  EXPECT_EQ(xStrHash("Enable"), 0x2C9D0683u);
  EXPECT_EQ(xStrHash("ENABLE"), 0x2C9D0683u);
  EXPECT_EQ(xStrHash("Disable"), 0x71E42988u);
  EXPECT_EQ(xStrHash("abc"), 0x00112752u);
  EXPECT_EQ(xStrHash(nullptr), 0u);
}

TEST(xStrHash, FoldsBytesWithBits0x60IncludingPunctuationAndHighBytes) {
  EXPECT_EQ(xStrHash("a{b"), xStrHash("A[B"));
  EXPECT_EQ(xStrHash("|~"), xStrHash("\\^"));
  // 0xE9 folds to 0xC9 and both are added as negative values.
  EXPECT_EQ(xStrHash("\xE9"), static_cast<u32>(static_cast<s32>(static_cast<s8>(0xC9))));
  EXPECT_EQ(xStrHash("x\xE9"), xStrHash("X\xC9"));
}

TEST(xStrHash, CountedForm) {
  EXPECT_EQ(xStrHash("abc", 2), xStrHash("ab"));
  EXPECT_EQ(xStrHash("abc", 10), xStrHash("abc"));
  EXPECT_EQ(xStrHash("abc", 0), 0u);
}

}  // namespace
