// Loaders, states and movie definitions read from movie files.
#include "Platform/GFx/GFxFont.h"
#include "Platform/GFx/GFxFormat.h"
#include "Platform/GFx/GFxInternal.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace Platform::GFx;
using namespace Platform::GFx::Detail;
namespace Format = Platform::GFx::Format;

// --- Log, states and bags ----------------------------------------------------------

void GFxLog::LogMessageVarg(LogMessageType, const char* fmt, va_list args) {
  // The text is formatted into a fixed buffer: vsnprintf cuts a longer message to 511 characters
  // and the closing zero. The message type is not used here, so errors and notes alike go out as
  // Message_Note.
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  // The finished text goes through "%s" so that a percent sign in it, from a file name for
  // instance, is not read as a format a second time.
  GDebug::Message(GDebug::Message_Note, "%s", text);
}

void GFxLog::LogMessage(LogMessageType type, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogMessageVarg(type, fmt, args);
  va_end(args);
}

// The config holds a counted reference to the renderer for its whole life, and the destructor
// gives it back. A null renderer is accepted and nothing is counted.
GFxRenderConfig::GFxRenderConfig(GRenderer* renderer, unsigned renderFlags)
    : GFxState(State_RenderConfig), pRenderer(renderer), RenderFlags(renderFlags) {
  if (pRenderer) pRenderer->AddRef();
}

GFxRenderConfig::~GFxRenderConfig() {
  if (pRenderer) pRenderer->Release();
}

// The bag owns one reference per filled slot of its own. The states of pFallback are not touched,
// as they are counted by the bag that holds them.
GFxStateBag::~GFxStateBag() {
  for (GFxState*& s : States) {
    if (s) s->Release();
    s = nullptr;
  }
}

// Puts a state in its slot and takes a reference to it. A type outside the range between
// State_None and State_Count is ignored. A null state empties the slot, after which GetState looks
// to the fallback bags again.
void GFxStateBag::SetState(GFxState::StateType type, GFxState* state) {
  if (type <= GFxState::State_None || type >= GFxState::State_Count) return;
  // The new state is counted before the old one is dropped. If both are the same object and the
  // bag holds its last reference, the other order would destroy it before it is stored again.
  if (state) state->AddRef();
  if (States[type]) States[type]->Release();
  States[type] = state;
}

// Searches this bag first and then the chain of fallbacks, so the nearest bag that has the type
// wins. The returned pointer is not counted; a caller that keeps it must add its own reference.
GFxState* GFxStateBag::GetState(GFxState::StateType type) const {
  if (type <= GFxState::State_None || type >= GFxState::State_Count) return nullptr;
  for (const GFxStateBag* b = this; b; b = b->pFallback)
    if (b->States[type]) return b->States[type];
  return nullptr;
}

// Copies what the other bag resolves to, its fallbacks included, into this bag's own slots. Types
// the other bag lacks keep their present state. The copy is a snapshot: a state set later in the
// other bag does not arrive here.
void GFxStateBag::CopyStatesFrom(const GFxStateBag& other) {
  for (int t = GFxState::State_None + 1; t < GFxState::State_Count; ++t) {
    const auto type = static_cast<GFxState::StateType>(t);
    if (GFxState* s = other.GetState(type)) SetState(type, s);
  }
}

void GFxStateBag::SetFontMap(GFxFontMap* s) { SetState(GFxState::State_FontMap, s); }
void GFxStateBag::SetFontLib(GFxFontLib* s) { SetState(GFxState::State_FontLib, s); }
void GFxStateBag::SetFontCacheManager(GFxFontCacheManager* s) { SetState(GFxState::State_FontCacheManager, s); }
void GFxStateBag::SetMeshCacheManager(GFxMeshCacheManager* s) { SetState(GFxState::State_MeshCacheManager, s); }
// The typed getters cast without checking. That holds as long as each slot is filled with an
// object of its own type, which the typed setters ensure but SetState does not test.
GFxFontMap* GFxStateBag::GetFontMap() const { return static_cast<GFxFontMap*>(GetState(GFxState::State_FontMap)); }
GFxFontLib* GFxStateBag::GetFontLib() const { return static_cast<GFxFontLib*>(GetState(GFxState::State_FontLib)); }
GFxFontCacheManager* GFxStateBag::GetFontCacheManager() const {
  return static_cast<GFxFontCacheManager*>(GetState(GFxState::State_FontCacheManager));
}
GFxMeshCacheManager* GFxStateBag::GetMeshCacheManager() const {
  return static_cast<GFxMeshCacheManager*>(GetState(GFxState::State_MeshCacheManager));
}

// --- Reading movie files ---------------------------------------------------------------

namespace {

// Reads bits most significant first.
class BitReader {
 public:
  BitReader(const u8* data, size_t size) : data_(data), size_(size) {}
  // Takes n bits across byte borders. When the data ends too early it returns false and leaves out
  // unset, with the position already moved, so a reader that failed cannot be tried again from the
  // same place.
  bool Read(int n, u32* out) {
    u32 v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit_ / 8 >= size_) return false;
      v = (v << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
      ++bit_;
    }
    *out = v;
    return true;
  }
  // Reads an n-bit two's complement number. With n = 5 the bits 11110 give 30; the top bit (16) is
  // set, so the bits above are filled with ones and the result is -2. A width of 0 gives 0.
  bool ReadSigned(int n, s32* out) {
    u32 v;
    if (!Read(n, &v)) return false;
    // The bounds on n keep the shifts defined: n - 1 would wrap at 0, and a shift by 32 is not
    // allowed on a 32-bit value.
    if (n > 0 && n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    *out = static_cast<s32>(v);
    return true;
  }
  // Rounds up to whole bytes, because the field after the bits starts on a byte border. A 5-bit
  // width and four 15-bit numbers make 65 bits, so 9 bytes.
  size_t BytesUsed() const { return (bit_ + 7) / 8; }

 private:
  const u8* data_;
  size_t size_;
  size_t bit_ = 0;
};

u16 U16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift; as an int, a byte of 0x80 or more would be
// shifted into the sign bit.
u32 U32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

// Holding place for a file while it is read. CreateMovie copies it into the root heap only after
// the whole file was accepted, so a refused file leaves nothing there to undo.
struct ParsedMovie {
  GFxMovieInfo info;
  struct Font {
    std::string name;
    bool bold, italic;
  };
  std::vector<Font> fonts;
  struct Image {
    std::string name;
    int width, height;
  };
  std::vector<Image> images;
  struct Shape {
    bool text = false;
    float left = 0, top = 0, width = 0, height = 0, fontSize = 0;
    GColor colour;
    std::string variable, initial;
    std::string when;  // a text field's switch, as a rectangle's variable
  };
  std::vector<Shape> shapes;
  struct Function {
    std::string path;
    std::vector<std::string> params;
  };
  std::vector<Function> functions;
  struct Clip {
    std::string path;
    int x = 0, y = 0;
    bool hidden = false;
  };
  std::vector<Clip> clips;
  // Offset from the start of the file, set by ReadHeader as its last step; ReadTags depends on it
  // and on info.FileLength.
  size_t tagStart = 0;
};



// The header; why receives the fault.
bool ReadHeader(const std::vector<u8>& file, ParsedMovie* out, std::string* why) {
  if (file.size() < Format::kHeaderSize) return *why = "shorter than a movie header", false;
  const u8* b = file.data();
  const bool plain = (b[0] == 'F' || b[0] == 'G') && std::memcmp(b + 1, b[0] == 'F' ? "WS" : "FX", 2) == 0;
  const bool packed = (b[0] == 'C') && (std::memcmp(b + 1, "WS", 2) == 0 || std::memcmp(b + 1, "FX", 2) == 0);
  if (packed) return *why = "a compressed movie, and the loader has no zlib support", false;
  if (!plain) return *why = "not a movie file", false;
  out->info.Version = b[3];
  out->info.FileLength = U32(b + 4);
  // A file may be longer than its header says; the bytes after FileLength are then not looked at.
  // A shorter file is refused here, which also catches one that ReadFile could read only in part.
  if (out->info.FileLength > file.size()) return *why = "shorter than its header says", false;
  // Must come before the bit reader is made: the subtraction of the header size below is unsigned
  // and would wrap to a huge size.
  if (out->info.FileLength < Format::kHeaderSize) return *why = "its header gives a length below the header's", false;
  const size_t end = out->info.FileLength;
  BitReader bits(b + Format::kHeaderSize, end - Format::kHeaderSize);
  u32 n;
  s32 xmin, xmax, ymin, ymax;
  // The rectangle starts with a 5-bit width, 0 to 31, used for all four numbers that follow, in
  // the order xmin, xmax, ymin, ymax.
  if (!bits.Read(5, &n) || !bits.ReadSigned(static_cast<int>(n), &xmin) || !bits.ReadSigned(static_cast<int>(n), &xmax) ||
      !bits.ReadSigned(static_cast<int>(n), &ymin) || !bits.ReadSigned(static_cast<int>(n), &ymax))
    return *why = "the stage rectangle is cut off", false;
  const size_t at = Format::kHeaderSize + bits.BytesUsed();
  if (at + 4 > end) return *why = "the frame rate and count are cut off", false;
  out->info.Width = (xmax - xmin) / Format::kTwipsPerPixel;
  out->info.Height = (ymax - ymin) / Format::kTwipsPerPixel;
  // The rate is stored in 256ths of a frame per second: the bytes 00 1E read as 0x1E00, which is
  // 7680, and 7680 / 256 gives 30.
  out->info.FPS = static_cast<float>(U16(b + at)) / 256.0f;
  out->info.FrameCount = U16(b + at + 2);
  out->tagStart = at + 4;
  return true;
}

// A name of length n at p inside [p, end); a trailing zero byte is dropped.
bool ReadName(const u8* p, const u8* end, std::string* name) {
  // The length byte itself must lie inside the range, then the characters it counts. A length of 0
  // is accepted and gives an empty name; callers that need a name test for that themselves.
  if (p >= end) return false;
  size_t n = *p++;
  if (static_cast<size_t>(end - p) < n) return false;
  while (n > 0 && p[n - 1] == 0) --n;
  name->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

s16 S16(const u8* p) { return static_cast<s16>(U16(p)); }

// A rectangle or text field tag's body (GFxFormat.h); false when cut off.
bool ReadShape(const u8* body, const u8* end, bool text, ParsedMovie::Shape* out) {
  // The fixed part is four 16-bit numbers and four colour bytes, 12 in all, plus a 16-bit font
  // size for text. Checking it once here lets the reads below go without tests of their own.
  const size_t fixed = text ? 14 : 12;
  if (static_cast<size_t>(end - body) < fixed) return false;
  out->text = text;
  out->left = S16(body);
  out->top = S16(body + 2);
  out->width = S16(body + 4);
  out->height = S16(body + 6);
  const u8* p = body + 8;
  if (text) out->fontSize = U16(p), p += 2;
  out->colour = GColor(p[0], p[1], p[2], p[3]);
  p += 4;
  if (!ReadName(p, end, &out->variable)) return false;
  // Steps by the stored length byte and not by the name's size, since ReadName may have dropped
  // zero bytes from the end of the name.
  p += 1 + *p;
  if (!text) return true;
  if (!ReadName(p, end, &out->initial)) return false;
  p += 1 + *p;
  // The switch is optional: a body that ends here leaves it empty, while one that goes on must
  // hold a complete name.
  return p == end || ReadName(p, end, &out->when);
}

// Reads a path, a count byte and that many parameter names. An empty path is refused; a count of 0
// is fine and gives a function without parameters.
bool ReadFunction(const u8* p, const u8* end, ParsedMovie::Function* out) {
  if (!ReadName(p, end, &out->path) || out->path.empty()) return false;
  p += 1 + *p;
  if (p >= end) return false;
  const unsigned count = *p++;
  for (unsigned i = 0; i < count; ++i) {
    std::string name;
    if (!ReadName(p, end, &name)) return false;
    p += 1 + *p;
    out->params.push_back(name);
  }
  return true;
}

// Walks the tags from tagStart and collects the kinds the kit knows, in file order. The first
// broken tag refuses the whole file. Running out of tags without an end tag is accepted.
bool ReadTags(const std::vector<u8>& file, ParsedMovie* out, std::string* why) {
  const size_t end = out->info.FileLength;
  size_t at = out->tagStart;
  const u8* b = file.data();
  char where[64];
  while (at + 2 <= end) {
    // Noted before the position moves on, so that a fault names the offset of the tag's head and
    // not of its body.
    std::snprintf(where, sizeof where, " (the tag at offset %zu)", at);
    const u16 head = U16(b + at);
    // The upper 10 bits are the code and the lower 6 the length: a head of 0x0285 is code 10 with
    // 5 bytes of body. A length of 0x3F means that the real one follows in 32 bits.
    const u16 code = head >> 6;
    size_t length = head & 0x3F;
    at += 2;
    if (length == 0x3F) {
      if (at + 4 > end) return *why = std::string("a tag length is cut off") + where, false;
      length = U32(b + at);
      at += 4;
    }
    // Compared with the bytes left rather than by adding to the position, so a huge length cannot
    // overflow the sum. Every body pointer below relies on this test.
    if (length > end - at) return *why = std::string("a tag runs past the end of the file") + where, false;
    const u8* body = b + at;
    const u8* bodyEnd = body + length;
    if (code == Format::kTagEnd) break;
    if (code == Format::kTagDefineFont2 || code == Format::kTagDefineFont3) {
      ParsedMovie::Font f;
      // The length is tested first, because the name begins at byte 4 and the style bits are read
      // from byte 2.
      if (length < 4 || !ReadName(body + 4, bodyEnd, &f.name))
        return *why = std::string("a font definition is cut off") + where, false;
      f.bold = (body[2] & 1) != 0;
      f.italic = (body[2] & 2) != 0;
      out->fonts.push_back(f);
    } else if (code == Format::kTagExternalImage) {
      ParsedMovie::Image im;
      if (length < 6 || !ReadName(body + 6, bodyEnd, &im.name))
        return *why = std::string("an image reference is cut off") + where, false;
      im.width = U16(body + 2);
      im.height = U16(body + 4);
      out->images.push_back(im);
    } else if (code == Format::kTagFilledRect || code == Format::kTagTextField) {
      ParsedMovie::Shape sh;
      if (!ReadShape(body, bodyEnd, code == Format::kTagTextField, &sh))
        return *why = std::string(code == Format::kTagTextField ? "a text field" : "a rectangle") + " is cut off" + where,
               false;
      out->shapes.push_back(sh);
    } else if (code == Format::kTagPlaceClip) {
      ParsedMovie::Clip c;
      if (length < 6 || !ReadName(body + 5, bodyEnd, &c.path) || c.path.empty())
        return *why = std::string("a clip is cut off") + where, false;
      c.x = S16(body);
      c.y = S16(body + 2);
      c.hidden = (body[4] & 1) != 0;
      out->clips.push_back(c);
    } else if (code == Format::kTagStoreArguments) {
      ParsedMovie::Function f;
      if (!ReadFunction(body, bodyEnd, &f)) return *why = std::string("a function is cut off") + where, false;
      out->functions.push_back(f);
    }
    // Tags of other codes come straight here and are stepped over by their length, so a movie may
    // hold tags the kit does not use.
    at += length;
  }
  return true;
}

// Reads the whole file through the opener; false when it cannot be opened.
bool ReadFile(GFxFileOpener* opener, const char* name, std::vector<u8>* out) {
  if (!opener || !name) return false;
  GFile* f = opener->OpenFile(name, 0x21, 0);
  if (!f) return false;
  bool ok = f->IsValid();
  const int length = ok ? f->GetLength() : 0;
  if (ok && length > 0) {
    out->resize(static_cast<size_t>(length));
    int got = 0;
    // One read may return fewer bytes than asked for, so it goes on until the length is reached or
    // a read gives nothing. The buffer is then cut to what arrived.
    while (got < length) {
      const int n = f->Read(out->data() + got, length - got);
      if (n <= 0) break;
      got += n;
    }
    out->resize(static_cast<size_t>(got));
  }
  f->Close();
  f->Release();
  return ok;
}

// Reports through the log state of the bag, or through the debug channel when the bag has none, so
// a refusal is reported either way.
void Refuse(const GFxStateBag& bag, const char* file, const std::string& why) {
  if (GFxLog* log = bag.GetLog()) log->LogMessage(GFxLog::Log_Error, "GFxLoader: \"%s\" refused: %s", file, why.c_str());
  else GDebug::Message(GDebug::Message_Error, "GFxLoader: \"%s\" refused: %s", file, why.c_str());
}

}  // namespace

// --- The loader ---------------------------------------------------------------------------

GFxLoader::GFxLoader(const LoaderConfig& config) : Config(config) {
  if (config.pFileOpener) SetFileOpener(config.pFileOpener);
}

GFxLoader::~GFxLoader() {
  if (pResourceLib) pResourceLib->Release();
}

void GFxLoader::SetResourceLib(GFxResourceLib* lib) {
  // Counted before the old library is released, so that setting the same one again does not end
  // it.
  if (lib) lib->AddRef();
  if (pResourceLib) pResourceLib->Release();
  pResourceLib = lib;
}

namespace {
// Reads a movie file (its tags too when asked) for a call of the loader, the
// call's log entry started in k; a file that cannot be read is reported.
bool ReadMovie(const GFxStateBag& loader, KitCallId id, const char* filename, unsigned flags, bool withTags,
               ParsedMovie* parsed, KitCall* k) {
  k->id = id;
  k->name = filename ? filename : "";
  k->a = flags;
  std::vector<u8> file;
  std::string why = "the file cannot be opened";
  // The steps run in order and stop at the first that fails, so the reason is that step's own. The
  // text set above stands only when the file could not be opened; a null name ends that way too,
  // logged as an empty one.
  k->ok = ReadFile(loader.GetFileOpener(), filename, &file) && ReadHeader(file, parsed, &why) &&
          (!withTags || ReadTags(file, parsed, &why));
  if (!k->ok) Refuse(loader, k->name.c_str(), why);
  return k->ok;
}
}  // namespace

bool GFxLoader::GetMovieInfo(const char* filename, GFxMovieInfo* info, bool, unsigned loadConstants) {
  KitCall k;
  ParsedMovie parsed;
  // Only the header is read, so a file with broken tags passes here and is still refused by
  // CreateMovie. On failure info is left as it was and the logged frame count stays 0.
  if (ReadMovie(*this, KitCallId::GetMovieInfo, filename, loadConstants, false, &parsed, &k)) {
    *info = parsed.info;
    k.b = parsed.info.FrameCount;
  }
  LogKit(k);
  return k.ok;
}

// Returns null for a file that is refused, after logging the failed call. An image that cannot be
// made does not fail the movie.
GFxMovieDef* GFxLoader::CreateMovie(const char* filename, unsigned loadConstants, UPInt) {
  KitCall k;
  ParsedMovie parsed;
  if (!ReadMovie(*this, KitCallId::CreateMovie, filename, loadConstants, true, &parsed, &k)) {
    LogKit(k);
    return nullptr;
  }
  GMemoryHeap* heap = GMemory::GetGlobalHeap();
  // Placed by hand in the root heap, so delete must not be used on it; the definition's destructor
  // ends it and frees its memory.
  DefData* data = new (heap->Alloc(sizeof(DefData), alignof(DefData))) DefData(heap);
  data->file.assign(k.name);
  data->info = parsed.info;
  // The strings are given the heap by hand here and below: these structs are plain aggregates, to
  // which the vector cannot pass its own memory resource.
  for (const ParsedMovie::Font& f : parsed.fonts)
    data->fonts.push_back(DefData::Font{std::pmr::string(f.name, heap), f.bold, f.italic});
  for (const ParsedMovie::Shape& sh : parsed.shapes)
    data->shapes.push_back(DefData::Shape{sh.text, GRectF(sh.left, sh.top, sh.left + sh.width, sh.top + sh.height),
                                          sh.colour, sh.fontSize, std::pmr::string(sh.variable, heap),
                                          std::pmr::string(sh.initial, heap), std::pmr::string(sh.when, heap)});
  for (const ParsedMovie::Function& f : parsed.functions) {
    DefData::Function fn{std::pmr::string(f.path, heap), std::pmr::vector<std::pmr::string>(heap)};
    // Here the vector holds the strings directly and hands them its heap itself.
    for (const std::string& p : f.params) fn.params.emplace_back(p.data(), p.size());
    data->functions.push_back(std::move(fn));
  }
  for (const ParsedMovie::Clip& c : parsed.clips)
    data->clips.push_back(DefData::Clip{std::pmr::string(c.path, heap), static_cast<float>(c.x),
                                        static_cast<float>(c.y), c.hidden});
  k.b = static_cast<s64>(parsed.fonts.size());
  // Logged before the images are made, so the log shows CreateMovie first and then its CreateImage
  // entries.
  LogKit(k);

  GFxMovieDef* def = new GFxMovieDef(data);
  // The definition takes the loader's states as they are now, so it does not depend on the loader
  // afterwards for them.
  def->CopyStatesFrom(*this);
  // Images shown by file name come from the image creator.
  GFxImageCreator* creator = GetImageCreator();
  // Each image keeps its entry even when none was made, with a null pointer, so indexes follow the
  // file's order. The entry holds the size the file asks for, while the log shows the size of the
  // image made.
  for (const ParsedMovie::Image& im : parsed.images) {
    KitCall c;
    c.id = KitCallId::CreateImage;
    c.name = im.name;
    GImageInfoBase* image = nullptr;
    if (creator) {
      GFxImageFileInfo fileInfo;
      fileInfo.FileName = im.name.c_str();
      fileInfo.TargetWidth = im.width;
      fileInfo.TargetHeight = im.height;
      GFxImageCreateInfo ci;
      ci.Type = GFxImageCreateInfo::Input_File;
      ci.pFileInfo = &fileInfo;
      image = creator->CreateImage(ci);
    } else {
      c.text = "no image creator";
    }
    c.ok = image != nullptr;
    if (image) c.a = image->GetWidth(), c.b = image->GetHeight();
    LogKit(c);
    data->images.push_back(DefData::Image{std::pmr::string(im.name, heap), im.width, im.height, image});
  }
  return def;
}

// --- Movie definitions --------------------------------------------------------------------

GFxMovieDef::GFxMovieDef(DefData* data) : pData(data) {}

GFxMovieDef::~GFxMovieDef() {
  KitCall k;
  k.id = KitCallId::ReleaseMovieDef;
  k.name = pData->file;
  // Logged while the data still exists, since the name comes from it.
  LogKit(k);
  // The entries hold plain pointers, so destroying the vector would not give back their
  // references; this must come before the data is destroyed.
  for (DefData::Image& im : pData->images)
    if (im.image) im.image->Release();
  // The heap is found from the address rather than assumed, and before the destructor runs.
  GMemoryHeap* heap = GMemory::GetHeapByAddress(pData);
  pData->~DefData();
  if (heap) heap->Free(pData);
}

unsigned GFxMovieDef::GetVersion() const { return pData->info.Version; }
int GFxMovieDef::GetWidth() const { return pData->info.Width; }
int GFxMovieDef::GetHeight() const { return pData->info.Height; }
float GFxMovieDef::GetFrameRate() const { return pData->info.FPS; }
unsigned GFxMovieDef::GetFrameCount() const { return pData->info.FrameCount; }
// The pointer belongs to the definition and ends with it, as do the font and image names below.
const char* GFxMovieDef::GetFileURL() const { return pData->file.c_str(); }
int GFxMovieDef::GetFontCount() const { return static_cast<int>(pData->fonts.size()); }
const char* GFxMovieDef::GetFontName(int i) const {
  return i >= 0 && i < GetFontCount() ? pData->fonts[static_cast<size_t>(i)].name.c_str() : nullptr;
}
// Compares the whole name, upper and lower case being different; a null name matches nothing.
bool GFxMovieDef::HasFont(const char* name) const {
  for (const DefData::Font& f : pData->fonts)
    if (name && f.name == name) return true;
  return false;
}
int GFxMovieDef::GetImageCount() const { return static_cast<int>(pData->images.size()); }
const char* GFxMovieDef::GetImageFileName(int i) const {
  return i >= 0 && i < GetImageCount() ? pData->images[static_cast<size_t>(i)].name.c_str() : nullptr;
}
// Null means either an index out of range or an image that was not made. The reference stays with
// the definition, so a caller that keeps the image must count it.
GImageInfoBase* GFxMovieDef::GetImage(int i) const {
  return i >= 0 && i < GetImageCount() ? pData->images[static_cast<size_t>(i)].image : nullptr;
}
