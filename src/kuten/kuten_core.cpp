#include "kuten/kuten_core.hpp"

#include <algorithm>
#include <cmath>

#include "core/errors.hpp"
#include "core/markup.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace kuten {

namespace tx = core::text;

namespace {

constexpr Micros kMicrosPerSecond = 1000000;
// Spans handled natively: every time a subtitle file holds.
constexpr Micros kMaxMicros = kMaxSpan;

long long floordiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string pad(long long v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

bool is_mark(char32_t c) { return c == U'\u3002' || c == U'\uFF1F' || c == U'?'; }

// Closing brackets and quotes: after a sentence mark they end the same piece.
bool is_closer(char32_t c) {
  switch (c) {
    case U'\u300D':  // 」
    case U'\u300F':  // 』
    case U'\uFF09':  // ）
    case U'\uFF3D':  // ］
    case U'\uFF5D':  // ｝
    case U'\u3009':  // 〉
    case U'\u300B':  // 》
    case U'\u3011':  // 】
    case U'\u3015':  // 〕
    case U'\u201D':  // ”
    case U'\u2019':  // ’
    case U')':
    case U']': return true;
    default: return false;
  }
}

}  // namespace

Micros micros_from_seconds(double seconds) {
  if (!std::isfinite(seconds)) throw core::value_error("cannot convert float to a time span");
  // As timedelta's constructor: the whole seconds exactly, the fraction scaled
  // to microseconds, and the leftover below one microsecond rounded half to even.
  double whole_s;
  double frac = std::modf(seconds, &whole_s);
  if (std::fabs(whole_s) * kMicrosPerSecond > static_cast<double>(kMaxMicros))
    throw core::value_error("time span out of range");
  Micros us = static_cast<Micros>(whole_s) * kMicrosPerSecond;
  if (frac == 0.0) return us;
  double whole_us;
  double leftover = std::modf(1e6 * frac, &whole_us);
  us += static_cast<Micros>(whole_us);
  double rounded = std::round(leftover);
  if (std::fabs(rounded - leftover) == 0.5) {
    int odd = static_cast<int>(us & 1);
    rounded = 2.0 * std::round((leftover + odd) * 0.5) - odd;
  }
  return us + static_cast<Micros>(rounded);
}

std::string bracket_swap(std::string_view text) {
  std::string s = tx::replace(text, "\u3002\u300D", "\u300D\u3002");
  s = tx::replace(s, "\uFF1F\u300D", "\u300D\uFF1F");
  return tx::replace(s, "?\u300D", "\u300D?");
}

std::string bracket_restore(std::string_view text) {
  std::string s = tx::replace(text, "\u300D\u3002", "\u3002\u300D");
  s = tx::replace(s, "\u300D\uFF1F", "\uFF1F\u300D");
  return tx::replace(s, "\u300D?", "?\u300D");
}

Micros shown_end(Micros start, Micros end, std::optional<Micros> next) {
  if (end > start) return end;
  const Micros shown = start + core::subs::kMinCueMillis * 1000;
  return next && *next > start && *next < shown ? *next : shown;
}

namespace {

// Where the pieces of a text (without markup) end: after every "。", "？" and
// "?" and the closing brackets and quotes right after it, and at the text's
// end when text follows the last mark. Byte offsets, ascending.
std::vector<size_t> piece_ends(std::string_view work) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < work.size();) {
    if (!is_mark(tx::next_cp(work, i))) continue;
    for (size_t j = i; j < work.size() && is_closer(tx::next_cp(work, j));) i = j;
    ends.push_back(i);
  }
  if (ends.empty() ? !work.empty() : ends.back() < work.size()) ends.push_back(work.size());
  return ends;
}

// The pieces of a caption text that holds markup (core/markup.hpp). The cuts
// and the lengths are those of its text with the markup removed (stripped),
// so the times are those of the same caption without markup. Markup is never
// cut and goes with the text after it, but an end tag right after a cut
// with the text before it; a piece inside an open tag gets the tag closed at
// its end and opened again at the start of the next piece, and override
// blocks before the first character of text ({\an8}) go at the start of
// every piece. `lengths` gets each piece's length in characters of text.
std::vector<std::string> markup_pieces(std::string_view work, std::vector<size_t>& lengths) {
  namespace mk = core::markup;
  struct Mark {
    size_t at, length;
    mk::Found found;
  };
  std::string visible;        // the text without markup
  std::vector<size_t> where;  // work offset of each byte of visible
  std::vector<Mark> marks;    // the markup, in order
  mk::scan(
      work,
      [&](std::string_view t) {
        const size_t at = static_cast<size_t>(t.data() - work.data());
        visible.append(t);
        for (size_t k = 0; k < t.size(); ++k) where.push_back(at + k);
      },
      [&](std::string_view m, const mk::Found& f) {
        marks.push_back({static_cast<size_t>(m.data() - work.data()), m.size(), f});
      });
  const std::string_view stripped = tx::strip(visible);
  std::vector<std::string> out;
  if (stripped.empty()) return out;  // markup alone: no piece
  const size_t lead = static_cast<size_t>(stripped.data() - visible.data());
  const std::vector<size_t> ends = piece_ends(stripped);

  // The work offsets where the pieces meet: after the last byte of text of
  // the piece before, and the end tags that follow it at once.
  std::vector<size_t> cuts{0};
  size_t m = 0;
  for (size_t k = 0; k + 1 < ends.size(); ++k) {
    size_t cut = where[lead + ends[k] - 1] + 1;
    while (m < marks.size() && marks[m].at < cut) ++m;
    while (m < marks.size() && marks[m].at == cut && marks[m].found.kind == mk::Kind::EndTag) cut += marks[m++].length;
    cuts.push_back(cut);
  }
  cuts.push_back(work.size());
  size_t from = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    lengths.push_back(tx::cp_count(stripped.substr(from, ends[k] - from)));
    from = ends[k];
  }

  for (size_t k = 0; k + 1 < cuts.size(); ++k) out.emplace_back(work.substr(cuts[k], cuts[k + 1] - cuts[k]));
  mk::carry_across_cuts(out);
  return out;
}

}  // namespace

std::vector<Piece> split_caption(std::string_view text, Micros start, Micros end, std::optional<Micros> next) {
  // Cut before the bracket swap: the swap moves a closing bracket in front of
  // the one mark before it, which in a run of marks ("？？」") is not the mark
  // that ends its sentence. Each piece is swapped on its own; no swapped pair
  // spans two pieces, since a piece takes every closing bracket after its mark.
  const std::string_view work = tx::strip(text);
  std::vector<std::string> pieces;
  std::vector<size_t> lengths;  // in characters of text
  size_t chars = 0;
  if (core::markup::may_hold(work)) {
    pieces = markup_pieces(work, lengths);
  } else {
    size_t from = 0;
    for (size_t e : piece_ends(work)) {
      pieces.emplace_back(work.substr(from, e - from));
      lengths.push_back(tx::cp_count(pieces.back()));
      from = e;
    }
  }
  for (size_t n : lengths) chars += n;

  std::vector<Piece> out;
  if (pieces.empty()) return out;
  end = shown_end(start, end, next);
  const double total = total_seconds(end - start);
  Micros run = start;
  for (size_t k = 0; k < pieces.size(); ++k) {
    Micros piece_end;
    if (k + 1 == pieces.size()) {
      piece_end = end;  // the shares' rounding never moves the caption's end
    } else {
      double share = total * static_cast<double>(lengths[k]) / static_cast<double>(chars);
      piece_end = std::min(run + micros_from_seconds(share), end);
    }
    out.push_back({bracket_swap(pieces[k]), run, piece_end});
    run = piece_end;
  }
  return out;
}

std::optional<Micros> parse_vtt_time(std::string_view text) {
  std::u32string s = tx::to_u32(text);
  auto digits = [&](size_t pos, size_t n, long long& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t k = pos; k < pos + n; ++k) {
      int d = tx::decimal_value(s[k]);
      if (d < 0) return false;
      value = value * 10 + d;
    }
    return true;
  };
  // MM:SS.mmm at pos
  auto clock = [&](size_t pos, long long& mi, long long& se, long long& ms) {
    return digits(pos, 2, mi) && pos + 2 < s.size() && s[pos + 2] == U':' && digits(pos + 3, 2, se) &&
           pos + 5 < s.size() && s[pos + 5] == U'.' && digits(pos + 6, 3, ms);
  };
  long long hours = 0, mi = 0, se = 0, ms = 0;
  size_t k = 0;
  while (k < s.size() && tx::decimal_value(s[k]) >= 0) ++k;
  bool ok = false;
  if (k > 0 && k < s.size() && s[k] == U':' && clock(k + 1, mi, se, ms)) {
    if (k > 12) throw core::value_error("time span out of range: " + std::string(text));
    digits(0, k, hours);
    ok = true;
  } else {
    ok = clock(0, mi, se, ms);
  }
  if (!ok) return std::nullopt;
  if (hours > kMaxMicros / (3600 * kMicrosPerSecond))
    throw core::value_error("time span out of range: " + std::string(text));
  Micros us = ((hours * 60 + mi) * 60 + se) * kMicrosPerSecond + ms * 1000;
  if (us > kMaxMicros) throw core::value_error("time span out of range: " + std::string(text));
  return us;
}

std::string format_vtt_time(Micros us) {
  if (us >= 0) return core::subs::clock_text(us / 1000, core::subs::Format::Vtt);
  // A span before zero, as timedelta splits it: the whole seconds cut toward
  // zero, the microseconds counted from the floor.
  long long whole = static_cast<long long>(std::trunc(total_seconds(us)));
  long long hours = floordiv(whole, 3600);
  long long rest = whole - hours * 3600;
  long long micro = us - floordiv(us, kMicrosPerSecond) * kMicrosPerSecond;
  return std::to_string(hours) + ":" + pad(rest / 60, 2) + ":" + pad(rest % 60, 2) + "." + pad(micro / 1000, 3);
}

// ------------------------------------------------------------- caption files

namespace {

namespace subs = core::subs;

subs::Format format_of(CaptionFile kind) { return kind == CaptionFile::Vtt ? subs::Format::Vtt : subs::Format::Srt; }

// Whole milliseconds of a time, the fraction cut (floored, as timedelta's
// microseconds are split).
long long millis(Micros us) { return floordiv(us, 1000); }

}  // namespace

CaptionRead read_caption_file(std::string text, CaptionFile kind) {
  const subs::Format format = format_of(kind);
  subs::Reading r = subs::read_cues(std::move(text), format, subs::Tolerance::Upload);
  // What is no longer needed goes as soon as it is: a large file's reading is
  // most of the memory its split takes.
  CaptionRead out;
  out.lines = r.line_count();
  for (size_t i = 0; i < r.line_count(); ++i)
    if (r.trace[i].role == subs::Role::Stray) out.stray.push_back(i + 1);
  r.trace = std::vector<subs::LineRole>();
  for (const subs::CueRead& c : r.cues) {
    if (!c.timed()) {
      CaptionRead::Unreadable bad;
      bad.line = c.timing_line + 1;
      bad.timing = std::string(tx::strip(r.line(c.timing_line)));
      bad.problem = c.problem;
      if (bad.problem == subs::TimeProblem::Arrow)
        bad.time = bad.timing;
      else if (subs::read_clock(c.start_text, format, subs::Tolerance::Upload).ms)
        bad.time = c.end_text;
      else
        bad.time = c.start_text;
      out.unreadable = std::move(bad);
      return out;
    }
  }
  out.captions.reserve(r.cues.size());
  for (const subs::CueRead& c : r.cues) {
    Caption cap;
    // The id: the number or identifier line as it stands, stripped.
    if (c.first_line < c.timing_line) cap.id = std::string(tx::strip(r.line(c.first_line)));
    cap.start = *c.start_ms * 1000;
    cap.end = *c.end_ms * 1000;
    if (kind == CaptionFile::Srt) {
      cap.text = std::string(c.text);
    } else {
      if (!c.text.empty())
        for (std::string_view line : subs::split_lf(c.text)) {
          cap.text.append(tx::strip(line));
          cap.text.push_back(' ');
        }
    }
    out.captions.push_back(std::move(cap));
  }
  return out;
}

std::string refusal(const CaptionRead& read, CaptionFile kind, std::string_view name) {
  if (read.unreadable)
    return subs::unreadable_timing_message(name, read.unreadable->line, read.unreadable->timing,
                                           read.unreadable->problem, format_of(kind));
  for (const Caption& c : read.captions)
    if (!tx::strip(c.text).empty()) return "";
  return subs::no_cues_message(name, format_of(kind));
}

namespace {

// The lines that belong to no cue, for the page.
std::string stray_note(const std::vector<size_t>& lines, std::string_view name) {
  std::string list;
  for (size_t k = 0; k < lines.size() && k < 10; ++k) list += (k ? ", " : "") + std::to_string(lines[k]);
  if (lines.size() > 10) list += " … +" + std::to_string(lines.size() - 10);
  const std::string file(name);
  const bool one = lines.size() == 1;
  return "「" + file + "」の" + list +
         "行目は最初のタイムスタンプより前にあり、どの字幕にも属さないため、分割したファイルには入っていません。(" +
         file + (one ? ": line " : ": lines ") + list + (one ? " stands" : " stand") +
         " before the first timing line and belong" + (one ? "s" : "") + " to no cue; " + (one ? "it is" : "they are") +
         " not in the split file.)";
}

}  // namespace

core::subs::Written vtt_file(const std::vector<Caption>& captions) {
  std::vector<subs::OutCue> cues(captions.size());
  for (size_t k = 0; k < captions.size(); ++k) {
    const Caption& c = captions[k];
    cues[k].number = c.id.value_or("");
    cues[k].start_ms = millis(c.start);
    cues[k].end_ms = millis(c.end);
    cues[k].text = bracket_restore(c.text);
  }
  subs::WriteRules rules;
  rules.format = subs::Format::Vtt;
  rules.numbers = subs::Numbers::Kept;
  return subs::write(std::move(cues), rules);
}

namespace {

// Puts cues[order[k]] at k for every k, in place.
void permute(std::vector<subs::OutCue>& cues, std::vector<uint32_t>& order) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    subs::OutCue first = std::move(cues[i]);
    size_t j = i;
    while (order[j] != i) {
      const size_t from = order[j];
      cues[j] = std::move(cues[from]);
      order[j] = static_cast<uint32_t>(j);
      j = from;
    }
    cues[j] = std::move(first);
    order[j] = static_cast<uint32_t>(j);
  }
}

using Span = std::pair<Micros, Micros>;

}  // namespace

SplitFile split_file(std::string text, CaptionFile kind, std::string_view name, size_t part_bytes) {
  const subs::Format format = format_of(kind);
  SplitFile out;
  // The file is read, split and written part by part, so that a large one
  // takes little more memory than its text and the split file.
  std::vector<size_t> starts = subs::part_starts(text, format, subs::Tolerance::Upload, part_bytes);
  starts.push_back(text.size());
  std::vector<size_t> stray;
  size_t lines = 0;  // of the parts read so far
  bool any_text = false;
  // Reads part p and appends its pieces to cues, numbered on from `first`,
  // and their times to the microsecond to times. False when the file cannot
  // be split (out.refusal says why).
  // The start of the first cue of part p (every part after the first begins
  // with one), read from its first lines; none past the last part.
  auto first_start = [&](size_t p) -> std::optional<Micros> {
    if (p + 1 >= starts.size()) return std::nullopt;
    const std::string_view head =
        std::string_view(text).substr(starts[p], std::min<size_t>(starts[p + 1] - starts[p], 4096));
    const subs::Reading r = subs::read_cues(head, format, subs::Tolerance::Upload);
    if (r.cues.empty() || !r.cues.front().start_ms) return std::nullopt;
    return *r.cues.front().start_ms * 1000;
  };
  auto read_part = [&](size_t p, size_t first, std::vector<subs::OutCue>& cues, std::vector<Span>& times) {
    CaptionRead read = read_caption_file(text.substr(starts[p], starts[p + 1] - starts[p]), kind);
    if (read.unreadable) {
      read.unreadable->line += lines;
      out.refusal = refusal(read, kind, name);
      return false;
    }
    for (size_t line : read.stray) stray.push_back(line + lines);
    lines += read.lines;
    for (size_t k = 0; k < read.captions.size(); ++k) {
      Caption& cap = read.captions[k];
      any_text = any_text || !tx::strip(cap.text).empty();
      // The caption after it: in this part, or the first of the next part.
      const std::optional<Micros> next =
          k + 1 < read.captions.size() ? std::optional<Micros>(read.captions[k + 1].start) : first_start(p + 1);
      for (Piece& piece : split_caption(cap.text, cap.start, cap.end, next)) {
        subs::OutCue cue;
        cue.number = std::to_string(first + cues.size());
        cue.start_ms = millis(piece.start);
        cue.end_ms = millis(piece.end);
        cue.text = bracket_restore(piece.text);
        cues.push_back(std::move(cue));
        times.emplace_back(piece.start, piece.end);
      }
      cap.text = std::string();
    }
    return true;
  };
  subs::WriteRules rules;
  rules.format = format;
  rules.numbers = subs::Numbers::Kept;           // numbered by place across the parts
  rules.strip_lines = kind == CaptionFile::Vtt;  // SRT as srt's compose writes it: only blank lines go
  rules.source = std::string(name);

  std::string output;
  std::vector<subs::Repair> repairs;
  bool in_order = true;
  {
    output.reserve(text.size() + text.size() / 2);
    Span last{0, 0};
    size_t written = 0;
    for (size_t p = 0; p + 1 < starts.size(); ++p) {
      std::vector<subs::OutCue> cues;
      std::vector<Span> times;
      if (!read_part(p, written + 1, cues, times)) return out;
      // SRT pieces go in order of start and end, as srt's compose puts them
      // (ties keep their order): a file whose pieces are not in that order
      // is sorted as a whole below.
      if (kind == CaptionFile::Srt &&
          (!std::is_sorted(times.begin(), times.end()) || (!times.empty() && times.front() < last))) {
        in_order = false;
        break;
      }
      if (!times.empty()) last = times.back();
      subs::Written part = subs::write(std::move(cues), rules);
      for (subs::Repair& r : part.repairs) {
        r.cue += written;
        repairs.push_back(std::move(r));
      }
      written += times.size();
      // The WebVTT header once, at the start.
      output.append(
          std::string_view(part.text).substr(p > 0 && kind == CaptionFile::Vtt ? rules.header.size() + 2 : 0));
    }
  }
  if (!in_order) {
    output = std::string();
    stray.clear();
    lines = 0;
    std::vector<subs::OutCue> cues;
    std::vector<Span> times;
    for (size_t p = 0; p + 1 < starts.size(); ++p)
      if (!read_part(p, 1, cues, times)) return out;
    std::vector<uint32_t> order(times.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return times[x] < times[y]; });
    permute(cues, order);
    for (size_t k = 0; k < cues.size(); ++k) cues[k].number = std::to_string(k + 1);
    subs::Written whole = subs::write(std::move(cues), rules);
    output = std::move(whole.text);
    repairs = std::move(whole.repairs);
  }
  if (!any_text) {
    out.refusal = subs::no_cues_message(name, format);
    return out;
  }
  // Never a file that players refuse.
  if (const std::vector<subs::Fault> faults = subs::check(output, format); !faults.empty()) {
    out.refusal = subs::unchecked_message(name, faults);
    return out;
  }
  if (!stray.empty()) out.notes.push_back(stray_note(stray, name));
  const std::string repaired = subs::repairs_message(name, repairs);
  if (!repaired.empty()) out.notes.push_back(repaired);
  out.output = std::move(output);
  return out;
}

std::optional<CaptionFile> caption_file_kind(std::string_view path) {
  if (tx::endswith(path, ".vtt")) return CaptionFile::Vtt;
  if (tx::endswith(path, ".srt")) return CaptionFile::Srt;
  return std::nullopt;
}

std::string output_name(std::string_view input_path, CaptionFile kind, std::set<std::string>& used) {
  const std::string_view suffix = kind == CaptionFile::Vtt ? "_sp_ja.vtt" : "_sp_ja.srt";
  std::string base = core::path::splitext(core::path::basename(input_path)).first;
  if (tx::endswith(base, "_ja")) base.resize(base.size() - 3);
  std::string name = base + std::string(suffix);
  for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n) + std::string(suffix);
  used.insert(name);
  return name;
}

}  // namespace kuten
