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
  // The laid-out text is read a part at a time (each part as the whole text
  // reads it; one part's reading reuses the memory of the one before), and
  // of each cue the reader finds, what makes a cue below is kept.
  struct Timing {
    std::string number;                         // its number line's
    std::optional<long long> start_ms, end_ms;  // when it is not timed, the side that reads
    bool timed = false;
    size_t line = 0;  // in the laid-out text
  };
  std::vector<Timing> timings;
  std::vector<Region> regions(1);
  std::vector<Span> blocks;
  std::vector<char> numbered, identified;  // the cue's number (identifier) line is one
  // Room for all from the start (a vector that doubles holds its old and its
  // new memory at once): the pieces' texts are lines of the laid-out text
  // (each kept once, without its line end) and what the layout saw where it
  // guessed, and the cues are about as many as the timing lines the layout
  // laid out.
  size_t room = out.text.size() + u.text.size();
  for (const auto& [line, annot] : u.annots) room += annot.seen.size();
  out.text.reserve(room);
  out.pieces.reserve(u.origin.size() / 2);
  const size_t timing_lines = static_cast<size_t>(std::count(u.kind.begin(), u.kind.end(), VKind::Timing));
  timings.reserve(timing_lines + 1);
  regions.reserve(timing_lines + 2);
  size_t region = 0;
  bool first_line = true, open = false;
  auto block_count = [&](size_t k) {
    return (k + 1 < regions.size() ? regions[k + 1].first_block : blocks.size()) - regions[k].first_block;
  };
  constexpr size_t kPartBytes = 1 << 20;
  const std::vector<size_t> starts = subs::part_starts(u.text, format, Tolerance::Paste, kPartBytes);
  subs::Reading rd;
  size_t before = 0;  // the lines of the parts before
  for (size_t part = 0; part < starts.size(); ++part) {
    const size_t part_end = part + 1 < starts.size() ? starts[part + 1] : u.text.size();
    subs::read_cues_in(rd, std::string_view(u.text).substr(starts[part], part_end - starts[part]), format,
                       Tolerance::Paste);
    const size_t first_cue = timings.size();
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
      if (timings.empty()) out.two_digit_hours = hour_digits(rc.start_text) >= 2;
      timings.push_back(std::move(t));
    }
    // A region for every cue read so far, and for the first cue of the next
    // part (every part after the first begins with a cue).
    regions.resize(timings.size() + 1 + (part + 1 < starts.size() ? 1 : 0));
    numbered.resize(timings.size());
    identified.resize(timings.size());
    for (size_t l = 0; l < rd.line_count(); ++l) {
      const size_t i = before + l;
      const subs::LineRole& role = rd.trace[l];
      const bool as_text = u.kind[i] == VKind::Text;
      switch (role.role) {
        case subs::Role::Header:
        case subs::Role::Block: continue;
        case subs::Role::Identifier:
        case subs::Role::Number:
          if (as_text) break;
          (role.role == subs::Role::Number ? numbered : identified)[first_cue + role.cue] = 1;
          continue;
        case subs::Role::Timing:
          region = first_cue + role.cue + 1;
          regions[region].first_block = static_cast<uint32_t>(blocks.size());
          first_line = true;
          open = false;
          continue;
        case subs::Role::Blank:
          if (first_line) regions[region].starts_blank = true;
          open = false;
          regions[region].ends_blank = true;
          first_line = false;
          continue;
        default: break;
      }
      Region& r = regions[region];
      // A separator: a line of dashes in no cue's own text (before the first
      // cue, after a blank line, or among text after one).
      const bool own_text = region > 0 && !r.starts_blank && block_count(region) <= 1 && (open || first_line);
      first_line = false;
      const std::string_view line = tx::strip(rd.line(l));
      if (as_text && !own_text && separator_line(line)) {
        out.separators.push_back(out.add_piece(u.origin[i], line));
        open = false;
        r.ends_blank = true;
        continue;
      }
      const uint32_t p = out.add_piece(u.origin[i], line);
      if (!open) blocks.push_back({p, 0});
      ++blocks.back().count;
      open = true;
      r.ends_blank = false;
    }
    before += rd.line_count();
  }
  rd = subs::Reading();
  // The laid-out text is read no more.
  u.text = std::string();
  u.kind = std::vector<VKind>();
  const size_t n = timings.size();
  out.cues.reserve(n + blocks.size());  // a block can be a cue whose timing line was lost

  auto number_of = [&](uint32_t p) { return subs::cue_number(out.piece(p), Tolerance::Paste); };
  std::string last = "0";
  auto add = [&](Cue cue) {
    last = cue.number.empty() ? subs::increment(last) : cue.number;
    out.cues.push_back(std::move(cue));
  };
  Span moved;  // a number line and the text under it, right above the next timing: that cue's
  for (size_t k = 0; k <= n; ++k) {
    Region& r = regions[k];
    const size_t b0 = r.first_block;
    size_t count = block_count(k);
    // The region's last lines may be the next cue's: its number, then its text.
    Span tail;
    bool tail_from_own_text = false;
    if (k < n && !numbered[k] && !identified[k] && count > 0) {
      Span& block = blocks[b0 + count - 1];
      const bool own_text = count == 1 && !r.starts_blank && k > 0;
      if (!r.ends_blank) {
        for (uint32_t p = block.count - 1; p-- > 0;)
          if (number_of(block.first + p)) {
            tail = {block.first + p, block.count - p};
            block.count = p;
            tail_from_own_text = own_text;
            break;
          }
      } else if (block.count == 1 && !own_text && number_of(block.first)) {
        // A number line alone, a blank line after it, then the timing.
        tail = block;
        block.count = 0;
      }
      if (tail.count && block.count == 0) --count;
    }
    size_t b = 0;
    if (k == 0) {
      for (size_t j = 0; j < count; ++j)
        for (uint32_t p = 0; p < blocks[b0 + j].count; ++p) out.stray.push_back(blocks[b0 + j].first + p);
      b = count;
    } else {
      const Timing& rc = timings[k - 1];
      Cue cue;
      cue.position = u.origin[rc.line];
      if (numbered[k - 1]) cue.number = rc.number;
      if (moved.count) {
        cue.number = *number_of(moved.first);
        cue.pieces = {moved.first + 1, moved.count - 1};
        moved = {};
      }
      cue.start_ms = rc.start_ms;
      cue.end_ms = rc.end_ms;
      if (!rc.timed) {
        // The side that reads is kept; the other is guessed.
        cue.guess = Guess::TimesUnread;
        if (cue.start_ms && cue.end_ms && *cue.start_ms > *cue.end_ms) cue.start_ms = cue.end_ms = std::nullopt;
      }
      auto a = u.annots.find(rc.line);
      if (a != u.annots.end()) {
        cue.guess = a->second.guess;
        cue.seen = out.keep(a->second.seen);
        if (a->second.unread) cue.start_ms = std::nullopt;  // the start holds the glued digits; the end reads
      }
      if (!r.starts_blank && count > 0) {
        // Its own lines follow the moved ones: the pieces run on.
        if (cue.pieces.count == 0) cue.pieces.first = blocks[b0].first;
        cue.pieces.count += blocks[b0].count;
        b = 1;
      }
      add(std::move(cue));
    }
    auto follow = [&](Span block) {
      std::optional<std::string> v = number_of(block.first);
      if (k > 0 && block.count > 1 && v && *v == subs::increment(last)) {
        // A number line after a blank line, then text: the timing line was lost.
        Cue lost;
        lost.number = *v;
        lost.position = out.pieces[block.first].position;
        lost.guess = Guess::TimingLost;
        lost.pieces = {block.first + 1, block.count - 1};
        add(std::move(lost));
      } else if (k > 0) {
        out.blocks.push_back({static_cast<uint32_t>(out.cues.size() - 1), block});
      } else {
        for (uint32_t p = 0; p < block.count; ++p) out.stray.push_back(block.first + p);
      }
    };
    for (; b < count; ++b)
      if (blocks[b0 + b].count) follow(blocks[b0 + b]);
    if (tail.count) {
      if (k == 0 || *number_of(tail.first) == subs::increment(last)) {
        moved = tail;
      } else if (tail_from_own_text) {
        Span& own = out.cues.back().pieces;
        if (own.count == 0) own.first = tail.first;
        own.count += tail.count;
      } else {
        follow(tail);
      }
    }
  }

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
