// UTF-8 and UTF-16 conversions, written out so that no host locale takes part.
#include "Platform/ENC/ENC.h"

namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr u32 kNoChar = 0xFFFFFFFFu;

// Decodes one UTF-8 character at src[0..avail); sets *used. kNoChar when the
// sequence is malformed or cut short.
u32 DecodeUtf8(const u8* src, s32 avail, s32* used) {
  // Read without a look at avail: the caller must offer at least one byte, as Convert's loop does.
  u8 b0 = src[0];
  *used = 1;
  if (b0 < 0x80) return b0;
  int n;
  // min is the smallest value that needs a sequence of this length; n counts the bytes after the
  // first.
  u32 c, min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte in first place, or a byte from 0xF8 up.
    return kNoChar;
  }
  if (avail < n + 1) return kNoChar;
  for (int i = 1; i <= n; ++i) {
    if ((src[i] & 0xC0) != 0x80) return kNoChar;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (src[i] & 0x3F);
  }
  // Refuses overlong forms, such as C0 80 for zero, and surrogates, which EncodeUtf16 would
  // otherwise write as lone units.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNoChar;
  *used = n + 1;
  return c;
}

// Decodes one UTF-16 character; kNoChar for an unpaired surrogate.
u32 DecodeUtf16(const u16* src, s32 avail, s32* used) {
  u16 w = src[0];
  *used = 1;
  if (w < 0xD800 || w > 0xDFFF) return w;
  if (w >= 0xDC00 || avail < 2 || src[1] < 0xDC00 || src[1] > 0xDFFF) return kNoChar;
  *used = 2;
  // Ten bits come from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  return 0x10000 + ((static_cast<u32>(w) - 0xD800) << 10) + (src[1] - 0xDC00);
}

int EncodeUtf16(u32 c, u16* out) {
  if (c < 0x10000) {
    out[0] = static_cast<u16>(c);
    return 1;
  }
  // Undoes DecodeUtf16's sum: 0x1F600 leaves 0xF600, which splits into D83D and DE00.
  c -= 0x10000;
  out[0] = static_cast<u16>(0xD800 + (c >> 10));
  out[1] = static_cast<u16>(0xDC00 + (c & 0x3FF));
  return 2;
}

int EncodeUtf8(u32 c, u8* out) {
  if (c < 0x80) {
    out[0] = static_cast<u8>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<u8>(0xC0 | (c >> 6));
    out[1] = static_cast<u8>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<u8>(0xE0 | (c >> 12));
    out[1] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<u8>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<u8>(0xF0 | (c >> 18));
  out[1] = static_cast<u8>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<u8>(0x80 | (c & 0x3F));
  return 4;
}

template <typename Src>
s32 SourceLength(const Src* src, s32 srclen) {
  if (srclen >= 0) return srclen;
  s32 n = 0;
  while (src[n]) ++n;
  return n;
}

// The one conversion loop: decode a character, encode it, copy it when it fits.
template <typename Src, typename Dst, typename Decode, typename Encode>
ENCResult Convert(Dst* dst, s32* dstlen, const Src* src, s32* srclen, Decode decode, Encode encode) {
  // Refused before either length is written. Without a dst the value of *dstlen does not matter.
  if (!dstlen || !srclen || !src || *srclen < -1 || (dst && *dstlen < 0)) return ENC_ERR_INVALID_PARAM;
  const s32 length = SourceLength(src, *srclen);
  const s32 room = *dstlen;
  s32 in = 0, out = 0;
  ENCResult result = ENC_OK;
  while (in < length) {
    s32 used = 0;
    u32 c = decode(src + in, length - in, &used);
    if (c == kNoChar) {
      result = ENC_ERR_NO_MAP_RULE;
      break;
    }
    // Four units hold the longest result, a UTF-8 character from U+10000 up.
    Dst units[4];
    int n = encode(c, units);
    if (dst) {
      // Tested for the whole character before a unit is copied, so dst never ends in half of one.
      // The counts then stop just before the character that failed.
      if (out + n > room) {
        result = ENC_ERR_NO_BUF_LEFT;
        break;
      }
      for (int i = 0; i < n; ++i) dst[out + i] = units[i];
    }
    out += n;
    in += used;
  }
  *dstlen = out;
  *srclen = in;
  return result;
}

}  // namespace

extern "C" {

ENCResult ENCConvertStringUtf8ToUtf16(u16* dst, s32* dstlen, const u8* src, s32* srclen) {
  return Convert(dst, dstlen, src, srclen, DecodeUtf8, EncodeUtf16);
}

ENCResult ENCConvertStringUtf16ToUtf8(u8* dst, s32* dstlen, const u16* src, s32* srclen) {
  return Convert(dst, dstlen, src, srclen, DecodeUtf16, EncodeUtf8);
}

}  // extern "C"
