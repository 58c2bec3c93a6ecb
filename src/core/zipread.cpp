/*
 * Reads the entries of a ZIP archive. The Reader constructor finds the end-of-central-directory
 * record (and a ZIP64 one through its locator), then walks the central directory into a list of
 * entries. Reader::read checks one entry's local header and streams its data to a sink, copied for
 * stored entries or decompressed by the Inflater for DEFLATE ones, and then checks the declared
 * size and the CRC-32. Every byte comes through a Source, a file or a memory buffer whose read_at
 * rejects any range past the end. When the sink returns false, the read stops at once and skips
 * the final checks.
 */
#include "core/zipread.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/zipstore.hpp"

namespace core::zip {

// ---------------------------------------------------------------- inflate

namespace {

// 15 is DEFLATE's longest code length. 32768 is its farthest back-reference, so a window of that
// size always holds the bytes a distance can reach.
constexpr int kMaxBits = 15;
constexpr size_t kWindow = 32768;

// A canonical Huffman code: the number of codes of each length and the
// symbols in code order.
struct Huffman {
  // count[0] counts the symbols that have no code; 288 is the largest alphabet, the fixed
  // literal/length code.
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[288];
};

// Builds the code of `n` symbols with these lengths. Returns 0 for a complete
// code (or one without any code), a negative number for an over-subscribed
// code and a positive one for an incomplete code.
int construct(Huffman& h, const uint8_t* length, int n) {
  // left is the number of unused codes at the current length: it starts at 1, doubles with each
  // length and drops by the codes used. For lengths {1,2,2}: length 1 gives 2-1=1 and length 2
  // gives 2-2=0, which is complete; for {1,1,1}, 2-3=-1 is over-subscribed.
  std::fill(std::begin(h.count), std::end(h.count), 0);
  for (int s = 0; s < n; ++s) h.count[length[s]]++;
  // With no lengths at all, symbol stays unfilled; decode on such a code throws instead of reading
  // it.
  if (h.count[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return left;
  }
  // offs[len] is where the symbols of that length start in symbol; filling in symbol order gives
  // the canonical order within each length.
  uint16_t offs[kMaxBits + 2];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
  for (int s = 0; s < n; ++s)
    if (length[s] != 0) h.symbol[offs[length[s]]++] = static_cast<uint16_t>(s);
  return left;
}

// Base values and extra-bit counts of DEFLATE's length symbols 257 to 285 and distance symbols 0
// to 29. Length symbol 265 is index 8: base 11 plus 1 extra bit gives 11 or 12.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Thrown out of flush through any depth of decoding and caught only in inflate, which turns it
// into a false result.
struct Stopped {};  // the sink asked to stop

ZipError bad(const std::string& what) { return ZipError(Fault::Damaged, "invalid DEFLATE data: " + what); }

class Inflater {
 public:
  // Keeps references only, so both callbacks must outlive the Inflater.
  Inflater(const std::function<size_t(char*, size_t)>& in, const std::function<bool(std::string_view)>& out)
      : in_(in), out_(out) {}

  // Each block header is a final-block bit and then a two-bit type; input after the final block is
  // not looked at.
  void run() {
    bool last = false;
    while (!last) {
      last = bits(1) == 1;
      switch (bits(2)) {
        case 0: stored(); break;
        case 1: codes(fixed().first, fixed().second); break;
        case 2: dynamic(); break;
        default: throw bad("invalid block type");
      }
    }
    flush();
  }

 private:
  const std::function<size_t(char*, size_t)>& in_;
  const std::function<bool(std::string_view)>& out_;
  char inbuf_[16384];
  size_t in_pos_ = 0, in_len_ = 0;
  // Bits are taken least significant first; after any bits() call, fewer than 8 are left over.
  uint64_t bitbuf_ = 0;
  int bitcnt_ = 0;
  unsigned char window_[kWindow];
  size_t wpos_ = 0, flushed_ = 0;  // next write place in the window; start of what is not yet handed out
  uint64_t total_ = 0;             // bytes written so far

  // Refills 16 KiB at a time; a refill that returns no bytes means the stream ended before its
  // final block.
  unsigned char byte() {
    if (in_pos_ == in_len_) {
      in_len_ = in_(inbuf_, sizeof inbuf_);
      in_pos_ = 0;
      if (in_len_ == 0) throw bad("the data ends before its last block");
    }
    return static_cast<unsigned char>(inbuf_[in_pos_++]);
  }

  // A count of 0 gives a mask of 0, so a zero-extra-bits field reads as 0 without taking input.
  int bits(int need) {
    while (bitcnt_ < need) {
      bitbuf_ |= static_cast<uint64_t>(byte()) << bitcnt_;
      bitcnt_ += 8;
    }
    const int v = static_cast<int>(bitbuf_ & ((1u << need) - 1));
    bitbuf_ >>= need;
    bitcnt_ -= need;
    return v;
  }

  // Hands out window_[flushed_, wpos_) and wraps to the start once the window is full. The bytes
  // stay in place, so back-references after the wrap still find them.
  void flush() {
    if (wpos_ > flushed_ &&
        !out_(std::string_view(reinterpret_cast<const char*>(window_) + flushed_, wpos_ - flushed_)))
      throw Stopped{};
    flushed_ = wpos_;
    if (wpos_ == kWindow) wpos_ = flushed_ = 0;
  }

  void put(unsigned char c) {
    window_[wpos_++] = c;
    // total_ counts every byte ever produced; codes() uses it to reject distances that reach
    // before the start.
    ++total_;
    if (wpos_ == kWindow) flush();
  }

  void stored() {
    // bitbuf_ holds only the rest of the current byte here, so clearing it aligns to the next byte
    // as stored blocks need.
    bitbuf_ = 0;  // the rest of the current byte
    bitcnt_ = 0;
    unsigned len = byte();
    len |= static_cast<unsigned>(byte()) << 8;
    unsigned nlen = byte();
    nlen |= static_cast<unsigned>(byte()) << 8;
    // NLEN is the one's complement of LEN: a LEN of 5 needs an NLEN of 0xFFFA.
    if (len != (~nlen & 0xFFFFu)) throw bad("invalid stored block lengths");
    while (len--) put(byte());
  }

  // Canonical decoding one bit at a time: first is the first code of length len and index is where
  // its symbols start. For A:1, B:2, C:2, the bits 1 then 1 make code 3; at length 2, first=2, so
  // 3-2=1 picks symbol[1+1], C.
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= bits(1);
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw bad("invalid code");
  }

  void codes(const Huffman& lencode, const Huffman& distcode) {
    for (;;) {
      int symbol = decode(lencode);
      if (symbol < 256) {
        put(static_cast<unsigned char>(symbol));
        continue;
      }
      if (symbol == 256) return;
      symbol -= 257;
      // The fixed code also defines symbols 286 and 287, which no stream may use.
      if (symbol >= 29) throw bad("invalid literal/length code");
      unsigned len = kLengthBase[symbol] + static_cast<unsigned>(bits(kLengthExtra[symbol]));
      symbol = decode(distcode);
      if (symbol >= 30) throw bad("invalid distance code");
      const unsigned dist = kDistBase[symbol] + static_cast<unsigned>(bits(kDistExtra[symbol]));
      if (dist > total_) throw bad("invalid distance too far back");
      while (len--) put(window_[(wpos_ + kWindow - dist) % kWindow]);
    }
  }

  static const std::pair<Huffman, Huffman>& fixed() {
    // Built once as a function-local static, which C++ initialises once even across threads; the
    // lengths are those of DEFLATE's fixed code. The 30 distance codes of length 5 make an
    // incomplete code, whose positive result is ignored.
    static const std::pair<Huffman, Huffman> codes = [] {
      std::pair<Huffman, Huffman> c;
      uint8_t lengths[288];
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
      construct(c.first, lengths, 288);
      std::fill(lengths, lengths + 30, 5);
      construct(c.second, lengths, 30);
      return c;
    }();
    return codes;
  }

  void dynamic() {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // HLIT, HDIST and HCLEN. The code-length code's lengths come in the permuted order; any left
    // unlisted stay 0.
    const int nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
    if (nlen > 286 || ndist > 30) throw bad("too many length or distance symbols");
    uint8_t lengths[286 + 30] = {};
    for (int k = 0; k < ncode; ++k) lengths[order[k]] = static_cast<uint8_t>(bits(3));
    Huffman lencode, distcode;
    if (construct(lencode, lengths, 19) != 0) throw bad("invalid code lengths set");
    int index = 0;
    // Symbols below 16 are lengths. 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10
    // zeros and 18 gives 11 to 138 zeros; a run may cross from the literal lengths into the
    // distance lengths, since both share one array.
    while (index < nlen + ndist) {
      int symbol = decode(lencode);
      if (symbol < 16) {
        lengths[index++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t len = 0;
      int repeat;
      if (symbol == 16) {
        if (index == 0) throw bad("invalid bit length repeat");
        len = lengths[index - 1];
        repeat = 3 + bits(2);
      } else if (symbol == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      if (index + repeat > nlen + ndist) throw bad("invalid bit length repeat");
      while (repeat--) lengths[index++] = len;
    }
    if (lengths[256] == 0) throw bad("invalid code -- missing end-of-block");
    // An incomplete code is taken only when it is a single code of length one.
    int err = construct(lencode, lengths, nlen);
    // With a positive result, every symbol having length 0 or 1 means exactly one code of length
    // one.
    if (err < 0 || (err > 0 && nlen != lencode.count[0] + lencode.count[1])) throw bad("invalid literal/lengths set");
    err = construct(distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist != distcode.count[0] + distcode.count[1])) throw bad("invalid distances set");
    codes(lencode, distcode);
  }
};

}  // namespace

// Returns true when the final block has been decoded and false when out asked to stop; damaged
// data throws ZipError.
bool inflate(const std::function<size_t(char*, size_t)>& in, const std::function<bool(std::string_view)>& out) {
  auto state = std::make_unique<Inflater>(in, out);  // its buffers are too large for the stack of a thread
  try {
    state->run();
  } catch (const Stopped&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- sources

namespace {

ZipError damaged(const std::string& what) { return ZipError(Fault::Damaged, what); }

// Opens read-only with close-on-exec and rejects directories; the size is taken once at open.
// read_at uses pread, so reads share no file position, and it loops over short reads and EINTR.
class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw errno_error(errno, path);
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      throw errno_error(err, path);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd_);
      throw errno_error(EISDIR, path);
    }
    size_ = static_cast<uint64_t>(st.st_size);
    path_ = path;
  }
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  void read_at(uint64_t offset, char* out, size_t n) const override {
    // offset is checked first, so size_ - offset cannot wrap around.
    if (offset > size_ || n > size_ - offset) throw damaged("a record reaches past the end of the file");
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw errno_error(errno, path_);
      }
      // A file that shrank after it was opened ends early, and that is reported as damage.
      if (got == 0) throw damaged("the file ended while it was read");
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string path_;
};

// Holds a string_view and owns nothing, so the caller keeps the bytes alive as long as the source.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  void read_at(uint64_t offset, char* out, size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset)
      throw damaged("a record reaches past the end of the file");
    std::memcpy(out, bytes_.data() + offset, n);
  }

 private:
  std::string_view bytes_;
};

}  // namespace

std::unique_ptr<Source> file_source(const std::string& path) { return std::make_unique<FileSource>(path); }
std::unique_ptr<Source> memory_source(std::string_view bytes) { return std::make_unique<MemorySource>(bytes); }

// ---------------------------------------------------------------- the directory

namespace {

// Record signatures and the fixed header sizes of the ZIP format.
constexpr uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50, kEnd64LocatorSig = 0x07064b50;
constexpr size_t kEndSize = 22, kEnd64Size = 56, kEnd64LocatorSize = 20, kCentralSize = 46, kLocalSize = 30;

// Little-endian reads from unaligned bytes; le16 returns 32 bits, so the 16-bit shift in le32
// stays in range.
uint32_t le16(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8;
}
uint32_t le32(const char* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

std::string read_string(const Source& s, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  if (n) s.read_at(offset, out.data(), n);
  return out;
}

// The end-of-central-directory record as zipfile finds it: right at the end
// of the file, else the last one within the 64 KiB of comment space before
// the end. Fills the directory's size, offset and where the record lies.
struct End {
  uint64_t cd_size = 0, cd_offset = 0, location = 0;
  bool zip64 = false;
};

// The fast path takes a record that ends the file with a zero comment length. Otherwise the last
// 64 KiB plus 22 bytes are scanned backwards and the first signature found from the end decides:
// if fewer than 22 bytes follow it, the file is not taken as a ZIP.
bool find_end(const Source& s, End& end) {
  const uint64_t file_size = s.size();
  if (file_size < kEndSize) return false;
  std::string tail;
  uint64_t record = 0;
  std::string last = read_string(s, file_size - kEndSize, kEndSize);
  if (le32(last.data()) == kEndSig && last[20] == 0 && last[21] == 0) {
    tail = last;
    record = file_size - kEndSize;
  } else {
    const uint64_t from = file_size > (1u << 16) + kEndSize ? file_size - (1u << 16) - kEndSize : 0;
    std::string data = read_string(s, from, static_cast<size_t>(file_size - from));
    for (size_t at = data.size() >= 4 ? data.size() - 4 : 0;; --at) {
      if (le32(data.data() + at) == kEndSig) {
        if (data.size() - at < kEndSize) return false;
        tail = data.substr(at, kEndSize);
        record = from + at;
        break;
      }
      if (at == 0) return false;
    }
  }
  // The disk number must be 0; the directory's size and offset sit at bytes 12 and 16.
  if (le16(tail.data() + 4) != 0) throw ZipError(Fault::Unsupported, "an archive that spans several disks");
  end.cd_size = le32(tail.data() + 12);
  end.cd_offset = le32(tail.data() + 16);
  end.location = record;
  // A ZIP64 end record, found through its locator right before this record.
  if (record >= kEnd64LocatorSize) {
    std::string locator = read_string(s, record - kEnd64LocatorSize, kEnd64LocatorSize);
    if (le32(locator.data()) == kEnd64LocatorSig) {
      // The locator's disk number and disk count must show a single disk.
      if (le32(locator.data() + 4) != 0 || le32(locator.data() + 16) > 1)
        throw ZipError(Fault::Unsupported, "an archive that spans several disks");
      if (record >= kEnd64LocatorSize + kEnd64Size) {
        std::string e64 = read_string(s, record - kEnd64LocatorSize - kEnd64Size, kEnd64Size);
        if (le32(e64.data()) == kEnd64Sig) {
          // The 64-bit directory size and offset replace the 32-bit ones.
          end.cd_size = le64(e64.data() + 40);
          end.cd_offset = le64(e64.data() + 48);
          end.zip64 = true;
        }
      }
    }
  }
  return true;
}

// The ZIP64 extra field of a central directory entry fills in the sizes and
// the offset that the entry itself holds as 0xFFFFFFFF.
void decode_extra(std::string_view extra, ReadEntry& e) {
  while (extra.size() >= 4) {
    const uint32_t type = le16(extra.data()), len = le16(extra.data() + 2);
    if (len + 4 > extra.size()) throw damaged("a corrupt extra field");
    if (type == 1) {
      std::string_view data = extra.substr(4, len);
      auto take = [&data](uint64_t& field) {
        if (data.size() < 8) throw damaged("a corrupt ZIP64 extra field");
        field = le64(data.data());
        data.remove_prefix(8);
      };
      if (e.size == 0xFFFFFFFFu) take(e.size);
      if (e.compressed_size == 0xFFFFFFFFu) take(e.compressed_size);
      if (e.local_offset == 0xFFFFFFFFu) take(e.local_offset);
    }
    extra.remove_prefix(len + 4);
  }
}

}  // namespace

Reader::Reader(std::unique_ptr<Source> source, size_t max_entries) : source_(std::move(source)) {
  const Source& s = *source_;
  End end;
  if (!find_end(s, end)) throw ZipError(Fault::NotZip, "no end-of-central-directory record");
  // Bytes before the archive (a self-extractor's) shift every offset.
  const uint64_t records = end.zip64 ? kEnd64Size + kEnd64LocatorSize : 0;
  if (end.location < end.cd_size + end.cd_offset + records) throw damaged("a bad offset for the central directory");
  // concat is how far the end record lies past where the directory says it should end. A directory
  // at 1000 of 200 bytes whose end record lies at 1300 gives 100, added to every local offset.
  // With ZIP64, the 76 bytes of its two records come in between.
  const uint64_t concat = end.location - end.cd_size - end.cd_offset - records;
  uint64_t at = end.cd_offset + concat, total = 0;
  // Record lengths are added up until they reach cd_size; the max_entries limit is checked before
  // each record is read.
  while (total < end.cd_size) {
    if (entries_.size() == max_entries)
      throw ZipError(Fault::TooLarge, "more than " + std::to_string(max_entries) + " entries");
    char head[kCentralSize];
    s.read_at(at, head, kCentralSize);
    if (le32(head) != kCentralSig) throw damaged("a bad central directory record");
    ReadEntry e;
    e.flags = le16(head + 8);
    e.method = le16(head + 10);
    e.crc = le32(head + 16);
    e.compressed_size = le32(head + 20);
    e.size = le32(head + 24);
    const size_t name_len = le16(head + 28), extra_len = le16(head + 30), comment_len = le16(head + 32);
    e.local_offset = le32(head + 42);
    e.name = read_string(s, at + kCentralSize, name_len);
    decode_extra(read_string(s, at + kCentralSize + name_len, extra_len), e);
    e.local_offset += concat;
    const uint64_t record = kCentralSize + name_len + extra_len + comment_len;
    at += record;
    total += record;
    entries_.push_back(std::move(e));
  }
}

void Reader::read(size_t k, const std::function<bool(std::string_view)>& sink) const {
  const ReadEntry& e = entries_.at(k);
  const Source& s = *source_;
  // Bits 0 and 6 mark encryption and bit 5 patched data; only methods 0 (stored) and 8 (DEFLATE)
  // are read.
  if (e.flags & 0x41) throw ZipError(Fault::Unsupported, "an encrypted entry");
  if (e.flags & 0x20) throw ZipError(Fault::Unsupported, "compressed patched data");
  if (e.method != 0 && e.method != 8)
    throw ZipError(Fault::Unsupported, "compression method " + std::to_string(e.method));
  char head[kLocalSize];
  s.read_at(e.local_offset, head, kLocalSize);
  if (le32(head) != kLocalSig) throw damaged("a bad local file header");
  const size_t name_len = le16(head + 26), extra_len = le16(head + 28);
  if (read_string(s, e.local_offset + kLocalSize, name_len) != e.name)
    throw damaged("the names in the directory and the local header differ");
  // The data starts after the local header's own name and extra field, whose length may differ
  // from the directory's.
  const uint64_t data = e.local_offset + kLocalSize + name_len + extra_len;
  if (data > s.size() || e.compressed_size > s.size() - data)
    throw damaged("an entry reaches past the end of the file");

  uint64_t written = 0;
  uint32_t crc = 0;
  bool stopped = false;
  // Rejects a piece that would exceed the declared size before the sink ever sees it, and keeps a
  // running CRC-32. A sink that declines stops the read and sets stopped.
  auto count = [&](std::string_view piece) {
    if (piece.size() > e.size - written) throw damaged("an entry holds more data than its declared size");
    written += piece.size();
    crc = crc32(piece.data(), piece.size(), crc);
    if (sink(piece)) return true;
    stopped = true;
    return false;
  };
  uint64_t offset = data;
  const uint64_t data_end = data + e.compressed_size;
  if (e.method == 0) {
    if (e.compressed_size != e.size) throw damaged("a stored entry whose two sizes differ");
    // At most 64 KiB; an empty stored entry gets an empty buffer and no reads.
    std::string buffer(std::min<uint64_t>(e.size, 65536), '\0');
    while (offset < data_end) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), data_end - offset));
      s.read_at(offset, buffer.data(), n);
      offset += n;
      if (!count(std::string_view(buffer.data(), n))) return;
    }
  } else {
    // Never reads past compressed_size. Once that is used up it returns 0, which the Inflater
    // reports as data ending before the final block.
    auto in = [&](char* out, size_t n) -> size_t {
      n = static_cast<size_t>(std::min<uint64_t>(n, data_end - offset));
      if (n) s.read_at(offset, out, n);
      offset += n;
      return n;
    };
    // inflate's result is not used; stopped says whether the sink ended the read. Compressed bytes
    // left after the final block are not checked.
    inflate(in, count);
    if (stopped) return;
  }
  // Reached only when the sink took every piece: the total and the CRC must equal the directory's
  // values.
  if (written != e.size) throw damaged("an entry holds less data than its declared size");
  if (crc != e.crc) throw damaged("a bad CRC-32");
}

}  // namespace core::zip
