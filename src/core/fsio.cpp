/*
 * Reads whole files and checks them as UTF-8, writes files through a temporary file beside the
 * target that is then renamed over it, and creates folders and numbered names. errno_error builds
 * the Python-style exception that every failing system call here raises. utf8_error_at is the one
 * validator behind shown, with_invalid_bytes_as and check_utf8. temp_file_beside and
 * is_temp_file_name share one name form; write_beside and rename_into_place are the two steps of
 * each atomic write. make_numbered drives both make_run_folder and claim_numbered_file.
 */
#include "core/fsio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include "core/text.hpp"

namespace core {

// The message takes the interpreter's OSError form: err 2 on "a.txt" gives "[Errno 2] " plus
// strerror's text plus ": 'a.txt'". Only ENOENT becomes FileNotFound; every other errno becomes
// OS.
Error errno_error(int err, const std::string& path) {
  std::string msg = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
  Error e(err == ENOENT ? ErrKind::FileNotFound : ErrKind::OS, msg);
  e.err_no_ = err;
  e.filename_ = path;
  return e;
}

}  // namespace core

namespace core::fs {

namespace {

// A path with a NUL character would be cut short by the system calls: refuse
// it as Python's os functions do.
void check_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw value_error("embedded null byte");
}

}  // namespace

// A directory can be opened read-only, so it is refused after fstat with EISDIR. The loop reads in
// 64 KiB chunks until end of file or `limit`, and retries a read that EINTR interrupted.
std::string read_bytes(const std::string& path, size_t limit) {
  check_path(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw errno_error(errno, path);
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  if (stated && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw errno_error(EISDIR, path);
  }
  std::string out;
  // A file's size as it stands is room enough as a rule (a growing string
  // would copy what it holds at each doubling).
  if (stated && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(std::min(static_cast<size_t>(st.st_size), limit));
  char buf[1 << 16];
  while (out.size() < limit) {
    // Each read asks for no more than what remains below `limit`, so out never grows past it.
    ssize_t n = ::read(fd, buf, std::min(sizeof(buf), limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw errno_error(err, path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Returns the offset of the first ill-formed sequence, or npos. *bad_len is 1 for a bad start
// byte, or k when k bytes were read before the data ended or a bad continuation byte came. For
// example, "\xE2\x82" at the end of the data gives bad_len 2 with "unexpected end of data".
size_t utf8_error_at(std::string_view s, size_t* bad_len, std::string* reason) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t cp;
    // C0 and C1 would start overlong two-byte forms, and F5 or above would start code points
    // beyond U+10FFFF, so those bytes fall to "invalid start byte".
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      if (bad_len) *bad_len = 1;
      if (reason) *reason = "invalid start byte";
      return i;
    }
    int k = 1;
    for (; k < len; ++k) {
      if (i + k >= n) {
        if (bad_len) *bad_len = static_cast<size_t>(k);
        if (reason) *reason = "unexpected end of data";
        return i;
      }
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      bool ok = (c & 0xC0) == 0x80;
      // The second byte's limits reject overlong forms (E0 below A0, F0 below 90), surrogates (ED
      // above 9F) and code points above U+10FFFF (F4 above 8F).
      if (ok && k == 1) {
        if (b == 0xE0 && c < 0xA0) ok = false;
        if (b == 0xED && c > 0x9F) ok = false;
        if (b == 0xF0 && c < 0x90) ok = false;
        if (b == 0xF4 && c > 0x8F) ok = false;
      }
      if (!ok) {
        if (bad_len) *bad_len = static_cast<size_t>(k);
        if (reason) *reason = "invalid continuation byte";
        return i;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    (void)cp;
    i += static_cast<size_t>(len);
  }
  return std::string_view::npos;
}

namespace {

const char kHex[] = "0123456789abcdef";

std::string hex_byte(unsigned char c) { return {'\\', 'x', kHex[c >> 4], kHex[c & 15]}; }

}  // namespace

// Valid runs are copied as they are, and each bad span is written as lower-case \xNN escapes:
// "a\xFFb" becomes a, then the four characters \xff, then b.
std::string shown(std::string_view bytes) {
  std::string out;
  std::string_view rest = bytes;
  size_t bad_len = 0;
  for (size_t at; (at = utf8_error_at(rest, &bad_len)) != std::string_view::npos; rest.remove_prefix(at + bad_len)) {
    out.append(rest.substr(0, at));
    for (unsigned char c : rest.substr(at, bad_len)) out += hex_byte(c);
  }
  out.append(rest);
  return out;
}

// Each bad byte is replaced one for one, so length and offsets are kept. `from` moves past each
// replaced span, and the search resumes there.
std::string with_invalid_bytes_as(std::string_view bytes, char stand_in) {
  std::string out(bytes);
  size_t from = 0, bad_len = 0;
  for (size_t at; (at = utf8_error_at(std::string_view(out).substr(from), &bad_len)) != std::string_view::npos;) {
    out.replace(from + at, bad_len, bad_len, stand_in);
    from += at + bad_len;
  }
  return out;
}

std::string not_utf8_message(const std::string& path, const std::string& codec_error) {
  const std::string name = shown(core::path::basename(path));
  return "「" + name + "」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。(" + name +
         " is not UTF-8 text: " + codec_error + ". Save it as UTF-8.)";
}

// A file too large for the filesystem is reported like a full disk or a used-up quota, each with
// its own message.
bool is_no_room(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

std::string no_room_message(int err, const std::string& path) {
  const std::string name = shown(core::path::basename(path));
  const std::string ja_file = name.empty() ? "ファイル" : "「" + name + "」";
  const std::string en_file = name.empty() ? "A file" : name;
  if (err == EFBIG)
    return ja_file +
           "は、このサーバーで書ける大きさを超えるため書き込めませんでした。小さなファイルに分けて、もう一度お試しくだ"
           "さい。(" +
           en_file +
           " could not be written: it is larger than this server lets a file be. Split the input and try again.)";
  if (err == EDQUOT)
    return ja_file +
           "を書き込めませんでした。ディスクの使用量が上限に達しています。不要なファイルを消してから、もう一度お試しく"
           "ださい。(" +
           en_file +
           " could not be written: the disk quota is used up. Remove files you no longer need and try again.)";
  return ja_file + "を書き込めませんでした。ディスクに空きがありません。空きを作ってから、もう一度お試しください。(" +
         en_file + " could not be written: no space is left on the disk. Free some space and try again.)";
}

// With an empty path no NUL check is made, and the decoder's bare reason is raised. With a path, a
// byte 0xff at position 3 gives "'utf-8' codec can't decode byte 0xff in position 3: invalid start
// byte" inside the bilingual message.
void check_utf8(const std::string& bytes, const std::string& path) {
  size_t bad_len = 0;
  std::string reason;
  // A NUL is valid UTF-8 but no text holds one: a file of NULs between its
  // letters is UTF-16 (without a byte-order mark) or no text at all.
  if (const size_t nul = bytes.find('\0'); !path.empty() && nul != std::string::npos)
    throw DecodeError(
        bytes, nul, nul + 1,
        not_utf8_message(path, "it holds NUL bytes (position " + std::to_string(nul) + "), as UTF-16 text does"), true);
  size_t at = utf8_error_at(bytes, &bad_len, &reason);
  if (at == std::string_view::npos) return;
  if (path.empty()) throw DecodeError(bytes, at, at + bad_len, reason);
  // The codec's sentence as the interpreter words it.
  std::string codec = "'utf-8' codec can't decode ";
  if (bad_len == 1)
    codec +=
        "byte 0x" + hex_byte(static_cast<unsigned char>(bytes[at])).substr(2) + " in position " + std::to_string(at);
  else
    codec += "bytes in position " + std::to_string(at) + "-" + std::to_string(at + bad_len - 1);
  throw DecodeError(bytes, at, at + bad_len, not_utf8_message(path, codec + ": " + reason), true);
}

std::string read_text(const std::string& path) {
  std::string b = read_bytes(path);
  check_utf8(b, path);
  // Without any '\r' the text needs no newline conversion, which spares a copy.
  if (b.find('\r') == std::string::npos) return b;  // already so
  return core::text::universal_newlines(b);
}

std::string read_text_raw(const std::string& path) {
  std::string b = read_bytes(path);
  check_utf8(b, path);
  return b;
}

// Temporary names: the prefix, then kTempRandom's length of ASCII letters and digits.
constexpr std::string_view kTempPrefix = ".part-";
constexpr std::string_view kTempRandom = "XXXXXX";

namespace {

// Random letters and digits for a temporary name, from a generator of the
// calling thread's own.
std::string random_name_part() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The seed takes 64 bits from two random_device draws. The generator is thread_local, so threads
  // never share its state.
  thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<uint64_t>(std::random_device{}()) << 32)};
  // The bound sizeof - 2 leaves out the terminating NUL, so picks run over indices 0 to 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string out(kTempRandom.size(), 'x');
  for (char& c : out) c = kChars[pick(gen)];
  return out;
}

}  // namespace

std::string temp_file_beside(const std::string& path, const std::string& ext, int* fd_out) {
  check_path(path);
  check_path(ext);
  std::string dir = core::path::dirname(path);
  if (dir.empty()) dir = ".";
  // Created as a plain open() creates a file: mode 0666 less the process's
  // umask, which the kernel applies (the umask is never read nor changed here).
  for (int attempt = 0;; ++attempt) {
    std::string name = core::path::join(dir, std::string(kTempPrefix).append(random_name_part()).append(ext));
    // O_EXCL never reuses an existing name. EEXIST leads to a fresh random part, for at most 101
    // tries.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (fd_out)
        *fd_out = fd;
      else
        ::close(fd);
      return name;
    }
    // The error names the target path, not the temporary name.
    if (errno != EEXIST || attempt >= 100) throw errno_error(errno, path);
  }
}

// Recognizes only names of the form temp_file_beside makes: with ext ".srt", ".part-a1B2c3.srt"
// matches, but ".part-a1B2c.srt" (five characters) does not.
bool is_temp_file_name(std::string_view name, std::string_view ext) {
  const std::string_view prefix = kTempPrefix;
  const size_t n = kTempRandom.size();  // random_name_part puts ASCII letters and digits there
  if (name.size() != prefix.size() + n + ext.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(prefix.size() + n) != ext) return false;
  for (char c : name.substr(prefix.size(), n))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

namespace {

// The bytes of a file to be, in a temporary file beside it; returns that file's name.
std::string write_beside(const std::string& path, std::string_view data) {
  check_path(path);
  int fd = -1;
  // The descriptor stays open so the data can be written into it.
  std::string buf = temp_file_beside(path, "", &fd);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(buf.c_str());
      throw errno_error(err, path);
    }
    off += static_cast<size_t>(n);
  }
  // close is checked because a write error such as a full disk can surface only at close on some
  // filesystems. The temporary file is removed on any failure.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(buf.c_str());
    throw errno_error(err, path);
  }
  return buf;
}

// On failure the temporary file is unlinked, so no ".part-" file is left beside the target.
void rename_into_place(const std::string& temp, const std::string& path) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw errno_error(err, path);
  }
}

}  // namespace

void write_file_atomic(const std::string& path, std::string_view data) {
  rename_into_place(write_beside(path, data), path);
}

void write_files_atomic(const std::vector<std::pair<std::string, std::string_view>>& files) {
  // Every file is written beside its place, then renamed into place in order.
  // When one cannot be written, those before it are put in place, and its
  // error is raised.
  std::vector<std::string> temps;
  temps.reserve(files.size());
  std::exception_ptr failure;
  for (const auto& [path, data] : files) {
    try {
      temps.push_back(write_beside(path, data));
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  // If a rename fails, the temporary files not yet renamed are unlinked and that rename's error is
  // raised; a write failure noted earlier is then not raised.
  for (size_t k = 0; k < temps.size(); ++k) {
    try {
      rename_into_place(temps[k], files[k].first);
    } catch (...) {
      for (size_t rest = k + 1; rest < temps.size(); ++rest) ::unlink(temps[rest].c_str());
      throw;
    }
  }
  // A write failure is raised only after the files written before it are in place.
  if (failure) std::rethrow_exception(failure);
}

bool exists(const std::string& path) {
  check_path(path);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
bool is_dir(const std::string& path) {
  check_path(path);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parents are created first, recursively. An EEXIST is accepted when the path has meanwhile become
// a directory, for example one made by another process.
void makedirs(const std::string& path) {
  check_path(path);
  if (path.empty()) return;
  if (is_dir(path)) return;
  std::string parent = core::path::dirname(path);
  // The recursion stops once dirname gives back the path itself or an empty string.
  if (!parent.empty() && parent != path) makedirs(parent);
  if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && is_dir(path))) throw errno_error(errno, path);
}

std::string make_run_folder(const std::string& tmp_root) {
  check_path(tmp_root);
  makedirs(tmp_root);
  std::time_t now = std::time(nullptr);
  std::tm tm_local;
  localtime_r(&now, &tm_local);
  char stamp[32];
  // The stamp is fourteen digits of local time, to the second.
  std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &tm_local);
  // Two runs within one second get "_2", "_3", and so on through make_numbered. mkdir's EEXIST
  // makes the next number be tried.
  return make_numbered(core::path::join(tmp_root, std::string("tempdir_") + stamp), "", [](const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) throw errno_error(errno, path);
    return false;
  });
}

// Tries base, then base_2, base_3 and so on, with ext after the number. `make` returns false for a
// name that is taken and throws for any other failure.
std::string make_numbered(const std::string& base, std::string_view ext,
                          const std::function<bool(const std::string&)>& make) {
  for (long n = 1;; ++n) {
    std::string candidate = n == 1 ? base : base + "_" + std::to_string(n);
    candidate += ext;
    if (make(candidate)) return candidate;
  }
}

std::string claim_numbered_file(const std::string& folder, std::string_view name) {
  // "out.srt" tries folder/out.srt, then folder/out_2.srt, and so on. The file is created empty
  // and closed, so the name is claimed for the caller.
  const auto [stem, ext] = core::path::splitext(name);
  return make_numbered(core::path::join(folder, std::string(stem)), ext, [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) throw errno_error(errno, path);
    return false;
  });
}

// Replaces a leading "/content" with APP_CONTENT_ROOT less its trailing slashes: root "/data/" and
// "/content/x" give "/data/x". When the variable is unset or empty, the path is returned
// unchanged.
std::string fixed_folder(std::string_view default_path) {
  const char* root = std::getenv("APP_CONTENT_ROOT");
  std::string_view prefix = "/content";
  if (root && *root && core::text::startswith(default_path, prefix)) {
    std::string r(root);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r + std::string(default_path.substr(prefix.size()));
  }
  return std::string(default_path);
}

}  // namespace core::fs
