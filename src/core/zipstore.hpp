// ZIP archives with stored (uncompressed) entries, as the standard zipfile
// module writes them with its default compression.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace core::zip {

struct Entry {
  std::string file_path;  // file to store
  std::string arcname;    // entry name in the archive
};

// Writes the archive through a temporary name and renames it into place.
// An entry name that stands twice gets " (2)", " (3)", ... before its extension,
// so the archive never holds two entries of one name.
void write_stored(const std::string& zip_path, const std::vector<Entry>& entries);

uint32_t crc32(const void* data, size_t len, uint32_t crc = 0);

}  // namespace core::zip
