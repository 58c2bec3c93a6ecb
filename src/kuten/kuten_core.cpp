#include "kuten/kuten_core.hpp"

#include <algorithm>
#include <cmath>

#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace kuten {

namespace tx = core::text;

namespace {

constexpr Micros kMicrosPerSecond = 1000000;
// Spans handled natively: up to 100000 days, where microseconds still count
// exactly in a double.
constexpr Micros kMaxMicros = 100000LL * 86400LL * kMicrosPerSecond;

long long floordiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string pad(long long v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

bool is_mark(char32_t c) { return c == U'\u3002' || c == U'\uFF1F' || c == U'?'; }

// Closing brackets and quotes: after a sentence mark they end the same piece.
bool is_closer(char32_t c) {
  switch (c) {
    case U'\u300D':  // 」
    case U'\u300F':  // 』
    case U'\uFF09':  // ）
    case U'\uFF3D':  // ］
    case U'\uFF5D':  // ｝
    case U'\u3009':  // 〉
    case U'\u300B':  // 》
    case U'\u3011':  // 】
    case U'\u3015':  // 〕
    case U'\u201D':  // ”
    case U'\u2019':  // ’
    case U')':
    case U']': return true;
    default: return false;
  }
}

}  // namespace

Micros micros_from_seconds(double seconds) {
  if (!std::isfinite(seconds)) throw core::value_error("cannot convert float to a time span");
  // As timedelta's constructor: the whole seconds exactly, the fraction scaled
  // to microseconds, and the leftover below one microsecond rounded half to even.
  double whole_s;
  double frac = std::modf(seconds, &whole_s);
  if (std::fabs(whole_s) * kMicrosPerSecond > static_cast<double>(kMaxMicros))
    throw core::value_error("time span out of range");
  Micros us = static_cast<Micros>(whole_s) * kMicrosPerSecond;
  if (frac == 0.0) return us;
  double whole_us;
  double leftover = std::modf(1e6 * frac, &whole_us);
  us += static_cast<Micros>(whole_us);
  double rounded = std::round(leftover);
  if (std::fabs(rounded - leftover) == 0.5) {
    int odd = static_cast<int>(us & 1);
    rounded = 2.0 * std::round((leftover + odd) * 0.5) - odd;
  }
  return us + static_cast<Micros>(rounded);
}

std::string bracket_swap(std::string_view text) {
  std::string s = tx::replace(text, "\u3002\u300D", "\u300D\u3002");
  s = tx::replace(s, "\uFF1F\u300D", "\u300D\uFF1F");
  return tx::replace(s, "?\u300D", "\u300D?");
}

std::string bracket_restore(std::string_view text) {
  std::string s = tx::replace(text, "\u300D\u3002", "\u3002\u300D");
  s = tx::replace(s, "\u300D\uFF1F", "\uFF1F\u300D");
  return tx::replace(s, "\u300D?", "?\u300D");
}

Micros shown_end(Micros start, Micros end) { return end > start ? end : start + core::subs::kMinCueMillis * 1000; }

std::vector<Piece> split_caption(std::string_view text, Micros start, Micros end) {
  // Cut before the bracket swap: the swap moves a closing bracket in front of
  // the one mark before it, which in a run of marks ("？？」") is not the mark
  // that ends its sentence. Each piece is swapped on its own; no swapped pair
  // spans two pieces, since a piece takes every closing bracket after its mark.
  const std::string work(tx::strip(text));

  std::vector<std::string> pieces;
  std::string cur;
  for (size_t i = 0; i < work.size();) {
    size_t from = i;
    char32_t c = tx::next_cp(work, i);
    if (is_mark(c)) {
      // The mark and the closing brackets and quotes after it end the piece.
      for (size_t j = i; j < work.size() && is_closer(tx::next_cp(work, j));) i = j;
      cur.append(work, from, i - from);
      pieces.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur.append(work, from, i - from);
  }
  if (!cur.empty()) pieces.push_back(std::move(cur));

  std::vector<Piece> out;
  if (pieces.empty()) return out;
  end = shown_end(start, end);
  const double total = total_seconds(end - start);
  const double chars = static_cast<double>(tx::cp_count(work));
  Micros run = start;
  for (size_t k = 0; k < pieces.size(); ++k) {
    Micros piece_end;
    if (k + 1 == pieces.size()) {
      piece_end = end;  // the shares' rounding never moves the caption's end
    } else {
      double share = total * static_cast<double>(tx::cp_count(pieces[k])) / chars;
      piece_end = std::min(run + micros_from_seconds(share), end);
    }
    out.push_back({bracket_swap(pieces[k]), run, piece_end});
    run = piece_end;
  }
  return out;
}

std::optional<Micros> parse_vtt_time(std::string_view text) {
  std::u32string s = tx::to_u32(text);
  auto digits = [&](size_t pos, size_t n, long long& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t k = pos; k < pos + n; ++k) {
      int d = tx::decimal_value(s[k]);
      if (d < 0) return false;
      value = value * 10 + d;
    }
    return true;
  };
  // MM:SS.mmm at pos
  auto clock = [&](size_t pos, long long& mi, long long& se, long long& ms) {
    return digits(pos, 2, mi) && pos + 2 < s.size() && s[pos + 2] == U':' && digits(pos + 3, 2, se) &&
           pos + 5 < s.size() && s[pos + 5] == U'.' && digits(pos + 6, 3, ms);
  };
  long long hours = 0, mi = 0, se = 0, ms = 0;
  size_t k = 0;
  while (k < s.size() && tx::decimal_value(s[k]) >= 0) ++k;
  bool ok = false;
  if (k > 0 && k < s.size() && s[k] == U':' && clock(k + 1, mi, se, ms)) {
    if (k > 12) throw core::value_error("time span out of range: " + std::string(text));
    digits(0, k, hours);
    ok = true;
  } else {
    ok = clock(0, mi, se, ms);
  }
  if (!ok) return std::nullopt;
  if (hours > kMaxMicros / (3600 * kMicrosPerSecond))
    throw core::value_error("time span out of range: " + std::string(text));
  Micros us = ((hours * 60 + mi) * 60 + se) * kMicrosPerSecond + ms * 1000;
  if (us > kMaxMicros) throw core::value_error("time span out of range: " + std::string(text));
  return us;
}

std::string format_vtt_time(Micros us) {
  long long whole = static_cast<long long>(std::trunc(total_seconds(us)));
  long long hours = floordiv(whole, 3600);
  long long rest = whole - hours * 3600;
  long long micro = us - floordiv(us, kMicrosPerSecond) * kMicrosPerSecond;
  return std::to_string(hours) + ":" + pad(rest / 60, 2) + ":" + pad(rest % 60, 2) + "." + pad(micro / 1000, 3);
}

// ------------------------------------------------------------- WebVTT captions

namespace {

using core::subs::digits_only;
using core::subs::is_block_keyword;
using core::subs::starts_with_digit;
using core::subs::starts_with_word;

// Blocks that hold no cue: the file header and comment, style and region blocks.
bool starts_non_cue_block(std::string_view line) { return starts_with_word(line, "WEBVTT") || is_block_keyword(line); }

struct Timing {
  Micros start, end;
};

// The two times of a timing line, blanks around "-->" optional, cue settings
// after the end time ignored. nullopt when a time cannot be read; bad_part
// then names it.
std::optional<Timing> read_timing(std::string_view line, std::string& bad_part) {
  size_t arrow = line.find("-->");
  std::string_view left = tx::strip(line.substr(0, arrow));
  std::string_view right = tx::strip(line.substr(arrow + 3));
  auto s = parse_vtt_time(left);
  if (!s) {
    bad_part = std::string(left);
    return std::nullopt;
  }
  auto e = parse_vtt_time(right);
  if (!e) {
    bad_part = std::string(right);
    return std::nullopt;
  }
  return Timing{*s, *e};
}

}  // namespace

std::vector<std::string> caption_lines(const std::vector<std::string>& all, std::vector<std::string> cut) {
  auto arrows = [](const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const std::string& line : lines)
      for (size_t at = line.find("-->"); at != std::string::npos; at = line.find("-->", at + 3)) ++n;
    return n;
  };
  if (arrows(cut) >= arrows(all)) return cut;
  // Every line, broken where the header cut breaks them.
  std::string whole;
  for (const std::string& line : all) whole += line;
  return tx::splitlines(whole);
}

std::vector<Caption> read_vtt_captions(const std::vector<std::string>& lines) {
  std::vector<Caption> out;
  Caption cur;
  bool skipping = false;
  size_t block_lines = 0;       // text lines appended since the last blank line
  size_t block_start = 0;       // length of cur.text at the last blank line
  size_t last_line_start = 0;   // length of cur.text before its last text line
  bool last_is_number = false;  // that last text line is digits only

  auto fresh = [&] {
    cur = Caption();
    block_lines = 0;
    block_start = 0;
    last_is_number = false;
  };
  auto is_fresh = [&] { return !cur.id && !cur.start && cur.text.empty(); };

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view raw = lines[i];
    if (i == 0 && tx::startswith(raw, "\uFEFF")) raw.remove_prefix(3);  // a byte-order mark is no text
    std::string_view line = tx::strip(raw);

    if (line.empty()) {
      skipping = false;
      if (cur.start) {
        out.push_back(std::move(cur));
        fresh();
      } else {
        block_lines = 0;
        block_start = cur.text.size();
      }
      continue;
    }
    if (skipping) {
      std::string bad;
      if (!tx::contains(line, "-->") || !read_timing(line, bad)) continue;
      skipping = false;  // a cue right after the header or a comment, with no blank line between
    }
    if (is_fresh() && starts_non_cue_block(line)) {
      skipping = true;
      continue;
    }
    if (tx::contains(line, "-->")) {
      std::string bad;
      std::optional<Timing> t = read_timing(line, bad);
      if (cur.start) {
        if (!t) {  // an arrow inside the text of a timed cue
          last_line_start = cur.text.size();
          last_is_number = false;
          cur.text.append(line);
          cur.text.push_back(' ');
          continue;
        }
        // The next cue begins without a blank line before it; a number line
        // that ended the text was its number.
        std::optional<std::string> next_id;
        if (last_is_number) {
          next_id = tx::strip(std::string_view(cur.text).substr(last_line_start));
          cur.text.resize(last_line_start);
        }
        out.push_back(std::move(cur));
        fresh();
        cur.id = std::move(next_id);
      }
      if (!t) throw core::value_error("Invalid time format: " + bad);
      if (!cur.id && block_lines == 1) {
        // A single line right before the timing line is the cue's identifier.
        cur.id = tx::strip(std::string_view(cur.text).substr(block_start));
        cur.text.resize(block_start);
      }
      cur.start = t->start;
      cur.end = t->end;
      continue;
    }
    if (!cur.id && !cur.start && starts_with_digit(line)) {
      cur.id = std::string(line);
      continue;
    }
    last_line_start = cur.text.size();
    last_is_number = digits_only(line);
    cur.text.append(line);
    cur.text.push_back(' ');
    ++block_lines;
  }
  if (cur.start) out.push_back(std::move(cur));
  return out;
}

std::string vtt_file_text(const std::vector<Caption>& captions) {
  std::string out = "WEBVTT\n\n";
  for (const Caption& c : captions) {
    out += c.id.value();
    out += '\n';
    out += format_vtt_time(c.start.value());
    out += " --> ";
    out += format_vtt_time(c.end.value());
    out += '\n';
    out += tx::strip(bracket_restore(c.text));
    out += "\n\n";
  }
  return out;
}

std::optional<CaptionFile> caption_file_kind(std::string_view path) {
  if (tx::endswith(path, ".vtt")) return CaptionFile::Vtt;
  if (tx::endswith(path, ".srt")) return CaptionFile::Srt;
  return std::nullopt;
}

std::string output_name(std::string_view input_path, CaptionFile kind, std::set<std::string>& used) {
  const std::string_view suffix = kind == CaptionFile::Vtt ? "_sp_ja.vtt" : "_sp_ja.srt";
  std::string base = core::path::splitext(core::path::basename(input_path)).first;
  if (tx::endswith(base, "_ja")) base.resize(base.size() - 3);
  std::string name = base + std::string(suffix);
  for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n) + std::string(suffix);
  used.insert(name);
  return name;
}

}  // namespace kuten
