/*
 * Swaps text keys for localised strings when a movie's text is translated. Translate cuts the key
 * out after the '=', looks it up, and lets the installed tag parser rewrite the string into one
 * static buffer when it has tags. DecodeUtf8 then turns the bytes into UTF-16 in a temporary heap
 * block, which is set as the HTML result and freed.
 */
#include "Engine/Scaleform/CustomTranslator.h"

#include "Engine/Memory/Memory.h"
#include "Engine/UI/Strings.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace Scaleform {

namespace {
TranslatorTagParser gTags;
char gTagBuffer[CustomTranslator::kTagBuffer];  // one translation at a time: not re-entrant
}  // namespace

void SetTranslatorTagParser(const TranslatorTagParser& parser) { gTags = parser; }

unsigned DecodeUtf8(const char* text, unsigned len, GFxWChar* out) {
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  unsigned n = 0;
  for (unsigned i = 0; i < len; ++i) {
    // rest counts the bytes after this one, so a sequence is decoded only when all its bytes lie
    // within len.
    const unsigned c = b[i], rest = len - i - 1;
    const unsigned lead = c & 0xF0;
    if ((lead == 0xC0 || lead == 0xD0) && rest >= 1) {
      out[n++] = static_cast<GFxWChar>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
      i += 1;
    } else if (lead == 0xE0 && rest >= 2) {
      // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC.
      out[n++] = static_cast<GFxWChar>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
      i += 2;
    } else if (lead == 0xF0 && rest >= 3) {
      const unsigned cp =
          ((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
      // For 0x1F600, v is 0xF600 and the pair comes out as 0xD83D, 0xDE00.
      const unsigned v = cp - 0x10000;
      out[n++] = static_cast<GFxWChar>(0xD800 | ((v >> 10) & 0x3FF));
      out[n++] = static_cast<GFxWChar>(0xDC00 | (v & 0x3FF));
      i += 3;
    } else {
      out[n++] = static_cast<GFxWChar>(c);  // a lone byte, or a sequence cut short by the end
    }
  }
  out[n] = 0;
  return n;
}

void CustomTranslator::Translate(TranslateInfo* info) {
  const GFxWChar* key = info->GetKey();
  if (!key) return;
  if (key[0] != u'=') {
    info->SetResultHtml(key, std::char_traits<GFxWChar>::length(key));
    return;
  }
  wchar_t name[kMaxKey + 1];
  int n = 0;
  for (const GFxWChar* k = key + 1; *k && *k != u'\r'; ++k) {
    // Tested before storing, so a key of exactly 255 characters still passes and name[n] stays in
    // range for the terminator.
    if (n == kMaxKey) {
      OSReport("Scaleform: a text key longer than %d characters is left untranslated\n", kMaxKey);
      return;
    }
    name[n++] = static_cast<wchar_t>(*k);
  }
  name[n] = 0;
  unsigned len = 0;
  const char* text = VQStrings::FindString(name, &len);
  if (!text || len == 0) return;
  if (gTags.hasTags && gTags.parse && gTags.hasTags(text)) {
    gTags.parse(text, gTagBuffer, kTagBuffer);
    gTagBuffer[kTagBuffer - 1] = 0;
    text = gTagBuffer;
    len = static_cast<unsigned>(std::strlen(gTagBuffer));
  }
  // No sequence yields more units than it has bytes (four bytes give two), so len + 1 units hold
  // the text and its terminator.
  auto* units = static_cast<GFxWChar*>(Memory::AllocGlobalHeap(Memory::CheckedSize((len + 1) * sizeof(GFxWChar)),
                                                              Memory::GlobalHeap, 4, eMemMgrTag_Scaleform, false));
  const unsigned count = DecodeUtf8(text, len, units);
  info->SetResultHtml(units, count);
  Memory::FreeGlobalHeap(units, Memory::GlobalHeap);
}

}  // namespace Scaleform
