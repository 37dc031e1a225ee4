// Fixture blobs of every engine record kind, written by the schema writer
// from the records' own declarations: every reference names something, most
// arrays have elements, conditional references both ways.
//
//   for (const auto& f : TestSupport::EngineAssetFixtures()) ...
//   u32 geomParams = fixture.at.at("geomParams");   // where the writer put it
#pragma once

#include "Engine/Schema/Schema.h"
#include "tools/SchemaWriter.h"

#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct AssetFixture {
  std::string name;
  const Schema::Record* record = nullptr;
  unsigned tid = 0;  // type-table row; 0 for records that are only embedded
  std::vector<u8> bytes;
  std::map<std::string, u32> at;  // blob offsets of what the references name
};

// A fixture written by body(fixture, writer, root record), for instance
// [](AssetFixture& f, Tools::SchemaWriter& w, Tools::SchemaWriter::Node root) { ... }.
template <typename Body>
AssetFixture Written(const char* name, const Schema::Record& r, unsigned tid, Body body) {
  AssetFixture f{name, &r, tid, {}, {}};
  Tools::SchemaWriter w(r);
  body(f, w, w.Root());
  f.bytes = w.Finish();
  return f;
}

// Every fixture, freshly written.
std::vector<AssetFixture> EngineAssetFixtures();
// One of them by name (stops the test program when there is none).
AssetFixture EngineAssetFixture(const std::string& name);

// Instance parameter records of a model instance: one per entry, d + 1 data
// words each (d = the entry's value).
std::vector<u8> InstanceParamRecords(const std::vector<u8>& dataWordsMinusOne);
// A combo animation clip without channels, laid out the same wherever it lies.
std::vector<u8> SmallComboClip();
// n bytes counting up from first.
std::vector<u8> CountingBytes(u32 n, u8 first = 1);

}  // namespace TestSupport
