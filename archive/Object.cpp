/*
 * Implements run-time class queries, lookup of persistent classes by name, and an array of object
 * pointers. Registrars fill one shared list during static initialization, and FromName searches
 * it. Kind queries instead follow the baseClass links from an object's own record.
 */
#include "archive/Object.h"

#include <cstring>
#include <ostream>

#include "archive/Archive.h"

namespace {

std::vector<const CRuntimeClass*>& Registry() {
  // A function-local static is built on first use, so registrars in other source files can run in
  // any order.
  static std::vector<const CRuntimeClass*> classes;
  return classes;
}

}  // namespace

const CRuntimeClass CObject::runtimeClass{"CObject", NotPersistentSchema, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const {
  return createObject != nullptr ? createObject() : nullptr;
}

// Records are compared by address. A class counts as derived from itself, and a null base gives
// false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->baseClass) {
    if (c == base) return true;
  }
  return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name, size_t length) {
  for (const CRuntimeClass* c : Registry()) {
    // Comparing lengths first keeps memcmp within both names, and the given name needs no
    // terminator.
    if (std::strlen(c->className) == length && std::memcmp(c->className, name, length) == 0) {
      return c;
    }
  }
  return nullptr;
}

ClassRegistrar::ClassRegistrar(const CRuntimeClass* runtimeClass) {
  Registry().push_back(runtimeClass);
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

void CObject::AssertValid() const {}

void CObject::Dump(std::ostream& out) const {
  out << "a " << GetRuntimeClass()->className << " at " << static_cast<const void*>(this) << '\n';
}

bool CObject::IsKindOf(const CRuntimeClass* kind) const {
  return GetRuntimeClass()->IsDerivedFrom(kind);
}

// --- CObArray ---------------------------------------------------------------------------

IMPLEMENT_SERIAL(CObArray, CObject, 0)

void CObArray::SetSize(intptr_t size) {
  // A negative size empties the array. Shrinking drops pointers without deleting their objects.
  elements_.resize(size < 0 ? 0 : static_cast<size_t>(size), nullptr);
}

intptr_t CObArray::Add(CObject* element) {
  elements_.push_back(element);
  return GetUpperBound();
}

void CObArray::InsertAt(intptr_t index, CObject* element) {
  // An index out of range appends: -1 in an array of three inserts at 3.
  if (index < 0 || index > GetSize()) index = GetSize();
  elements_.insert(elements_.begin() + index, element);
}

void CObArray::RemoveAt(intptr_t index) {
  if (index >= 0 && index < GetSize()) elements_.erase(elements_.begin() + index);
}

void CObArray::Serialize(CArchive& ar) {
  CObject::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(elements_.size()));
    for (CObject* element : elements_) ar.WriteObject(element);
    return;
  }
  // The count must be read first, as it was stored first. Each slot is then overwritten, and an
  // object it pointed to before is not deleted.
  SetSize(ar.ReadCount());
  for (CObject*& element : elements_) element = ar.ReadObject();
}

void CObArray::Dump(std::ostream& out) const {
  CObject::Dump(out);
  out << "  with " << elements_.size() << " elements\n";
  for (size_t i = 0; i < elements_.size(); ++i) {
    out << "  [" << i << "] " << static_cast<const void*>(elements_[i]) << '\n';
  }
}
