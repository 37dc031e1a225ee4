// Processor skinning of a 5,000-vertex, 40-joint mesh (positions and
// normals, two and three influences, big-endian fixed-point pair records
// read in place, output through the write-gather port), timed in turn with
// a plain float loop doing the same sums over already-converted native
// floats. Items are vertices: items_per_second is vertices per second.
#include "bench/PairedTiming.h"

#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Platform/BigEndian.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace Graphics;

// The record loop steps two vertices at a time and the sections split at kVertices / 2, so that
// half must stay even or one pair record would need two influence counts.
constexpr int kVertices = 5000, kJoints = 40;

// One vertex as native floats for the baseline loop. Only the first influences entries of joint
// and weight are read; the rest stay zero.
struct PlainVertex {
  float p[3], n[3];
  int joint[3];
  float weight[3];
  int influences;
};

// Builds both inputs from the same integers, so the packed records and the plain floats describe
// the same vertices.
struct Mesh {
  Mesh() {
    for (int j = 0; j < kJoints; ++j) {
      Math::Matrix43 m;
      m.MakeEuler(0.1f * static_cast<float>(j), 0.05f * static_cast<float>(j), 0.0f);
      m.SetPos(static_cast<float>(j), 1.0f, -0.5f * static_cast<float>(j));
      joints.push_back(m);
    }
    // Two sections: 2,500 vertices of two influences, 2,500 of three.
    for (int s = 0; s < 2; ++s) {
      SkinSection sec{};
      sec.size = kVertices / 2;
      sec.influenceCount = static_cast<u8>(2 + s);
      // Eight fractional bits, which matches the division by 256 that gives the plain positions.
      sec.wiiGQRPosScale = 8;
      sections.push_back(sec);
    }
    for (int v = 0; v < kVertices; v += 2) {
      const int influences = v < kVertices / 2 ? 2 : 3;
      SkinRecWPN r{};
      for (int k = 0; k < 2; ++k) {
        const int i = v + k;
        PlainVertex pv{};
        pv.influences = influences;
        for (int a = 0; a < 3; ++a) {
          // Runs from -1000 to 999, so it fits an s16; vertex 0 has x = -1000, which is -3.90625
          // as a float.
          const s16 raw = static_cast<s16>((i * 37 + a * 101) % 2000 - 1000);
          r.pos[a][k] = raw;
          pv.p[a] = raw / 256.0f;
          const s8 nb = static_cast<s8>((i * 13 + a * 29) % 200 - 100);
          r.norm[a][k] = nb;
          pv.n[a] = nb / 128.0f;
        }
        // Weights are parts of 256 and the last influence takes what is left: 90 and 166 for two,
        // 90, 90 and 76 for three. They therefore sum to exactly 1 and each fits a byte.
        u32 word = 0;
        int left = 256;
        for (int q = 0; q < influences; ++q) {
          const int joint = (i + 7 * q) % kJoints;
          const int w = q == influences - 1 ? left : 90;
          left -= w;
          r.weight[q][k] = static_cast<u8>(w);
          // Influence q puts its joint in byte q, counted from the low end: vertex 2500 has joints
          // 20, 27 and 34, giving 0x221B14.
          word |= static_cast<u32>(joint) << (8 * q);
          pv.joint[q] = joint;
          pv.weight[q] = w / 256.0f;
        }
        r.index[k] = word;
        plain.push_back(pv);
      }
      const auto* bytes = reinterpret_cast<const u8*>(&r);
      input.insert(input.end(), bytes, bytes + sizeof r);
    }
    out.resize(kVertices * sizeof(SkinOutputPosNorm) + 64);
    plainOut.resize(kVertices * 6);
  }

  std::vector<Math::Matrix43> joints;
  std::vector<SkinSection> sections;
  std::vector<u8> input, out;
  std::vector<PlainVertex> plain;
  std::vector<float> plainOut;
};

void BM_SkinPosNormAgainstPlainFloats(benchmark::State& state) {
  // Static, so the mesh is built once even when the library calls this function again with other
  // iteration counts.
  static Mesh mesh;
  Bench::RunPaired(
      state, kVertices,
      [&] {
        SkinPosNorm::Transform(mesh.out.data(), mesh.input.data(), mesh.joints.data(), nullptr, mesh.sections.data(),
                               static_cast<int>(mesh.sections.size()));
        benchmark::DoNotOptimize(mesh.out.data());
      },
      [&] {
        float* o = mesh.plainOut.data();
        for (const PlainVertex& v : mesh.plain) {
          float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
          for (int q = 0; q < v.influences; ++q) {
            const Math::Matrix43& m = mesh.joints[static_cast<size_t>(v.joint[q])];
            for (int j = 0; j < 3; ++j) {
              // The w column is the joint's translation; it moves positions but is left out for
              // normals.
              p[j] += v.weight[q] * (m.v[j].x * v.p[0] + m.v[j].y * v.p[1] + m.v[j].z * v.p[2] + m.v[j].w);
              n[j] += v.weight[q] * (m.v[j].x * v.n[0] + m.v[j].y * v.n[1] + m.v[j].z * v.n[2]);
            }
          }
          // A weighted sum of rotated normals is generally shorter than unit length, and the
          // source normals are not unit length either, so the result is rescaled.
          const float e = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          for (int j = 0; j < 3; ++j) o[j] = p[j], o[3 + j] = n[j] * e;
          o += 6;
        }
        benchmark::DoNotOptimize(mesh.plainOut.data());
      });
}
BENCHMARK(BM_SkinPosNormAgainstPlainFloats)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
