// The text layout's inner joints: reading one jot, the tex and model tags'
// per-layout state, and which jots carry text.
//
//   u32 used = xTextReadJot(j, running, given, text, length);   // characters taken
//
// Main thread only.
#pragma once

#include "Core/x/xTextBox.h"

// Reads one jot (a tag or a character) of at most n characters at p (which
// holds at least one); answers how many it takes.
u32 xTextReadJot(xtextbox::jot& j, const xtextbox& running, const xtextbox& given, const char* p, u32 n);
// The tex and model tags start from their defaults (each layout's start).
void xTextTagsLayoutStart();
// Where the text being read ends (null: at its zero byte), so that a tag
// looking past its own braces stays inside it.
void xTextTagsSetReadEnd(const char* end);
// The jot draws text (not a texture or a model's room).
bool xTextJotIsText(const xtextbox::jot& j);

// The tex tag's arguments and the context it leaves on its jot.
struct tex_args {
  u64 textureID;
  float rot;
  basic_rect src, dst;
  float off[2];
  int scale;  // 0 font, 1 screen, 2 size, 3 font_width, 4 font_height, 5 screen_width, 6 screen_height
};
struct tex_tag_context {
  void* textureHandle;
  void* immediatePrototypeHandle;
  float rotCos, rotSin;
  basic_rect src, dst;
};
struct model_args {
  u64 model;
  float rot[3];
  basic_rect dst;
  float off[2];
  int scale;  // 0 font, 1 screen
};
struct model_tag_context {
  u64 model;
  float rot[3];
  basic_rect dst;
  float center[3];
  float radius;
};
extern const tex_args def_tex_args;
extern const model_args def_model_args;

// Draws a tex tag's texture at (x, y).
void render_tag_tex(const xtextbox::jot& j, const xtextbox& tb, float x, float y);
