// Writes Flash movie files as the kit stand-in reads them
// (Platform/GFx/GFxFormat.h), and movie blobs (World::ScaleformBlobAsset)
// that carry them.
//
//   Tools::FlashMovieRecipe movie;
//   movie.width = 640, movie.height = 360, movie.frameCount = 30;
//   movie.fonts.push_back({"Body Sans"});
//   movie.shapes.push_back({false, 0, 0, 640, 60, 0x000000FF, 0, "", ""});  // a black bar
//   movie.functions.push_back({"Show", {"title"}});   // Show("Hi") sets _root.title
//   Tools::MovieBlobRecipe blob{"menu.gfx"};
//   blob.textures.push_back({0x100000020ull, "logo.tga"});
//   blob.movie = Tools::WriteFlashMovie(movie);
//   std::vector<u8> bytes = Tools::WriteMovieBlob(blob);   // checked by the engine
#pragma once

#include "Platform/Types.h"

#include <string>
#include <utility>
#include <vector>

namespace Tools {

struct FlashMovieRecipe {
  std::string signature = "GFX";  // "FWS" or "GFX"
  u8 version = 8;
  int width = 640, height = 480;  // stage size in pixels
  float frameRate = 30.0f;        // written as 8.8 fixed point
  u16 frameCount = 1;
  struct Font {
    std::string name;
    bool bold = false, italic = false;
  };
  std::vector<Font> fonts;
  struct Image {
    std::string fileName;
    u16 width = 0, height = 0;
  };
  std::vector<Image> images;
  // What the movie draws, in order: filled rectangles (shown while their
  // variable of "_root" is set, always without one) and text fields (their
  // variable's value, else their text), in stage pixels; colours RGBA.
  struct Shape {
    bool field = false;  // a text field, else a rectangle
    int left = 0, top = 0, width = 0, height = 0;
    u32 rgba = 0x000000FF;
    int fontSize = 0;  // text fields
    std::string variable;
    std::string text;  // a text field's own text
    std::string when;  // a text field's switch, read as a rectangle's variable
  };
  std::vector<Shape> shapes;
  // Functions that keep their arguments in variables of "_root".
  struct Function {
    std::string path;
    std::vector<std::string> params;
  };
  std::vector<Function> functions;
  // Movie clips placed below "_root" (a path such as "Icon0.Arrow", its
  // parent placed before it), at x, y from the parent's place; rectangles
  // whose variable is "@PATH" are drawn with the clip.
  struct Clip {
    std::string path;
    int x = 0, y = 0;
    bool hidden = false;
  };
  std::vector<Clip> clips;
};

std::vector<u8> WriteFlashMovie(const FlashMovieRecipe& recipe);

struct MovieBlobRecipe {
  MovieBlobRecipe() = default;
  explicit MovieBlobRecipe(std::string movieName) : name(std::move(movieName)) {}

  std::string name;  // the movie's file name
  bool isFont = false;
  bool loadOnDemand = false;
  struct Texture {
    u64 uid = 0;
    std::string name;
  };
  std::vector<Texture> textures;
  std::vector<u8> movie;  // the movie data, to the end of the blob
};

std::vector<u8> WriteMovieBlob(const MovieBlobRecipe& recipe);

}  // namespace Tools
