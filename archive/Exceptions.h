// The loading errors. Thrown by value and caught by reference to the kind:
//   try { song->Serialize(ar); }
//   catch (const CArchiveException& e) { ... e.cause ... }
//   catch (const CFileException& e) { ... }
//   catch (const CMemoryException&) { ... }
//   catch (const CException& e) { ... anything else of the family ... }
// Only loading raises them; everything else reports through small integer results.
#pragma once

#include <string>

#include "archive/Object.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)

 public:
  CException() = default;
  ~CException() override = default;
  CException(const CException&) = default;
  CException& operator=(const CException&) = default;

  // A short English description for tools and test output; the program shows its own
  // messages, never this one.
  virtual std::string GetErrorMessage() const;
};

class CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)

 public:
  enum Cause : int {
    none = 0,
    genericException = 1,
    readOnly = 2,   // a store into a loading archive
    endOfFile = 3,  // an item needs more bytes than remain
    writeOnly = 4,  // a load from a storing archive
    badIndex = 5,   // an object or class index out of range, or the index map is full
    badClass = 6,   // a class name too long, unreadable, unregistered or not persistent
    badSchema = 7,  // a class record's or a record's own version differs from the known one
  };

  explicit CArchiveException(Cause c = none, std::string file = {})
      : cause(c), fileName(std::move(file)) {}

  std::string GetErrorMessage() const override;

  Cause cause;
  std::string fileName;  // empty when the archive works on memory
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)

 public:
  enum Cause : int {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,  // the host reported a read error
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(Cause c = none, std::string file = {})
      : cause(c), fileName(std::move(file)) {}

  std::string GetErrorMessage() const override;

  Cause cause;
  std::string fileName;
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)

 public:
  std::string GetErrorMessage() const override;
};
