// Moving-platform records written by the tools for tests: the entity part at
// (1, 2, 3) with unit scale, the motion union's type and flags, and whatever
// the caller writes into the motion (its kind's member), and the uid of a
// destructible record.
//
//   std::vector<u8> blob = TestSupport::PlatformBlob(0x70, kPlatFM, 0);
#pragma once

#include "Core/x/xBase.h"
#include "Game/World/zPlatform.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <functional>
#include <vector>

namespace TestSupport {

// The platform's fields into a record node of the platform's layout (a
// platform's root, or the platform part of a skydome's), of the type named.
inline void WritePlatform(Tools::SchemaWriter::Node root, u64 uid, const char* typeName, u8 type, u16 motionFlags,
                          const std::function<void(Tools::SchemaWriter::Node&)>& motion = {}, u64 destructible = 0) {
  auto ent = root.Embed("ent");
  WriteBase(ent.Embed("base"), uid, Tools::TypeHash(typeName), eBaseFlag_Enabled);
  ent.Set("Pos", 1.0f, 0).Set("Pos", 2.0f, 1).Set("Pos", 3.0f, 2);
  for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0f, i);
  auto m = root.Embed("motion");
  m.Set("type", type).Set("MotionFlags", motionFlags);
  if (motion) motion(m);
  root.SetU64("Destructible", destructible);
}

inline std::vector<u8> PlatformBlob(u64 uid, u8 type, u16 motionFlags,
                                    const std::function<void(Tools::SchemaWriter::Node&)>& motion = {},
                                    u64 destructible = 0) {
  Tools::SchemaWriter w(Vuva::kPlatformRecord);
  WritePlatform(w.Root(), uid, "Platform", type, motionFlags, motion, destructible);
  return w.Finish();
}

}  // namespace TestSupport
