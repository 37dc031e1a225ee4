/*
 * Wraps the inline recipe writers with their default options, and hands out the pause type as a
 * plain int.
 */
#include "tests/Game/UI/MovieBytes.h"

#include "tests/Game/UI/MovieTestSupport.h"

namespace MovieTest {

// Each header spells this hash out itself, so changing one alone stops the build here.
static_assert(kMovieTypeHash == kMovieHash);

std::vector<u8> FullscreenAssetBytes(u64 uid, u64 blobUid) { return MovieAssetBytes(uid, Recipe(blobUid)); }
std::vector<u8> BlobBytes(const char* file) { return MovieBlobBytes(file); }
int PauseType() { return static_cast<int>(::zUI::pauseType); }

}  // namespace MovieTest
