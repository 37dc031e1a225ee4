// Text-field texts of every movie pass through the translator: a text
// "=KEY" (up to a carriage return) becomes the localised string of KEY,
// decoded from UTF-8 to UTF-16 and set as HTML; any other text is set back
// unchanged as HTML; a key without a string leaves the field's own text.
//
//   Scaleform::SetTranslatorTagParser({hasTags, parse});   // the game core's markup tags
#pragma once

#include "Platform/GFx/GFxPlayer.h"

namespace Scaleform {

// The game core's markup tags in localised strings; without them strings
// are used as they are.
struct TranslatorTagParser {
  bool (*hasTags)(const char* text) = nullptr;
  void (*parse)(const char* text, char* out, int outSize) = nullptr;
};
void SetTranslatorTagParser(const TranslatorTagParser& parser);

class CustomTranslator : public GFxTranslator {
 public:
  static constexpr int kMaxKey = 255;  // longer keys are reported and left untranslated
  static constexpr int kTagBuffer = 512;

  CustomTranslator() : GFxTranslator(0) {}
  unsigned GetCaps() const override { return 0; }
  void Translate(TranslateInfo* info) override;
};

// UTF-8 to UTF-16 units: two- and three-byte sequences by their lead byte,
// a four-byte one as a surrogate pair, anything else as itself; never reads
// past len bytes. out holds at least len + 1 units; answers the count
// (terminated with 0).
unsigned DecodeUtf8(const char* text, unsigned len, GFxWChar* out);

}  // namespace Scaleform
