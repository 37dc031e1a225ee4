// The graphics stand-in's cost per object drawn when nothing is logged and
// nothing is drawn, as the frame's draw loop calls it: the object's vertex
// array, its position matrix, the vertex-cache flush and its display list
// (a triangle by 16-bit indices, 32 bytes) for 2,000 objects over 96 meshes
// in a scattered order. With argument 0 every mesh's list holds the same
// bytes (meshes of one kind); with 1 each list its own indices.
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/OS/OSHost.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kMeshes = 96, kObjects = 2000;

// Static data lies in the low addresses the pipe keeps in 32-bit words.
alignas(32) u8 gLists[kMeshes][32];
alignas(32) u8 gVertices[kMeshes][3 * 12];
Mtx gMatrices[kObjects];

void SetUpPipe(bool ownIndices) {
  Platform::GX::Reset();
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  for (int m = 0; m < kMeshes; ++m) {
    u8* list = gLists[m];
    list[0] = static_cast<u8>(GX_TRIANGLES) | static_cast<u8>(GX_VTXFMT0);
    Platform::StoreBE<u16>(list + 1, 3);
    for (int i = 0; i < 3; ++i)
      Platform::StoreBE<u16>(list + 3 + 2 * i, static_cast<u16>(ownIndices ? (m + i) % 3 : i));
    for (int k = 0; k < 9; ++k) Platform::StoreBE<f32>(gVertices[m] + 4 * k, static_cast<f32>(k % 3 == m % 3));
  }
  for (int o = 0; o < kObjects; ++o)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) gMatrices[o][r][c] = r == c ? 1.0f : c == 3 ? static_cast<f32>(o) : 0.0f;
}

void BM_ObjectCalls(benchmark::State& state) {
  SetUpPipe(state.range(0) != 0);
  Platform::SetReportSink([](const char*) {});
  for (auto _ : state) {
    for (int o = 0; o < kObjects; ++o) {
      const int m = (o * 37) % kMeshes;
      GXSetArray(GX_VA_POS, gVertices[m], 12);
      GXLoadPosMtxImm(gMatrices[o], GX_PNMTX0);
      GXInvalidateVtxCache();
      GXCallDisplayList(gLists[m], 32);
    }
  }
  Platform::SetReportSink(nullptr);
  if (Platform::GX::MisuseCount() != 0) state.SkipWithError("the pipe reported a misuse");
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.counters["ns_per_object"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kObjects, benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectCalls)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
