// Compares a recording's packed form with its parsed entries, entry by entry
// and field by field (the fields given and the defaults alike).
//
//   EXPECT_TRUE(TestSupport::SameEntries(parsed, packed));
#pragma once

#include "Platform/WPAD/MotionRecording.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TestSupport {

// Walks the packed bytes with one offset that Read moves on, in step with the parsed entries. The
// first difference ends the walk, and its message names the entry.
inline ::testing::AssertionResult SameEntries(const Platform::Motion::Recording& want,
                                              const Platform::Motion::Packed& packed) {
  namespace Motion = Platform::Motion;
  if (packed.lastStep != want.lastStep)
    return ::testing::AssertionFailure() << "last step " << packed.lastStep << ", not " << want.lastStep;
  size_t offset = 0;
  for (size_t i = 0; i < want.entries.size(); ++i) {
    const Motion::Entry& w = want.entries[i];
    // Checked before StepAt and Read, so that neither is asked for an entry past the end.
    if (!packed.More(offset)) return ::testing::AssertionFailure() << "the packed entries end at entry " << i;
    if (packed.StepAt(offset) != w.step) return ::testing::AssertionFailure() << "entry " << i << ": its step ahead";
    Motion::Entry got;
    std::memset(&got, 0xA5, sizeof got);  // nothing read back is left over from before
    packed.Read(&offset, &got);
    if (got.step != w.step || got.port != w.port || got.kind != w.kind || got.value != w.value)
      return ::testing::AssertionFailure() << "entry " << i << ": step, port, kind or value";
    // Only Sample entries have their sample fields compared; for other kinds the four members
    // above are enough.
    if (w.kind != Motion::EntryKind::Sample) continue;
    for (int f = 0; f < Motion::kFieldCount; ++f) {
      const Motion::Field& field = Motion::kFields[f];
      // Compares bytes, not values: a float 0.0 and a -0.0 differ, while two NaNs with the same
      // bits match.
      if (std::memcmp(Motion::FieldAt(field, got.sample), Motion::FieldAt(field, w.sample),
                      static_cast<size_t>(Motion::FieldSize(field.type))) != 0)
        return ::testing::AssertionFailure() << "entry " << i << ": field " << field.name;
    }
  }
  // The walk must end exactly at the packed size, so surplus entries and stray bytes both fail.
  if (packed.More(offset) || offset != packed.Bytes())
    return ::testing::AssertionFailure() << "the packed entries go on past entry " << want.entries.size();
  return ::testing::AssertionSuccess();
}

}  // namespace TestSupport
