// Reading ZIP archives (the container of .xlsx and .docx files) without
// trusting them: the central directory as Python's zipfile reads it, and each
// entry's data inflated (stored or DEFLATE) piece by piece through a bounded
// window, checked against its local header, its declared size and its CRC.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"

namespace core::zip {

// What is wrong with an archive that cannot be read.
enum class Fault {
  NotZip,       // no end-of-central-directory record: not a ZIP archive at all
  Damaged,      // a record, an entry's data, its size or its CRC is not what the directory says
  Unsupported,  // an encrypted entry, or a compression other than stored and DEFLATE
  TooLarge,     // more entries than the reader was allowed
};

class ZipError : public Error {
 public:
  ZipError(Fault fault, const std::string& message) : Error(ErrKind::Value, message), fault_(fault) {}
  Fault fault() const { return fault_; }

 private:
  Fault fault_;
};

// Raw DEFLATE data (RFC 1951) inflated. `in` fills the buffer it is given and
// returns how many bytes it put there (0: the input has ended). Each piece of
// output goes to `out`, at most 32 KiB at a time, in order; when `out` returns
// false the inflation stops there. Returns true when the data's last block
// ended, false when `out` stopped it. Data that is not valid DEFLATE, or
// input that ends before the last block, raises ZipError(Damaged). Memory stays
// a few tens of KiB whatever the data.
bool inflate(const std::function<size_t(char*, size_t)>& in, const std::function<bool(std::string_view)>& out);

// Random access to the bytes of an archive.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Fills out[0, n) from `offset`; raises ZipError(Damaged) past the end.
  virtual void read_at(uint64_t offset, char* out, size_t n) const = 0;
};
// The file at `path`, read where needed (never whole); a file that cannot
// be opened raises the error Python's open() would.
std::unique_ptr<Source> file_source(const std::string& path);
// Bytes held in memory (the caller keeps them alive).
std::unique_ptr<Source> memory_source(std::string_view bytes);

struct ReadEntry {
  std::string name;
  uint32_t flags = 0, method = 0, crc = 0;
  uint64_t compressed_size = 0, size = 0;  // as the central directory declares them
  uint64_t local_offset = 0;               // of its local header, in the source
};

class Reader {
 public:
  // Reads the central directory as Python's zipfile does (an archive with
  // bytes before it, or a ZIP64 directory, included). An archive of more
  // than `max_entries` entries raises ZipError(TooLarge) before they are all
  // listed.
  Reader(std::unique_ptr<Source> source, size_t max_entries);
  const std::vector<ReadEntry>& entries() const { return entries_; }
  // Hands entry k's data to `sink` in pieces; stops when the sink returns
  // false. Read to its end, the data must be exactly the declared size, with
  // the declared CRC, and stay within the declared compressed size;
  // otherwise ZipError(Damaged). Encryption and compressions other than
  // stored (0) and DEFLATE (8) raise ZipError(Unsupported) before anything
  // is read.
  void read(size_t k, const std::function<bool(std::string_view)>& sink) const;

 private:
  std::unique_ptr<Source> source_;
  std::vector<ReadEntry> entries_;
};

}  // namespace core::zip
