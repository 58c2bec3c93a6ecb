// The Japanese caption reader and splitter: WebVTT lines after the header cut,
// read into captions, each caption cut at its sentence marks.
//
// Checks: every caption has times, within the span a time may have; caption
// words are words of the file in file order; the pieces of a caption hold all
// of its stripped text (rejoined as written, brackets restored: exactly,
// unless a "」" stood right before a mark), each but the last ends at a sentence
// mark or a closing bracket or quote, and their times chain from the
// caption's start to its end (a second after its start when it has no
// length) without running backwards; written times read back to the same
// millisecond; the
// pieces written as a WebVTT file read back as the same captions (numbers,
// times to the millisecond, brackets restored and texts stripped).
#include <algorithm>

#include "core/errors.hpp"
#include "fuzz_common.hpp"
#include "kuten/kuten_core.hpp"
#include "regroup/regroup_core.hpp"

namespace {

namespace tx = core::text;

bool ends_with_mark(std::string_view s) {
  for (const char* end : {"\u3002", "\uFF1F", "?", "\u300D", "\u300F", "\uFF09", "\uFF3D", "\uFF5D", "\u3009", "\u300B",
                          "\u3011", "\u3015", "\u201D", "\u2019", ")", "]"})
    if (tx::endswith(s, end)) return true;
  return false;
}

void check_time_text(kuten::Micros us, const std::string& ctx) {
  if (us < 0) return;  // only spans from the start of the media are ever written
  std::string written = kuten::format_vtt_time(us);
  std::optional<kuten::Micros> back = kuten::parse_vtt_time(written);
  FUZZ_CHECK(back && *back == us - us % 1000, ctx + ": " + std::to_string(us) + " written as " + written);
}

void check_split(const kuten::Caption& cap, const std::string& ctx) {
  const kuten::Micros start = *cap.start, end = kuten::shown_end(*cap.start, *cap.end);
  FUZZ_CHECK(start < end, ctx);
  std::vector<kuten::Piece> pieces = kuten::split_caption(cap.text, start, *cap.end);
  const std::string whole(tx::strip(cap.text));
  std::string joined;  // the pieces as written: brackets restored
  for (size_t k = 0; k < pieces.size(); ++k) {
    const kuten::Piece& p = pieces[k];
    std::string at = ctx + " piece " + std::to_string(k) + " " + fuzz::show(p.text) + " " + std::to_string(p.start) +
                     ".." + std::to_string(p.end) + " of " + std::to_string(start) + ".." + std::to_string(end);
    FUZZ_CHECK(!p.text.empty(), at);
    FUZZ_CHECK(k + 1 == pieces.size() || ends_with_mark(p.text), at);
    FUZZ_CHECK(p.start == (k == 0 ? start : pieces[k - 1].end), at);
    FUZZ_CHECK(start <= p.start && p.start <= p.end && p.end <= end, at);
    joined += kuten::bracket_restore(p.text);
    check_time_text(p.start, at);
    check_time_text(p.end, at);
  }
  // Restored, the pieces join up to the caption's text, but that a "」"
  // written right before a mark comes back after it.
  const bool bracket_first =
      tx::contains(whole, "\u300D\u3002") || tx::contains(whole, "\u300D\uFF1F") || tx::contains(whole, "\u300D?");
  if (!bracket_first) FUZZ_CHECK(joined == whole, ctx + ": pieces " + fuzz::show(joined) + " of " + fuzz::show(whole));
  std::u32string got = tx::to_u32(joined), want = tx::to_u32(whole);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  FUZZ_CHECK(got == want, ctx + ": pieces " + fuzz::show(joined) + " of " + fuzz::show(whole));
  if (!pieces.empty()) FUZZ_CHECK(pieces.back().end == end, ctx);
}

// The pieces of every caption numbered from 1 and written as the module saves
// them, then read back as the module reads a file.
void check_written(const std::vector<kuten::Caption>& read, const std::string& ctx) {
  std::vector<kuten::Caption> pieces;
  for (const kuten::Caption& cap : read) {
    for (kuten::Piece& p : kuten::split_caption(cap.text, *cap.start, *cap.end)) {
      if (p.start < 0 || p.end < 0) return;  // never written: times run from the start of the media
      // A text that reads as a timing line or as nothing cannot come back.
      std::string line(tx::strip(kuten::bracket_restore(p.text)));
      if (line.empty() || tx::contains(line, "-->")) return;
      kuten::Caption c;
      c.id = std::to_string(pieces.size() + 1);
      c.start = p.start;
      c.end = p.end;
      c.text = std::move(p.text);
      pieces.push_back(std::move(c));
    }
  }
  // A file is read from its first numbered cue whose two times have hours of
  // one width, one or two digits: a first caption across the tenth hour, or
  // after the hundredth, is taken for header.
  if (!pieces.empty()) {
    size_t a = kuten::format_vtt_time(*pieces[0].start).find(':');
    size_t b = kuten::format_vtt_time(*pieces[0].end).find(':');
    if (a != b || a > 2) return;
  }
  std::string written = kuten::vtt_file_text(pieces);
  std::string at = ctx + "\nwritten " + fuzz::show(written);
  std::vector<std::string> lines = fuzz::lines_as_read(written);
  std::vector<kuten::Caption> back =
      kuten::read_vtt_captions(kuten::caption_lines(lines, regroup::native::webvtt_rm(lines)));
  FUZZ_CHECK(back.size() == pieces.size(), at + "\nread back " + std::to_string(back.size()) + " captions");
  for (size_t k = 0; k < back.size(); ++k) {
    const kuten::Caption &w = pieces[k], &b = back[k];
    std::string want = std::string(tx::strip(kuten::bracket_restore(w.text))) + " ";
    FUZZ_CHECK(
        b.id == w.id && b.start && b.end && *b.start == *w.start / 1000 * 1000 && *b.end == *w.end / 1000 * 1000 &&
            b.text == want,
        at + "\ncaption " + std::to_string(k) + " read back as " + b.id.value_or("(no id)") + " " + fuzz::show(b.text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (!fuzz::valid_utf8(text)) return 0;  // the module reads files as UTF-8 text
  std::vector<std::string> all = fuzz::lines_as_read(text);
  std::vector<std::string> cut = regroup::native::webvtt_rm(all);
  std::vector<std::string> lines = kuten::caption_lines(all, cut);
  std::vector<kuten::Caption> captions;
  try {
    captions = kuten::read_vtt_captions(lines);
  } catch (const core::Error& e) {
    FUZZ_CHECK(e.kind() == core::ErrKind::Value, e.what());
    return 0;
  }
  std::vector<std::string> file_words, caption_words;
  for (size_t i = 0; i < lines.size(); ++i)  // the reader drops a byte-order mark
    fuzz::append_words(file_words, i == 0 ? tx::drop_bom(lines[i]) : std::string_view(lines[i]));
  std::string ctx = "captions of " + fuzz::show(text);
  for (const kuten::Caption& cap : captions) {
    FUZZ_CHECK(cap.start && cap.end, ctx);
    FUZZ_CHECK(*cap.start >= 0 && *cap.start <= kuten::kMaxSpan && *cap.end >= 0 && *cap.end <= kuten::kMaxSpan, ctx);
    fuzz::append_words(caption_words, cap.text);
    check_time_text(*cap.start, ctx);
    check_time_text(*cap.end, ctx);
    try {
      check_split(cap, ctx + " caption " + fuzz::show(cap.text));
    } catch (const core::Error& e) {
      fuzz::fail(__FILE__, __LINE__, "every read caption splits", ctx + ": " + e.what());
    }
  }
  FUZZ_CHECK(fuzz::is_subsequence(caption_words, file_words), ctx + ": caption words not in the file in order");
  try {
    check_written(captions, ctx);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "written captions read back", ctx + ": " + e.what());
  }
  return 0;
}
