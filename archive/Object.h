// The object root, run-time class records, the registry of persistent classes and the
// object array.
//
// A class joins the family with one line in its body and one in its .cpp:
//   class CSample : public CObject { DECLARE_SERIAL(CSample) ... };   // header
//   IMPLEMENT_SERIAL(CSample, CObject, 9)                               // .cpp
// IMPLEMENT_SERIAL registers the class by name, so an archive that names "CSample" in a
// class record creates one with `new CSample`. Classes that are not persistent use
// DECLARE_DYNAMIC / IMPLEMENT_DYNAMIC and only answer the run-time class query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

class CArchive;
class CObject;

// Schema of a class that cannot stand in an archive.
constexpr uint32_t NotPersistentSchema = 0xFFFF;
// Set in a class's schema when an archive may hold other schemas of it (the object then
// asks CArchive::GetObjectSchema which one it is reading).
constexpr uint32_t VersionableSchema = 0x80000000u;

struct CRuntimeClass {
  const char* className;
  uint32_t schema;                 // NotPersistentSchema for classes without records
  CObject* (*createObject)();      // null for classes that cannot be created by name
  const CRuntimeClass* baseClass;  // null for CObject

  // A new object of the class, or null when it cannot be created (no creator, or the
  // class's storage could not be had).
  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  bool IsPersistent() const { return createObject != nullptr && schema != NotPersistentSchema; }

  // The registered persistent class of that exact name (case-sensitive), or null.
  static const CRuntimeClass* FromName(const char* name, size_t length);
};

// Adds a class to the registry at static-initialization time (used by IMPLEMENT_SERIAL).
struct ClassRegistrar {
  explicit ClassRegistrar(const CRuntimeClass* runtimeClass);
};

class CObject {
 public:
  static const CRuntimeClass runtimeClass;

  // Slot order as the system has it: class query, destructor, Serialize, validity
  // check, diagnostic dump.
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  // Loads the record when ar.IsLoading(), stores it otherwise. The root has no fields.
  virtual void Serialize(CArchive& ar);
  // Aborts (in every build) when the object is plainly broken; the root checks nothing.
  virtual void AssertValid() const;
  // One line naming the class; derived classes append their fields.
  virtual void Dump(std::ostream& out) const;

  bool IsKindOf(const CRuntimeClass* kind) const;
  bool IsSerializable() const { return GetRuntimeClass()->IsPersistent(); }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::runtimeClass)

#define DECLARE_DYNAMIC(class_name)                        \
 public:                                                   \
  static const CRuntimeClass runtimeClass;                 \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNAMIC(class_name)      \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(class_name, base_name, schema, creator)                   \
  const CRuntimeClass class_name::runtimeClass{#class_name, schema, creator,             \
                                               RUNTIME_CLASS(base_name)};                 \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_name) \
  IMPLEMENT_RUNTIMECLASS_(class_name, base_name, NotPersistentSchema, nullptr)

// `new class_name` may yield null (a class whose storage comes from a pool); the archive
// turns that into the memory error.
#define IMPLEMENT_SERIAL(class_name, base_name, schema)                                     \
  CObject* class_name::CreateObject() { return new class_name; }                            \
  IMPLEMENT_RUNTIMECLASS_(class_name, base_name, schema, &class_name::CreateObject)        \
  static const ClassRegistrar dubrelRegistrar_##class_name(RUNTIME_CLASS(class_name));

// An array of object pointers. It does not own its elements: whoever fills it deletes
// them. Stored as a count, then one object reference per element in index order.
class CObArray : public CObject {
  DECLARE_SERIAL(CObArray)

 public:
  CObArray() = default;
  ~CObArray() override = default;

  intptr_t GetSize() const { return static_cast<intptr_t>(elements_.size()); }
  intptr_t GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return elements_.empty(); }
  // New slots are null.
  void SetSize(intptr_t size);

  CObject* GetAt(intptr_t index) const { return elements_.at(static_cast<size_t>(index)); }
  void SetAt(intptr_t index, CObject* element) { elements_.at(static_cast<size_t>(index)) = element; }
  CObject*& ElementAt(intptr_t index) { return elements_.at(static_cast<size_t>(index)); }
  CObject* operator[](intptr_t index) const { return GetAt(index); }
  CObject*& operator[](intptr_t index) { return ElementAt(index); }

  // Returns the new element's index.
  intptr_t Add(CObject* element);
  void InsertAt(intptr_t index, CObject* element);
  void RemoveAt(intptr_t index);
  void RemoveAll() { elements_.clear(); }

  CObject* const* begin() const { return elements_.data(); }
  CObject* const* end() const { return elements_.data() + elements_.size(); }

  void Serialize(CArchive& ar) override;
  void Dump(std::ostream& out) const override;

 private:
  std::vector<CObject*> elements_;
};
