// The stored-entry ZIP writer: checksums, entry names and DOS timestamps.
// (tests/test_core_zip.py compares whole archives with Python's zipfile.)
#include <doctest/doctest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/zipstore.hpp"

namespace {

// A fresh folder under the system temporary directory, removed with its files.
struct TempDir {
  // path is the folder mkdtemp made. files lists every path to unlink first, so rmdir finds the
  // folder empty.
  std::string path;
  std::vector<std::string> files;
  TempDir() {
    // TMPDIR is used only when set and non-empty, else /tmp. mkdtemp rewrites the XXXXXX inside
    // the buffer itself, which is why tmpl.data() is passed.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/core_tests_XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    for (const auto& f : files) ::unlink(f.c_str());
    ::rmdir(path.c_str());
  }
  // Sets both access and modification times to mtime in whole seconds, and records the path for
  // removal.
  std::string file(const std::string& name, const std::string& data, std::time_t mtime) {
    std::string p = path + "/" + name;
    core::fs::write_file_atomic(p, data);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    files.push_back(p);
    return p;
  }
};

// ZIP integers are little-endian; u32 joins two u16 halves, low half first.
uint32_t u16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }

// The entries of an archive as its central directory lists them.
struct Listed {
  std::string name;
  uint32_t flags, dos_time, dos_date, crc, size;
};
// The end record is taken as the last 22 bytes, which holds only when the archive has no comment.
// Offset 16 gives where the central directory starts and offset 10 gives the entry count.
std::vector<Listed> central(const std::string& zip) {
  size_t end = zip.size() - 22;
  REQUIRE(u32(zip, end) == 0x06054b50);
  size_t at = u32(zip, end + 16);
  std::vector<Listed> out(u16(zip, end + 10));
  for (Listed& e : out) {
    REQUIRE(u32(zip, at) == 0x02014b50);
    e.flags = u16(zip, at + 8);
    e.dos_time = u16(zip, at + 12);
    e.dos_date = u16(zip, at + 14);
    e.crc = u32(zip, at + 16);
    e.size = u32(zip, at + 24);
    size_t name_len = u16(zip, at + 28);
    e.name = zip.substr(at + 46, name_len);
    // The local header says the same.
    size_t local = u32(zip, at + 42);
    CHECK(u32(zip, local) == 0x04034b50);
    CHECK(u16(zip, local + 10) == e.dos_time);
    CHECK(u16(zip, local + 12) == e.dos_date);
    CHECK(zip.substr(local + 30, name_len) == e.name);
    // Steps over only the fixed 46 bytes and the name, so every entry is taken to have no extra
    // field and no comment.
    at += 46 + name_len;
  }
  return out;
}

}  // namespace

// 0xCBF43926 is CRC-32's standard check value for "123456789". The third call continues from the
// checksum of "hel" and gives that of "hello", which the x.txt entry below must also carry.
TEST_CASE("crc32 is the ZIP checksum") {
  CHECK(core::zip::crc32("123456789", 9) == 0xCBF43926u);
  CHECK(core::zip::crc32("", 0) == 0u);
  CHECK(core::zip::crc32("lo", 2, core::zip::crc32("hel", 3)) == 0x3610A686u);
}

// TZ is set to UTC so the local time written to the archive is the same on every machine.
TEST_CASE("entries keep their local time, in two-second steps, and get unique names") {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  TempDir dir;
  std::string a = dir.file("a.txt", "hello", 1626356737);  // 2021-07-15 13:45:37
  // b is 37 seconds older, landing on a whole minute, so its time field has zero seconds.
  std::string b = dir.file("b.txt", "", 1626356737 - 37);
  std::string zip = dir.path + "/out.zip";
  dir.files.push_back(zip);
  // Two entries named "x.txt": the second gets " (2)" before its extension. The same file a is
  // added twice under different names.
  core::zip::write_stored(zip, {{a, "x.txt"}, {b, "x.txt"}, {a, "\u65e5\u672c.txt"}});

  std::vector<Listed> listed = central(core::fs::read_bytes(zip));
  REQUIRE(listed.size() == 3);
  CHECK(listed[0].name == "x.txt");
  CHECK(listed[1].name == "x (2).txt");
  CHECK(listed[2].name == "\u65e5\u672c.txt");
  CHECK(listed[0].flags == 0);
  // Flag bit 0x800 marks a UTF-8 name; the ASCII name leaves flags at 0.
  CHECK(listed[2].flags == 0x800);  // the name is UTF-8
  CHECK(listed[0].crc == 0x3610A686u);
  CHECK(listed[0].size == 5);
  // 13:45:37 -> hour 13, minute 45, second 37 / 2; 2021-07-15 -> year 41 from 1980, month 7, day 15.
  CHECK(listed[0].dos_time == ((13u << 11) | (45u << 5) | 18u));
  CHECK(listed[0].dos_date == ((41u << 9) | (7u << 5) | 15u));
  CHECK(listed[1].dos_time == ((13u << 11) | (45u << 5)));

  // One second before the earliest time a DOS date can hold, so write_stored must throw
  // core::Error with this message.
  std::string old = dir.file("old.txt", "x", 315532799);  // 1979-12-31 23:59:59
  CHECK_THROWS_WITH_AS(core::zip::write_stored(zip, {{old, "old.txt"}}), "ZIP does not support timestamps before 1980",
                       core::Error);
}
