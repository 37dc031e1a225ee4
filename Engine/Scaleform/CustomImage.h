// Movies show the engine's textures instead of image files: an image is
// looked up by the last part of its URL among the textures the coordinator
// resolved (Coordinator::LoadTextures), and wrapped for the kit with both
// texture objects of a two-part (colour and alpha) texture.
#pragma once

#include "Platform/GFx/GFxPlayer.h"

namespace Scaleform {

// A new image over the engine texture named by the URL's last component,
// or null when no resolved texture has that name.
GImageInfo* GetInfoFromUrl(const char* url);

class CustomImageLoader : public GFxImageLoader {
 public:
  GImageInfoBase* LoadImage(const char* url) override { return GetInfoFromUrl(url); }
};

class CustomImageCreator : public GFxImageCreator {
 public:
  CustomImageCreator() : GFxImageCreator(false) {}
  GImageInfoBase* CreateImage(const GFxImageCreateInfo& info) override;
};

}  // namespace Scaleform
