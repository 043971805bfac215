// Persistent classes and a byte builder for the archive tests. The byte builder writes
// the expected streams item by item, independently of the archive's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "archive/Object.h"

namespace fixture {

struct Bytes {
  std::vector<uint8_t> data;

  Bytes& b(uint8_t v) { data.push_back(v); return *this; }
  Bytes& w(uint16_t v) { return b(uint8_t(v)).b(uint8_t(v >> 8)); }
  Bytes& d(uint32_t v) { return w(uint16_t(v)).w(uint16_t(v >> 16)); }
  Bytes& text(const std::string& s) {
    data.insert(data.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& fill(size_t n, uint8_t v) {
    data.insert(data.end(), n, v);
    return *this;
  }
  Bytes& append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
  // A class record after the new-class tag.
  Bytes& classRecord(uint16_t schema, const std::string& name) {
    return w(0xFFFF).w(schema).w(uint16_t(name.size())).text(name);
  }
};

// Registered as "CSample", schema 9, like the song's samples: a few fields, then a raw
// block whose length a field gave. Counts live instances.
class CSample : public CObject {
  DECLARE_SERIAL(CSample)

 public:
  CSample() { ++live; }
  ~CSample() override { --live; }
  void Serialize(CArchive& ar) override;

  static Bytes Record(uint8_t channel, uint16_t key, const std::vector<uint8_t>& block);

  static int live;
  uint8_t channel = 0;
  uint16_t key = 0;
  uint32_t blockSize = 0;
  std::vector<uint8_t> block;
};

// One BYTE; for streams with many objects.
class CTiny : public CObject {
  DECLARE_SERIAL(CTiny)

 public:
  void Serialize(CArchive& ar) override { ar.Exchange(value); }
  uint8_t value = 0;
};

// A class whose storage cannot be had.
class CRefused : public CObject {
  DECLARE_SERIAL(CRefused)

 public:
  static void* operator new(size_t) noexcept { return nullptr; }
  static void operator delete(void*) noexcept {}
};

// Versionable, schema 2: remembers the schema its record was read with.
class CVersioned : public CObject {
  DECLARE_SERIAL(CVersioned)

 public:
  void Serialize(CArchive& ar) override;
  uint32_t seenSchema = 0;
};

// A root record with every kind of item: primitives, a fixed field, strings, an
// embedded record and an object array whose elements may repeat. Owns its samples.
class CFixtureRoot : public CObject {
  DECLARE_SERIAL(CFixtureRoot)

 public:
  ~CFixtureRoot() override;
  void Serialize(CArchive& ar) override;

  uint16_t version = 9;
  int16_t offset = 0;
  int32_t position = 0;
  uint32_t flags = 0;
  float tempo = 0.0f;
  uint8_t fixed[8] = {};
  std::string name;
  std::string longName;
  CSample lead;
  CObArray samples;
};

// Deletes each distinct element once.
void DeleteDistinct(CObArray& array);

}  // namespace fixture
