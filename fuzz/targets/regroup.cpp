// The regrouping of SRT and WebVTT lines. Every input is regrouped as both
// kinds. Checks: the written file has its fixed shape (numbers counting up
// from 1, one timing line and one text line per cue) and passes the writers'
// check, or the regrouping names what it could not mend; every cue ends
// after its start, and WebVTT cues start no earlier than the one before;
// the NR text is the written cue texts as a reader sees them (no markup,
// WebVTT's character references read); without dictionaries and markup
// every word of the text the shared reader finds (cue
// text, and text before the first cue) comes out once, in order (in WebVTT
// cues put in the order of their starts move their words along); merging the
// lines as cue pieces gives what a plain buffer-and-flush merge gives, with
// markup set aside when it looks for a sentence end.
//
// Input: one option byte (bit 0: use the application's dot and replacement
// dictionaries), then the file's text.
#include <algorithm>
#include <memory>

#include "core/csv_reader.hpp"
#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/markup.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/subtitle_write.hpp"
#include "fuzz_common.hpp"
#include "regroup/regroup_core.hpp"

namespace {

namespace rg = regroup::native;
namespace tx = core::text;
namespace subs = core::subs;
using i128 = __int128;

std::shared_ptr<const core::dict::Dictionary> app_dictionary(const char* name, core::dict::Boundary b) {
  auto rows = core::csv::read_file(std::string(FUZZ_REPO_DIR) + "/" + name);
  return std::make_shared<const core::dict::Dictionary>(core::dict::Dictionary::from_rows(*rows, b, 1));
}

rg::Steps steps(bool dictionaries) {
  rg::Steps s = rg::native_steps();
  if (dictionaries) {
    static auto dot = app_dictionary("dot_manager.csv", core::dict::Boundary::FrontOnly);
    static auto repl = app_dictionary("replacements.csv", core::dict::Boundary::Both);
    s.load_dot = []() -> rg::TextFn { return [](std::string&& t) { return dot->rewrite(std::move(t)); }; };
    s.load_replacements = []() -> rg::TextFn { return [](std::string&& t) { return repl->rewrite(std::move(t)); }; };
  } else {
    s.load_dot = []() -> rg::TextFn { return [](std::string&& t) { return std::move(t); }; };
    s.load_replacements = []() -> rg::TextFn { return [](std::string&& t) { return std::move(t); }; };
  }
  return s;
}

// A written clock text in milliseconds: hours (two digits at least for SRT),
// ":MM:SS" and the milliseconds after sep.
bool read_clock(std::string_view c, char sep, bool srt, i128& ms) {
  size_t colon = c.find(':');
  if (colon == std::string_view::npos || colon == 0 || (srt && colon < 2)) return false;
  if (c.size() != colon + 10 || c[colon + 3] != ':' || c[colon + 6] != sep) return false;
  auto num = [&](size_t from, size_t n, i128& v) {
    v = 0;
    for (size_t k = from; k < from + n; ++k) {
      if (c[k] < '0' || c[k] > '9') return false;
      v = v * 10 + (c[k] - '0');
    }
    return true;
  };
  i128 h, m, s, f;
  if (colon > 37 || !num(0, colon, h) || !num(colon + 1, 2, m) || !num(colon + 4, 2, s) || !num(colon + 7, 3, f))
    return false;
  if (m > 59 || s > 59) return false;
  ms = ((h * 60 + m) * 60 + s) * 1000 + f;
  return true;
}

// The cue texts of a written file, after its shape and its times are checked.
std::vector<std::string> check_written(const std::string& out, bool srt, const std::string& ctx) {
  std::vector<std::string_view> L = core::subs::split_lf(out);
  // Four lines per cue: number, timing, text, blank (WebVTT: after the header
  // line and a blank line).
  size_t first = srt ? 0 : 2;
  if (!srt) FUZZ_CHECK(L.size() >= 2 && L[1].empty(), ctx + ": no header line and blank line");
  size_t body = L.size() - first;
  if (srt && out.empty()) return {};
  FUZZ_CHECK(body % 4 == 0 && L.back().empty(), ctx + ": the written file lost its shape");
  std::vector<std::string> texts;
  i128 floor = 0;
  for (size_t k = 0; k * 4 < body; ++k) {
    size_t at = first + 4 * k;  // the cue's number line
    FUZZ_CHECK(L[at] == std::to_string(k + 1), ctx + ": cue number " + std::string(L[at]));
    std::string_view timing = L[at + 1];
    size_t arrow = timing.find(" --> ");
    FUZZ_CHECK(arrow != std::string_view::npos, ctx + ": timing line " + fuzz::show(timing));
    i128 a, b;
    char sep = srt ? ',' : '.';
    FUZZ_CHECK(read_clock(timing.substr(0, arrow), sep, srt, a) && read_clock(timing.substr(arrow + 5), sep, srt, b),
               ctx + ": timing line " + fuzz::show(timing));
    // Far past any media (2^53 ms) a double may have no room for the added length.
    FUZZ_CHECK((srt || a >= floor) && (b > a || a > (i128(1) << 53)),
               ctx + ": times run backwards at " + fuzz::show(timing));
    floor = a;
    texts.emplace_back(L[at + 2]);
    FUZZ_CHECK(L[at + 3].empty(), ctx + ": no blank line after a cue");
  }
  return texts;
}

// Words of the placeholders put back ("[dot]" -> "." and the like), word by word.
std::vector<std::string> restored_words(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& w : fuzz::words(text)) fuzz::append_words(out, rg::restore_special_periods(w));
  return out;
}

// The words of every line the shared reader gives to a cue, and in SRT of
// text before the first cue: what the regrouping must keep, in order.
std::vector<std::string> text_words(const std::vector<std::string_view>& lines, bool srt) {
  std::string joined;
  for (std::string_view l : lines) {
    joined.append(l);
    if (l.empty() || (l.back() != '\n' && l.back() != '\r')) joined.push_back('\n');
  }
  const subs::Reading r = subs::read_cues(joined, srt ? subs::Format::Srt : subs::Format::Vtt, subs::Tolerance::Upload);
  std::vector<std::string> out;
  for (size_t i = 0; i < r.line_count(); ++i) {
    const subs::LineRole& role = r.trace[i];
    std::string_view text;
    if (role.role == subs::Role::Text || (srt && role.role == subs::Role::Stray))
      text = r.line(i);
    else if (role.role == subs::Role::Timing && role.mark == subs::Mark::TextOnTiming)
      text = std::string_view(r.cues[role.cue].text).substr(0, r.cues[role.cue].text.find('\n'));
    for (std::string& w : restored_words(text)) out.push_back(std::move(w));
  }
  return out;
}

void run(const std::vector<std::string_view>& lines, bool srt, bool dictionaries) {
  std::string ctx = std::string(srt ? "SRT" : "WebVTT") + (dictionaries ? " with dictionaries" : "");
  rg::Regrouped r;
  try {
    r = srt ? rg::regroup_srt(lines, dictionaries, steps(dictionaries))
            : rg::regroup_vtt(lines, dictionaries, steps(dictionaries));
  } catch (const core::Error& e) {
    FUZZ_CHECK(e.kind() == core::ErrKind::Value || (!srt && lines.empty() && e.kind() == core::ErrKind::Index),
               ctx + ": " + e.what());
    return;
  }
  ctx += " wrote " + fuzz::show(r.subtitles);
  std::vector<std::string> texts = check_written(r.subtitles, srt, ctx);
  // The written file passes the writers' check, or the regrouping says why not.
  const subs::Format format = srt ? subs::Format::Srt : subs::Format::Vtt;
  if (!texts.empty())
    FUZZ_CHECK(subs::check(r.subtitles, format).empty() || !r.notes.empty(), ctx + ": fails the check");
  // The writer puts a word joiner before a text line that would read as a
  // timing line, and names it: the NR text has none.
  std::vector<std::string> stripped;
  bool joined = false;
  for (const std::string& t : texts) {
    std::string_view s = tx::strip(t);
    if (tx::startswith(s, "\u2060") && subs::read_timing(s.substr(3), format, subs::Tolerance::Upload).shaped) {
      s.remove_prefix(3);
      joined = true;
    }
    stripped.emplace_back(s);
  }
  texts = std::move(stripped);
  FUZZ_CHECK(!joined || !r.notes.empty(), ctx + ": a word joiner put in without a word");
  if (srt) {
    bool tags = false;
    for (const std::string& t : texts) tags = tags || core::markup::may_hold(t);
    FUZZ_CHECK(tags || r.nr == tx::join(texts, " "), ctx + ": the NR text is not the cue texts joined");
  }
  // The NR text is the written cue texts as a reader sees them: without
  // markup, and in WebVTT with character references read.
  std::vector<std::string> shown;
  for (const std::string& t : texts) {
    std::string plain;
    core::markup::append_plain(plain, t, !srt);
    fuzz::append_words(shown, plain);
  }
  FUZZ_CHECK(fuzz::words(r.nr) == shown, ctx + ": the NR text is not the cue texts as read");
  // Markup is read in the text the regrouping gathers and joins (a tag may
  // stand across two lines of a cue, or two cues of a sentence): the words
  // of a file without markup are compared with the file's.
  bool marked = false;
  for (std::string_view l : lines) marked = marked || tx::find_byte_of(l, 0, '<', '{', '&') < l.size();
  if (dictionaries || marked) return;
  // Every word of the file's text comes out once, in order.
  std::vector<std::string> got = fuzz::words(r.nr), want = text_words(lines, srt);
  if (r.reordered) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
  }
  FUZZ_CHECK(got == want, ctx + ": words changed; want " + fuzz::show(fuzz::join_words(want)));
}

// The merge as plainly as it can be said: text is buffered until a piece
// whose text, markup removed, ends in "." or "?" closes it, pieces joined by
// one blank; the buffered
// cue starts where its first piece starts and ends where its last ends. An
// empty piece with nothing buffered adds nothing; what is left at the end is
// one more cue.
rg::Pieces reference_merge(const rg::Pieces& pieces) {
  rg::Pieces out;
  std::optional<rg::Piece> buf;
  for (const rg::Piece& p : pieces) {
    const std::string text = core::markup::visible(p.text);
    const bool closes = !text.empty() && (text.back() == '.' || text.back() == '?');
    if (buf) {
      buf->text += " " + p.text;
      buf->end = p.end;
    } else if (!p.text.empty() || closes) {
      buf = p;
    }
    if (buf && closes) {
      out.push_back(std::move(*buf));
      buf.reset();
    }
  }
  if (buf) out.push_back(std::move(*buf));
  return out;
}

std::string show_pieces(const rg::Pieces& ps) {
  std::string s;
  for (const rg::Piece& p : ps)
    s += " [" + fuzz::show(p.text) + " " + (p.start ? std::to_string(*p.start) : "None") + ".." +
         (p.end ? std::to_string(*p.end) : "None") + "]";
  return s;
}

// Each line a piece, with times now and then missing.
void check_merge(const std::vector<std::string_view>& lines) {
  rg::Pieces pieces;
  for (size_t i = 0; i < lines.size(); ++i) {
    rg::Piece p;
    p.text = std::string(tx::strip(lines[i]));
    if (i % 3 != 1) p.start = double(i);
    if (i % 4 != 2) p.end = double(i) + 0.5;
    pieces.push_back(std::move(p));
  }
  rg::Pieces got = rg::merge_segments(pieces), want = reference_merge(pieces);
  std::string ctx = "pieces" + show_pieces(pieces) + "\nmerged" + show_pieces(got) + "\nnot" + show_pieces(want);
  FUZZ_CHECK(got.size() == want.size(), ctx);
  for (size_t k = 0; k < got.size(); ++k)
    FUZZ_CHECK(got[k].text == want[k].text && got[k].start == want[k].start && got[k].end == want[k].end, ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool dictionaries = data[0] & 1;
  std::string_view text = fuzz::bytes(data + 1, size - 1);
  if (!fuzz::valid_utf8(text)) return 0;  // the lines come from a Python list of str
  std::vector<std::string> owned = fuzz::lines_as_read(text);
  std::vector<std::string_view> lines(owned.begin(), owned.end());
  run(lines, true, dictionaries);
  run(lines, false, dictionaries);
  check_merge(lines);
  return 0;
}
