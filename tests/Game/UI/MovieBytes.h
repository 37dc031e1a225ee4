// Movie entities' bytes, and the UI's pause type, for tests that do not
// include the movie entity's or the UI's own headers
// (tests/Game/UI/MovieTestSupport.h holds the recipes).
//
//   world.AddHashed(0x11, Tools::TypeHash("ScaleformBlob"), MovieTest::BlobBytes("strap.gfx"));
//   world.AddHashed(0x10, MovieTest::kMovieTypeHash, MovieTest::FullscreenAssetBytes(0x10, 0x11));
#pragma once

#include "Platform/Types.h"

#include <vector>

namespace MovieTest {

constexpr u32 kMovieTypeHash = 0x798E1FDB;  // xStrHash("ScaleformPlayer")

// A full-screen movie entity's asset showing the movie blob blobUid.
std::vector<u8> FullscreenAssetBytes(u64 uid, u64 blobUid);
// A 640 x 480 movie blob of 600 frames under the file name.
std::vector<u8> BlobBytes(const char* file);

// The UI's pause type (zUI::pauseType): 0 normal, 4 the main menu's.
int PauseType();

}  // namespace MovieTest
