/*
 * Builds a ZIP archive of stored entries wholly in memory and then writes it out. Each entry's
 * file is read, stat'ed for its modification time and mode, and given a name not used before. Its
 * local header and data go to `out`, while its central-directory record is built at the same time
 * in `central`. After the last entry, `central` and the end record are appended, with 32-bit sizes
 * and offsets throughout. crc32 uses eight lookup tables, filled when `table_ready` is
 * initialised.
 */
#include "core/zipstore.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <set>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"

namespace core::zip {

namespace {

// CRC-32 tables for eight bytes at a time: kTables[0] is the bytewise
// table, kTables[k] a byte's CRC followed by k zero bytes.
uint32_t kTables[8][256];
bool table_ready = [] {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    kTables[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) kTables[k][i] = (kTables[k - 1][i] >> 8) ^ kTables[0][kTables[k - 1][i] & 0xFF];
  return true;
}();

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// A repeated name gets a counter before its extension: a second "a.txt" becomes "a (2).txt" and a
// third "a (3).txt"; every candidate is added to `used`.
std::string unique_name(const std::string& name, std::set<std::string>& used) {
  if (used.insert(name).second) return name;
  auto [stem, ext] = core::path::splitext(name);
  for (int n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (used.insert(candidate).second) return candidate;
  }
}

}  // namespace

uint32_t crc32(const void* data, size_t len, uint32_t crc) {
  (void)table_ready;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  const auto& t = kTables;
  for (; len >= 8; p += 8, len -= 8) {
    // The first four bytes are folded into the CRC little-endian and then looked up in tables 7 to
    // 4, since seven to four bytes still follow each of them; bytes 4 to 7 use tables 3 to 0.
    const uint32_t one = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (size_t i = 0; i < len; ++i) crc = t[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void write_stored(const std::string& zip_path, const std::vector<Entry>& entries) {
  std::string out, central;
  std::set<std::string> used;
  uint32_t count = 0;
  for (const Entry& e : entries) {
    std::string data = core::fs::read_bytes(e.file_path);
    // The headers hold sizes and offsets in 32-bit fields, so both the file and the archive built
    // so far must stay below 0x7FFFFFFF bytes.
    if (data.size() >= 0x7FFFFFFFu || out.size() >= 0x7FFFFFFFu)
      throw core::value_error("file too large for a ZIP bundle: " + e.file_path);
    struct stat st;
    if (::stat(e.file_path.c_str(), &st) != 0) throw core::errno_error(errno, e.file_path);
    std::tm tm_local;
    std::time_t mt = st.st_mtime;
    localtime_r(&mt, &tm_local);
    int year = tm_local.tm_year + 1900;
    if (year < 1980) throw core::value_error("ZIP does not support timestamps before 1980");
    // DOS time keeps seconds halved: 14:30:59 packs as (14<<11)|(30<<5)|29.
    uint32_t dos_time = (static_cast<uint32_t>(tm_local.tm_hour) << 11) |
                        (static_cast<uint32_t>(tm_local.tm_min) << 5) | (static_cast<uint32_t>(tm_local.tm_sec) / 2);
    // The year counts from 1980 in bits 9 to 15, the month (1 to 12) is in bits 5 to 8, and the
    // day is in bits 0 to 4.
    uint32_t dos_date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tm_local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(tm_local.tm_mday);
    std::string name = unique_name(e.arcname, used);
    // The UTF-8 flag only for a name that is UTF-8; a file name of other bytes
    // is stored as it is (readers then take it as code page 437).
    uint32_t flags = is_ascii(name) || core::fs::utf8_error_at(name) != std::string_view::npos ? 0 : 0x800;
    // The CRC goes into both headers, and a reader checks the stored bytes against it.
    uint32_t crc = crc32(data.data(), data.size());
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t size = static_cast<uint32_t>(data.size());

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, 0);
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;

    put32(central, 0x02014b50);
    // The high byte 3 marks Unix as the maker, so the external attributes below carry st_mode in
    // their upper 16 bits.
    put16(central, 20 | (3 << 8));
    put16(central, 20);
    put16(central, flags);
    put16(central, 0);
    put16(central, dos_time);
    put16(central, dos_date);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<uint32_t>(name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, (static_cast<uint32_t>(st.st_mode) & 0xFFFF) << 16);
    put32(central, offset);
    central += name;
    ++count;
  }
  // The end record must give where the central directory starts, which is the archive's length
  // before `central` is appended.
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  core::fs::write_file_atomic(zip_path, out);
}

}  // namespace core::zip
