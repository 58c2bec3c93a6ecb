// File-system helpers shared by every module: reading and writing text files
// the way the application's Python side expects, run folders and the fixed
// folders of the transcription.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.hpp"

namespace core::fs {

// Raised when bytes are not valid UTF-8; the bindings turn it into UnicodeDecodeError.
// For the bytes of a file, `reason` is the whole message the user reads (see
// not_utf8_message) and `of_file` is set: the bindings then show the reason
// alone, without the codec's English sentence in front of it.
class DecodeError : public Error {
 public:
  DecodeError(std::string data, size_t start, size_t end, std::string reason, bool of_file = false)
      : Error(ErrKind::Value, of_file ? reason : "'utf-8' codec can't decode byte: " + reason), data(std::move(data)),
        start(start), end(end), reason(std::move(reason)), of_file(of_file) {}
  std::string data;
  size_t start, end;
  std::string reason;
  bool of_file;
};

// Bytes as UTF-8 text for a message: each byte that is not part of valid
// UTF-8 is written as \xNN (a file name need not be UTF-8; a message must be).
std::string shown(std::string_view bytes);

// The bytes with each byte that is not part of valid UTF-8 replaced by
// `stand_in`, one byte for one, so positions keep: the regular expressions
// take UTF-8 only, and a file's name may hold other bytes.
std::string with_invalid_bytes_as(std::string_view bytes, char stand_in);

// The message for a file that is not UTF-8 text, Japanese first: which file
// (its last component), what to do, and the codec's own account of the bad
// bytes (`codec_error`, as Python's UnicodeDecodeError words it).
std::string not_utf8_message(const std::string& path, const std::string& codec_error);

// Whether a failed write means the file system had no room for it: the disk
// is full (ENOSPC), the user's quota is used up (EDQUOT), or the file would be
// larger than the process may write (EFBIG).
bool is_no_room(int err);
// The message for such a failure, Japanese first: the file by its last
// component only (never the server's folders), what happened and what to do.
// An empty `path` gives the message without a name.
std::string no_room_message(int err, const std::string& path);

// The whole file (or its first `limit` bytes); a file that cannot be read
// raises the error Python's open() would (FileNotFoundError,
// IsADirectoryError, PermissionError, ...).
std::string read_bytes(const std::string& path, size_t limit = SIZE_MAX);
// Position of the first invalid UTF-8 sequence, or npos.
size_t utf8_error_at(std::string_view s, size_t* bad_len = nullptr, std::string* reason = nullptr);
// Throws DecodeError; `path`, when given, is the file the bytes were read from
// (and then a NUL byte, as UTF-16 text holds, is no UTF-8 text either).
void check_utf8(const std::string& bytes, const std::string& path = "");
// open(path, encoding="utf-8").read(): universal newlines applied.
std::string read_text(const std::string& path);
// open(path, encoding="utf-8", newline="").read(): line ends kept as they are.
std::string read_text_raw(const std::string& path);

// Writes a whole file through a temporary name in the same folder and renames
// it into place, so no half-written file is ever left under the final name.
void write_file_atomic(const std::string& path, std::string_view data);
// Writes several files so, (path, bytes) each, and renames them into place in
// the order given. When one fails, the files before it stand written and none
// after it, and its error is raised.
void write_files_atomic(const std::vector<std::pair<std::string, std::string_view>>& files);

// Creates a new empty file in the folder of `path` (mode as a plain open()
// gives) and returns its name: ".part-XXXXXX" followed by `ext`. The name is
// short, so it fits wherever the result's own name fits. The file descriptor
// is returned through fd_out when given, else closed.
std::string temp_file_beside(const std::string& path, const std::string& ext = "", int* fd_out = nullptr);
// Whether a file name (no folder) is one that temp_file_beside gives for `ext`.
bool is_temp_file_name(std::string_view name, std::string_view ext = "");

bool exists(const std::string& path);
bool is_dir(const std::string& path);
void makedirs(const std::string& path);  // os.makedirs(path, exist_ok=True)

// A new folder named "tempdir_" + local time "%Y%m%d%H%M%S" under tmp_root.
// When a folder of that name exists already, "_2", "_3", ... is appended, so two
// calls never share a folder and never overwrite each other's files.
std::string make_run_folder(const std::string& tmp_root);

// The first of `base` + `ext`, `base` + "_2" + `ext`, `base` + "_3" + `ext`, ...
// that `make` makes: it gives false when that name is taken (and throws for
// any other failure). Run folders and finished files are numbered so.
std::string make_numbered(const std::string& base, std::string_view ext,
                          const std::function<bool(const std::string&)>& make);
// A new empty file in `folder` named `name`, or when that is taken the
// stem numbered before the extension ("talk.mp3", "talk_2.mp3", ...), made
// so that no existing file is ever replaced; gives its path.
std::string claim_numbered_file(const std::string& folder, std::string_view name);

// The transcription's fixed folders live under "/content". The environment
// variable APP_CONTENT_ROOT, when set, takes the place of that "/content" prefix.
std::string fixed_folder(std::string_view default_path);

}  // namespace core::fs
