// The transcript's text work. The first input byte chooses the part:
//  - even: recognised words drawn from the rest of the input (pieces of a
//    small vocabulary with marks, "[dot]" and blanks, times that never run
//    backwards), glued and cut into cues, written as SRT and read back;
//  - odd: the rest as an SRT file read by the Word document's paragraph
//    reader, the long-segment check and the workbook's record reader, and
//    its first eight bytes as seconds written as a timestamp.
//
// Checks: gluing keeps the text and the times; cue numbers run 1, 2, ...;
// cues keep every character but blanks, in order; each cue but the last ends a sentence;
// times are ordered within and between cues; the SRT written passes the
// writers' check, reads back to one paragraph group per cue and its
// long-segment notice matches the cue spans; paragraph groups and records of
// any file hold words of the file in order; the transcript's milliseconds of
// a time are those format_timestamp writes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.hpp"
#include "core/subtitle_write.hpp"
#include "fuzz_common.hpp"
#include "scribe/scribe_core.hpp"

namespace {

namespace tx = core::text;
namespace st = scribe::transcript;
namespace subs = core::subs;

// "HH:MM:SS,mmm" of a whole number of milliseconds.
std::string srt_time(long long ms) {
  long long s = ms / 1000;
  std::string out = fuzz::two_digits(unsigned(s / 3600)) + ":" + fuzz::two_digits(unsigned(s / 60 % 60)) + ":" +
                    fuzz::two_digits(unsigned(s % 60)) + ",";
  unsigned m = unsigned(ms % 1000);
  return out + char('0' + m / 100) + fuzz::two_digits(m % 100);
}

long long to_ms(double seconds) { return std::llround(seconds * 1000); }

// The timing line the writer gives a cue: a cue without length is shown for a second.
// A cue without length is shown for a second, up to the next cue's start
// (`next`, when there is one) when that comes sooner.
std::string written_timing(const st::Cue& q, const st::Cue* next) {
  long long start = st::truncated_ms(q.start), end = st::truncated_ms(q.end);
  if (end <= start) {
    end = start + core::subs::kMinCueMillis;
    if (next) {
      const long long next_start = std::max(st::truncated_ms(next->start), 0LL);
      if (next_start > start && next_start < end) end = next_start;
    }
  }
  return srt_time(start) + " --> " + srt_time(end);
}

const char* const kVocabulary[] = {" Hello", " world.",  " again?", ".",      ",",     "?",   "!",
                                   " [dot]", " Mr[dot]", " ",       "",       " well", " 42", " --> ",
                                   "\n",     " end.\n",  "\t",      " wait;", ":"};

std::string cues_text(const std::vector<st::Cue>& cues) {
  std::string s;
  for (const st::Cue& c : cues)
    s += "\n[" + std::to_string(c.number) + " " + std::to_string(c.start) + ".." + std::to_string(c.end) + " " +
         fuzz::show(c.text) + "]";
  return s;
}

void words_to_cues(fuzz::Choices& c) {
  std::vector<st::WordStamp> words;
  long long t = c.below(50) * 100;  // milliseconds, on a 100 ms grid
  std::string all;
  while (!c.empty() && words.size() < 64) {
    st::WordStamp w;
    t += c.below(8) * 100;
    w.start = t / 1000.0;
    t += c.below(4) == 0 ? 700 * 100 : c.below(30) * 100;  // now and then a word of over a minute
    w.end = t / 1000.0;
    w.word = kVocabulary[c.below(sizeof kVocabulary / sizeof *kVocabulary)];
    all += w.word;
    words.push_back(std::move(w));
  }
  std::string ctx = "words " + fuzz::show(all) + ": ";

  std::vector<st::WordStamp> merged = st::merge_words(words);
  std::string glued;
  for (size_t k = 0; k < merged.size(); ++k) {
    glued += merged[k].word;
    FUZZ_CHECK(merged[k].start <= merged[k].end && (k == 0 || merged[k - 1].end <= merged[k].start),
               ctx + "glued word " + std::to_string(k));
  }
  FUZZ_CHECK(glued == all, ctx + "glued to " + fuzz::show(glued));

  std::vector<st::Cue> cues = st::cut_cues(merged);
  ctx += "cues" + cues_text(cues) + "\n";
  std::vector<std::string> cue_words;
  for (size_t k = 0; k < cues.size(); ++k) {
    const st::Cue& q = cues[k];
    const std::string at = ctx + "cue " + std::to_string(k);
    FUZZ_CHECK(q.number == long(k + 1), at);
    FUZZ_CHECK(!q.text.empty() && q.text == tx::strip(q.text), at);
    FUZZ_CHECK(k + 1 == cues.size() || tx::endswith(q.text, ".") || tx::endswith(q.text, "?"), at);
    FUZZ_CHECK(q.start <= q.end && (k == 0 || cues[k - 1].end <= q.start), at + " times");
    fuzz::append_words(cue_words, q.text);
  }
  // Compared without blanks: a word may meet the next with none between
  // them, and a cue may end between the two.
  FUZZ_CHECK(tx::join(cue_words, "") == tx::join(fuzz::words(all), ""), ctx + "words lost or moved");

  const st::SrtFile file = st::srt_file(cues, "talk.srt");
  const std::string& srt = file.text;
  ctx += "SRT " + fuzz::show(srt) + "\n";
  // Every file written passes the check, but for a text line that reads as a
  // timing line, which the writer names and cannot mend.
  const std::vector<subs::Fault> faults = subs::check(srt, subs::Format::Srt);
  FUZZ_CHECK(faults.empty() || tx::contains(file.repairs, "(not mended)"),
             ctx + "check: " + subs::unchecked_message("", faults));
  if (!faults.empty()) return;

  // The notice: some cue lasts over a minute. A span of exactly a minute is
  // left out: the truncated milliseconds may land a hair either side of it.
  bool long_cue = false, minute = false;
  for (const st::Cue& q : cues) {
    long long span = to_ms(q.end) - to_ms(q.start);
    long_cue = long_cue || span > 60000;
    minute = minute || span == 60000;
  }
  const std::string notice = st::long_segment_notice(srt, file.repairs);
  FUZZ_CHECK(minute || tx::startswith(notice, long_cue ? st::kLongSegmentFound : st::kNoLongSegment),
             ctx + "long-segment notice");

  // Read back as the Word document's paragraphs when each cue's text is one line.
  for (const st::Cue& q : cues)
    if (tx::contains(q.text, "\n")) return;
  std::vector<std::string> paragraphs = st::srt_doc_paragraphs(srt);
  FUZZ_CHECK(paragraphs.size() == (cues.empty() ? 0 : 4 * cues.size() - 1), ctx + "paragraphs");
  for (size_t k = 0; k < cues.size(); ++k) {
    const st::Cue& q = cues[k];
    FUZZ_CHECK(paragraphs[4 * k] == std::to_string(q.number) &&
                   paragraphs[4 * k + 1] == written_timing(q, k + 1 < cues.size() ? &cues[k + 1] : nullptr) &&
                   paragraphs[4 * k + 2] == tx::strip(tx::replace(q.text, "[dot]", ".")) &&
                   (k + 1 == cues.size() || paragraphs[4 * k + 3].empty()),
               ctx + "paragraphs of cue " + std::to_string(k) + ": " + fuzz::show(paragraphs[4 * k + 2]));
  }
}

void srt_file(std::string_view text) {
  std::string ctx = fuzz::show(text) + ": ";
  std::vector<std::string> paragraphs = st::srt_doc_paragraphs(tx::universal_newlines(text));
  // Groups of number, timing, text and an empty separator; the separator
  // comes with the next number, so the last group may lack it.
  FUZZ_CHECK(paragraphs.size() % 4 == 0 || paragraphs.size() % 4 == 3,
             ctx + std::to_string(paragraphs.size()) + " paragraphs");
  std::vector<std::string> seen;
  for (size_t k = 0; k < paragraphs.size(); k += 4) {
    FUZZ_CHECK(tx::isdigit(paragraphs[k]), ctx + "number " + fuzz::show(paragraphs[k]));
    FUZZ_CHECK(!paragraphs[k + 2].empty(), ctx + "an empty cue text");
    FUZZ_CHECK(k + 3 >= paragraphs.size() || paragraphs[k + 3].empty(), ctx + "separator");
    fuzz::append_words(seen, paragraphs[k + 2]);
  }
  FUZZ_CHECK(fuzz::is_subsequence(seen, fuzz::words(text)), ctx + "text words not in the file in order");

  st::long_segment_notice(text);
}

// The text with zero-width characters as blanks: the reader takes them for
// gaps on a timing line ("00:00:02,000\u200dText" holds the text "Text").
std::string zero_width_as_blanks(std::string_view text) {
  std::string s(text);
  for (const char* z : {"\u200b", "\u200c", "\u200d", "\ufeff"}) s = tx::replace(s, z, " ");
  return s;
}

// The transcript's SRT read back: each record has a plain number, times in
// the SRT form, a text on one line; its text's words are in the file, in
// order. A timing line whose times cannot be read refuses the text.
void records(std::string_view text) {
  std::string ctx = fuzz::show(text) + " records: ";
  std::vector<core::subs::Cue> cues;
  try {
    cues = st::srt_records(text);
  } catch (const core::Error& e) {
    FUZZ_CHECK(e.kind() == core::ErrKind::Value, ctx + e.what());
    return;
  }
  std::vector<std::string> seen;
  for (const core::subs::Cue& c : cues) {
    const std::string at =
        ctx + "[" + c.id + " " + fuzz::show(c.start) + " " + fuzz::show(c.end) + " " + fuzz::show(c.text) + "]";
    FUZZ_CHECK(fuzz::canonical_number(c.id), at);
    FUZZ_CHECK(!tx::contains(c.text, "\n"), at);
    for (const std::string& t : {c.start, c.end})
      FUZZ_CHECK(subs::read_clock(t, subs::Format::Srt, subs::Tolerance::Strict).ms.has_value(), at + " time " + t);
    fuzz::append_words(seen, zero_width_as_blanks(c.text));
  }
  FUZZ_CHECK(fuzz::is_subsequence(seen, fuzz::words(zero_width_as_blanks(text))),
             ctx + "text words not in the file in order");
}

// The transcript's milliseconds of a time are those format_timestamp writes,
// and the one formatter writes them as it does; whole seconds are written
// alike as a number of either kind.
void timestamps(double seconds) {
  if (!std::isfinite(seconds)) return;
  if (seconds >= 0 && seconds < 1e9) {
    const std::string written = st::srt_timestamp(seconds);
    const long long ms = st::truncated_ms(seconds);
    FUZZ_CHECK(subs::clock_text(ms, subs::Format::Srt) == written,
               std::to_string(seconds) + ": " + written + " and " + subs::clock_text(ms, subs::Format::Srt));
    FUZZ_CHECK(subs::read_clock(written, subs::Format::Srt, subs::Tolerance::Strict).ms == ms,
               std::to_string(seconds) + " written as " + written);
  }
  if (std::fabs(seconds) < 1e15) {
    long long whole = static_cast<long long>(seconds);
    FUZZ_CHECK(st::srt_timestamp(whole) == st::srt_timestamp(static_cast<double>(whole)),
               std::to_string(whole) + ": " + st::srt_timestamp(whole) + " and " +
                   st::srt_timestamp(static_cast<double>(whole)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    if (data[0] % 2 == 0) {
      fuzz::Choices c(data + 1, size - 1);
      words_to_cues(c);
    } else {
      std::string_view text = fuzz::bytes(data + 1, size - 1);
      if (fuzz::valid_utf8(text)) {
        srt_file(text);
        records(text);
      }
      if (text.size() >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, text.data(), sizeof seconds);
        timestamps(seconds);
      }
    }
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the transcript's text work takes any words", e.what());
  }
  return 0;
}
