// The Japanese caption splitter on any text, as an SRT and as a WebVTT file:
// read through the shared subtitle reader, split, written through the shared
// writer.
//
// Checks: a file is split or refused with a message that names it; every
// caption read has times within the span a time may have; caption words are
// words of the file in file order; the pieces of a caption hold all of its
// stripped text (rejoined as written, brackets restored: exactly, unless a
// "」" stood right before a mark; with markup, its text without the markup,
// each piece's tags balanced), each but the last ends at a sentence mark
// or a closing bracket or quote, and their times chain from the caption's
// start to its end (a second after its start when it has no length) without
// running backwards; written VTT times read back to the same millisecond; the
// split file passes the writers' strict check and reads back, strictly, as
// the pieces (SRT in order of start and end), with their texts and times;
// the file split part by part gives the same as split whole.
#include <algorithm>
#include <optional>

#include "core/errors.hpp"
#include "core/markup.hpp"
#include "fuzz_common.hpp"
#include "kuten/kuten_core.hpp"

namespace {

namespace tx = core::text;
namespace subs = core::subs;

bool ends_with_mark(std::string_view s) {
  for (const char* end : {"\u3002", "\uFF1F", "?", "\u300D", "\u300F", "\uFF09", "\uFF3D", "\uFF5D", "\u3009", "\u300B",
                          "\u3011", "\u3015", "\u201D", "\u2019", ")", "]"})
    if (tx::endswith(s, end)) return true;
  return false;
}

void check_time_text(kuten::Micros us, const std::string& ctx) {
  std::string written = kuten::format_vtt_time(us);
  std::optional<kuten::Micros> back = kuten::parse_vtt_time(written);
  FUZZ_CHECK(back && *back == us - us % 1000, ctx + ": " + std::to_string(us) + " written as " + written);
}

std::vector<kuten::Piece> check_split(const kuten::Caption& cap, std::optional<kuten::Micros> next,
                                      const std::string& ctx) {
  const kuten::Micros start = cap.start, end = kuten::shown_end(cap.start, cap.end, next);
  FUZZ_CHECK(start < end, ctx);
  std::vector<kuten::Piece> pieces = kuten::split_caption(cap.text, start, cap.end, next);
  // With markup, what is checked is the text around it.
  const bool markup = core::markup::may_hold(cap.text);
  const std::string whole(tx::strip(markup ? core::markup::visible(cap.text) : cap.text));
  std::string joined;  // the pieces as written: brackets restored
  for (size_t k = 0; k < pieces.size(); ++k) {
    const kuten::Piece& p = pieces[k];
    std::string at = ctx + " piece " + std::to_string(k) + " " + fuzz::show(p.text) + " " + std::to_string(p.start) +
                     ".." + std::to_string(p.end) + " of " + std::to_string(start) + ".." + std::to_string(end);
    const std::string text = markup ? core::markup::visible(p.text) : p.text;
    FUZZ_CHECK(!tx::strip(text).empty(), at);
    FUZZ_CHECK(k + 1 == pieces.size() || ends_with_mark(text), at);
    FUZZ_CHECK(p.start == (k == 0 ? start : pieces[k - 1].end), at);
    FUZZ_CHECK(start <= p.start && p.start <= p.end && p.end <= end, at);
    joined += kuten::bracket_restore(text);
    check_time_text(p.start, at);
    check_time_text(p.end, at);
  }
  if (markup) joined = std::string(tx::strip(joined));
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
  return pieces;
}

// A piece's text as the writer puts it: brackets restored, blank lines out,
// WebVTT lines stripped and escaped.
std::string written_text(const std::string& piece, kuten::CaptionFile kind) {
  std::vector<std::string> lines;
  const subs::Format format = kind == kuten::CaptionFile::Vtt ? subs::Format::Vtt : subs::Format::Srt;
  for (const std::string& line : tx::split(kuten::bracket_restore(piece), "\n")) {
    if (subs::blank_line(line)) continue;
    std::string written = kind == kuten::CaptionFile::Vtt ? subs::vtt_escape(tx::strip(line)) : line;
    // The writer puts a word joiner before a text line that reads as a timing line.
    if (subs::read_timing(written, format, subs::Tolerance::Upload).shaped) written.insert(0, "\u2060");
    lines.push_back(std::move(written));
  }
  return tx::join(lines, "\n");
}

void check_file(std::string_view text, kuten::CaptionFile kind) {
  const std::string ctx = std::string(kind == kuten::CaptionFile::Vtt ? "vtt" : "srt") + " of " + fuzz::show(text);
  kuten::CaptionRead read = kuten::read_caption_file(std::string(text), kind);
  kuten::SplitFile split, in_parts;
  try {
    split = kuten::split_file(std::string(text), kind, "a.srt", SIZE_MAX);
    in_parts = kuten::split_file(std::string(text), kind, "a.srt", 1 + text.size() % 97);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "a file is split or refused, never raises", ctx + ": " + e.what());
  }
  FUZZ_CHECK(in_parts.refusal == split.refusal && in_parts.output == split.output && in_parts.notes == split.notes,
             ctx + ": split in parts " + fuzz::show(in_parts.output) + " " + fuzz::show(in_parts.refusal) + "\nwhole " +
                 fuzz::show(split.output) + " " + fuzz::show(split.refusal));
  const std::string refusal = kuten::refusal(read, kind, "a.srt");
  FUZZ_CHECK(split.refusal == refusal, ctx);
  if (!refusal.empty()) {
    FUZZ_CHECK(tx::startswith(refusal, "\u300Ca.srt\u300D") && split.output.empty(), ctx + ": " + refusal);
    return;
  }

  // The reader takes zero-width characters beside a time for gaps: words are
  // cut there too.
  auto spaced = [](std::string_view s) {
    std::string out(s);
    for (const char* zero_width : {"\u200B", "\u200C", "\u200D", "\uFEFF"}) out = tx::replace(out, zero_width, " ");
    return out;
  };
  std::vector<std::string> file_words, caption_words;
  fuzz::append_words(file_words, spaced(tx::drop_bom(text)));
  std::vector<kuten::Piece> pieces;
  for (size_t i = 0; i < read.captions.size(); ++i) {
    const kuten::Caption& cap = read.captions[i];
    // A caption without length is split up to the next caption's start at the latest.
    const std::optional<kuten::Micros> next =
        i + 1 < read.captions.size() ? std::optional<kuten::Micros>(read.captions[i + 1].start) : std::nullopt;
    FUZZ_CHECK(cap.start >= 0 && cap.start <= kuten::kMaxSpan && cap.end >= 0 && cap.end <= kuten::kMaxSpan, ctx);
    fuzz::append_words(caption_words, spaced(cap.text));
    check_time_text(cap.start, ctx);
    check_time_text(cap.end, ctx);
    for (kuten::Piece& p : check_split(cap, next, ctx + " caption " + fuzz::show(cap.text)))
      pieces.push_back(std::move(p));
  }
  FUZZ_CHECK(fuzz::is_subsequence(caption_words, file_words), ctx + ": caption words not in the file in order");

  // A text line that reads as a timing line cannot be written safely: the writer names it.
  if (split.notes.size() && tx::contains(split.notes.back(), "(not mended)")) return;
  const std::string at = ctx + "\nwritten " + fuzz::show(split.output);
  const subs::Format format = kind == kuten::CaptionFile::Vtt ? subs::Format::Vtt : subs::Format::Srt;
  const std::vector<subs::Fault> faults = subs::check(split.output, format);
  FUZZ_CHECK(faults.empty(), at + "\n" + subs::unchecked_message("", faults));
  if (kind == kuten::CaptionFile::Srt)
    std::stable_sort(pieces.begin(), pieces.end(), [](const kuten::Piece& x, const kuten::Piece& y) {
      return x.start != y.start ? x.start < y.start : x.end < y.end;
    });
  const subs::Reading back = subs::read_cues(split.output, format, subs::Tolerance::Strict);
  FUZZ_CHECK(back.cues.size() == pieces.size(), at + "\nread back " + std::to_string(back.cues.size()) + " cues");
  for (size_t k = 0; k < pieces.size(); ++k) {
    const subs::CueRead& c = back.cues[k];
    const long long start = pieces[k].start / 1000, end = pieces[k].end / 1000;
    // A piece without length to the millisecond is shown for a second, up to
    // the next piece's start when that comes sooner.
    long long shown = end > start ? end : start + subs::kMinCueMillis;
    if (end <= start && k + 1 < pieces.size()) {
      const long long next = pieces[k + 1].start / 1000;
      if (next > start && next < shown) shown = next;
    }
    FUZZ_CHECK(c.number == std::to_string(k + 1), at);
    FUZZ_CHECK(*c.start_ms == start && *c.end_ms == shown, at + "\ncue " + std::to_string(k));
    FUZZ_CHECK(c.text == written_text(pieces[k].text, kind),
               at + "\ncue " + std::to_string(k) + " " + fuzz::show(c.text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (!fuzz::valid_utf8(text)) return 0;  // the module reads files as UTF-8 text
  check_file(text, kuten::CaptionFile::Srt);
  check_file(text, kuten::CaptionFile::Vtt);
  return 0;
}
