// The paste road's layout: each line of the paste cut at its timings into the
// lines the shared reader reads, with the number before a timing (on its line
// or the line above) taken where it stands as a cue number.
#include <algorithm>
#include <iterator>

#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
using subs::Tolerance;

namespace {

char32_t cp_at(std::string_view s, size_t i) { return tx::next_cp(s, i); }

// Where the number of a cue stands: a line of its own or the start of its
// timing's line (sure); the last word of the text before the timing on its
// line, or of the line above it; digits glued to the end of that text.
enum class NumberAt : unsigned char { None, Sure, Word, Glued, WordAbove, GluedAbove };

struct NumberSeen {
  NumberAt at = NumberAt::None;
  std::string value;  // ASCII digits
  size_t cut = 0;     // bytes of the text before the number (the text that stays)
};

// The last word of a text when it is a cue number, or its trailing digits;
// cut is where the text that stays ends.
NumberSeen number_ending(std::string_view text, bool above) {
  NumberSeen n;
  const std::string_view t = tx::strip(text);
  const size_t lead = static_cast<size_t>(t.data() - text.data());
  size_t word = t.size();
  while (word > 0) {
    size_t j = tx::prev_cp_start(t, word);
    if (tx::is_space(cp_at(t, j))) break;
    word = j;
  }
  if (word > 0) {
    if (std::optional<std::string> v = subs::cue_number(t.substr(word), Tolerance::Paste)) {
      n.at = above ? NumberAt::WordAbove : NumberAt::Word;
      n.value = *v;
      n.cut = lead + word;
      return n;
    }
  }
  size_t d = t.size();
  while (d > 0) {
    size_t j = tx::prev_cp_start(t, d);
    if (!is_digit_cp(cp_at(t, j))) break;
    d = j;
  }
  if (d > 0 && d < t.size()) {
    n.at = above ? NumberAt::GluedAbove : NumberAt::Glued;
    n.value = subs::ascii_number(t.substr(d));
    n.cut = lead + d;
  }
  return n;
}

// The timings of every line, one list after another (not a list a line):
// line i's stand in all from at[i] to at[i + 1].
struct LineTimings {
  struct Of {
    const Found* first;
    size_t n;
    bool empty() const { return n == 0; }
    size_t size() const { return n; }
    const Found& front() const { return first[0]; }
    const Found& back() const { return first[n - 1]; }
    const Found& operator[](size_t j) const { return first[j]; }
  };
  std::vector<Found> all;
  std::vector<uint32_t> at{0};
  Of operator[](size_t i) const { return {all.data() + at[i], at[i + 1] - at[i]}; }
};

void emit(Unfolded& u, std::string_view line, uint32_t origin, VKind kind) {
  if (!u.kind.empty()) u.text.push_back('\n');
  u.starts.push_back(u.text.size());
  u.text.append(line);
  u.origin.push_back(origin);
  u.kind.push_back(kind);
}

// The last line emitted, cut at `cut` bytes (what remains stays text).
void cut_last(Unfolded& u, size_t cut) {
  const size_t start = u.starts.back();
  std::string rest(tx::strip(std::string_view(u.text).substr(start, cut)));
  u.text.resize(start);
  u.text += rest;
  u.kind.back() = VKind::Text;
  if (rest.empty()) {  // nothing of the line stays: it was the number alone
    u.text.resize(start == 0 ? 0 : start - 1);
    u.starts.pop_back();
    u.origin.pop_back();
    u.kind.pop_back();
  }
}

// The last line emitted made the first of a block: a blank line put before it.
void reopen_as_block(Unfolded& u) {
  const std::string line(std::string_view(u.text).substr(u.starts.back()));
  const uint32_t origin = u.origin.back();
  const VKind kind = u.kind.back();
  u.text.resize(u.starts.back() == 0 ? 0 : u.starts.back() - 1);
  u.starts.pop_back();
  u.origin.pop_back();
  u.kind.pop_back();
  emit(u, "", origin, VKind::Raw);
  emit(u, line, origin, kind);
}

// Where the number of a timing stands in the text right before it on its
// line (stripped; j is the timing's place in the line).
NumberSeen number_before(std::string_view before, size_t j) {
  NumberSeen n;
  if (before.empty()) return n;
  if (std::optional<std::string> whole = subs::cue_number(before, Tolerance::Paste)) {
    // A number alone at the line's start is the cue's; alone between two
    // timings it may be the text of the cue before.
    n.at = j == 0 ? NumberAt::Sure : NumberAt::Word;
    n.value = *whole;
    return n;
  }
  return number_ending(before, false);
}

// Where the number of a timing at the start of its line stands in the line
// above it (which runs straight into the timing line); a line that opens a
// block is no cue's text there (a WebVTT identifier, a heading).
NumberSeen number_above(std::string_view above, bool opens_block) {
  NumberSeen n;
  if (subs::blank_line(above)) return n;
  if (std::optional<std::string> whole = subs::cue_number(above, Tolerance::Paste)) {
    n.at = NumberAt::Sure;
    n.value = *whole;
    return n;
  }
  if (opens_block) return n;
  return number_ending(above, true);
}

// Whether the numbering takes the number seen right before a timing on its
// line: a number alone at the line's start; in a paste that numbers its
// cues, the number that continues the numbering, or a word that is a later
// number (a cue the translation left out).
bool takes(const NumberSeen& n, bool numbered, const std::string& expected, const std::string& last) {
  return n.at == NumberAt::Sure ||
         (numbered && n.at != NumberAt::None &&
          (n.value == expected || (n.at == NumberAt::Word && subs::number_after(n.value, last))));
}

// What the lines since the timing line before tell of the line above a
// timing line of a WebVTT paste.
struct Above {
  bool timed = false;       // the line above holds a timing
  bool any_timing = false;  // a timing line stands before it
  size_t lines = 0;         // lines with text since that timing line (the line above among them)
};

// Whether the line right above a timing line at its line's start is, by
// where it stands, a WebVTT cue identifier rather than the last line of the
// cue before: a line without a timing and without Japanese text that leaves
// the cue before a line of text (or stands after a blank line, or after the
// header or at the paste's start for the first cue). A number line is the
// cue's number, not asked here.
bool identifier_above(const Cleaned& c, size_t i, const Above& a) {
  if (i == 0 || a.timed) return false;
  const std::string_view above = c.lines[i - 1];
  if (subs::blank_line(above) || subs::vtt_header_line(above) || tx::has_japanese(above) || separator_line(above) ||
      subs::cue_number(above, Tolerance::Paste))
    return false;
  const bool after_blank = i < 2 || subs::blank_line(c.lines[i - 2]);
  if (!a.any_timing) return after_blank || subs::vtt_header_line(c.lines[i - 2]);
  return after_blank || a.lines >= 2;
}

// A WebVTT paste on one line starts with its header word: where its first
// cue may start.
size_t line_start(std::string_view line, Format format) {
  if (format != Format::Vtt || !subs::vtt_header_line(line)) return 0;
  return static_cast<size_t>(tx::strip(line).data() - line.data()) + 6;
}

void track(Above& a, std::string_view line, bool timed_line, bool timing_at_start) {
  if (timing_at_start) {
    a.any_timing = true;
    a.lines = 0;
  } else if (!subs::blank_line(line)) {
    ++a.lines;
  }
  a.timed = timed_line;
}

// Numbers that stand where a number stands, and digits ending a text that
// continue the numbering of the cues before (by place where none is given).
struct NumberCount {
  size_t sure = 0, candidates = 0;
  std::string previous = "0";

  void count(const NumberSeen& n) {
    const std::string expected = subs::increment(previous);
    if (n.at == NumberAt::Sure)
      ++sure;
    else if (n.at != NumberAt::None && n.value == expected)
      ++candidates;
    previous = n.at == NumberAt::Sure || (n.at != NumberAt::None && n.value == expected) ? n.value : expected;
  }
  // Digits ending a text are a cue number only in a paste that numbers its
  // other cues, and only when they continue the numbering.
  bool numbered() const { return sure >= 1 || candidates >= 2; }
};

// What the first lines of a paste tell of all of it, and the timings of the
// lines looked at.
struct Survey {
  LineTimings found;
  size_t scanned = 0;  // the lines whose timings stand in `found`
  // Whether the paste is laid out in lines: a timing line of its own (its
  // timing alone, at its start or after the cue number) somewhere. In such a
  // paste a timing inside a text line is text (a quoted schedule), unless
  // the number that continues the numbering stands right before it (a lost
  // line break); a paste on one line is cut at every timing.
  bool laid_out = false;
  bool numbered = false;
  bool identifiers = false;  // a WebVTT paste whose identifiers stand right above its timing lines
};

// The numbers seen before the timings of line i, counted; whether a timing
// stands at the line's start.
bool count_numbers(const Cleaned& c, size_t i, Format format, Survey& s, NumberCount& numbers) {
  const LineTimings::Of here = s.found[i];
  size_t from = here.empty() ? 0 : std::min(line_start(c.lines[i], format), here.front().start);
  bool at_start = false;
  for (size_t j = 0; j < here.size(); ++j) {
    std::string_view before = tx::strip(c.lines[i].substr(from, here[j].start - from));
    from = here[j].rest;
    if (j == 0) {
      at_start = before.empty();
      s.laid_out = s.laid_out || (here.size() == 1 && (at_start || subs::cue_number(before, Tolerance::Paste)));
    }
    if (!before.empty()) {
      numbers.count(number_before(before, j));
    } else if (j == 0 && i > 0) {
      std::string_view above = c.lines[i - 1];
      const bool tail = !s.found[i - 1].empty();
      if (tail) above = above.substr(s.found[i - 1].back().rest);
      numbers.count(number_above(above, !tail && (i == 1 || subs::blank_line(c.lines[i - 2]))));
    } else {
      numbers.count(NumberSeen{});
    }
  }
  return at_start;
}

// The timings of the first lines and where each one's number stands. Once
// numbers are seen to stand where numbers stand, and the layout and
// identifiers are known, the rest of the paste cannot change that: the lines
// after it are not looked at here, and their timings are found when they are
// laid out.
Survey survey(const Cleaned& c, Format format) {
  Survey s;
  s.found.at.reserve(c.lines.size() + 1);
  // Room for a timing every third line (a cue takes at least its number,
  // timing and text lines) taken at once: growing by doubling would copy the
  // timings into fresh memory again and again. Memory is only taken as it is
  // written.
  s.found.all.reserve(c.lines.size() / 3 + 1);
  NumberCount numbers;
  // A WebVTT paste that lost its blank lines keeps its cue identifiers right
  // above its timing lines: the paste carries them when its first timing
  // lines (up to kSampled of them) each have one above. (A paste whose cues
  // are numbered has its numbers there; a line of text above a timing line
  // whose number was lost stays the text of the cue before.)
  constexpr size_t kSampled = 3;
  size_t sampled = 0, sampled_ok = 0;
  bool identifiers_known = format != Format::Vtt;
  Above seen_above;
  for (size_t i = 0; i < c.lines.size() && !(numbers.numbered() && s.laid_out && identifiers_known); ++i) {
    std::vector<Found> here = timings_in(c.lines[i], format);
    s.found.all.insert(s.found.all.end(), std::make_move_iterator(here.begin()), std::make_move_iterator(here.end()));
    s.found.at.push_back(static_cast<uint32_t>(s.found.all.size()));
    s.scanned = i + 1;
    const bool at_start = count_numbers(c, i, format, s, numbers);
    if (!identifiers_known && at_start) {
      ++sampled;
      sampled_ok += identifier_above(c, i, seen_above);
      identifiers_known = sampled == kSampled || sampled_ok < sampled;
    }
    track(seen_above, c.lines[i], !s.found[i].empty(), at_start);
  }
  s.identifiers = format == Format::Vtt && sampled > 0 && sampled_ok == sampled;
  s.numbered = numbers.numbered();
  return s;
}

// A number glued to the start time ("200:00:02,000 --> 00:00:03,000"): the
// number that continues the numbering, cut off the start (which then
// reads); or, when none is, times that are no times of this cue.
std::string split_glued_number(Found& f, const std::string& expected, Format format, Annot& annot) {
  std::string number;
  const size_t hours = hour_digits(f.start_text), end_hours = hour_digits(f.end_text);
  if (!f.start_ms || !f.end_ms || hours < 3 || (hours <= std::max<size_t>(2, end_hours) && *f.start_ms <= *f.end_ms))
    return number;
  size_t k = 0;
  std::string digits;
  for (size_t cut = 1; cut < hours && number.empty(); ++cut) {
    tx::append_utf8(digits, tx::next_cp(f.start_text, k));
    std::string_view rest = f.start_text.substr(k);
    subs::ClockRead t = subs::read_clock(rest, format, Tolerance::Paste);
    if (t.ms && *t.ms <= *f.end_ms && subs::ascii_number(digits) == expected &&
        hour_digits(rest) <= std::max<size_t>(2, end_hours)) {
      annot.guess = Guess::NumberSplit;
      annot.seen = std::string(f.start_text);
      number = expected;
      f.start += k;
    }
  }
  if (number.empty()) {
    annot.guess = Guess::TimesUnread;
    annot.seen = std::string(f.start_text);
    annot.unread = true;
  }
  return number;
}

// Whether the line before the last one laid out is blank (there are two).
bool blank_before_last(const Unfolded& u) {
  const size_t n = u.kind.size();
  return subs::blank_line(std::string_view(u.text).substr(u.starts[n - 2], u.starts[n - 1] - 1 - u.starts[n - 2]));
}

// The paste laid out line by line, each timing with the number before it.
class Layout {
 public:
  Layout(const Cleaned& c, Format format, const Survey& s) : c_(c), format_(format), s_(s) {
    u_.text.reserve(c.text->size() + c.text->size() / 8);
    const size_t lines = c.lines.size() + c.lines.size() / 8;  // a number or text cut off a timing is a line more
    u_.starts.reserve(lines);
    u_.origin.reserve(lines);
    u_.kind.reserve(lines);
  }

  void line(size_t i) {
    std::string_view line = c_.lines[i];
    const uint32_t origin = c_.origin[i];
    if (subs::blank_line(line)) {
      emit(u_, "", origin, VKind::Raw);
      track(above_, line, false, false);
      return;
    }
    if (i >= s_.scanned) fresh_ = timings_in(line, format_);
    const LineTimings::Of here = i < s_.scanned ? s_.found[i] : LineTimings::Of{fresh_.data(), fresh_.size()};
    if (here.empty()) {
      seen_content_ = true;
      emit(u_, line, origin, separator_line(line) ? VKind::Text : VKind::Raw);
      track(above_, line, false, false);
      return;
    }
    bool timing_at_start = false;
    size_t from = std::min(line_start(line, format_), here.front().start);
    if (from > 0 && !seen_content_) {
      // A WebVTT paste on one line: the header word, and the cues after it.
      emit(u_, "WEBVTT", origin, VKind::Raw);
      emit(u_, "", origin, VKind::Raw);
    }
    seen_content_ = true;
    for (size_t j = 0; j < here.size(); ++j) timing(i, j, here[j], from, timing_at_start);
    std::string_view after = tx::strip(line.substr(std::min(from, line.size())));
    if (!after.empty()) emit(u_, after, origin, VKind::Text);
    track(above_, line, true, timing_at_start);
  }

  Unfolded take() { return std::move(u_); }

 private:
  // Timing j of line i, found at f, laid out with its number, the text
  // before it on its line on a line of its own; `from` is where the text
  // before it starts, and moves past it.
  void timing(size_t i, size_t j, Found f, size_t& from, bool& timing_at_start) {
    const std::string_view line = c_.lines[i];
    const uint32_t origin = c_.origin[i];
    std::string_view text_before = tx::strip(line.substr(from, f.start > from ? f.start - from : 0));
    const std::string expected = subs::increment(last_);
    if (s_.laid_out && !text_before.empty() && !takes(number_before(text_before, j), s_.numbered, expected, last_))
      return;  // a timing inside a text line: the line's text
    from = f.rest;
    Annot annot;
    bool identified = false;  // the line above is the cue's identifier
    if (j == 0 && text_before.empty()) {
      timing_at_start = true;
      identified = s_.identifiers && !u_.kind.empty() && identifier_above(c_, i, above_);
      // The identifier opens a block, where the reader takes it as one.
      if (identified && (u_.kind.size() == 1 || !blank_before_last(u_))) reopen_as_block(u_);
    }
    std::string number = split_glued_number(f, expected, format_, annot);
    if (identified) {
      // no number is looked for above it
    } else if (number.empty() && text_before.empty() && j == 0 && !u_.kind.empty() && u_.kind.back() != VKind::Timing &&
               u_.kind.back() != VKind::Number) {
      number = number_from_above(expected, annot);
    } else if (number.empty() && !text_before.empty()) {
      number = number_from_before(text_before, j, expected, origin, annot);
    }
    if (!text_before.empty()) emit(u_, text_before, origin, VKind::Text);
    if (annot.guess == Guess::NumberSplit) emit(u_, number, origin, VKind::Number);
    std::string timing(line.substr(f.start, f.end - f.start));
    if (!f.settings.empty()) timing += " " + f.settings;
    emit(u_, timing, origin, VKind::Timing);
    if (annot.guess != Guess::None || annot.unread) u_.annots[u_.kind.size() - 1] = std::move(annot);
    last_ = number.empty() ? expected : number;
  }

  // The number in the line laid out last, when it runs straight into a
  // timing line: digits ending its text are cut onto a number line.
  std::string number_from_above(const std::string& expected, Annot& annot) {
    std::string_view above = std::string_view(u_.text).substr(u_.starts.back());
    const bool opens_block = u_.kind.back() == VKind::Raw && (u_.kind.size() == 1 || blank_before_last(u_));
    NumberSeen n = number_above(above, opens_block);
    if ((n.at == NumberAt::WordAbove || n.at == NumberAt::GluedAbove) && s_.numbered && n.value == expected) {
      annot.guess = Guess::NumberTaken;
      annot.seen = std::string(tx::strip(above));
      const uint32_t above_origin = u_.origin.back();
      cut_last(u_, n.cut);
      emit(u_, n.value, above_origin, VKind::Number);
      return n.value;
    }
    return n.at == NumberAt::Sure ? n.value : std::string();  // the reader takes a sure one as the number line
  }

  // The number in the text before a timing on its line: the text that
  // stays and the number laid out on lines of their own (text_before then
  // empty). The word right before a timing on its line is its number also
  // across a gap in the numbering (a cue the translation left out).
  std::string number_from_before(std::string_view& text_before, size_t j, const std::string& expected, uint32_t origin,
                                 Annot& annot) {
    NumberSeen n = number_before(text_before, j);
    if (!takes(n, s_.numbered, expected, last_)) return std::string();
    if (n.at == NumberAt::Glued) {
      annot.guess = Guess::NumberTaken;
      annot.seen = std::string(text_before);
    }
    text_before = tx::strip(text_before.substr(0, n.cut));
    if (!text_before.empty()) emit(u_, text_before, origin, VKind::Text);
    emit(u_, n.value, origin, VKind::Number);
    text_before = {};
    return n.value;
  }

  const Cleaned& c_;
  const Format format_;
  const Survey& s_;
  Unfolded u_;
  std::string last_ = "0";  // the number of the cue before
  bool seen_content_ = false;
  std::vector<Found> fresh_;  // the timings of a line after the scanned ones
  Above above_;
};

}  // namespace

Unfolded unfold(const Cleaned& c, Format format) {
  const Survey s = survey(c, format);
  Layout layout(c, format, s);
  for (size_t i = 0; i < c.lines.size(); ++i) layout.line(i);
  return layout.take();
}

}  // namespace regroup::paste
