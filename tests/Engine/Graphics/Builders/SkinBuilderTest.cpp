// Skinned meshes: big-endian input records written here byte by byte,
// deformed by the skinning forms and compared with a reference computed in
// doubles through the matrix library; the frame's build (morphs, output
// size, exhausted memory), refused records, the GPU palettes and bounds.
#include "Engine/Graphics/Builders/SkinBuilder.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/FreshFrame.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ShadingFixture.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Graphics;

// --- Fixtures: records written byte by byte ----------------------------------------------

// One vertex as authored; joints and weight bytes per influence.
struct Vert {
  float p[3];
  float n[3];
  int joint[4];
  int weight[4];  // bytes: 1/256 in the fixed-point forms, 1/255 in the float forms
  float t[4];
};

struct Sec {
  int size;
  int influences;
};

constexpr int kFracBits = 8;

s16 Fixed(float v) { return static_cast<s16>(std::lround(v * (1 << kFracBits))); }
s8 NormByte(float v) { return static_cast<s8>(std::lround(v * 128.0f)); }

void Put16(std::vector<u8>& b, size_t at, s16 v) { Platform::StoreBE<u16>(&b[at], static_cast<u16>(v)); }
void Put32(std::vector<u8>& b, size_t at, u32 v) { Platform::StoreBE<u32>(&b[at], v); }
void PutF(std::vector<u8>& b, size_t at, float v) { Platform::StoreBE<float>(&b[at], v); }

// Pair records for the vertices, two per record (odd sections carry their
// padding vertex in verts).
std::vector<u8> PairRecords(const std::vector<Vert>& verts, const std::vector<Sec>& sections, bool normals) {
  std::vector<u8> out;
  size_t v = 0;
  for (const Sec& s : sections) {
    const int pairs = (s.size + 1) / 2;
    const size_t rec = normals ? (s.influences == 1 ? 20 : 36) : (s.influences == 1 ? 16 : 28);
    for (int i = 0; i < pairs; ++i, v += 2) {
      const size_t at = out.size();
      out.resize(at + rec, 0);
      for (int k = 0; k < 2; ++k) {
        const Vert& x = verts[v + k];
        for (int a = 0; a < 3; ++a) Put16(out, at + 4 * a + 2 * k, Fixed(x.p[a]));
        if (normals)
          for (int a = 0; a < 3; ++a) out[at + 12 + 2 * a + k] = static_cast<u8>(NormByte(x.n[a]));
        if (s.influences == 1) {
          out[at + (normals ? 18 : 12) + k] = static_cast<u8>(x.joint[0]);
          continue;
        }
        const size_t w = at + (normals ? 20 : 12), idx = at + (normals ? 28 : 20);
        u32 word = 0;
        for (int j = 0; j < s.influences; ++j) {
          out[w + 2 * j + k] = static_cast<u8>(x.weight[j]);
          word |= static_cast<u32>(x.joint[j]) << (8 * j);
        }
        Put32(out, idx + 4 * k, word);
      }
    }
  }
  return out;
}

std::vector<u8> FloatRecords(const std::vector<Vert>& verts, const std::vector<Sec>& sections) {
  std::vector<u8> out;
  size_t v = 0;
  for (const Sec& s : sections)
    for (int i = 0; i < s.size; ++i, ++v) {
      const Vert& x = verts[v];
      const size_t at = out.size();
      out.resize(at + (s.influences == 1 ? 44 : 48), 0);
      for (int a = 0; a < 3; ++a) PutF(out, at + 4 * a, x.p[a]), PutF(out, at + 12 + 4 * a, x.n[a]);
      for (int a = 0; a < 4; ++a) PutF(out, at + 24 + 4 * a, x.t[a]);
      if (s.influences == 1) {
        Put32(out, at + 40, static_cast<u32>(x.joint[0] * 48));
        continue;
      }
      u32 w = 0, idx = 0;
      for (int j = 0; j < s.influences; ++j) {
        w |= static_cast<u32>(x.weight[j]) << (8 * j);
        idx |= static_cast<u32>(x.joint[j]) << (8 * j);
      }
      Put32(out, at + 40, w);
      Put32(out, at + 44, idx);
    }
  return out;
}

std::vector<SkinSection> Sections(const std::vector<Sec>& secs) {
  std::vector<SkinSection> out(secs.size());
  for (size_t i = 0; i < secs.size(); ++i) {
    out[i].size = static_cast<u16>(secs[i].size);
    out[i].influenceCount = static_cast<u8>(secs[i].influences);
    out[i].wiiGQRPosScale = kFracBits;
  }
  return out;
}

Math::Matrix43 Joint(float yaw, float pitch, float scale, float x, float y, float z) {
  Math::Matrix43 r;
  r.MakeEuler(yaw, pitch, 0.3f * yaw);
  Math::Matrix43 m;
  Math::Mul(m, Math::MatrixOpScale, r, scale);
  m.SetPos(x, y, z);
  return m;
}

// Three joints: turned, scaled and moved apart.
std::vector<Math::Matrix43> Joints() {
  return {Joint(0.4f, 0.1f, 1.0f, 1, 2, 3), Joint(-1.1f, 0.7f, 1.5f, -4, 0.5f, 2), Joint(2.5f, -0.3f, 0.75f, 0, -3, 1)};
}

// Vertices with varied positions, normals and weights; n of them.
std::vector<Vert> Verts(int n, int influences) {
  std::vector<Vert> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Vert& x = v[static_cast<size_t>(i)];
    const float f = static_cast<float>(i);
    x = Vert{{0.5f * f - 2.0f, 1.25f - 0.3f * f, 0.75f * f}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.1f * f, 0.2f, -0.3f, -1}};
    const float nx = std::sin(f), ny = std::cos(f), nz = 0.5f;
    const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
    x.n[0] = nx / l, x.n[1] = ny / l, x.n[2] = nz / l;
    int left = 256;
    for (int k = 0; k < influences; ++k) {
      x.joint[k] = (i + k) % 3;
      x.weight[k] = k == influences - 1 ? left : 60 + 20 * k;
      left -= x.weight[k];
    }
    if (influences == 1) x.weight[0] = 256;
  }
  return v;
}

// The reference: dequantised inputs, each influence through the matrix
// library, summed in doubles.
struct Expected {
  double p[3];
  double n[3];
};
Expected Reference(const Vert& x, int influences, const std::vector<Math::Matrix43>& m, double weightUnit) {
  Expected e{{0, 0, 0}, {0, 0, 0}};
  const Math::Vector p(Fixed(x.p[0]) / 256.0f, Fixed(x.p[1]) / 256.0f, Fixed(x.p[2]) / 256.0f);
  const Math::Vector n(NormByte(x.n[0]) / 128.0f, NormByte(x.n[1]) / 128.0f, NormByte(x.n[2]) / 128.0f);
  for (int k = 0; k < influences; ++k) {
    const double w = influences == 1 ? 1.0 : x.weight[k] * weightUnit;
    Math::Vector tp, tn;
    Math::Mul(tp, p, m[static_cast<size_t>(x.joint[k])]);
    Math::Mul(tn, n, static_cast<const Math::Matrix33&>(m[static_cast<size_t>(x.joint[k])]));
    e.p[0] += w * tp.x, e.p[1] += w * tp.y, e.p[2] += w * tp.z;
    e.n[0] += w * tn.x, e.n[1] += w * tn.y, e.n[2] += w * tn.z;
  }
  return e;
}

float ReadF(const u8* at) { return Platform::LoadBE<float>(at); }

void ExpectNear(float got, double want) { EXPECT_NEAR(got, want, 2e-5 * (1.0 + std::fabs(want))); }

// --- The processor forms ------------------------------------------------------------------

struct Sink {
  explicit Sink(size_t bytes) : mem(bytes + 64) { std::memset(mem.data, 0xEE, bytes + 64); }
  TestSupport::Aligned32 mem;
};

TEST(SkinTransformTest, FixedPointPairsDeformAsTheReference) {
  const std::vector<Math::Matrix43> m = Joints();
  // A section of 5 vertices (3 records, a padding vertex) followed by one of
  // 3 vertices with three influences: the second starts at output 7.
  const std::vector<Sec> secs = {{5, 2}, {3, 3}};
  std::vector<Vert> verts = Verts(6, 2), more = Verts(4, 3);
  verts.insert(verts.end(), more.begin(), more.end());
  const std::vector<SkinSection> sections = Sections(secs);
  for (bool normals : {false, true}) {
    SCOPED_TRACE(normals ? "positions and normals" : "positions");
    const std::vector<u8> input = PairRecords(verts, secs, normals);
    EXPECT_EQ(input.size(), normals ? 3 * 36u + 2 * 36u : 3 * 28u + 2 * 28u);
    const size_t stride = normals ? 16 : 12;
    Sink out(10 * stride);
    if (normals)
      SkinPosNorm::Transform(out.mem.data, input.data(), m.data(), nullptr, sections.data(), 2);
    else
      SkinPos::Transform(out.mem.data, input.data(), m.data(), nullptr, sections.data(), 2);
    EXPECT_EQ(out.mem.data[10 * stride], 0xEE);  // nothing past the ten vertices
    for (size_t v = 0; v < 10; ++v) {
      SCOPED_TRACE(v);
      const Expected e = Reference(verts[v], v < 6 ? 2 : 3, m, 1.0 / 256.0);
      const u8* o = out.mem.data + v * stride;
      for (int a = 0; a < 3; ++a) ExpectNear(ReadF(o + 4 * a), e.p[a]);
      if (!normals) continue;
      const double len = std::sqrt(e.n[0] * e.n[0] + e.n[1] * e.n[1] + e.n[2] * e.n[2]);
      for (int a = 0; a < 3; ++a) EXPECT_EQ(static_cast<s8>(o[12 + a]), std::lround(e.n[a] / len * 127.0)) << a;
      EXPECT_EQ(o[15], o[14]);  // the pad byte copies z
    }
  }
}

TEST(SkinTransformTest, WeightsAreUsedAsStored) {
  const std::vector<Math::Matrix43> m = Joints();
  Vert one = Verts(1, 1)[0];
  one.joint[0] = 1;
  struct Case {
    const char* name;
    int w0, w1;
    double scale;  // of the one-influence result, for the translation-free check
  } cases[] = {{"128 + 128 on one matrix", 128, 128, 1.0}, {"255 + 0", 255, 0, 255.0 / 256.0}};
  const std::vector<SkinSection> single = Sections({{2, 1}}), pair = Sections({{2, 2}});
  const std::vector<u8> a = PairRecords({one, one}, {{2, 1}}, true);
  Sink ref(32);
  SkinPosNorm::Transform(ref.mem.data, a.data(), m.data(), nullptr, single.data(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vert two = one;
    two.joint[1] = 1;
    two.weight[0] = c.w0, two.weight[1] = c.w1;
    const std::vector<u8> b = PairRecords({two, two}, {{2, 2}}, true);
    Sink out(32);
    SkinPosNorm::Transform(out.mem.data, b.data(), m.data(), nullptr, pair.data(), 1);
    for (int k = 0; k < 3; ++k) ExpectNear(ReadF(out.mem.data + 4 * k), c.scale * ReadF(ref.mem.data + 4 * k));
    // The normal is made unit length again whatever the weights.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out.mem.data[12 + k], ref.mem.data[12 + k]);
  }
}

TEST(SkinTransformTest, NormalsAreWrittenAtLength127AndIdentityKeepsTheStoredBytes) {
  const std::vector<Math::Matrix43> m = {Joint(0.7f, 0.2f, 3.0f, 0, 0, 0)};
  Vert v = Verts(1, 1)[0];
  v.n[0] = 0.1f, v.n[1] = 0.2f, v.n[2] = 0.05f;  // short
  const std::vector<SkinSection> sec = Sections({{2, 1}});
  const std::vector<u8> in = PairRecords({v, v}, {{2, 1}}, true);
  Sink out(32), id(32);
  SkinPosNorm::Transform(out.mem.data, in.data(), m.data(), nullptr, sec.data(), 1);
  const double len = std::sqrt(std::pow(static_cast<s8>(out.mem.data[12]), 2) +
                               std::pow(static_cast<s8>(out.mem.data[13]), 2) +
                               std::pow(static_cast<s8>(out.mem.data[14]), 2));
  EXPECT_NEAR(len, 127.0, 1.0);
  SkinIdentityPosNorm::Transform(id.mem.data, in.data(), sec.data(), 1);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(static_cast<s8>(id.mem.data[12 + a]), NormByte(v.n[a]));
    EXPECT_EQ(ReadF(id.mem.data + 4 * a), Fixed(v.p[a]) / 256.0f);
  }
}

TEST(SkinTransformTest, ShellVerticesMoveAlongTheNormalByTheDistanceToThePlane) {
  const std::vector<Math::Matrix43> m = Joints();
  const std::vector<Vert> verts = Verts(2, 1);
  const std::vector<SkinSection> sec = Sections({{2, 1}});
  const std::vector<u8> in = PairRecords(verts, {{2, 1}}, true);
  Sink out(56), plain(32);
  ShellSkinPosNorm::Transform(out.mem.data, in.data(), m.data(), nullptr, sec.data(), 1);
  SkinPosNorm::Transform(plain.mem.data, in.data(), m.data(), nullptr, sec.data(), 1);
  for (int v = 0; v < 2; ++v)
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(ReadF(out.mem.data + 28 * v + 4 * a), ReadF(plain.mem.data + 16 * v + 4 * a));
      EXPECT_EQ(ReadF(out.mem.data + 28 * v + 12 + 4 * a), ReadF(plain.mem.data + 16 * v + 4 * a));  // plane all 0
      EXPECT_EQ(out.mem.data[28 * v + 24 + a], plain.mem.data[16 * v + 12 + a]);
    }
  // A plane y = 1000: the distance is held at 40, so the shell sits 0.1
  // along the normal.
  g_wiiShellVec[1] = 1.0f, g_wiiShellVec[3] = 1000.0f;
  ShellSkinIdentityPosNorm::Transform(out.mem.data, in.data(), sec.data(), 1);
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(ReadF(out.mem.data + 12 + 4 * a), Fixed(verts[0].p[a]) / 256.0f + 0.1f * NormByte(verts[0].n[a]) / 128.0f,
                1e-5f);
  g_wiiShellVec[1] = g_wiiShellVec[3] = 0.0f;
}

TEST(SkinTransformTest, FloatRecordsWithTangents) {
  const std::vector<Math::Matrix43> m = Joints();
  std::vector<Vert> verts = Verts(3, 1), two = Verts(2, 2);
  for (Vert& v : two) v.weight[0] = 255, v.weight[1] = 0;  // 255 weighs 1 here
  for (Vert& v : verts) v.n[0] *= 40, v.n[1] *= 40, v.n[2] *= 40;
  verts.insert(verts.end(), two.begin(), two.end());
  const std::vector<Sec> secs = {{3, 1}, {2, 2}};
  const std::vector<SkinSection> sections = Sections(secs);
  const std::vector<u8> in = FloatRecords(verts, secs);
  Sink out(5 * 32), id(5 * 32);
  SkinPosNormTan::Transform(out.mem.data, in.data(), m.data(), nullptr, sections.data(), 2);
  SkinIdentityPosNormTan::Transform(id.mem.data, in.data(), sections.data(), 2);
  for (size_t v = 0; v < 5; ++v) {
    SCOPED_TRACE(v);
    const u8* o = out.mem.data + 32 * v;
    const Vert& x = verts[v];
    const Math::Matrix43& j = m[static_cast<size_t>(x.joint[0])];
    Math::Vector p, n, t;
    Math::Mul(p, Math::Vector(x.p[0], x.p[1], x.p[2]), j);
    Math::Mul(n, Math::Vector(x.n[0], x.n[1], x.n[2]), static_cast<const Math::Matrix33&>(j));
    Math::Mul(t, Math::Vector(x.t[0], x.t[1], x.t[2]), static_cast<const Math::Matrix33&>(j));
    ExpectNear(ReadF(o), p.x), ExpectNear(ReadF(o + 4), p.y), ExpectNear(ReadF(o + 8), p.z);
    EXPECT_EQ(static_cast<s8>(o[12]), static_cast<int>(std::trunc(n.x)));  // truncated, not scaled
    EXPECT_EQ(o[15], 0xEE);                                                // pad untouched
    ExpectNear(ReadF(o + 16), t.x), ExpectNear(ReadF(o + 24), t.z);
    EXPECT_EQ(ReadF(o + 28), x.t[3]);
    const u8* i = id.mem.data + 32 * v;
    EXPECT_EQ(ReadF(i + 4), x.p[1]);
    EXPECT_EQ(static_cast<s8>(i[13]), static_cast<int>(std::trunc(x.n[1])));
  }
}

// The float forms truncate the normal into signed bytes: a finite record
// may hold a normal far beyond a byte, and joint matrices may scale it
// further or not be numbers at all. A value beyond the byte is held to it;
// one that is not a number becomes 0.
TEST(SkinTransformTest, FloatNormalsBeyondAByteAreHeldToIt) {
  Vert v = Verts(1, 1)[0];
  v.n[0] = 300.0f, v.n[1] = -1e9f, v.n[2] = 0.5f;
  const std::vector<u8> in = FloatRecords({v}, {{1, 1}});
  const std::vector<SkinSection> sec = Sections({{1, 1}});
  Math::Matrix43 notANumber;
  for (int r = 0; r < 3; ++r) notANumber.v[r] = Math::Vector4(NAN, NAN, NAN, NAN);
  struct Case {
    const char* name;
    Math::Matrix43 joint;
    int want[3];
  } cases[] = {{"identity", Joint(0, 0, 1, 0, 0, 0), {127, -128, 0}},
               {"scaled by 1e30 (y past every float)", Joint(0, 0, 1e30f, 0, 0, 0), {127, -128, 127}},
               {"not a number", notANumber, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink out(32);
    SkinPosNormTan::Transform(out.mem.data, in.data(), &c.joint, nullptr, sec.data(), 1);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(static_cast<s8>(out.mem.data[12 + a]), c.want[a]) << a;
  }
  Sink id(32);
  SkinIdentityPosNormTan::Transform(id.mem.data, in.data(), sec.data(), 1);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(static_cast<s8>(id.mem.data[12 + a]), cases[0].want[a]) << a;
}

TEST(SkinTransformTest, VirtualBonesBlendTwoJoints) {
  std::vector<Math::Matrix43> m = Joints();
  m.resize(5);
  const World::SkeletonBlobAsset::WiiSkinVBone vb[2] = {{{1, 1}, {128, 128}}, {{0, 2}, {64, 192}}};
  WiiSkinCalcVBone(m.data(), vb, 2, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(m[3].v[r][c], m[1].v[r][c]);
      EXPECT_FLOAT_EQ(m[4].v[r][c], 0.25f * m[0].v[r][c] + 0.75f * m[2].v[r][c]);
    }
}

// --- The builder --------------------------------------------------------------------------

// Records that hold 32-bit pointers or are pointed at by them live on the heap.
struct Records {
  World::MorphRun run{};
  World::MorphData md{};
  World::SplitSkinPalette pals[2] = {};
  u8 mats[16] = {};
};

class SkinBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 256 * 1024) Memory::CreateThreadStack(256 * 1024);
    g_renderBuildBuffer.Startup(0x2000, 0x100, 1);
    joints = Joints();
  }
  void TearDown() override { g_renderBuildBuffer.Shutdown(); }

  // A mesh of sections secs over verts in the given output form.
  SkinBuilder::CreateInfo Info(s8 dynConfig, const std::vector<Sec>& secs, const std::vector<Vert>& verts) {
    sections = Sections(secs);
    input = dynConfig >= 2 ? FloatRecords(verts, secs) : PairRecords(verts, secs, dynConfig == 1);
    SkinBuilder::CreateInfo i;
    i.dynConfig = dynConfig;
    i.vertexCount = 0;
    for (const Sec& s : secs) i.vertexCount += s.size;
    i.vertexBufferCount = 2;
    i.bufferMap = bufferMap;
    i.sections = sections.data();
    i.sectionCount = static_cast<s16>(sections.size());
    i.posInput = input.data();
    i.posInputSize = static_cast<s32>(input.size());
    i.jointCount = static_cast<s32>(joints.size());
    i.indexBufferSize = 256;
    return i;
  }
  SkinGeometry* Geometry(SkinBuilder& b) {
    int align = 0;
    geomMem.assign(static_cast<size_t>(b.GetCreateGeometrySize(align)) + 16, 0);
    return static_cast<SkinGeometry*>(b.CreateGeometry(geomMem.data(), static_cast<int>(geomMem.size())));
  }

  std::vector<Math::Matrix43> joints;
  std::vector<SkinSection> sections;
  std::vector<u8> input;
  std::vector<u8> geomMem;
  u8 bufferMap[5] = {1, 0, 0, 0, 0};
};

TEST_F(SkinBuilderTest, AFrameBuildSkinsIntoTheBuildMemory) {
  SkinBuilder b;
  const std::vector<Vert> verts = Verts(6, 2);
  ASSERT_TRUE(b.Create(Info(0, {{5, 2}}, verts)));
  SkinGeometry* g = Geometry(b);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetType(), Node::T_SkinGeometry);
  EXPECT_TRUE(g->dirtyBound);
  EXPECT_EQ(b.OutputSize(g), 96u);  // 5 vertices: room for 8 of 12 bytes
  const u32 before = g_renderBuildBuffer.current.vertexSize;
  g->skinMat = joints.data();
  b.Build(g);
  EXPECT_GE(g_renderBuildBuffer.current.vertexSize - before, 96u);  // the block asked for, with the pool's guard
  const u8* out = reinterpret_cast<const u8*>(g->vertexBuffers[1].handle);  // slot bufferMap[0]
  ASSERT_NE(out, nullptr);
  for (size_t v = 0; v < 6; ++v) {
    const Expected e = Reference(verts[v], 2, joints, 1.0 / 256.0);
    for (int a = 0; a < 3; ++a) ExpectNear(ReadF(out + 12 * v + 4 * a), e.p[a]);
  }
  // Without joint matrices the mesh is built in its rest pose.
  g->skinMat = nullptr;
  b.Build(g);
  out = reinterpret_cast<const u8*>(g->vertexBuffers[1].handle);
  EXPECT_EQ(ReadF(out + 12 * 3 + 4), Fixed(verts[3].p[1]) / 256.0f);
  // GPU-skinned meshes are never queued nor built on the processor.
  SkinBuilder gpu;
  ASSERT_TRUE(gpu.Create(Info(-1, {{5, 2}}, verts)));
  EXPECT_TRUE(gpu.IsGpuSkin());
}

TEST_F(SkinBuilderTest, UsedUpBuildMemorySkipsTheSkinningThisFrame) {
  SkinBuilder b;
  ASSERT_TRUE(b.Create(Info(1, {{6, 1}}, Verts(6, 1))));
  SkinGeometry* g = Geometry(b);
  u16 list[16] = {};
  b.SetStaticBuffers(list, nullptr);
  g->RenderAttach();
  EXPECT_NE(g->indexInfo.indexBuffer.handle.displayList, nullptr);
  g_renderBuildBuffer.Startup(64, 0x100, 1);  // less than 8 x 16 bytes
  TestSupport::FreshFrame frame;
  TestSupport::ReportCapture reports;
  b.Build(g);
  EXPECT_TRUE(reports.Has("used up"));
  EXPECT_EQ(g->indexInfo.indexBuffer.handle.displayList, nullptr);  // nothing stale is drawn
  g_renderBuildBuffer.Startup(0x2000, 0x100, 1);
  b.Build(g);
  EXPECT_EQ(g->indexInfo.indexBuffer.handle.displayList, reinterpret_cast<u8*>(list));
  b.UnbindBuffers();
}

// The morph's copy of the input takes whole 32-byte blocks and then the
// rest; a skin with no input bytes has no input to copy from at all.
TEST(SkinMorphCopyTest, CopiesEveryByteAndNothingFromAnEmptyInput) {
  std::vector<u8> from(100);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<u8>(i * 3 + 1);
  for (u32 n : {0u, 5u, 32u, 70u, 100u}) {
    SCOPED_TRACE(n);
    alignas(32) u8 to[128];
    std::memset(to, 0xEE, sizeof to);
    WiiMorphMemcpy(to, from.data(), n);
    EXPECT_EQ(std::memcmp(to, from.data(), n), 0);
    EXPECT_EQ(to[n], 0xEE) << "nothing past n is written";
  }
  alignas(32) u8 to[32] = {};
  WiiMorphMemcpy(to, nullptr, 0);  // no source: nothing is read
  EXPECT_EQ(to[0], 0);
}

TEST_F(SkinBuilderTest, MorphTargetsApplyAboveTheThreshold) {
  // One run over the mesh's only record; the delta moves x of vertex 0 by
  // 1.0 (128 in 7 fraction bits) and pulls its normal to (0, 0, 127/128).
  std::vector<Vert> verts = Verts(2, 1);
  std::vector<u8> delta(18, 0);
  Put16(delta, 0, 128);
  delta[16] = 127;
  auto heap = std::make_unique<Records>();  // 32-bit pointers reach only low memory
  World::MorphRun& run = heap->run;
  run.offset = 0, run.count = 1, run.format = 0;
  World::MorphData& md = heap->md;
  md.runCount = 1;
  md.runList.Set(&run);
  md.data.Set(delta.data());
  struct Case {
    float weight;
    s8 dynConfig;
    bool applies;
  } cases[] = {{0.0001f, 1, false}, {-0.0001f, 1, false}, {0.00011f, 1, true}, {0.5f, 1, true}, {0.5f, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight << " form " << int(c.dynConfig));
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(c.dynConfig, {{2, 1}}, verts);
    info.morphData = &md;
    info.morphCount = 1;
    info.blobEnd = delta.data() + delta.size();
    ASSERT_TRUE(b.Create(info));
    SkinGeometry* g = Geometry(b);
    float w = c.weight;
    g->morphWeights = &w;
    b.Build(g);
    const u8* out = reinterpret_cast<const u8*>(g->vertexBuffers[1].handle);
    // Positions are raw 16-bit values with 7 fraction bits to the morph.
    const float raw = Fixed(verts[0].p[0]);
    const float moved = std::nearbyint(raw + 128.0f * c.weight) / 256.0f;
    EXPECT_EQ(ReadF(out), c.applies ? moved : raw / 256.0f);
    if (c.dynConfig == 1) {
      const s8 n0 = NormByte(verts[0].n[2]);
      EXPECT_EQ(static_cast<s8>(out[14]), c.applies ? std::lround(n0 + (127 - n0) * c.weight) : n0);
    }
    EXPECT_EQ(input[1], static_cast<u8>(Fixed(verts[0].p[0]) & 0xFF));  // the asset's input is never written
  }
}

TEST_F(SkinBuilderTest, MalformedRecordsAreRefused) {
  struct Case {
    const char* report;
    void (*spoil)(SkinBuilder::CreateInfo& i, std::vector<u8>& input, std::vector<SkinSection>& s);
  } cases[] = {
      {"joint index past", [](SkinBuilder::CreateInfo& i, std::vector<u8>&, std::vector<SkinSection>&) { i.jointCount = 2; }},
      {"joint index past",  // the last influence's word has a stray high byte
       [](SkinBuilder::CreateInfo&, std::vector<u8>& in, std::vector<SkinSection>&) { in[20] = 1; }},
      {"influence count", [](SkinBuilder::CreateInfo&, std::vector<u8>&, std::vector<SkinSection>& s) { s[0].influenceCount = 5; }},
      {"influence count", [](SkinBuilder::CreateInfo&, std::vector<u8>&, std::vector<SkinSection>& s) { s[0].influenceCount = 0; }},
      {"past the end of the input", [](SkinBuilder::CreateInfo& i, std::vector<u8>&, std::vector<SkinSection>&) { i.posInputSize -= 1; }},
      {"more vertices than the mesh", [](SkinBuilder::CreateInfo& i, std::vector<u8>&, std::vector<SkinSection>&) { i.vertexCount = 0; }},
      {"vertex-buffer slot", [](SkinBuilder::CreateInfo& i, std::vector<u8>&, std::vector<SkinSection>&) { i.vertexBufferCount = 1; }},
      {"output form", [](SkinBuilder::CreateInfo& i, std::vector<u8>&, std::vector<SkinSection>&) { i.dynConfig = 4; }},
      {"not on a 4-byte boundary",  // records read in place, by words
       [](SkinBuilder::CreateInfo& i, std::vector<u8>& in, std::vector<SkinSection>&) {
         in.insert(in.begin(), 2, 0);
         i.posInput = in.data() + 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(0, {{4, 2}}, Verts(4, 2));
    c.spoil(info, input, sections);
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(b.Create(info));
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    EXPECT_EQ(Geometry(b), nullptr);
  }
  // Palettes, morph runs and bound spheres are checked too.
  auto heap = std::make_unique<Records>();
  World::SplitSkinPalette& pal = heap->pals[0];
  heap->mats[0] = 0, heap->mats[1] = 4;
  pal.drawCallSize = 9, pal.matCount = 1;
  pal.matList.Set(heap->mats);
  World::MorphRun& run = heap->run;
  run.offset = 20, run.count = 1;
  World::MorphData& md = heap->md;
  md.runCount = 1;
  md.runList.Set(&run);
  const BE<float> spheres[4] = {0, 0, 0, 1};
  const u8 bone[1] = {3};
  struct Extra {
    const char* report;
    void (*spoil)(SkinBuilder::CreateInfo& i);
  } extras[] = {
      {"palette past the end", [](SkinBuilder::CreateInfo& i) { i.wiiPaletteCount = 1; }},
      {"matrix slot", [](SkinBuilder::CreateInfo& i) { i.wiiPaletteCount = 1, i.indexBufferSize = 512; }},
      {"morph run past", [](SkinBuilder::CreateInfo& i) { i.morphCount = 1; }},
      {"bound sphere", [](SkinBuilder::CreateInfo& i) { i.animBoundDataCount = 1; }},
  };
  for (const Extra& e : extras) {
    SCOPED_TRACE(e.report);
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(1, {{2, 1}}, Verts(2, 1));
    info.wiiPaletteList = &pal;
    info.morphData = &md;
    info.animBoundSphereData = spheres;
    info.animBoundBoneIndexData = bone;
    e.spoil(info);
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(b.Create(info));
    EXPECT_TRUE(reports.Has(e.report)) << reports.text();
  }
}

// Morph weights come from animation data: a weight that is not a number
// moves nothing, and an infinite one moves a position as far as its 16 bits
// reach along its delta, and not at all where the delta is 0 (where the
// product is not a number).
TEST_F(SkinBuilderTest, MorphWeightsThatAreNotNumbersOrInfiniteStayInRange) {
  std::vector<Vert> verts = Verts(2, 1);
  std::vector<u8> delta(18, 0);
  Put16(delta, 0, 128);   // x of vertex 0 moves; y and z do not
  Put16(delta, 2, -128);  // x of vertex 1 moves the other way
  auto heap = std::make_unique<Records>();
  heap->run.offset = 0, heap->run.count = 1, heap->run.format = 0;
  heap->md.runCount = 1;
  heap->md.runList.Set(&heap->run);
  heap->md.data.Set(delta.data());
  struct Case {
    float weight;
    float x0, x1;  // raw 16-bit x of the two vertices after the morph; NAN: as stored
  } cases[] = {{std::nanf(""), NAN, NAN}, {INFINITY, 32767, -32768}, {-INFINITY, -32768, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(1, {{2, 1}}, verts);
    info.morphData = &heap->md;
    info.morphCount = 1;
    info.blobEnd = delta.data() + delta.size();
    ASSERT_TRUE(b.Create(info));
    SkinGeometry* g = Geometry(b);
    float w = c.weight;
    g->morphWeights = &w;
    b.Build(g);
    const u8* out = reinterpret_cast<const u8*>(g->vertexBuffers[1].handle);
    for (int v = 0; v < 2; ++v) {
      const float want = std::isnan(v == 0 ? c.x0 : c.x1) ? Fixed(verts[static_cast<size_t>(v)].p[0]) : (v == 0 ? c.x0 : c.x1);
      EXPECT_EQ(ReadF(out + 16 * v), want / 256.0f) << v;
      EXPECT_EQ(ReadF(out + 16 * v + 4), Fixed(verts[static_cast<size_t>(v)].p[1]) / 256.0f) << v;  // no delta
    }
  }
}

// The block a build takes holds the form it writes: the shell form of the
// positions-and-normals records is 28 bytes a vertex, but the float forms
// write positions, normals and tangents (32 bytes) whether the geometry's
// shell flag is set or not. Nothing past the block is written.
TEST_F(SkinBuilderTest, TheOutputBlockHoldsTheFormWrittenShellFlagOrNot) {
  struct Case {
    s8 dynConfig;
    bool shell;
    u32 stride;
  } cases[] = {{0, false, 12}, {0, true, 12}, {1, false, 16}, {1, true, 28},
               {2, false, 32}, {2, true, 32}, {3, true, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << int(c.dynConfig) << (c.shell ? " with the shell flag" : ""));
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(c.dynConfig, {{8, 2}}, Verts(8, 2));
    info.geomFlags = c.shell ? SkinBuilder::kShellFlag : 0u;
    ASSERT_TRUE(b.Create(info));
    SkinGeometry* g = Geometry(b);
    EXPECT_EQ(SkinOutputStride(c.dynConfig, info.geomFlags), c.stride);
    EXPECT_EQ(b.OutputSize(g), 8 * c.stride);
    std::memset(g_renderBuildBuffer.current.vertexMem, 0xEE, g_renderBuildBuffer.vertexMaxSize);
    const u32 before = g_renderBuildBuffer.current.vertexSize;
    g->skinMat = joints.data();
    b.Build(g);
    const u32 taken = g_renderBuildBuffer.current.vertexSize - before;
    EXPECT_GE(taken, b.OutputSize(g));
    const u8* out = reinterpret_cast<const u8*>(g->vertexBuffers[1].handle);
    ASSERT_NE(out, nullptr);
    size_t written = 0;  // one past the last byte the build changed
    for (size_t k = 0; k < 2 * static_cast<size_t>(taken); ++k)
      if (out[k] != 0xEE) written = k + 1;
    EXPECT_GT(written, 7u * c.stride);  // the eighth vertex was written
    EXPECT_LE(written, static_cast<size_t>(b.OutputSize(g)));
  }
}

// A morph run rewrites the positions and normals of the records it covers:
// it must start at a record and cover only records of its own form, or it
// writes over joint indices the builder has checked; its delta records
// (18 bytes a pair, the runs' in turn) must lie inside the blob.
TEST_F(SkinBuilderTest, MorphRunsCoverWholeRecordsOfTheirFormWithDeltasInsideTheBlob) {
  // Four one-influence vertices (20-byte records at 0 and 20), then two with
  // two influences (a 36-byte record at 40).
  std::vector<Vert> verts = Verts(4, 1);
  const std::vector<Vert> two = Verts(2, 2);
  verts.insert(verts.end(), two.begin(), two.end());
  std::vector<u8> deltas(3 * 18, 0);
  Put16(deltas, 0, 128);
  struct Case {
    const char* name;
    u32 offset;
    u16 count, format;
    size_t deltaBytes;   // of the blob from the deltas on
    const char* report;  // null: accepted
  } cases[] = {
      {"the one-influence records", 0, 2, 0, 36, nullptr},
      {"the two-influence record", 40, 1, 1, 18, nullptr},
      {"no records", 6, 0, 0, 0, nullptr},
      {"from the middle of a record, over its joint indices", 8, 1, 0, 18, "does not start at a record"},
      {"a start not on a word", 2, 1, 0, 18, "does not start at a record"},
      {"from one form into the other", 20, 2, 0, 36, "format is not that of its records"},
      {"records of the other form", 0, 1, 1, 18, "format is not that of its records"},
      {"past the input", 40, 2, 1, 36, "past the end of the input"},
      {"deltas cut short by the blob's end", 0, 2, 0, 35, "deltas past the end of the blob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto heap = std::make_unique<Records>();
    heap->run.offset = c.offset, heap->run.count = c.count, heap->run.format = c.format;
    heap->md.runCount = 1;
    heap->md.runList.Set(&heap->run);
    heap->md.data.Set(deltas.data());
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(1, {{4, 1}, {2, 2}}, verts);
    info.morphData = &heap->md;
    info.morphCount = 1;
    info.blobEnd = deltas.data() + c.deltaBytes;
    TestSupport::ReportCapture reports;
    if (c.report) {
      EXPECT_FALSE(b.Create(info));
      EXPECT_TRUE(reports.Has(c.report)) << reports.text();
      continue;
    }
    ASSERT_TRUE(b.Create(info)) << reports.text();
    SkinGeometry* g = Geometry(b);
    float w = 1.0f;
    g->morphWeights = &w;
    g->skinMat = joints.data();
    b.Build(g);
    // The first vertex of a run moves by its delta; the input is the asset's.
    const u8* out = reinterpret_cast<const u8*>(g->vertexBuffers[1].handle);
    const int first = c.offset == 0 ? 0 : 4;
    const float moved = ReadF(out + 16 * first);
    Sink plain(7 * 16);
    SkinPosNorm::Transform(plain.mem.data, input.data(), joints.data(), nullptr, sections.data(), 2);
    if (c.count > 0) {
      EXPECT_NE(moved, ReadF(plain.mem.data + 16 * first));
    } else {
      EXPECT_EQ(moved, ReadF(plain.mem.data + 16 * first));
    }
  }
}

// The float records' numbers reach the pipe and the normals become bytes: a
// record holding a value that is not a finite number is refused.
TEST_F(SkinBuilderTest, FloatRecordsHoldingValuesThatAreNotNumbersAreRefused) {
  struct Case {
    const char* name;
    size_t at;  // in the third record (the first of the two-influence section)
    float value;
  } cases[] = {{"position x", 0, std::nanf("")},
               {"normal y", 16, std::nanf("")},
               {"normal z", 20, -INFINITY},
               {"tangent w", 36, INFINITY}};
  std::vector<Vert> verts = Verts(2, 1);
  const std::vector<Vert> two = Verts(2, 2);
  verts.insert(verts.end(), two.begin(), two.end());
  for (s8 form : {2, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " form " << int(form));
      SkinBuilder b;
      SkinBuilder::CreateInfo info = Info(form, {{2, 1}, {2, 2}}, verts);
      ASSERT_TRUE(SkinBuilder().Create(info));
      PutF(input, 2 * 44 + c.at, c.value);
      TestSupport::ReportCapture reports;
      EXPECT_FALSE(b.Create(info));
      EXPECT_TRUE(reports.Has("not a number")) << reports.text();
      EXPECT_TRUE(reports.Has("(entry 1)")) << reports.text();
    }
}

TEST_F(SkinBuilderTest, BoundsFollowTheJointSpheres) {
  SkinBuilder b;
  SkinBuilder::CreateInfo info = Info(0, {{2, 1}}, Verts(2, 1));
  ASSERT_TRUE(b.Create(info));
  SkinGeometry* g = Geometry(b);
  Math::Vector4 sphere, work[4];
  BroadBound box;
  g->ComputeBounds(sphere, box, Math::_matIdentity, work);
  EXPECT_GT(box.lower.x, box.upper.x);  // no spheres: an empty box
  EXPECT_EQ(sphere.x, 0.0f);
  EXPECT_EQ(sphere.w, 0.0f);
  EXPECT_FALSE(g->dirtyBound);

  const BE<float> spheres[8] = {1, 0, 0, 0.5f, 0, 2, 0, 1};
  const u8 bones[2] = {0, 2};
  SkinBuilder c;
  info.animBoundSphereData = spheres;
  info.animBoundBoneIndexData = bones;
  info.animBoundDataCount = 2;
  ASSERT_TRUE(c.Create(info));
  g = Geometry(c);
  g->skinMat = joints.data();
  Math::Matrix43 world = Joint(0.2f, 0, 2.0f, 10, 0, 0);
  g->ComputeBounds(sphere, box, world, work);
  // Reference: each centre through its joint, then the world; the radius
  // scaled by both largest row lengths.
  for (int i = 0; i < 2; ++i) {
    Math::Vector c0(spheres[4 * i], spheres[4 * i + 1], spheres[4 * i + 2]), c1, c2;
    Math::Mul(c1, c0, joints[bones[i]]);
    Math::Mul(c2, c1, world);
    const float scale = i == 0 ? 1.0f : 0.75f;
    const float r = spheres[4 * i + 3] * scale * 2.0f;
    EXPECT_NEAR(work[i].x, c2.x, 1e-4f);
    EXPECT_NEAR(work[i].w, r, 1e-4f);
    EXPECT_LE(box.lower.y, c2.y - r + 1e-4f);
    EXPECT_GE(box.upper.z, c2.z + r - 1e-4f);
    const float d = std::sqrt((c2.x - sphere.x) * (c2.x - sphere.x) + (c2.y - sphere.y) * (c2.y - sphere.y) +
                              (c2.z - sphere.z) * (c2.z - sphere.z));
    EXPECT_LE(d + r, sphere.w + 1e-3f);  // the world sphere holds each joint sphere
  }
  // A clean bound is left alone.
  Math::Vector4 untouched(7, 7, 7, 7);
  g->ComputeBounds(untouched, box, world, work);
  EXPECT_EQ(untouched.x, 7.0f);
}

// --- The GPU-skinned draw ------------------------------------------------------------------

class SkinDrawTest : public SkinBuilderTest {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    SkinBuilderTest::SetUp();
    Platform::GX::Reset();
  }
  // The geometry over a 256-byte display list drawn for a renderable placed
  // by world (the origin by default) through a 3-D viewport whose camera is
  // placed by camera.
  static void Draw(SkinGeometry* g, TestSupport::Aligned32& list, const Math::Matrix43& world = Math::_matIdentity,
                   const Math::Matrix43& camera = Math::_matIdentity) {
    FixedIndexBuffer ib;
    ib.BindBuffer(reinterpret_cast<u16*>(list.data), 256);
    g->SetIndexBuffer(ib.bufferObj);
    RenderableTransform xf;
    xf.worldMat = world;
    xf.RefreshScale();
    Renderable r;
    r.geom = g;
    r.xform = &xf;
    Viewport vp(Viewport::VIEWPORT_3D);
    vp.cameraMat = camera;
    Math::Invert(vp.invCameraMat, camera, Math::HintInvertible);
    g->WiiSkinRenderGPU(&r, &vp, StateOpTable());
  }
  std::vector<Platform::GX::Call> Calls(Platform::GX::CallId id) const {
    std::vector<Platform::GX::Call> out;
    for (const Platform::GX::Call& c : Platform::GX::CurrentFrame().calls)
      if (c.id == id) out.push_back(c);
    return out;
  }
};

TEST_F(SkinDrawTest, WithoutJointMatricesEveryUsedSlotGetsTheObjectMatrices) {
  TestSupport::Aligned32 list(256);
  struct Case {
    int joints, vbones;
    size_t loads;
  } cases[] = {{4, 2, 6}, {12, 0, 10}};
  for (const Case& c : cases) {
    Platform::GX::Reset();
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(-1, {}, {});
    info.jointCount = c.joints;
    ASSERT_TRUE(b.Create(info));
    SkinGeometry* g = Geometry(b);
    g->wiiVBoneCount = static_cast<u16>(c.vbones);
    Draw(g, list);
    const auto pos = Calls(Platform::GX::CallId::GXLoadPosMtxImm);
    ASSERT_EQ(pos.size(), c.loads);
    for (size_t k = 0; k < pos.size(); ++k) EXPECT_EQ(pos[k].args[0], 3.0 * k);
    EXPECT_EQ(Calls(Platform::GX::CallId::GXLoadNrmMtxImm).size(), c.loads);
    const auto draws = Calls(Platform::GX::CallId::GXCallDisplayList);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[1], 256.0);
  }
}

TEST_F(SkinDrawTest, SplitPalettesLoadTheirJointsAndDrawConsecutiveStretches) {
  TestSupport::Aligned32 list(256);
  auto heap = std::make_unique<Records>();
  const u8 pairs[10] = {0, 0, 2, 3, 1, 0, 3, 6, 0, 9};  // joint 3 is a virtual bone
  std::memcpy(heap->mats, pairs, sizeof pairs);
  World::SplitSkinPalette* pals = heap->pals;
  pals[0].drawCallSize = 3, pals[0].matCount = 2, pals[0].matList.Set(heap->mats);
  pals[1].drawCallSize = 5, pals[1].matCount = 3, pals[1].matList.Set(heap->mats + 4);
  SkinBuilder b;
  SkinBuilder::CreateInfo info = Info(-1, {}, {});
  info.wiiPaletteCount = 2;
  info.wiiPaletteList = pals;
  ASSERT_TRUE(b.Create(info));
  SkinGeometry* g = Geometry(b);
  const World::SkeletonBlobAsset::WiiSkinVBone vb = {{1, 1}, {128, 128}};
  g->wiiVBoneCount = 1;
  g->wiiVBoneList = &vb;
  g->skinMat = joints.data();
  Draw(g, list);

  const auto draws = Calls(Platform::GX::CallId::GXCallDisplayList);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].args[1], 96.0);
  EXPECT_EQ(draws[1].args[1], 160.0);
  EXPECT_EQ(draws[1].args[0] - draws[0].args[0], 96.0);
  const auto pos = Calls(Platform::GX::CallId::GXLoadPosMtxImm);
  ASSERT_EQ(pos.size(), 5u);
  const double slots[5] = {0, 3, 0, 6, 9};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(pos[static_cast<size_t>(k)].args[0], slots[k]);
  // The last load is joint 0 then the camera (an identity object and camera
  // here): the joint matrix itself in slot 9.
  const Platform::GX::State s = Platform::GX::GetState();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_NEAR(s.posMtx[3][row][col], joints[0].v[row][col], 1e-5f);
  // Slot 6 got the virtual bone: a 128/128 blend of joint 1 is joint 1.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_NEAR(s.posMtx[2][row][col], joints[1].v[row][col], 1e-5f);
}

TEST_F(SkinDrawTest, ShadowCastingDrawsTakeTheNextBucketAndReceivingDrawsSampleTheirTile) {
  // Joint 0 in slot 9 (one palette); an identity object and camera, so the
  // loaded matrices are the joint then the bucket's matrix.
  TestSupport::Aligned32 list(256);
  auto heap = std::make_unique<Records>();
  const u8 pairs[2] = {0, 9};
  std::memcpy(heap->mats, pairs, sizeof pairs);
  heap->pals[0].drawCallSize = 8, heap->pals[0].matCount = 1, heap->pals[0].matList.Set(heap->mats);
  SkinBuilder b;
  SkinBuilder::CreateInfo info = Info(-1, {}, {});
  info.wiiPaletteCount = 1;
  info.wiiPaletteList = heap->pals;
  ASSERT_TRUE(b.Create(info));
  SkinGeometry* g = Geometry(b);
  g->skinMat = joints.data();
  FixedIndexBuffer ib;
  ib.BindBuffer(reinterpret_cast<u16*>(list.data), 256);
  g->SetIndexBuffer(ib.bufferObj);

  ProjectShadowView::Bucket first, second;
  first.castMatrix = Math::Matrix43(Math::Vector4(0.5f, 0, 0, 0.25f), Math::Vector4(0, 0.5f, 0, -0.25f),
                                    Math::Vector4(0, 0, 0.1f, 0.5f));
  first.receiveMatrix = Math::Matrix43(Math::Vector4(-2, 0, 0, 0.5f), Math::Vector4(0, -2, 0, 0.75f),
                                       Math::Vector4(0, 0, 0.3f, 0.6f));
  first.nextCaster = &second;
  struct Case {
    u8 matSource;
    u64 flags;
    bool cast;
    const Math::Matrix43* posThen;  // the loaded position matrix = joint then this
    const Math::Matrix43* texThen;  // the loaded texture matrix = joint then this
    size_t normalLoads;
  } cases[] = {
      {2, 0, true, &first.castMatrix, &Math::_matIdentity, 0},
      {0, WIIFLAG_SHADOW_RECEIVE, false, &Math::_matIdentity, &first.receiveMatrix, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matSource);
    Platform::GX::Reset();
    const std::vector<u8> bytes = Tools::StateOpTableWriter().Shader(c.flags, c.matSource, 1, 1, 0).Bytes();
    StateOpTable ops;
    ops.Create(const_cast<u8*>(bytes.data()), static_cast<int>(bytes.size()));
    RenderableTransform xf;
    Renderable r;
    r.geom = g;
    r.xform = &xf;
    r.SetProjectShadowCast(c.cast ? &first : nullptr);
    r.SetProjectShadowReceive(c.cast ? nullptr : &first);
    Viewport vp(Viewport::VIEWPORT_3D);
    g->WiiSkinRenderGPU(&r, &vp, ops);
    Math::Matrix43 pos, tex;
    Math::Mul(pos, joints[0], *c.posThen);
    Math::Mul(tex, joints[0], *c.texThen);
    const Platform::GX::State s = Platform::GX::GetState();
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 4; ++col) {
        EXPECT_NEAR(s.posMtx[3][row][col], pos.v[row][col], 1e-5f);
        EXPECT_NEAR(s.texMtx[3][row][col], tex.v[row][col], 1e-5f);
      }
    EXPECT_EQ(Calls(Platform::GX::CallId::GXLoadNrmMtxImm).size(), c.normalLoads);
    // A casting draw moves the renderable on to its next bucket.
    EXPECT_EQ(r.projectShadowCast, c.cast ? static_cast<void*>(&second) : nullptr);
  }
}

// --- Seen through a moved camera ----------------------------------------------------------

// Three numbers in doubles, and what the test does with them.
struct D3 {
  double x, y, z;
};
D3 Cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Unit(const D3& a) {
  const double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// v through a matrix in the pipe's layout (output component j from row j),
// as a point (with the translation column) or as a direction.
template <typename M>
D3 Through(const M& m, const D3& v, bool point) {
  double o[3];
  for (int j = 0; j < 3; ++j) o[j] = m[j][0] * v.x + m[j][1] * v.y + m[j][2] * v.z + (point ? m[j][3] : 0.0);
  return {o[0], o[1], o[2]};
}
D3 Through33(const float (&m)[3][3], const D3& v) {
  double o[3];
  for (int j = 0; j < 3; ++j) o[j] = m[j][0] * v.x + m[j][1] * v.y + m[j][2] * v.z;
  return {o[0], o[1], o[2]};
}
D3 Through(const Math::Matrix43& m, const D3& v, bool point) {
  const float rows[3][4] = {{m.v[0].x, m.v[0].y, m.v[0].z, m.v[0].w},
                            {m.v[1].x, m.v[1].y, m.v[1].z, m.v[1].w},
                            {m.v[2].x, m.v[2].y, m.v[2].z, m.v[2].w}};
  return Through(rows, v, point);
}
void ExpectSame(const D3& got, const D3& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Turned by yaw and pitch, scaled by scale along its own axes, moved to pos.
Math::Matrix43 Placed(float yaw, float pitch, const Math::Vector& scale, const Math::Vector& pos) {
  Math::Matrix43 r;
  r.MakeEuler(yaw, pitch, 0.2f);
  Math::Matrix43 m;
  Math::Mul(m, Math::MatrixOpScale, r, scale);
  m.SetPos(pos);
  return m;
}

// An object turned, moved and scaled (evenly and unevenly), seen by a camera
// that is turned and moved, with and without joint matrices. Whatever the
// products, a point must go through its joint, then the object, then into
// the camera; a surface's normal must stay perpendicular to its tangents
// through the same steps (the inverse transpose of an uneven scale): in the
// camera for lighting (the normal matrix) and in the world for the texture
// matrix.
TEST_F(SkinDrawTest, AMovedScaledObjectSeenByAMovedCameraGetsItsMatricesInOrder) {
  TestSupport::Aligned32 list(256);
  auto heap = std::make_unique<Records>();
  const u8 pairs[6] = {0, 0, 1, 3, 2, 6};  // joint k in slot 3k
  std::memcpy(heap->mats, pairs, sizeof pairs);
  heap->pals[0].drawCallSize = 8, heap->pals[0].matCount = 3, heap->pals[0].matList.Set(heap->mats);
  const Math::Matrix43 camera = Placed(0.7f, -0.3f, Math::Vector(1, 1, 1), Math::Vector(3, -2, 8));
  Math::Matrix43 V;
  Math::Invert(V, camera, Math::HintInvertible);
  struct Case {
    const char* name;
    Math::Matrix43 world;
    bool skinned;
  } cases[] = {
      {"an uneven scale, skinned", Placed(-0.4f, 0.9f, Math::Vector(2.0f, 0.5f, 1.25f), Math::Vector(-1, 4, 2)), true},
      {"an even scale, skinned", Placed(1.1f, 0.2f, Math::Vector(1.5f, 1.5f, 1.5f), Math::Vector(5, 0, -3)), true},
      {"an uneven scale, the bind pose", Placed(-0.4f, 0.9f, Math::Vector(2.0f, 0.5f, 1.25f), Math::Vector(-1, 4, 2)),
       false},
  };
  const D3 points[3] = {{0, 0, 0}, {1, -2, 0.5}, {-3, 1, 2}};
  // Tangent pairs of three surfaces; each normal is their cross product.
  const D3 tangents[3][2] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {0, 0.5, 2}}, {{-0.3, 1, 0.7}, {2, 0.1, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::GX::Reset();
    SkinBuilder b;
    SkinBuilder::CreateInfo info = Info(-1, {}, {});
    info.wiiPaletteCount = 1;
    info.wiiPaletteList = heap->pals;
    ASSERT_TRUE(b.Create(info));
    SkinGeometry* g = Geometry(b);
    g->skinMat = c.skinned ? joints.data() : nullptr;
    Draw(g, list, c.world, camera);
    const Platform::GX::State st = Platform::GX::GetState();
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "slot " << 3 * k);
      const Math::Matrix43& S = c.skinned ? joints[static_cast<size_t>(k)] : Math::_matIdentity;
      for (const D3& p : points) {
        const D3 want = Through(V, Through(c.world, Through(S, p, true), true), true);
        ExpectSame(Through(st.posMtx[k], p, true), want, 1e-3 * (1 + std::sqrt(Dot(want, want))));
      }
      for (const auto& t : tangents) {
        const D3 n = Cross(t[0], t[1]);
        // The tangents in the world and in the camera, the normal each way.
        const D3 w0 = Through(c.world, Through(S, t[0], false), false);
        const D3 w1 = Through(c.world, Through(S, t[1], false), false);
        ExpectSame(Unit(Through(st.texMtx[k], n, false)), Unit(Cross(w0, w1)), 1e-4);
        const D3 v0 = Through(V, w0, false), v1 = Through(V, w1, false);
        ExpectSame(Unit(Through33(st.nrmMtx[k], n)), Unit(Cross(v0, v1)), 1e-4);
      }
    }
  }
}

// A GPU-skinned mesh's palettes are each given to the pipe as a list of its
// own (its joints loaded first), the rest of the list after them too: a draw
// must end inside its palette. Vertices of a position-matrix index and a
// 16-bit position index (3 bytes); a 64-byte list of two palettes, the
// first its first 32 bytes.
TEST(SkinPaletteListTest, EachPaletteIsADisplayListOfItsOwn) {
  World::Wii_GeometryStateOp rec(12, 0, GX_F32, 0, -1, GX_F32, -1, GX_RGBA8, -1, GX_F32, 0, -1, GX_F32, 0);
  rec.posMtx = 1;
  const Graphics::StreamExtent stream{true, 48};
  const struct Case {
    const char* name;
    u8 firstCount;  // vertices of the draw at byte 0
    u16 firstPalette;  // blocks of 32 bytes
    const char* report;  // null: sound
  } cases[] = {
      {"sound: each draw inside its palette", 9, 1, nullptr},
      {"a draw across the palettes' boundary", 12, 1,
       "draw at byte 0 of 12 vertices (36 bytes) runs past the end at byte 32"},
      {"a palette past the list", 9, 3, "palette 0 runs past the end of its display list (64 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::Aligned32 list(64);
    const u8 first[3] = {GX_TRIANGLES, 0, c.firstCount};
    std::memcpy(list.data, first, sizeof first);
    for (int v = 0; v < c.firstCount; ++v) list.data[3 + 3 * v + 2] = static_cast<u8>(v % 4);
    const u8 second[12] = {GX_TRIANGLES, 0, 3, 3, 0, 1, 6, 0, 2, 9, 0, 3};
    std::memcpy(list.data + 32, second, sizeof second);
    World::SplitSkinPalette palettes[2] = {};
    palettes[0].drawCallSize = c.firstPalette;
    palettes[1].drawCallSize = 0;
    Graphics::DrawReads reads;
    reads.geomStateOp = &rec.header;
    reads.vertexCount = 4;
    reads.streams = &stream;
    reads.streamCount = 1;
    reads.list = list.data;
    reads.listBytes = 64;
    reads.parts = palettes;
    reads.partCount = 2;
    char why[200];
    const char* wrong = Graphics::CheckDrawReads(reads, why, sizeof why);
    if (!c.report) {
      EXPECT_EQ(wrong, nullptr) << wrong;
      // The whole list, as the bind pose runs it, is sound too.
      reads.partCount = 0;
      EXPECT_EQ(Graphics::CheckDrawReads(reads, why, sizeof why), nullptr) << why;
    } else {
      ASSERT_NE(wrong, nullptr);
      EXPECT_NE(std::string(wrong).find(c.report), std::string::npos) << wrong;
    }
  }
}

}  // namespace
