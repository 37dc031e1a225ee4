/*
 * Serialises a movie recipe into a header followed by tagged records, and wraps finished movie
 * bytes in a blob record. The small Put helpers append to one growing byte vector; each tag's body
 * is built apart first, because its size goes in front of it. Numbers in the movie are stored low
 * byte first, while the blob's texture uids are big-endian.
 */
#include "tools/FlashMovieWriter.h"

#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Platform/BigEndian.h"
#include "Platform/GFx/GFxFormat.h"
#include "tools/SchemaWriter.h"

#include <algorithm>
#include <cmath>

namespace Tools {

namespace Format = Platform::GFx::Format;

namespace {

void PutU16(std::vector<u8>& out, u32 v) {
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}

void PutU32(std::vector<u8>& out, u32 v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Appends bits most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<u8>& out) : out_(out) {}
  // A fresh zero byte is opened when the last is full, so unused low bits stay zero and the next
  // whole-byte write starts on a byte boundary.
  void Put(u32 value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<u8>(0x80 >> used_);
      used_ = (used_ + 1) % 8;
    }
  }

 private:
  std::vector<u8>& out_;
  int used_ = 0;
};

// Smallest two's complement width that holds v, from 1 to 31: 0 takes 1 bit, 3 takes 3 and 12800
// takes 15.
int BitsFor(s32 v) {
  int n = 1;
  while (n < 31 && (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))) ++n;
  return n;
}

// The code sits above a 6-bit size. 0x3F in that field announces a 32-bit size, so a 62-byte body
// uses the short form and a 63-byte one the long.
void PutTag(std::vector<u8>& out, u16 code, const std::vector<u8>& body) {
  if (body.size() < 0x3F) {
    PutU16(out, static_cast<u32>(code) << 6 | static_cast<u32>(body.size()));
  } else {
    PutU16(out, static_cast<u32>(code) << 6 | 0x3F);
    PutU32(out, static_cast<u32>(body.size()));
  }
  out.insert(out.end(), body.begin(), body.end());
}

void PutName(std::vector<u8>& body, const std::string& name) {
  body.push_back(static_cast<u8>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
}

}  // namespace

std::vector<u8> WriteFlashMovie(const FlashMovieRecipe& r) {
  std::vector<u8> out(r.signature.begin(), r.signature.end());
  // Exactly three bytes, which puts the length field at offset 4, where it is patched below.
  out.resize(3, ' ');
  out.push_back(r.version);
  PutU32(out, 0);  // the length, set at the end
  const s32 xmax = r.width * Format::kTwipsPerPixel, ymax = r.height * Format::kTwipsPerPixel;
  const int bits = std::max(BitsFor(xmax), BitsFor(ymax));
  BitWriter rect(out);
  rect.Put(static_cast<u32>(bits), 5);
  for (s32 v : {0, xmax, 0, ymax}) rect.Put(static_cast<u32>(v) & ((1u << bits) - 1), bits);
  // 30 frames a second becomes 7680, or 0x1E00.
  PutU16(out, static_cast<u32>(std::lround(r.frameRate * 256.0f)));
  PutU16(out, r.frameCount);
  // Fonts and images share one run of ids: after two fonts the first image gets 3.
  u16 id = 1;
  for (const FlashMovieRecipe::Font& f : r.fonts) {
    std::vector<u8> body;
    PutU16(body, id++);
    body.push_back(static_cast<u8>((f.bold ? 1 : 0) | (f.italic ? 2 : 0)));
    body.push_back(1);  // language
    PutName(body, f.name);
    PutU16(body, 0);  // no glyphs
    PutTag(out, Format::kTagDefineFont3, body);
  }
  for (const FlashMovieRecipe::Image& im : r.images) {
    std::vector<u8> body;
    PutU16(body, id++);
    PutU16(body, im.width);
    PutU16(body, im.height);
    PutName(body, im.fileName);
    PutTag(out, Format::kTagExternalImage, body);
  }
  for (const FlashMovieRecipe::Clip& c : r.clips) {
    std::vector<u8> body;
    for (int v : {c.x, c.y}) PutU16(body, static_cast<u32>(v) & 0xFFFF);
    body.push_back(c.hidden ? 1 : 0);
    PutName(body, c.path);
    PutTag(out, Format::kTagPlaceClip, body);
  }
  for (const FlashMovieRecipe::Shape& sh : r.shapes) {
    std::vector<u8> body;
    // Negative places wrap to 16 bits, so -5 is stored as 0xFFFB.
    for (int v : {sh.left, sh.top, sh.width, sh.height}) PutU16(body, static_cast<u32>(v) & 0xFFFF);
    if (sh.field) PutU16(body, static_cast<u32>(sh.fontSize));
    for (int shift : {24, 16, 8, 0}) body.push_back(static_cast<u8>(sh.rgba >> shift));
    PutName(body, sh.variable);
    if (sh.field) PutName(body, sh.text);
    // The switch is optional and last; without one the body simply ends after the text.
    if (sh.field && !sh.when.empty()) PutName(body, sh.when);
    PutTag(out, sh.field ? Format::kTagTextField : Format::kTagFilledRect, body);
  }
  for (const FlashMovieRecipe::Function& f : r.functions) {
    std::vector<u8> body;
    PutName(body, f.path);
    body.push_back(static_cast<u8>(f.params.size()));
    for (const std::string& p : f.params) PutName(body, p);
    PutTag(out, Format::kTagStoreArguments, body);
  }
  for (u16 i = 0; i < r.frameCount; ++i) PutTag(out, Format::kTagShowFrame, {});
  PutTag(out, Format::kTagEnd, {});
  // Counts the whole file, header included, so it is known only after the end tag.
  const u32 length = static_cast<u32>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<u8>(length >> (8 * i));
  return out;
}

std::vector<u8> WriteMovieBlob(const MovieBlobRecipe& r) {
  SchemaWriter w(World::kScaleformBlobAssetRecord);
  auto root = w.Root();
  root.Set("isFont", r.isFont ? 1 : 0);
  root.Set("loadOnDemand", r.loadOnDemand ? 1 : 0);
  root.FollowData("movieName", std::vector<u8>(r.name.c_str(), r.name.c_str() + r.name.size() + 1));
  std::vector<u8> list;
  for (const MovieBlobRecipe::Texture& t : r.textures) {
    u8 uid[8];
    Platform::StoreBE<u64>(uid, t.uid);
    list.insert(list.end(), uid, uid + 8);
  }
  // Names follow the complete uid array in the same order, each zero-terminated; with two textures
  // the first name starts 16 bytes into the list.
  for (const MovieBlobRecipe::Texture& t : r.textures)
    list.insert(list.end(), t.name.c_str(), t.name.c_str() + t.name.size() + 1);
  const u32 listAt = w.Append(list, 8);
  root.Set("textureListOffset", listAt);
  root.Set("numTextures", static_cast<double>(r.textures.size()));
  // The movie is appended last because it runs to the end of the blob and no size is stored for
  // it.
  root.Set("dataOffset", w.Append(r.movie, 8));
  return w.Finish();
}

}  // namespace Tools
