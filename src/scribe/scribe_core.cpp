/*
 * The word-level transcription text work: punctuation marks are joined onto the word before them,
 * dictionary entries are applied, words are cut into numbered cues at sentence ends and written as
 * SRT through core::subs with its checks, or made into plain text, readable text and indented
 * JSON. SRT text is read back with upload tolerance for cue records, document paragraphs and the
 * long-segment notice. Timestamps follow floor-division arithmetic in both overloads, and a RIFF
 * header walk gives a PCM WAV's length without reading its samples. The kDot marker lives in word
 * text until an output form turns it into "." or drops it.
 */
#include "scribe/scribe_core.hpp"

#include <cmath>
#include <cstdio>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/subtitle_write.hpp"
#include "core/text.hpp"

namespace scribe::transcript {

namespace txt = core::text;
namespace subs = core::subs;

namespace {

// Does not end in "." so ends_cue never cuts a cue at it; restore_dots, srt_file and r_text turn
// it into ".", and nr_text removes it.
constexpr std::string_view kDot = "[dot]";

// Checks only the first byte, so a mark with a leading space (" ,") is not a mark and stays a word
// of its own.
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

// Only "." and "?" close a cue; a word ending in "!" or in the kDot marker does not.
bool ends_cue(std::string_view word) { return txt::endswith(word, ".") || txt::endswith(word, "?"); }

}  // namespace

const char* const kLongSegmentFound = "60秒以上のセグメントが見つかりました。ピリオド付加をご検討下さい";
const char* const kNoLongSegment = "長時間(>60秒）のセグメントはありません。";

// A mark joins the last merged word and takes its end time: " Hello" (0–0.5) then "," (0.5–0.6)
// gives " Hello," (0–0.6). A mark first in the list has nothing to join and is kept as it is.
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

// Four-space indented objects with keys in the order start, end, word; an empty list gives "[]"
// with no line breaks.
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

// Words " Hi." (0–1), " Yes" (1–2), " ok?" (2–3) give cue 1 "Hi." 0–1 and cue 2 "Yes ok?" 1–3.
// Words left after the last cut make one more cue unless their text is only whitespace.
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

// Seconds beyond nine digits of hours, NaN and infinities are refused. 3725.4567 gives 1 h, 2 min,
// 5 s and 456 ms (the fraction is truncated), so 3725456.
long long truncated_ms(double seconds) {
  // Hours of nine digits at most: the times a subtitle reader reads.
  constexpr double kLimit = 1e9 * 3600.0;
  if (!(std::fabs(seconds) < kLimit)) {
    const std::string shown = std::isnan(seconds) ? "nan" : core::num::repr(seconds);
    throw core::value_error("時刻 " + shown + " 秒は字幕の時刻にできません。(The time " + shown +
                            " s cannot be a subtitle time.)");
  }
  auto [hrs, rest] = core::num::divmod(seconds, 3600.0);
  auto [mins, secs] = core::num::divmod(rest, 60.0);
  const auto millis = static_cast<long long>(core::num::mod(secs, 1.0) * 1000.0);
  return static_cast<long long>(hrs) * 3600000 + static_cast<long long>(mins) * 60000 +
         static_cast<long long>(secs) * 1000 + millis;
}

// Each cue's times are truncated to milliseconds and its marker restored; the written text must
// pass the SRT check, and the result pairs it with the repairs message for `source`.
SrtFile srt_file(const std::vector<Cue>& cues, std::string_view source) {
  std::vector<subs::OutCue> out;
  out.reserve(cues.size());
  for (const Cue& c : cues) {
    subs::OutCue o;
    o.start_ms = truncated_ms(c.start);
    o.end_ms = truncated_ms(c.end);
    o.text = txt::replace(c.text, kDot, ".");
    out.push_back(std::move(o));
  }
  subs::WriteRules rules;
  rules.source = std::string(source);
  subs::Written w = subs::write(std::move(out), rules);
  subs::require_checked(w.text, subs::Format::Srt, source);
  return {std::move(w.text), subs::repairs_message(source, w.repairs)};
}

// The first word loses its leading whitespace and the marker is dropped, not turned into a period.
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

// A line ends after a word holding "." when that word starts at least 0.5 s after the previous
// such word ended (0.0 before the first one). The word after a line break is stripped.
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

namespace {

subs::Reading read_srt(std::string_view srt_content) {
  return subs::read_cues(srt_content, subs::Format::Srt, subs::Tolerance::Upload);
}

}  // namespace

// Each cue with text becomes its number (or its 1-based position when it has none), its timing
// line and its text lines joined by spaces, with an empty paragraph between cues; cues without
// text lines are skipped.
std::vector<std::string> srt_doc_paragraphs(std::string_view srt_content) {
  const subs::Reading r = read_srt(srt_content);
  std::vector<std::string> paragraphs;
  std::vector<std::string> text;
  for (size_t k = 0; k < r.cues.size(); ++k) {
    const subs::CueRead& c = r.cues[k];
    text.clear();
    for (size_t i = c.timing_line + 1; i < c.text_end; ++i)
      if (r.trace[i].role == subs::Role::Text) text.emplace_back(txt::strip(r.line(i)));
    if (text.empty()) continue;
    if (!paragraphs.empty()) paragraphs.emplace_back();
    paragraphs.push_back(c.number.empty() ? std::to_string(k + 1) : c.number);
    // The timing line as the file has it (text after the end time stays on it).
    paragraphs.emplace_back(txt::strip(r.line(c.timing_line)));
    paragraphs.push_back(txt::join(text, " "));
  }
  return paragraphs;
}

// Only timed cues count, and strictly over 60000 ms: a cue of exactly 60 s gives kNoLongSegment.
std::string long_segment_notice(std::string_view srt_content, std::string_view repairs) {
  bool long_cue = false;
  for (const subs::CueRead& c : read_srt(srt_content).cues)
    long_cue = long_cue || (c.timed() && *c.end_ms - *c.start_ms > 60000);
  std::string notice = long_cue ? kLongSegmentFound : kNoLongSegment;
  if (!repairs.empty()) notice += "\n" + std::string(repairs);
  return notice;
}

// ---------------------------------------------------------------- timestamps

namespace {

// int(x) of a float, as text: truncated toward zero.
std::string int_text(double x) {
  if (std::isnan(x)) throw core::value_error("cannot convert float NaN to integer");
  if (std::isinf(x)) throw core::value_error("cannot convert float infinity to integer");
  // Below 9e18 the value fits a long long, whose maximum is about 9.22e18.
  if (std::fabs(x) < 9.0e18) return std::to_string(static_cast<long long>(x));
  // A float this large is a whole number; "%.0f" prints its exact digits.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(x));
  return buf;
}

}  // namespace

// 3725.4567 gives hrs 1, mins 2, secs 5.4567 and millis "456", so "01:02:05,456".
std::string srt_timestamp(double seconds) {
  auto [hrs, rest] = core::num::divmod(seconds, 3600.0);
  auto [mins, secs] = core::num::divmod(rest, 60.0);
  std::string millis = int_text(core::num::mod(secs, 1.0) * 1000.0);
  return core::num::zero_pad(int_text(hrs), 2) + ":" + core::num::zero_pad(int_text(mins), 2) + ":" +
         core::num::zero_pad(int_text(secs), 2) + "," + core::num::zero_pad(millis, 3);
}

std::string srt_timestamp(long long seconds) {
  // C++ division truncates toward zero; this shifts the quotient and remainder so the remainder
  // takes the divisor's sign: -1 gives (-1, 3599), so minutes 59 and seconds 59.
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

std::vector<subs::Cue> srt_records(std::string_view srt_content) {
  // The first cue without readable times stops the reading, with the 1-based line of its timing
  // line in the message; line breaks in a cue's text become spaces.
  const subs::Reading r = read_srt(srt_content);
  std::vector<subs::Cue> cues;
  cues.reserve(r.cues.size());
  for (size_t k = 0; k < r.cues.size(); ++k) {
    const subs::CueRead& c = r.cues[k];
    if (!c.timed()) {
      const std::string line = std::to_string(c.timing_line + 1);
      const std::string timing(txt::strip(r.line(c.timing_line)));
      throw core::value_error("SRTの" + line + "行目のタイムスタンプ「" + timing + "」を読めません。(Line " + line +
                              " of the SRT text: cannot read the timing \"" + timing + "\".)");
    }
    cues.push_back({c.number.empty() ? std::to_string(k + 1) : c.number,
                    subs::clock_text(*c.start_ms, subs::Format::Srt), subs::clock_text(*c.end_ms, subs::Format::Srt),
                    txt::replace(c.text, "\n", " ")});
  }
  return cues;
}

// ----------------------------------------------------------- tab's texts

std::string srt_preview(std::string_view text) {
  // The text is HTML-escaped inside a scrolling pre block 400 px high.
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
  // "\r\n" is replaced first so that a Windows line break becomes one space, not two; the notice
  // stays on one line.
  for (const char* nl : {"\r\n", "\r", "\n"}) detail = txt::replace(detail, nl, " ");
  return detail.empty() ? "文字起こしに失敗しました。" : "文字起こしに失敗しました: " + detail;
}

// Each folder is cut to no trailing slash and skipped when one character or less remains, so "/"
// removes nothing. With folder "/tmp", "/tmp/tempdir_ab/x.wav" becomes "x.wav": a "tempdir_"
// component after it goes too.
std::string without_folders(std::string_view text, const std::vector<std::string>& folders) {
  std::string out(text);
  for (std::string folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.size() < 2) continue;
    folder += '/';
    // After an erase the search resumes at the same position, which now holds the text that
    // followed.
    for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at)) {
      size_t end = at + folder.size();
      if (out.compare(end, 8, "tempdir_") == 0) {
        size_t slash = out.find('/', end);
        if (slash != std::string::npos) end = slash + 1;
      }
      out.erase(at, end - at);
    }
  }
  return out;
}

std::string no_speech(std::string_view name) {
  const std::string n(name);
  return "「" + n +
         "」から言葉を聞き取れませんでした（無音、音楽や効果音だけ、または音声が別のトラックにあるファイルかもしれませ"
         "ん）。"
         "ファイルはアップロードフォルダに残してあります。音声の入ったファイルを選んでください。(No speech was "
         "recognised in " +
         n +
         ": it may be silence, music or sounds only, or have its speech on another audio track. The file stays in "
         "the upload folder; choose a file with speech.)";
}

std::string worker_end(int exit_code, std::string_view signal_name) {
  // A negative exit code stands for a signal, named by signal_name.
  const std::string how = exit_code < 0 ? std::string(signal_name) : "exit code " + std::to_string(exit_code);
  return "the worker ended without a result (" + how + ")";
}

const char* const kStartedFromScriptTopLevel =
    "the worker re-ran the calling script as it started, and the script started another transcription: "
    "the calling script must start the transcription under `if __name__ == \"__main__\":`";

}  // namespace scribe::transcript

namespace scribe::media {

namespace {

// Little-endian: the byte at at+3 is the most significant.
uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

}  // namespace

// Chunks are walked from byte 12. "fmt " gives the sample rate and the block size; "data" gives
// whole frames over the rate: 320000 bytes at a block of 2 and 16000 Hz is 160000 frames, 10.0 s.
// The result is rounded to six decimals through text.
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
      // A data chunk that claims more bytes than the file holds (a cut-off file) gives no length
      // rather than a wrong one.
      if (rate == 0 || block == 0 || at + 8 + size > file_size) return std::nullopt;
      const double seconds = static_cast<double>(size / block) * (1.0 / rate);
      return core::num::parse_float(core::num::format_fixed(seconds, 6));
    }
    // An odd-sized chunk is followed by one pad byte, so 8 + size + 1 reaches the next chunk.
    at += 8 + size + (size & 1);  // chunks are padded to an even size
  }
  return std::nullopt;
}

}  // namespace scribe::media
