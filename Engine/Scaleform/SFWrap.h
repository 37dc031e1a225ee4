// The game's calls into the Flash host, each a thin forwarder to the
// coordinator (Engine/Scaleform/Coordinator.h).
//
//   Scaleform::SFWrap_LoadTextures();   // after new movie blobs and textures were loaded
#pragma once

namespace Scaleform {

// Resolves the textures movies show and instantiates the movies registered
// since the last call (font movies first).
void SFWrap_LoadTextures();

}  // namespace Scaleform
