// The Japanese caption reader and splitter: WebVTT lines after the header cut,
// read into captions, each caption cut at its sentence marks.
//
// Checks: every caption has times, within the span a time may have; caption
// words are words of the file in file order; the pieces of a caption hold all
// of its (bracket-moved, stripped) text, each but the last ends at a sentence
// mark, and their times chain from the caption's start to its end without
// running backwards; written times read back to the same millisecond.
#include "core/errors.hpp"
#include "fuzz_common.hpp"
#include "kuten/kuten_core.hpp"
#include "regroup/regroup_core.hpp"

namespace {

namespace tx = core::text;

bool ends_with_mark(std::string_view s) {
  return tx::endswith(s, "\u3002") || tx::endswith(s, "\uFF1F") || tx::endswith(s, "?");
}

void check_time_text(kuten::Micros us, const std::string& ctx) {
  if (us < 0) return;  // only spans from the start of the media are ever written
  std::string written = kuten::format_vtt_time(us);
  std::optional<kuten::Micros> back = kuten::parse_vtt_time(written);
  FUZZ_CHECK(back && *back == us - us % 1000, ctx + ": " + std::to_string(us) + " written as " + written);
}

void check_split(const kuten::Caption& cap, const std::string& ctx) {
  const kuten::Micros start = *cap.start, end = *cap.end;
  std::vector<kuten::Piece> pieces = kuten::split_caption(cap.text, start, end);
  std::string whole(tx::strip(kuten::bracket_swap(cap.text)));
  std::string joined;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const kuten::Piece& p = pieces[k];
    std::string at = ctx + " piece " + std::to_string(k) + " " + fuzz::show(p.text) + " " + std::to_string(p.start) +
                     ".." + std::to_string(p.end) + " of " + std::to_string(start) + ".." + std::to_string(end);
    FUZZ_CHECK(!p.text.empty(), at);
    FUZZ_CHECK(k + 1 == pieces.size() || ends_with_mark(p.text), at);
    FUZZ_CHECK(p.start == (k == 0 ? start : pieces[k - 1].end), at);
    if (start <= end) FUZZ_CHECK(start <= p.start && p.start <= p.end && p.end <= end, at);
    joined += p.text;
    check_time_text(p.start, at);
    check_time_text(p.end, at);
  }
  FUZZ_CHECK(joined == whole, ctx + ": pieces " + fuzz::show(joined) + " of " + fuzz::show(whole));
  if (!pieces.empty()) FUZZ_CHECK(pieces.back().end == end, ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (!fuzz::valid_utf8(text)) return 0;  // the module reads files as UTF-8 text
  std::vector<std::string> lines = regroup::native::webvtt_rm(fuzz::lines_as_read(text));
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
  return 0;
}
