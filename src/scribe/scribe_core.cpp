#include "scribe/scribe_core.hpp"

#include <cmath>
#include <cstdio>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"

namespace scribe::transcript {

namespace txt = core::text;

namespace {

constexpr std::string_view kDot = "[dot]";

bool starts_with_mark(std::string_view word) {
  if (word.empty()) return false;
  switch (word[0]) {
    case '.':
    case ',':
    case '?':
    case '!':
    case ';':
    case ':': return true;
    default: return false;
  }
}

// json's float form: repr, with NaN and the infinities as json writes them.
std::string json_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return core::num::repr(v);
}

// json's string form with ensure_ascii=False: only the quotation mark, the
// backslash and characters below U+0020 are escaped.
void json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

bool ends_cue(std::string_view word) { return txt::endswith(word, ".") || txt::endswith(word, "?"); }

}  // namespace

const char* const kLongSegmentFound = "60秒以上のセグメントが見つかりました。ピリオド付加をご検討下さい";
const char* const kNoLongSegment = "長時間(>60秒）のセグメントはありません。";

std::vector<WordStamp> merge_words(const std::vector<WordStamp>& words) {
  std::vector<WordStamp> merged;
  merged.reserve(words.size());
  for (const WordStamp& w : words) {
    if (starts_with_mark(w.word) && !merged.empty()) {
      merged.back().word += w.word;
      merged.back().end = w.end;
    } else {
      merged.push_back(w);
    }
  }
  return merged;
}

void apply_dictionary(std::vector<WordStamp>& words, const core::dict::Dictionary& dictionary) {
  for (WordStamp& w : words) w.word = dictionary.apply(w.word);
}

std::vector<WordStamp> restore_dots(const std::vector<WordStamp>& words) {
  std::vector<WordStamp> out;
  out.reserve(words.size());
  for (const WordStamp& w : words) out.push_back({w.start, w.end, txt::replace(w.word, kDot, ".")});
  return out;
}

std::string words_json(const std::vector<WordStamp>& words) {
  if (words.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < words.size(); ++i) {
    const WordStamp& w = words[i];
    out += "    {\n        \"start\": ";
    out += json_number(w.start);
    out += ",\n        \"end\": ";
    out += json_number(w.end);
    out += ",\n        \"word\": ";
    json_string(out, w.word);
    out += "\n    }";
    if (i + 1 < words.size()) out += ",";
    out += "\n";
  }
  out += "]";
  return out;
}

std::vector<Cue> cut_cues(const std::vector<WordStamp>& words) {
  std::vector<Cue> cues;
  long number = 1;
  std::string text;
  bool open = false;
  double start = 0.0, end = 0.0;
  for (const WordStamp& w : words) {
    if (!open) {
      start = w.start;
      open = true;
    }
    text += w.word;
    end = w.end;
    if (ends_cue(w.word)) {
      cues.push_back({number, start, end, std::string(txt::strip(text))});
      ++number;
      text.clear();
      open = false;
    }
  }
  if (!txt::strip(text).empty()) cues.push_back({number, start, end, std::string(txt::strip(text))});
  return cues;
}

std::string srt_text(const std::vector<Cue>& cues, const std::function<std::string(double)>& format_timestamp) {
  std::string out;
  for (const Cue& c : cues) {
    std::string start_time = format_timestamp(c.start);
    std::string end_time = format_timestamp(c.end);
    out += std::to_string(c.number);
    out += "\n";
    out += start_time;
    out += " --> ";
    out += end_time;
    out += "\n";
    out += txt::replace(c.text, kDot, ".");
    out += "\n\n";
  }
  return out;
}

std::string nr_text(const std::vector<WordStamp>& words) {
  std::string out;
  for (const WordStamp& w : words) {
    if (out.empty())
      out += txt::lstrip(w.word);
    else
      out += w.word;
  }
  return txt::replace(out, kDot, "");
}

std::string r_text(const std::vector<WordStamp>& words) {
  std::string out;
  double previous_word_end = 0.0;
  bool first = true;
  for (const WordStamp& w : words) {
    if (first || txt::endswith(out, "\n"))
      out += txt::strip(w.word);
    else
      out += w.word;
    if (txt::contains(w.word, ".")) {
      if (w.start - previous_word_end >= 0.5) out += "\n";
      previous_word_end = w.end;
    }
    first = false;
  }
  return txt::replace(out, kDot, ".");
}

std::vector<std::string> srt_doc_paragraphs(std::string_view srt_content) {
  std::vector<std::string> paragraphs;
  bool have_number = false;
  std::string number;
  bool have_timestamp = false;
  std::string timestamp;
  std::vector<std::string> text;
  auto write_cue = [&](bool separator) {
    paragraphs.push_back(number);
    paragraphs.push_back(have_timestamp ? timestamp : "None");
    paragraphs.push_back(txt::join(text, " "));
    if (separator) paragraphs.emplace_back();
  };
  for (const std::string& raw : txt::readlines(srt_content)) {
    std::string line(txt::strip(raw));
    if (txt::isdigit(line)) {
      if (have_number && !text.empty()) write_cue(true);
      number = line;
      have_number = true;
      have_timestamp = false;
      text.clear();
    } else if (txt::contains(line, "-->")) {
      timestamp = line;
      have_timestamp = true;
    } else if (!line.empty()) {
      text.push_back(line);
    }
  }
  if (have_number && !text.empty()) write_cue(false);
  return paragraphs;
}

double parse_timestamp(std::string_view ts) {
  auto bad = [&]() {
    return core::value_error("time data '" + std::string(ts) + "' does not match format '%H:%M:%S,%f'");
  };
  size_t i = 0;
  // Reads exactly `width` decimal digits (any width of one or more when width is 0).
  auto digits = [&](size_t width) {
    double value = 0;
    size_t n = 0;
    while (i < ts.size() && (width == 0 || n < width)) {
      size_t at = i;
      int d = txt::decimal_value(txt::next_cp(ts, i));
      if (d < 0) {
        i = at;
        break;
      }
      value = value * 10 + d;
      ++n;
    }
    if (n == 0 || (width != 0 && n != width)) throw bad();
    return value;
  };
  auto expect = [&](char c) {
    if (i >= ts.size() || ts[i] != c) throw bad();
    ++i;
  };
  double hours = digits(0);
  expect(':');
  double minutes = digits(2);
  expect(':');
  double seconds = digits(2);
  expect(',');
  double millis = digits(3);
  if (i != ts.size() || minutes > 59 || seconds > 59) throw bad();
  double microsecond = millis * 1000;
  return hours * 3600 + minutes * 60 + seconds + microsecond / 1000000;
}

std::string long_segment_notice(std::string_view srt_content) {
  const core::regex::Regex& timing = core::regex::cached(R"((\d+:\d{2}:\d{2},\d{3}) --> (\d+:\d{2}:\d{2},\d{3}))");
  for (const std::string& segment : txt::split(txt::strip(srt_content), "\n\n")) {
    auto match = timing.search(segment);
    if (!match) continue;
    double start_time = parse_timestamp(match->group(1));
    double end_time = parse_timestamp(match->group(2));
    if (end_time - start_time > 60) return kLongSegmentFound;
  }
  return kNoLongSegment;
}

// ---------------------------------------------------------------- timestamps

namespace {

// int(x) of a float, as text: truncated toward zero.
std::string int_text(double x) {
  if (std::isnan(x)) throw core::value_error("cannot convert float NaN to integer");
  if (std::isinf(x)) throw core::value_error("cannot convert float infinity to integer");
  if (std::fabs(x) < 9.0e18) return std::to_string(static_cast<long long>(x));
  // A float this large is a whole number; "%.0f" prints its exact digits.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(x));
  return buf;
}

}  // namespace

std::string srt_timestamp(double seconds) {
  auto [hrs, rest] = core::num::divmod(seconds, 3600.0);
  auto [mins, secs] = core::num::divmod(rest, 60.0);
  std::string millis = int_text(core::num::mod(secs, 1.0) * 1000.0);
  return core::num::zero_pad(int_text(hrs), 2) + ":" + core::num::zero_pad(int_text(mins), 2) + ":" +
         core::num::zero_pad(int_text(secs), 2) + "," + core::num::zero_pad(millis, 3);
}

std::string srt_timestamp(long long seconds) {
  auto floor_divmod = [](long long a, long long b) {
    long long q = a / b, r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
      r += b;
      q -= 1;
    }
    return std::pair<long long, long long>(q, r);
  };
  auto [hrs, rest] = floor_divmod(seconds, 3600);
  auto [mins, secs] = floor_divmod(rest, 60);
  return core::num::format_int(hrs, 2) + ":" + core::num::format_int(mins, 2) + ":" + core::num::format_int(secs, 2) +
         ",000";
}

// ------------------------------------------------------------ reading back

const char* const kSrtRecordPattern =
    "(\\d+)\\n(\\d{2}:\\d{2}:\\d{2},\\d{3}) --> (\\d{2}:\\d{2}:\\d{2},\\d{3})\\n(.*?)\\n\\n";

std::vector<core::subs::Cue> srt_records(std::string_view srt_content) {
  const core::regex::Regex& pattern = core::regex::cached(kSrtRecordPattern, core::regex::DOTALL);
  std::vector<core::subs::Cue> cues;
  for (const core::regex::Match& match : pattern.finditer(srt_content))
    cues.push_back({core::subs::ascii_number(match.group(1)), std::string(match.group(2)), std::string(match.group(3)),
                    txt::replace(match.group(4), "\n", " ")});
  return cues;
}

// ----------------------------------------------------------- tab's texts

std::string srt_preview(std::string_view text) {
  return "<pre style=\"white-space: pre-wrap; overflow-y: auto; height: 400px; word-wrap: break-word; "
         "padding: 10px; font-family: inherit; font-size: inherit;\">" +
         txt::html_escape(text) + "</pre>";
}

std::string text_preview(std::string_view text) {
  return "<pre style=\"white-space: pre-wrap; overflow-y:auto; height: 400px; word-wrap: break-word; "
         "padding: 10px; font-family: inherit; font-size: inherit;\">" +
         txt::html_escape(text) + "</pre>";
}

std::string failure_notice(std::string_view reason) {
  std::string detail(txt::strip(reason));
  for (const char* nl : {"\r\n", "\r", "\n"}) detail = txt::replace(detail, nl, " ");
  return detail.empty() ? "文字起こしに失敗しました。" : "文字起こしに失敗しました: " + detail;
}

std::string worker_end(int exit_code, std::string_view signal_name) {
  const std::string how = exit_code < 0 ? std::string(signal_name) : "exit code " + std::to_string(exit_code);
  return "the worker ended without a result (" + how + ")";
}

const char* const kStartedFromScriptTopLevel =
    "the worker re-ran the calling script as it started, and the script started another transcription: "
    "the calling script must start the transcription under `if __name__ == \"__main__\":`";

}  // namespace scribe::transcript

namespace scribe::media {

namespace {

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

}  // namespace

std::optional<double> pcm_wav_duration(std::string_view header, uint64_t file_size) {
  if (header.size() < 12 || header.substr(0, 4) != "RIFF" || header.substr(8, 4) != "WAVE") return std::nullopt;
  uint32_t rate = 0, block = 0;
  size_t at = 12;
  while (at + 8 <= header.size()) {
    const std::string_view id = header.substr(at, 4);
    const uint64_t size = le32(header, at + 4);
    if (id == "fmt ") {
      if (size < 16 || at + 8 + 16 > header.size()) return std::nullopt;
      const uint16_t format = le16(header, at + 8);
      if (format != 1 && format != 0xFFFE) return std::nullopt;  // PCM, or PCM in the extensible form
      rate = le32(header, at + 12);
      block = le16(header, at + 20);
    } else if (id == "data") {
      if (rate == 0 || block == 0 || at + 8 + size > file_size) return std::nullopt;
      const double seconds = static_cast<double>(size / block) * (1.0 / rate);
      return core::num::parse_float(core::num::format_fixed(seconds, 6));
    }
    at += 8 + size + (size & 1);  // chunks are padded to an even size
  }
  return std::nullopt;
}

}  // namespace scribe::media
