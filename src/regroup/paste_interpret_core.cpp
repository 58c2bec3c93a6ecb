// The paste road's interpretation of subtitle text: the lines the layout laid
// out, as the shared reader reads them (paste tolerance), made into cues,
// blocks after a blank line, separators and text before the first cue; and a
// cue's text as the repair writes it. read_paste, the road's reading, starts
// here.
#include <algorithm>

#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
using subs::Tolerance;

namespace {

// A character that ends a line for Python's str.splitlines besides the line
// feed (vertical tab, form feed, file, group and record separators, NEL,
// line and paragraph separators): a line break inside a pasted line.
bool line_boundary_at(std::string_view s, size_t i, size_t& next) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  next = i + 1;
  if (b == 0x0B || b == 0x0C || (b >= 0x1C && b <= 0x1E)) return true;
  if (b != 0xC2 && b != 0xE2) return false;  // NEL is C2 85, the separators E2 80 A8 and A9
  const char32_t c = tx::next_cp(s, i);
  if (c != 0x85 && c != 0x2028 && c != 0x2029) return false;
  next = i;
  return true;
}

// A line that begins a turn of dialogue ("- 大丈夫？"): a hyphen, a full-width
// hyphen-minus or a hyphen, not the start of an arrow or of a dash run.
bool dialogue_turn(std::string_view line) {
  size_t i = 0;
  const char32_t c = tx::next_cp(line, i);
  if (c != '-' && c != 0xFF0D && c != 0x2010) return false;
  if (i == line.size()) return true;
  const char32_t after = tx::next_cp(line, i);
  return after != c && after != '>';
}

// Appends one stripped line of a cue's text: after a line break kept where
// a turn of dialogue begins, a blank where two words of a script written with
// blanks meet, and nothing elsewhere.
void append_line(std::string& out, std::string_view line) {
  if (line.empty()) return;
  if (!out.empty()) {
    if (dialogue_turn(line)) {
      out.push_back('\n');
    } else {
      size_t last = tx::prev_cp_start(out, out.size()), first = 0;
      if (!tx::unspaced_script(tx::next_cp(out, last)) && !tx::unspaced_script(tx::next_cp(line, first)))
        out.push_back(' ');
    }
  }
  out.append(line);
}

// The lines between two timings (before the first: the paste's start), as
// blocks of consecutive pieces between blank lines.
struct Region {
  uint32_t first_block = 0;   // in the list of all blocks
  bool starts_blank = false;  // a blank line right after the timing (or the paste's start)
  bool ends_blank = true;     // the last line of the region is blank (or it has none)
};

// A timing the reader found, as the cues below need it.
struct Timing {
  std::string number;                         // its number line's
  std::optional<long long> start_ms, end_ms;  // when it is not timed, the side that reads
  bool timed = false;
  size_t line = 0;  // in the laid-out text
};

// What the reader found in the laid-out text: each cue's timing, the region
// after each timing (and the one before the first) and the regions' blocks;
// and, while the lines are sorted, where the last line went.
struct Laid {
  std::vector<Timing> timings;
  std::vector<Region> regions = std::vector<Region>(1);
  std::vector<Span> blocks;
  std::vector<char> numbered, identified;  // the cue's number (identifier) line is one
  size_t region = 0;
  bool first_line = true, open = false;

  size_t block_count(size_t k) const {
    return (k + 1 < regions.size() ? regions[k + 1].first_block : blocks.size()) - regions[k].first_block;
  }
};

// Room for all from the start (a vector that doubles holds its old and its
// new memory at once): the pieces' texts are lines of the laid-out text
// (each kept once, without its line end) and what the layout saw where it
// guessed, and the cues are about as many as the timing lines the layout
// laid out.
void reserve_room(Reading& out, Laid& laid, const Unfolded& u) {
  size_t room = out.text.size() + u.text.size();
  for (const auto& [line, annot] : u.annots) room += annot.seen.size();
  out.text.reserve(room);
  out.pieces.reserve(u.origin.size() / 2);
  const size_t timing_lines = static_cast<size_t>(std::count(u.kind.begin(), u.kind.end(), VKind::Timing));
  laid.timings.reserve(timing_lines + 1);
  laid.regions.reserve(timing_lines + 2);
}

// The timings of the cues the reader found in one part (whose first line is
// line `before` of the laid-out text).
void take_timings(Reading& out, Laid& laid, const subs::Reading& rd, size_t before, Format format) {
  for (const subs::CueRead& rc : rd.cues) {
    Timing t;
    t.number = rc.number;
    t.timed = rc.timed();
    t.line = before + rc.timing_line;
    if (t.timed) {
      t.start_ms = rc.start_ms;
      t.end_ms = rc.end_ms;
    } else {
      t.start_ms = subs::read_clock(rc.start_text, format, Tolerance::Paste).ms;
      t.end_ms = subs::read_clock(rc.end_text, format, Tolerance::Paste).ms;
    }
    // Hours written with two digits (WebVTT keeps the paste's width).
    if (laid.timings.empty()) out.two_digit_hours = hour_digits(rc.start_text) >= 2;
    laid.timings.push_back(std::move(t));
  }
}

// Line l of a part, line i of the laid-out text, sorted by the role the
// reader gave it: a cue's number line, a timing that opens a region, a blank
// that ends a block, a separator, or a line of a block of text.
void sort_line(Reading& out, Laid& laid, const Unfolded& u, const subs::Reading& rd, size_t l, size_t i,
               size_t first_cue) {
  const subs::LineRole& role = rd.trace[l];
  const bool as_text = u.kind[i] == VKind::Text;
  switch (role.role) {
    case subs::Role::Header:
    case subs::Role::Block: return;
    case subs::Role::Identifier:
    case subs::Role::Number:
      if (as_text) break;
      (role.role == subs::Role::Number ? laid.numbered : laid.identified)[first_cue + role.cue] = 1;
      return;
    case subs::Role::Timing:
      laid.region = first_cue + role.cue + 1;
      laid.regions[laid.region].first_block = static_cast<uint32_t>(laid.blocks.size());
      laid.first_line = true;
      laid.open = false;
      return;
    case subs::Role::Blank:
      if (laid.first_line) laid.regions[laid.region].starts_blank = true;
      laid.open = false;
      laid.regions[laid.region].ends_blank = true;
      laid.first_line = false;
      return;
    default: break;
  }
  Region& r = laid.regions[laid.region];
  // A separator: a line of dashes in no cue's own text (before the first
  // cue, after a blank line, or among text after one).
  const bool own_text =
      laid.region > 0 && !r.starts_blank && laid.block_count(laid.region) <= 1 && (laid.open || laid.first_line);
  laid.first_line = false;
  const std::string_view line = tx::strip(rd.line(l));
  if (as_text && !own_text && separator_line(line)) {
    out.separators.push_back(out.add_piece(u.origin[i], line));
    laid.open = false;
    r.ends_blank = true;
    return;
  }
  const uint32_t p = out.add_piece(u.origin[i], line);
  if (!laid.open) laid.blocks.push_back({p, 0});
  ++laid.blocks.back().count;
  laid.open = true;
  r.ends_blank = false;
}

// The laid-out text read a part at a time (each part as the whole text
// reads it; one part's reading reuses the memory of the one before), and of
// each cue the reader finds, what makes a cue below is kept.
Laid read_laid_out(Reading& out, const Unfolded& u, Format format) {
  Laid laid;
  reserve_room(out, laid, u);
  constexpr size_t kPartBytes = 1 << 20;
  const std::vector<size_t> starts = subs::part_starts(u.text, format, Tolerance::Paste, kPartBytes);
  subs::Reading rd;
  size_t before = 0;  // the lines of the parts before
  for (size_t part = 0; part < starts.size(); ++part) {
    const size_t part_end = part + 1 < starts.size() ? starts[part + 1] : u.text.size();
    subs::read_cues_in(rd, std::string_view(u.text).substr(starts[part], part_end - starts[part]), format,
                       Tolerance::Paste);
    const size_t first_cue = laid.timings.size();
    take_timings(out, laid, rd, before, format);
    // A region for every cue read so far, and for the first cue of the next
    // part (every part after the first begins with a cue).
    laid.regions.resize(laid.timings.size() + 1 + (part + 1 < starts.size() ? 1 : 0));
    laid.numbered.resize(laid.timings.size());
    laid.identified.resize(laid.timings.size());
    for (size_t l = 0; l < rd.line_count(); ++l) sort_line(out, laid, u, rd, l, before + l, first_cue);
    before += rd.line_count();
  }
  return laid;
}

// The last lines of a region that may be the next cue's: its number, then its text.
struct Tail {
  Span span;
  bool from_own_text = false;  // cut from the text of the cue the region follows
};

// The regions made into cues, blocks after a blank line and stray text, in
// paste order. A number line and the text under it right above a timing are
// that timing's cue's (moved); a number line after a blank line, one more
// than the cue before, then text, is a cue whose timing line was lost.
class CueMaker {
 public:
  CueMaker(Reading& out, Laid& laid, const Unfolded& u) : out_(out), laid_(laid), u_(u) {}

  void region(size_t k) {
    const size_t b0 = laid_.regions[k].first_block;
    size_t count = laid_.block_count(k);
    const Tail tail = next_cue_tail(k, count);
    size_t b = 0;
    if (k == 0) {
      for (size_t j = 0; j < count; ++j)
        for (uint32_t p = 0; p < laid_.blocks[b0 + j].count; ++p) out_.stray.push_back(laid_.blocks[b0 + j].first + p);
      b = count;
    } else {
      b = timed_cue(k, count);
    }
    for (; b < count; ++b)
      if (laid_.blocks[b0 + b].count) follow(k, laid_.blocks[b0 + b]);
    if (tail.span.count) place_tail(k, tail);
  }

 private:
  std::optional<std::string> number_of(uint32_t p) const { return subs::cue_number(out_.piece(p), Tolerance::Paste); }

  void add(Cue cue) {
    last_ = cue.number.empty() ? subs::increment(last_) : cue.number;
    out_.cues.push_back(std::move(cue));
  }

  // The lines at the end of region k, before timing k, that are that
  // timing's cue's number and text (cut from the region's last block).
  Tail next_cue_tail(size_t k, size_t& count) {
    Tail tail;
    const Region& r = laid_.regions[k];
    if (k >= laid_.timings.size() || laid_.numbered[k] || laid_.identified[k] || count == 0) return tail;
    Span& block = laid_.blocks[r.first_block + count - 1];
    const bool own_text = count == 1 && !r.starts_blank && k > 0;
    if (!r.ends_blank) {
      for (uint32_t p = block.count - 1; p-- > 0;)
        if (number_of(block.first + p)) {
          tail.span = {block.first + p, block.count - p};
          block.count = p;
          tail.from_own_text = own_text;
          break;
        }
    } else if (block.count == 1 && !own_text && number_of(block.first)) {
      // A number line alone, a blank line after it, then the timing.
      tail.span = block;
      block.count = 0;
    }
    if (tail.span.count && block.count == 0) --count;
    return tail;
  }

  // The cue of timing k - 1, with the lines moved to it and its own lines
  // right under the timing; returns how many of the region's blocks it took.
  size_t timed_cue(size_t k, size_t count) {
    const Region& r = laid_.regions[k];
    const Timing& rc = laid_.timings[k - 1];
    Cue cue;
    cue.position = u_.origin[rc.line];
    if (laid_.numbered[k - 1]) cue.number = rc.number;
    if (moved_.count) {
      cue.number = *number_of(moved_.first);
      cue.pieces = {moved_.first + 1, moved_.count - 1};
      moved_ = {};
    }
    cue.start_ms = rc.start_ms;
    cue.end_ms = rc.end_ms;
    if (!rc.timed) {
      // The side that reads is kept; the other is guessed.
      cue.guess = Guess::TimesUnread;
      if (cue.start_ms && cue.end_ms && *cue.start_ms > *cue.end_ms) cue.start_ms = cue.end_ms = std::nullopt;
    }
    auto a = u_.annots.find(rc.line);
    if (a != u_.annots.end()) {
      cue.guess = a->second.guess;
      cue.seen = out_.keep(a->second.seen);
      if (a->second.unread) cue.start_ms = std::nullopt;  // the start holds the glued digits; the end reads
    }
    size_t taken = 0;
    if (!r.starts_blank && count > 0) {
      // Its own lines follow the moved ones: the pieces run on.
      const Span& own = laid_.blocks[r.first_block];
      if (cue.pieces.count == 0) cue.pieces.first = own.first;
      cue.pieces.count += own.count;
      taken = 1;
    }
    add(std::move(cue));
    return taken;
  }

  // A block after a blank line in region k: a cue whose timing line was
  // lost, a block after the cue before, or (before the first cue) stray text.
  void follow(size_t k, Span block) {
    std::optional<std::string> v = number_of(block.first);
    if (k > 0 && block.count > 1 && v && *v == subs::increment(last_)) {
      // A number line after a blank line, then text: the timing line was lost.
      Cue lost;
      lost.number = *v;
      lost.position = out_.pieces[block.first].position;
      lost.guess = Guess::TimingLost;
      lost.pieces = {block.first + 1, block.count - 1};
      add(std::move(lost));
    } else if (k > 0) {
      out_.blocks.push_back({static_cast<uint32_t>(out_.cues.size() - 1), block});
    } else {
      for (uint32_t p = 0; p < block.count; ++p) out_.stray.push_back(block.first + p);
    }
  }

  // The tail of region k: the next cue's when its number follows, else back
  // where it was cut from.
  void place_tail(size_t k, const Tail& tail) {
    if (k == 0 || *number_of(tail.span.first) == subs::increment(last_)) {
      moved_ = tail.span;
    } else if (tail.from_own_text) {
      Span& own = out_.cues.back().pieces;
      if (own.count == 0) own.first = tail.span.first;
      own.count += tail.span.count;
    } else {
      follow(k, tail.span);
    }
  }

  Reading& out_;
  Laid& laid_;
  const Unfolded& u_;
  std::string last_ = "0";  // the number of the cue before
  Span moved_;              // a number line and the text under it, right above the next timing: that cue's
};

}  // namespace

std::string joined_lines(const std::vector<std::string_view>& lines) {
  size_t size = 0;
  for (std::string_view t : lines) size += t.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::string_view t : lines) {
    size_t from = 0;
    for (size_t i = 0, next = 0; i < t.size(); i = next)
      if (line_boundary_at(t, i, next)) {
        append_line(out, tx::strip(t.substr(from, i - from)));
        from = next;
      }
    append_line(out, tx::strip(t.substr(from)));
  }
  return out;
}

Reading read_text(Cleaned&& c, Format format) {
  Reading out;
  out.format = format;
  for (const auto& [origin, line] : c.outside) out.stray.push_back(out.add_piece(origin, line));
  Unfolded u = unfold(c, format);
  c = Cleaned();  // read no more once laid out
  u.starts = std::vector<size_t>();
  Laid laid = read_laid_out(out, u, format);
  u.text = std::string();  // read no more
  u.kind = std::vector<VKind>();
  const size_t n = laid.timings.size();
  out.cues.reserve(n + laid.blocks.size());  // a block can be a cue whose timing line was lost
  CueMaker maker(out, laid, u);
  for (size_t k = 0; k <= n; ++k) maker.region(k);
  for (const Cue& cue : out.cues)
    if (cue.end_ms && *cue.end_ms >= 36000000) out.two_digit_hours = true;
  return out;
}

// A cue's text with blocks run into it.
std::string joined_text(const Reading& reading, Span pieces, const std::vector<Span>& joined) {
  if (reading.table) return pieces.count ? std::string(reading.piece(pieces.first)) : std::string();
  std::vector<std::string_view> lines;
  lines.reserve(pieces.count);
  for (uint32_t p = 0; p < pieces.count; ++p) lines.push_back(reading.piece(pieces.first + p));
  for (const Span& s : joined)
    for (uint32_t p = 0; p < s.count; ++p) lines.push_back(reading.piece(s.first + p));
  return joined_lines(lines);
}

std::string cue_text(const Reading& reading, Span pieces) { return joined_text(reading, pieces, {}); }

Reading read_paste(std::string_view text, Format format) { return read_cleaned(clean(text, format), format); }

Reading read_cleaned(Cleaned&& c, Format format) {
  for (std::string_view line : c.lines)
    if (line.find_first_of(":\xEF") != std::string_view::npos && !timings_in(line, format).empty())
      return read_text(std::move(c), format);
  return read_table(*c.text, format);
}

}  // namespace regroup::paste
