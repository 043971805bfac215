/*
 * Gives the test classes their serial registration and their stored layout. One Serialize body
 * handles both directions: Exchange covers the plain fields, and IsStoring() splits the raw block
 * handling. CFixtureRoot chains fields, an embedded sample and an array, and frees the array's
 * elements through DeleteDistinct.
 */
#include "tests/archive/ArchiveFixtures.h"

#include <set>

namespace fixture {

IMPLEMENT_SERIAL(CSample, CObject, 9)
IMPLEMENT_SERIAL(CTiny, CObject, 1)
IMPLEMENT_SERIAL(CRefused, CObject, 1)
IMPLEMENT_SERIAL(CVersioned, CObject, VersionableSchema | 2)
IMPLEMENT_SERIAL(CFixtureRoot, CObject, 1)

int CSample::live = 0;

void CSample::Serialize(CArchive& ar) {
  ar.Exchange(channel).Exchange(key).Exchange(blockSize);
  if (ar.IsStoring()) {
    // The length written above is the blockSize field, so callers must set it to block.size()
    // before storing.
    ar.WriteRawBlock(block.data(), block.size());
    return;
  }
  ar.CheckAvailable(blockSize);
  block.resize(blockSize);
  // The second resize trims the block to the bytes that were really read.
  block.resize(ar.ReadRawBlock(block.data(), blockSize));
}

Bytes CSample::Record(uint8_t channel, uint16_t key, const std::vector<uint8_t>& block) {
  Bytes bytes;
  bytes.b(channel).w(key).d(uint32_t(block.size()));
  bytes.data.insert(bytes.data.end(), block.begin(), block.end());
  return bytes;
}

void CVersioned::Serialize(CArchive& ar) { seenSchema = ar.GetObjectSchema(); }

CFixtureRoot::~CFixtureRoot() { DeleteDistinct(samples); }

void CFixtureRoot::Serialize(CArchive& ar) {
  ar.Exchange(version).Exchange(offset).Exchange(position).Exchange(flags).Exchange(tempo);
  ar.ExchangeField(fixed, sizeof fixed);
  ar.Exchange(name).Exchange(longName);
  lead.Serialize(ar);
  samples.Serialize(ar);
}

void DeleteDistinct(CObArray& array) {
  // The set collapses repeated pointers, which would otherwise be deleted twice; deleting a null
  // element does nothing.
  std::set<CObject*> distinct(array.begin(), array.end());
  for (CObject* element : distinct) delete element;
  array.RemoveAll();
}

}  // namespace fixture
