// Reads back the text the error screen drew: every glyph draw of a recorded
// frame is a quad whose texture holds one character of the built-in font, so
// the texture's checksum names the character and the quad's corner its
// place.
//
//   TestSupport::GlyphTable glyphs;                      // before the screen loads its font
//   std::vector<TestSupport::ScreenLine> lines = glyphs.Read(frame);
//   EXPECT_EQ(lines[0].text, "Please insert the ...");
#pragma once

#include "Platform/GX/GXHost.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSFont.h"
#include "Platform/OS/OSHost.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct ScreenGlyph {
  int x, y;
  char c;
};

struct ScreenLine {
  int y;
  int left;          // x of the first glyph
  int right;         // x after the last glyph
  std::string text;  // words separated by single spaces
};

class GlyphTable {
 public:
  // Renders every printable character once with a font of its own, then
  // forgets that font again.
  GlyphTable() {
    std::vector<unsigned char> font(65856 + 32);
    auto* header = reinterpret_cast<OSFontHeader*>((reinterpret_cast<uintptr_t>(font.data()) + 31) & ~uintptr_t{31});
    OSLoadFont(header, nullptr);
    for (int c = 0x21; c <= 0x7E; ++c) {
      alignas(32) unsigned char cell[288] = {};
      char s[2] = {static_cast<char>(c), 0};
      s32 width = 0;
      OSGetFontTexel(s, cell, 0, 6, &width);
      byChecksum[OSCalcCRC32(cell, sizeof cell)] = static_cast<char>(c);
      advance[c] = width;
      cells[c].assign(cell, cell + sizeof cell);
    }
    s32 width = 0;
    OSGetFontWidth(" ", &width);
    space = width;
    Platform::OSFont::Reset();
  }

  // The glyphs of a frame in drawing order ('#' for a texture that is no
  // character).
  std::vector<ScreenGlyph> Glyphs(const Platform::GX::Frame& frame) const {
    std::vector<ScreenGlyph> out;
    for (const Platform::GX::Draw& d : frame.draws) {
      if (d.vertices.empty()) continue;
      auto it = byChecksum.find(d.state->texMap[0].checksum);
      out.push_back({static_cast<int>(d.vertices[0].pos[0]), static_cast<int>(d.vertices[0].pos[1]),
                     it == byChecksum.end() ? '#' : it->second});
    }
    return out;
  }

  // The lines of a frame, top to bottom; a gap between two glyphs becomes
  // one space.
  std::vector<ScreenLine> Read(const Platform::GX::Frame& frame) const {
    std::vector<ScreenGlyph> glyphs = Glyphs(frame);
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const ScreenGlyph& a, const ScreenGlyph& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<ScreenLine> lines;
    for (const ScreenGlyph& g : glyphs) {
      if (lines.empty() || lines.back().y != g.y) lines.push_back({g.y, g.x, g.x, ""});
      ScreenLine& l = lines.back();
      if (!l.text.empty() && g.x != l.right) l.text += ' ';
      l.text += g.c;
      l.right = g.x + Advance(g.c);
    }
    return lines;
  }

  // All lines joined with single spaces.
  std::string Text(const Platform::GX::Frame& frame) const {
    std::string out;
    for (const ScreenLine& l : Read(frame)) out += (out.empty() ? "" : " ") + l.text;
    return out;
  }

  int Advance(char c) const { return c == ' ' ? space : advance[static_cast<unsigned char>(c)]; }
  int Width(const std::string& word) const {
    int w = 0;
    for (char c : word) w += Advance(c);
    return w;
  }
  int SpaceWidth() const { return space; }

  // The glyph's 24 x 24 cell as drawn: a 4-bit intensity texture.
  const unsigned char* Cell(char c) const { return cells[static_cast<unsigned char>(c)].data(); }

 private:
  std::map<u32, char> byChecksum;
  int advance[256] = {};
  std::vector<unsigned char> cells[256];
  int space = 0;
};

}  // namespace TestSupport
