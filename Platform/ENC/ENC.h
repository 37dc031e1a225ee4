// Character-encoding library: conversions between UTF-8 and the console's
// UTF-16 strings, independent of the host's locale.
//
//   u16 title[32];
//   s32 dstlen = 31, srclen = -1;             // -1: up to the terminating zero
//   ENCResult r = ENCConvertStringUtf8ToUtf16(title, &dstlen, (const u8*)text, &srclen);
//   title[dstlen] = 0;                        // the calls write no terminator
//
// On entry *dstlen is the room in dst (code units) and *srclen the source
// length in code units (-1: up to the terminating zero, which is not
// converted). On return *dstlen holds the units written and *srclen the units
// consumed. A null dst only counts. Characters are converted whole: a
// character that does not fit stops the conversion with ENC_ERR_NO_BUF_LEFT,
// a malformed sequence (a stray or overlong UTF-8 byte, an unpaired
// surrogate, a value past U+10FFFF) with ENC_ERR_NO_MAP_RULE; what was
// converted before stays in dst.
//
// UTF-16 units are numbers in the host's order; records that store them
// (the save banner) store them big-endian.
#pragma once

#include "Platform/Types.h"

typedef s32 ENCResult;

enum {
  ENC_OK = 0,
  ENC_ERR_NO_BUF_LEFT = -1,
  ENC_ERR_NO_MAP_RULE = -2,
  ENC_ERR_INVALID_PARAM = -3,
};

extern "C" {
ENCResult ENCConvertStringUtf8ToUtf16(u16* dst, s32* dstlen, const u8* src, s32* srclen);
ENCResult ENCConvertStringUtf16ToUtf8(u8* dst, s32* dstlen, const u16* src, s32* srclen);
}
