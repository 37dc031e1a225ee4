// The profanity filter: the input is a name as the player types it (any
// bytes, cut at the first zero), checked against every language's table, and
// folded and lowered in place as the check does, in a buffer of exactly its
// length and in one of the filter's own size.
#include "Game/UI/zProfanityFilter.h"
#include "fuzz/FuzzTarget.h"

#include <cstring>
#include <memory>
#include <string>

namespace Fuzz {

void Setup() {}

void Run(const u8* data, std::size_t size) {
  if (size > 4096) return;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* code : {"EN_US", "FR_FR", "DE_DE", "ES_ES", "NL_NL"})
    zProfanityFilter::IsNaughtyIn(text.c_str(), zProfanityFilter::TableFor(code));
  zProfanityFilter::IsNaughty(text.c_str());
  const std::size_t length = std::strlen(text.c_str());
  std::unique_ptr<char[]> exact(new char[length + 1]);
  std::memcpy(exact.get(), text.c_str(), length + 1);
  zProfanityFilter::RemoveSpecialCharacters(exact.get());
  zProfanityFilter::ConvertToLowerCase(exact.get());
  if (std::strlen(exact.get()) > length) Finding("folding made the text longer");
  char buffer[zProfanityFilter::kBufferSize] = {};
  std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
  zProfanityFilter::RemoveSpecialCharacters(buffer);
  zProfanityFilter::ConvertToLowerCase(buffer);
}

std::vector<std::vector<u8>> Seeds() {
  std::vector<std::vector<u8>> seeds;
  for (const char* name : {"Player One", "J\xc3\xa9r\xc3\xb4me", "$@m 42", "\xc3\x9f\xc3", "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"})
    seeds.emplace_back(name, name + std::strlen(name));
  return seeds;
}

}  // namespace Fuzz
