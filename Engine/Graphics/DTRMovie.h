// Movies that play on textures of the world, as the renderer sees them. The
// world's movie-texture entity is a DTRMovie: it keeps its open movie, the
// movie's frame textures, the frame size and the texture the frames go to,
// and registers itself in DTR_MOVIES while it plays. Each frame the
// render-to-texture view asks every registered movie to process its pending
// command and, when it answers true, decodes the movie's next frame into its
// texture.
//
//   class MyMovieEntity : public Graphics::DTRMovie { ... };   // the world's entity
//   Graphics::DTR_MOVIES[Graphics::nDTR_MOVIES++] = &entity;
//   scene.AmendMovieCommand(&entity, Graphics::eMoviePause, 0, nullptr, 0, false, 0);
#pragma once

#include "Platform/Types.h"

struct BINK;
struct BINKTEXTURESET;

namespace Graphics {

class Texture;

// Commands to a playing movie (on a texture or in the background).
enum eMovieCommand : s32 {
  eMovieNoOp = -1,
  eMoviePlay = 0,
  eMoviePause = 1,
  eMovieStop = 2,
  eMovieRewind = 3,
  eMovieForward = 4,
  eMovieLoadAndPlay = 5,
};

class DTRMovie {
 public:
  virtual ~DTRMovie() = default;
  // Applies the pending command; false when the movie shows no new frame
  // this time (it ended and holds its last frame, with nothing pending).
  virtual bool ProcessMovieCommand() = 0;
  // Stores a command for the next ProcessMovieCommand: n frames for Rewind
  // and Forward (kept only when positive), the movie to load for LoadAndPlay.
  virtual void SetMovieCommand(int command, int n, const char* name, bool fromMemory) = 0;

  BINK* hBink = nullptr;
  BINKTEXTURESET* binkTexture_set = nullptr;
  s32 targetWidth = 0;
  s32 targetHeight = 0;
  Texture* targetTexture = nullptr;
};

constexpr int kDTRMovieCapacity = 8;
// The registered movies, their count, whether the game lets them play now,
// and the game's switch that turns movies off (non-zero: off).
extern DTRMovie* DTR_MOVIES[kDTRMovieCapacity];
extern s32 nDTR_MOVIES;
extern bool enableDTRMovies;
extern u8 globalsNoMovies;

}  // namespace Graphics
