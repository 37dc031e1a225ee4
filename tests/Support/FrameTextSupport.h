// Reads back text a movie drew into a written frame with the disc's bitmap
// font (its glyph source, content/font.txt): the pixels apart from the
// background and not far from the text's colour make rows of ink; each
// row's ink splits into glyphs at empty columns, those of the text's colour
// are kept, and each glyph is the font's glyph whose bitmap, scaled to the
// glyph's ink box, matches it best. Any size and place the movie gives the
// text reads the same.
//
//   TestSupport::FrameFont font(SAMPLE_CONTENT "/font.txt");
//   std::vector<TestSupport::FrameTextLine> lines = font.Read(image, 0xFF8040);
//   EXPECT_EQ(lines[0].text, "26");
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Support/PngImage.h"

namespace TestSupport {

struct FrameTextLine {
  int top = 0, bottom = 0;  // the ink's rows [top, bottom)
  int left = 0, right = 0;  // its columns [left, right)
  std::string text;         // words separated by single spaces
};

class FrameFont {
 public:
  explicit FrameFont(const std::string &glyphSource) {
    std::ifstream in(glyphSource);
    std::string line;
    Glyph *g = nullptr;
    while (std::getline(in, line)) {
      if (line.rfind("glyph ", 0) == 0 && line.size() >= 7) {
        glyphs_.push_back({line[6], {}});
        g = &glyphs_.back();
      } else if (g && !line.empty() && line.find_first_not_of(".#") == std::string::npos) {
        g->rows.push_back(line);
      } else {
        g = nullptr;
      }
    }
    for (Glyph &glyph : glyphs_) Crop(&glyph);
  }
  size_t GlyphCount() const { return glyphs_.size(); }

  // The lines of text drawn in the colour (0xRRGGBB), top to bottom.
  // The lines of text drawn in the colour (0xRRGGBB), top to bottom. Ink is
  // what differs from the background (the frame's commonest colour) by at
  // least half as much as the colour does, and from the colour by less
  // than 112 in each channel (other shapes stay out of the rows); a glyph is
  // the colour's when the mean of its core (its pixels farthest from the
  // background) is within the tolerance in each channel: saturated colours come
  // back from the television's picture less exact than white (its colour is
  // kept at half the luma's resolution).
  std::vector<FrameTextLine> Read(const Image &image, u32 rgb, int tolerance = 48) const {
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    std::map<u32, int> counts;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
      ++counts[static_cast<u32>(image.rgb[i]) << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2]];
    u32 bg = 0;
    int most = 0;
    for (const auto &[colour, n] : counts)
      if (n > most) most = n, bg = colour;
    int back[3], want[3];
    for (int k = 0; k < 3; ++k) back[k] = bg >> (16 - 8 * k) & 0xFF, want[k] = rgb >> (16 - 8 * k) & 0xFF;
    auto apart = [&](const u8 *p) {
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(p[k] - back[k]));
      return d;
    };
    const int wantApart =
        std::max({std::abs(want[0] - back[0]), std::abs(want[1] - back[1]), std::abs(want[2] - back[2])});
    std::vector<char> ink(static_cast<size_t>(w) * h);
    for (int y = 0; y < h && wantApart > 0; ++y)
      for (int x = 0; x < w; ++x) {
        const u8 *p = image.At(static_cast<u32>(x), static_cast<u32>(y));
        int off = 0;
        for (int k = 0; k < 3; ++k) off = std::max(off, std::abs(p[k] - want[k]));
        ink[static_cast<size_t>(y) * w + x] = 2 * apart(p) >= wantApart && off <= 112;
      }
    auto at = [&](int x, int y) { return ink[static_cast<size_t>(y) * w + x] != 0; };
    // A box is the colour's by the mean of its core.
    auto ofColour = [&](int left, int right, int top, int bottom) {
      int far = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          if (at(x, y)) far = std::max(far, apart(image.At(static_cast<u32>(x), static_cast<u32>(y))));
      double sum[3] = {};
      int n = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
          const u8 *p = image.At(static_cast<u32>(x), static_cast<u32>(y));
          if (!at(x, y) || 5 * apart(p) < 4 * far) continue;
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
          ++n;
        }
      for (int k = 0; k < 3; ++k)
        if (n == 0 || std::abs(sum[k] / n - want[k]) > tolerance) return false;
      return true;
    };
    std::vector<FrameTextLine> lines;
    for (int y = 0; y < h;) {
      auto rowInk = [&](int row) {
        for (int x = 0; x < w; ++x)
          if (at(x, row)) return true;
        return false;
      };
      if (!rowInk(y)) {
        ++y;
        continue;
      }
      const int top = y;
      while (y < h && rowInk(y)) ++y;
      FrameTextLine line = ReadRow(at, ofColour, w, top, y);
      if (!line.text.empty()) lines.push_back(line);
    }
    return lines;
  }

  // The texts of Read, in order.
  std::vector<std::string> Texts(const Image &image, u32 rgb, int tolerance = 48) const {
    std::vector<std::string> out;
    for (const FrameTextLine &l : Read(image, rgb, tolerance)) out.push_back(l.text);
    return out;
  }

 private:
  struct Glyph {
    char c;
    std::vector<std::string> rows;  // cropped to its ink
    int top = 0;                    // its ink's first row in the cell
  };

  static void Crop(Glyph *g) {
    while (!g->rows.empty() && g->rows.back().find('#') == std::string::npos) g->rows.pop_back();
    while (!g->rows.empty() && g->rows.front().find('#') == std::string::npos) {
      g->rows.erase(g->rows.begin());
      ++g->top;
    }
    if (g->rows.empty()) return;
    size_t left = std::string::npos, right = 0;
    for (const std::string &r : g->rows) {
      const size_t a = r.find('#'), b = r.rfind('#');
      if (a != std::string::npos) left = std::min(left, a), right = std::max(right, b + 1);
    }
    for (std::string &r : g->rows) r = r.substr(left, right - left);
  }

  template <class At, class OfColour>
  FrameTextLine ReadRow(const At &at, const OfColour &ofColour, int w, int top, int bottom) const {
    FrameTextLine line;
    line.top = top, line.bottom = bottom, line.left = -1;
    auto columnInk = [&](int x) {
      for (int y = top; y < bottom; ++y)
        if (at(x, y)) return true;
      return false;
    };
    int lastRight = -1;
    int tallest = 0;
    struct Box {
      int left, right, top, bottom;
    };
    std::vector<Box> boxes;
    for (int x = 0; x < w;) {
      if (!columnInk(x)) {
        ++x;
        continue;
      }
      Box b{x, x, bottom, top};
      while (x < w && columnInk(x)) ++x;
      b.right = x;
      for (int yy = top; yy < bottom; ++yy)
        for (int xx = b.left; xx < b.right; ++xx)
          if (at(xx, yy)) b.top = std::min(b.top, yy), b.bottom = std::max(b.bottom, yy + 1);
      if (!ofColour(b.left, b.right, b.top, b.bottom)) continue;
      tallest = std::max(tallest, b.bottom - b.top);
      boxes.push_back(b);
    }
    // The tallest glyph (a capital or a digit: seven units) gives the unit.
    const double px = tallest / 7.0;
    // The cell's top: the highest ink of the row (a capital's or a digit's).
    int cellTop = bottom;
    for (const Box &b : boxes) cellTop = std::min(cellTop, b.top);
    for (const Box &b : boxes) {
      if (line.left < 0) line.left = b.left;
      // A space is four units and the glyphs' one on each side (a unit
      // drawn at least 0.6 as wide as high); a glyph's own blank columns
      // and its neighbour's gap make at most three.
      if (lastRight >= 0 && b.left - lastRight > 3.5 * px) line.text += ' ';
      line.text += Match(at, b.left, b.right, b.top, b.bottom, (b.top - cellTop) / px, px);
      lastRight = b.right;
    }
    line.right = lastRight;
    return line;
  }

  // The glyph whose bitmap, scaled to the box, differs least from the ink;
  // the box's height in units and its place in the cell count too (a '-'
  // and an 'I', a '.' and a '\'' are alike when scaled). Widths do not: the
  // atlas may draw a unit narrower than high.
  template <class At>
  char Match(const At &at, int left, int right, int top, int bottom, double rowInCell, double px) const {
    char best = '?';
    double bestScore = 1e9;
    const double hUnits = (bottom - top) / px;
    for (const Glyph &g : glyphs_) {
      if (g.rows.empty()) continue;
      const int gw = static_cast<int>(g.rows[0].size()), gh = static_cast<int>(g.rows.size());
      int wrong = 0, all = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
          const int gx = std::min(gw - 1, (x - left) * gw / (right - left));
          const int gy = std::min(gh - 1, (y - top) * gh / (bottom - top));
          wrong += at(x, y) != (g.rows[gy][gx] == '#');
          ++all;
        }
      const double score =
          static_cast<double>(wrong) / all + 0.2 * std::abs(hUnits - gh) + 0.2 * std::abs(rowInCell - g.top);
      if (score < bestScore) bestScore = score, best = g.c;
    }
    return best;
  }

  std::vector<Glyph> glyphs_;
};

}  // namespace TestSupport
