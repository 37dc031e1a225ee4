// A studio written with the tools' disc description, entered as a scene and
// filmed through the game's own viewports: the scene is loaded by the
// engine's loader and entered through the game's scene entry, its modules
// (the NPC manager among them) run every frame, the viewports' cameras are
// updated and the frame is drawn by the software pipe.
//
//   class MyStudio : public StudioTest::StudioScene {
//     const char* Description() const override { return kMyStudio; }
//   };
//   TEST_F(MyStudio, X) {
//     ASSERT_TRUE(Enter());
//     std::vector<u8> rgb = Frame();       // the picture the frame shows
//   }
//
// A PrimaryStudioScene also makes its render scene the game's primary
// graphics scene (the scene's light kit and lights join it).
//
// With Film(name) the frames from then on are also written as PNG images by
// the frame writer; FilmedFrames() ends the filming and answers each filmed
// frame's image file. The images go to a temporary folder removed at the
// test's end, or, with DEMO_FRAME_DIR set, to the folder of that name under
// it, where they are kept.
#pragma once

#include "Core/x/xMath3.h"
#include "Engine/Graphics/Scene.h"
#include "tools/DiscDescription.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/SkinnedCharacter.h"

#include <memory>
#include <string>
#include <vector>

namespace StudioTest {

// The game's render set-up over the game's own viewports: a scene, a screen
// view with a material-depot space on the screen target and the viewports
// the game lays out, the models drawn into the scene, the software pipe on.
// With shadows, the game's projected shadows too: its shadow view of 2 x 2
// tiles and the scene collider over the first four viewports, which lays
// the casters' shadows on their receivers.
class StudioRender {
 public:
  StudioRender();
  ~StudioRender();
  void Start(bool shadows = false);
  void Stop();
  // Draws a frame and answers the picture it shows.
  std::vector<u8> Draw();
  // The scene the frames draw.
  Graphics::Scene* Scene();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts;
};

class StudioScene : public SceneTest::PackedScene {
 protected:
  // The studio's description (read as if it stood in the sample content's
  // folder, so that it may include the disc's files).
  virtual const char* Description() const = 0;
  // Whether the frames draw the game's projected shadows.
  virtual bool Shadows() const { return false; }
  Tools::PackRecipe ScenePacks() const override { return disc.packs.at(0); }
  void SetUp() override;
  void TearDown() override;

  // The shown frames written as images from now on.
  void Film(const char* name);
  // Waits until the images are written and answers the image file of each
  // frame since FilmTo but the last (a frame's picture is shown, and
  // written, at the next frame's retrace).
  std::vector<std::string> FilmedFrames();
  // One game frame: the scene (its modules, the NPC manager among them),
  // the viewports' cameras, the models, then the picture.
  std::vector<u8> Frame();
  // Where the first viewport's camera projects a point of the studio, in
  // pixels of the picture.
  static TestSupport::PicturePoint Seen(const xVec3& p);

  Tools::DiscRecipe disc;
  StudioRender render;
  std::string filmFolder, tempFolder;
  std::vector<u32> filmed;  // the retrace of each filmed frame's flip
  static constexpr float kDt = 1.0f / 60;
};

// A studio whose render scene is the game's primary graphics scene, which
// the scene's light kit and lights join, with the default light-kit texture
// that the scene's initial kit reads, made as the scene graph's start-up
// makes it before the game's scene.
class PrimaryStudioScene : public StudioScene {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  bool ownsDefaultKit = false;
};

}  // namespace StudioTest
