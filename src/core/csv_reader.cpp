// csv.reader's default dialect (delimiter ",", quote '"', doubled quotes,
// no escape character, strict off), fed line by line as io.StringIO with
// newline="" hands the text over: lines end after "\n", "\r" or "\r\n".
#include "core/csv_reader.hpp"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/fsio.hpp"

namespace core::csv {

namespace {

// csv.field_size_limit() default.
constexpr size_t kFieldLimit = 131072;

enum State { START_RECORD, START_FIELD, IN_FIELD, IN_QUOTED_FIELD, QUOTE_IN_QUOTED_FIELD, EAT_CRNL };

constexpr int EOL = -2;

class Parser {
 public:
  Rows rows;

  void feed_line(std::string_view line) {
    for (char ch : line) process(static_cast<unsigned char>(ch));
    process(EOL);
    if (state_ == START_RECORD) {
      rows.push_back(std::move(fields_));
      fields_.clear();
    }
  }

  void finish() {
    // Input ended inside a record: the reader saves what it has (strict off).
    if (state_ != START_RECORD && (field_len_ != 0 || state_ == IN_QUOTED_FIELD)) {
      save_field();
      rows.push_back(std::move(fields_));
      fields_.clear();
    }
  }

 private:
  State state_ = START_RECORD;
  Row fields_;
  std::string field_;
  size_t field_len_ = 0;  // in characters, as the field limit counts them

  void save_field() {
    fields_.push_back(std::move(field_));
    field_.clear();
    field_len_ = 0;
  }

  void add_char(int c) {
    if ((c & 0xC0) != 0x80) {  // a UTF-8 continuation byte does not start a new character
      if (field_len_ >= kFieldLimit)
        throw core::value_error("field larger than field limit (" + std::to_string(kFieldLimit) + ")");
      ++field_len_;
    }
    field_.push_back(static_cast<char>(c));
  }

  static bool is_nl(int c) { return c == '\n' || c == '\r'; }

  void process(int c) {
    switch (state_) {
      case START_RECORD:
        if (c == EOL) return;  // blank line: an empty row
        if (is_nl(c)) {
          state_ = EAT_CRNL;
          return;
        }
        state_ = START_FIELD;
        [[fallthrough]];
      case START_FIELD:
        if (is_nl(c) || c == EOL) {
          save_field();
          state_ = c == EOL ? START_RECORD : EAT_CRNL;
        } else if (c == '"') {
          state_ = IN_QUOTED_FIELD;
        } else if (c == ',') {
          save_field();
        } else {
          add_char(c);
          state_ = IN_FIELD;
        }
        return;
      case IN_FIELD:
        if (is_nl(c) || c == EOL) {
          save_field();
          state_ = c == EOL ? START_RECORD : EAT_CRNL;
        } else if (c == ',') {
          save_field();
          state_ = START_FIELD;
        } else {
          add_char(c);
        }
        return;
      case IN_QUOTED_FIELD:
        if (c == EOL) return;
        if (c == '"')
          state_ = QUOTE_IN_QUOTED_FIELD;
        else
          add_char(c);
        return;
      case QUOTE_IN_QUOTED_FIELD:
        if (c == '"') {
          add_char(c);
          state_ = IN_QUOTED_FIELD;
        } else if (c == ',') {
          save_field();
          state_ = START_FIELD;
        } else if (is_nl(c) || c == EOL) {
          save_field();
          state_ = c == EOL ? START_RECORD : EAT_CRNL;
        } else {
          add_char(c);
          state_ = IN_FIELD;
        }
        return;
      case EAT_CRNL:
        if (is_nl(c)) return;
        if (c == EOL) {
          state_ = START_RECORD;
          return;
        }
        throw core::value_error(
            "new-line character seen in unquoted field - do you need to open the file with newline=''?");
    }
  }
};

// What tells an edited file from the one read before. The change time is
// there because an edit in place can keep the size and put the old
// modification time back (os.utime, tools that keep times), while the change
// time moves with every edit and cannot be set back.
struct FileKey {
  dev_t dev;
  ino_t ino;
  off_t size;
  long long mtime_ns;
  long long ctime_ns;
  bool operator==(const FileKey& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns;
  }
};

long long ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool stat_key(const std::string& path, FileKey& key) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  key.dev = st.st_dev;
  key.ino = st.st_ino;
  key.size = st.st_size;
  key.mtime_ns = ns_of(st.st_mtim);
  key.ctime_ns = ns_of(st.st_ctim);
  return true;
}

// File times advance in ticks of the file system's clock, coarser than a
// nanosecond. A file whose change time was this recent when it was looked at
// may be edited again within the same tick, keeping its key; its text is
// compared instead until the key is older than that.
constexpr long long kSettleNs = 2000000000LL;

bool settled(const FileKey& key) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ns_of(now) - key.ctime_ns > kSettleNs;
}

}  // namespace

Rows read(std::string_view text) {
  Parser p;
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
    if (j < n) {
      if (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n')
        j += 2;
      else
        j += 1;
    }
    p.feed_line(text.substr(i, j - i));
    i = j;
  }
  p.finish();
  return std::move(p.rows);
}

std::shared_ptr<const Rows> read_file(const std::string& path) {
  struct Cached {
    FileKey key;
    bool settled;
    std::string text;  // kept while not settled
    std::shared_ptr<const Rows> rows;
  };
  static std::mutex mu;
  static std::unordered_map<std::string, Cached> cache;

  FileKey key{};
  const bool have_key = stat_key(path, key);
  const bool key_settled = have_key && settled(key);
  std::shared_ptr<const Rows> same_key_rows;
  std::string same_key_text;
  if (have_key) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(path);
    if (it != cache.end() && it->second.key == key) {
      if (it->second.settled) return it->second.rows;
      same_key_rows = it->second.rows;
      same_key_text = it->second.text;
    }
  }
  // Reading raises what open() and decoding would (missing file, bad UTF-8).
  std::string text = core::fs::read_text_raw(path);
  std::shared_ptr<const Rows> rows =
      same_key_rows && text == same_key_text ? same_key_rows : std::make_shared<const Rows>(read(text));
  if (have_key) {
    std::lock_guard<std::mutex> lock(mu);
    cache[path] = Cached{key, key_settled, key_settled ? std::string() : std::move(text), rows};
  }
  return rows;
}

}  // namespace core::csv
