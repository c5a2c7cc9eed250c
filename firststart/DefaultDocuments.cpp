#include "firststart/DefaultDocuments.h"

namespace zv {

// Written at build time from the documents folder.
extern const unsigned char DefaultDocumentsBytes[];
extern const std::size_t DefaultDocumentsSize;

TDataSource DefaultDocuments() {
  return MemoryDataSource(DefaultDocumentsBytes, static_cast<int64_t>(DefaultDocumentsSize));
}

std::size_t DefaultDocumentsByteCount() { return DefaultDocumentsSize; }

}  // namespace zv
