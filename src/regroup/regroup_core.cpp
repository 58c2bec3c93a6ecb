#include "regroup/regroup_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace regroup::native {

namespace text = core::text;

// ------------------------------------------------------ sentence pieces

namespace {

// Bit j set: byte j of the 16 at p is a blank, a control character or a
// byte of a longer character.
unsigned low_or_wide_16(const unsigned char* p) {
#if defined(__SSE2__)
  // Compared as signed bytes: those of longer characters are negative.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8('!'))));
#else
  unsigned m = 0;
  for (unsigned j = 0; j < 16; ++j) m |= unsigned{p[j] <= ' ' || p[j] >= 0x80} << j;
  return m;
#endif
}

// The common case of split_segment_into: ASCII text whose words are separated
// by single spaces, with no white space at either end. Each piece is then a
// plain substring and its length in code points its length in bytes. Returns
// false, having added nothing, for any other text.
bool split_simple(Pieces& out, std::string_view s, double start, double end) {
  size_t cuts[64];  // offsets of the blanks after sentence ends
  size_t count = 0;
  const size_t n = s.size();
  if (n == 0 || s[0] == ' ' || s[n - 1] == ' ') return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t base = 0; base < n; base += 16) {
    unsigned m = 0;
    if (base + 16 <= n) {
      m = low_or_wide_16(p + base);
    } else {
      for (size_t j = 0; base + j < n; ++j) m |= unsigned{p[base + j] <= ' ' || p[base + j] >= 0x80} << j;
    }
    for (; m; m &= m - 1) {
      const size_t i = base + static_cast<size_t>(__builtin_ctz(m));
      const unsigned char b = p[i];
      if (b != ' ') {
        if (b >= 0x80 || (b >= 0x09 && b <= 0x0d) || b >= 0x1c) return false;  // not ASCII, or white space
        continue;
      }
      if (s[i + 1] == ' ') return false;
      char prev = s[i - 1];
      if (prev == '.' || prev == '!' || prev == '?') {
        if (count == 64) return false;
        cuts[count++] = i;
      }
    }
  }
  // Pieces are separated by one space, which no piece counts.
  const size_t total = n - count;
  double t = start;
  size_t from = 0;
  for (size_t k = 0; k <= count; ++k) {
    size_t cut = k < count ? cuts[k] : n;
    size_t len = cut - from;
    double duration = (end - start) * (static_cast<double>(len) / static_cast<double>(total));
    double next = t + duration;
    out.push_back({std::string(s.substr(from, len)), t, next});
    t = next;
    from = cut + 1;
  }
  return true;
}

}  // namespace

void split_segment_into(Pieces& out, std::string_view segment, std::optional<double> start, std::optional<double> end) {
  if (!start || !end) {
    out.push_back({std::string(segment), start, end});
    return;
  }
  if (split_simple(out, segment, *start, *end)) return;
  // Words as str.split() gives them; a piece ends after a word ending in . ! ?
  // The pieces go to out at once; their lengths (code points) are kept aside
  // until the total is known and the times can be shared out.
  std::vector<size_t> lengths;
  const size_t base = out.size();
  std::string current;
  size_t current_len = 0;
  size_t total = 0;
  size_t i = 0, n = segment.size();
  while (i < n) {
    // Skip white space.
    while (i < n) {
      unsigned char b = static_cast<unsigned char>(segment[i]);
      if (b < 0x80) {
        if (b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f)) {
          ++i;
          continue;
        }
        break;
      }
      size_t j = i;
      char32_t c = text::next_cp(segment, j);
      if (!text::is_space(c)) break;
      i = j;
    }
    if (i >= n) break;
    size_t word_start = i, word_cps = 0;
    char32_t last = 0;
    while (i < n) {
      unsigned char b = static_cast<unsigned char>(segment[i]);
      char32_t c;
      size_t j = i;
      if (b < 0x80) {
        c = b;
        if (b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f)) break;
        j = i + 1;
      } else {
        c = text::next_cp(segment, j);
        if (text::is_space(c)) break;
      }
      last = c;
      ++word_cps;
      i = j;
    }
    if (!current.empty()) {
      current.push_back(' ');
      ++current_len;
    }
    current.append(segment.substr(word_start, i - word_start));
    current_len += word_cps;
    if (last == '.' || last == '!' || last == '?') {
      total += current_len;
      lengths.push_back(current_len);
      out.push_back({std::move(current), std::nullopt, std::nullopt});
      current.clear();
      current_len = 0;
    }
  }
  if (!current.empty()) {
    total += current_len;
    lengths.push_back(current_len);
    out.push_back({std::move(current), std::nullopt, std::nullopt});
  }
  if (total == 0) {
    out.resize(base);
    out.push_back({std::string(segment), start, end});
    return;
  }
  double t = *start;
  for (size_t k = 0; k < lengths.size(); ++k) {
    double duration = (*end - *start) * (static_cast<double>(lengths[k]) / static_cast<double>(total));
    double next = t + duration;
    out[base + k].start = t;
    out[base + k].end = next;
    t = next;
  }
}

Pieces split_segment(std::string_view segment, std::optional<double> start, std::optional<double> end) {
  Pieces out;
  split_segment_into(out, segment, start, end);
  return out;
}

namespace {
bool ends_sentence(std::string_view s) { return !s.empty() && (s.back() == '.' || s.back() == '?'); }
}  // namespace

std::vector<Span> sentence_spans(const std::vector<std::string_view>& texts) {
  std::vector<Span> out;
  std::optional<size_t> open;  // first piece of the buffered text
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string_view t = texts[i];
    if (open) {
      if (ends_sentence(t)) {
        out.push_back({*open, i});
        open.reset();
      }
    } else if (ends_sentence(t)) {
      out.push_back({i, i});
    } else if (!t.empty()) {
      open = i;  // an empty text buffered counts as nothing buffered: it is lost
    }
  }
  if (open) out.push_back({*open, texts.size() - 1});
  return out;
}

std::string span_text(const std::vector<std::string_view>& texts, Span span) {
  size_t n = span.last - span.first;
  for (size_t i = span.first; i <= span.last; ++i) n += texts[i].size();
  std::string out;
  out.reserve(n);
  for (size_t i = span.first; i <= span.last; ++i) {
    if (i > span.first) out.push_back(' ');
    out.append(texts[i]);
  }
  return out;
}

Pieces merge_segments(Pieces&& pieces) {
  std::vector<std::string_view> texts;
  texts.reserve(pieces.size());
  for (const Piece& p : pieces) texts.push_back(p.text);
  std::vector<Span> spans = sentence_spans(texts);
  Pieces out;
  out.reserve(spans.size());
  // Spans follow each other, so a piece moved out is never looked at again.
  for (Span sp : spans) {
    Piece cue = std::move(pieces[sp.first]);
    for (size_t k = sp.first + 1; k <= sp.last; ++k) {
      cue.text.push_back(' ');
      cue.text += pieces[k].text;
    }
    cue.end = pieces[sp.last].end;
    out.push_back(std::move(cue));
  }
  return out;
}

Pieces merge_segments(const Pieces& pieces) { return merge_segments(Pieces(pieces)); }

// --------------------------------------------------------- period placeholders

namespace {

using core::text::word_at;
using core::text::word_before;

// re.sub of a literal needle whose first (front) or last (back) character is a
// word character, with \b in front of it or after it.
std::string replace_bounded(std::string_view s, std::string_view needle, std::string_view rep, bool front) {
  std::string out;
  size_t from = 0, pos;
  bool changed = false;
  while ((pos = s.find(needle, from)) != std::string_view::npos) {
    bool ok = front ? !word_before(s, pos) : !word_at(s, pos + needle.size());
    if (!ok) {
      out.append(s.substr(from, pos + 1 - from));
      from = pos + 1;
      continue;
    }
    out.append(s.substr(from, pos - from));
    out.append(rep);
    from = pos + needle.size();
    changed = true;
  }
  if (!changed) return std::string(s);
  out.append(s.substr(from));
  return out;
}

}  // namespace

std::string replace_special_periods(std::string_view in) {
  std::string s = replace_bounded(in, "Dr.", "Dr<PERIOD>", true);
  s = replace_bounded(s, "dr.", "dr<PERIOD>", true);
  s = replace_bounded(s, ".com", "<DOTCOM>", false);
  s = replace_bounded(s, ".org", "<DOTORG>", false);
  s = text::replace(s, " a.m.", " a[dot]m[dot]");
  s = text::replace(s, " A.M.", " A[dot]M[dot]");
  s = text::replace(s, " p.m.", " p[dot]m[dot]");
  s = text::replace(s, " P.M.", " P[dot]M[dot]");
  s = text::replace(s, "...", "[ddd]");
  s = text::replace(s, "\xE2\x80\xA6", "[ddd]");
  return s;
}

std::string restore_special_periods(std::string_view in) {
  // One left-to-right pass does what the six replacements in turn do: no two
  // placeholders can overlap, and no replacement text can form a placeholder.
  auto next = [&](size_t pos) {
    return std::min(in.find('<', pos), in.find('[', pos));  // npos is the largest size_t
  };
  size_t i = next(0);
  if (i == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size());
  size_t from = 0;
  auto at = [&](size_t pos, std::string_view lit) { return in.substr(pos, lit.size()) == lit; };
  while (i != std::string_view::npos) {
    std::string_view rep;
    size_t start = i, len = 0;
    if (in[i] == '<') {
      if (at(i, "<PERIOD>") && i >= 2 && (at(i - 2, "Dr") || at(i - 2, "dr")) && i - 2 >= from) {
        start = i - 2, len = 10, rep = "Dr.";
      } else if (at(i, "<DOTCOM>")) {
        len = 8, rep = ".com";
      } else if (at(i, "<DOTORG>")) {
        len = 8, rep = ".org";
      }
    } else if (at(i, "[dot]")) {
      len = 5, rep = ".";
    } else if (at(i, "[ddd]")) {
      len = 5, rep = "\xE2\x80\xA6";
    }
    if (len == 0) {
      i = next(i + 1);
      continue;
    }
    out.append(in.substr(from, start - from));
    out.append(rep);
    from = start + len;
    i = next(from);
  }
  out.append(in.substr(from));
  return out;
}

// ------------------------------------------------------------ WebVTT header removal

std::string normalize_line_ends(std::string_view s) { return text::universal_newlines(s); }

namespace {

using core::subs::take_text;
using core::subs::take_time;

bool cue_timing_at(std::string_view s, size_t pos, int w) {
  return take_time(s, pos, w, '.') && take_text(s, pos, " --> ") && take_time(s, pos, w, '.');
}

}  // namespace

size_t first_numbered_cue(std::string_view s) {
  size_t q = 0;
  while ((q = s.find('\n', q)) != std::string_view::npos) {
    // Digits right before the line feed, then a timing line of one- or two-digit hours.
    size_t b = q;
    while (b > 0) {
      size_t j = text::prev_cp_start(s, b);
      size_t k = j;
      if (!text::is_decimal(text::next_cp(s, k))) break;
      b = j;
    }
    if (b < q && (cue_timing_at(s, q + 1, 1) || cue_timing_at(s, q + 1, 2))) return b;
    ++q;
  }
  return std::string::npos;
}

std::string webvtt_remover(std::string_view sentence) {
  std::string clean = core::subs::remove_zero_width(sentence);
  std::string norm = normalize_line_ends(clean);
  size_t cut = first_numbered_cue(norm);
  return cut == std::string::npos ? norm : norm.substr(cut);
}

namespace {
template <class L>
std::vector<std::string> rm_lines(const std::vector<L>& lines) {
  std::string joined;
  for (const auto& l : lines) joined.append(l);
  std::string norm = normalize_line_ends(joined);
  size_t cut = first_numbered_cue(norm);
  return text::splitlines(cut == std::string::npos ? std::string_view(norm) : std::string_view(norm).substr(cut));
}
}  // namespace

std::vector<std::string> webvtt_rm(const std::vector<std::string>& lines) { return rm_lines(lines); }
std::vector<std::string> webvtt_rm(const std::vector<std::string_view>& lines) { return rm_lines(lines); }

// ---------------------------------------------------------------- regrouping

Steps native_steps() {
  Steps s;
  s.to_seconds = [](std::string_view t) { return time_to_seconds(t); };
  s.split = [](Pieces& out, std::string_view t, std::optional<double> a, std::optional<double> b) {
    split_segment_into(out, t, a, b);
  };
  s.merge = [](Pieces&& p) { return merge_segments(std::move(p)); };
  s.restore = [](std::string&& t) {
    if (t.find('<') == std::string::npos && t.find('[') == std::string::npos) return std::move(t);
    return restore_special_periods(t);
  };
  s.to_clock = [](std::optional<double> v, Clock c) {
    if (!v) throw core::type_error("unsupported operand type(s) for //: 'NoneType' and 'int'");
    return seconds_to_clock(*v, c);
  };
  s.dot = [](std::string&& t) {
    return core::dict::load("dot_manager.csv", core::dict::Boundary::FrontOnly, 1)->rewrite(std::move(t));
  };
  s.load_replacements = []() -> TextFn {
    auto d = core::dict::load("replacements.csv", core::dict::Boundary::Both, 1);
    return [d](std::string&& t) { return d->rewrite(std::move(t)); };
  };
  return s;
}

namespace {

bool is_timing(std::string_view line) { return line.find("-->") != std::string_view::npos; }

// re.match(r"^\d+$", stripped line): one or more decimal digits and nothing else.
using core::subs::digits_only;

// Strip with an ASCII fast path (most subtitle lines are ASCII at both ends).
std::string_view strip_line(std::string_view s) {
  auto ascii_space = [](unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f); };
  size_t b = 0, e = s.size();
  while (b < e && ascii_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
  s = s.substr(b, e - b);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return s;
  return text::strip(s);
}

// The start and end texts of a timing line: the text before "-->" and the first
// word after it, so cue settings after the end time and missing blanks around
// the arrow do not disturb the reading.
std::pair<std::string_view, std::string_view> timing_parts(std::string_view line) {
  std::string_view t = strip_line(line);
  size_t a = t.find("-->");
  std::string_view left = strip_line(t.substr(0, a));
  std::string_view right = strip_line(t.substr(a + 3));
  size_t e = 0;
  while (e < right.size()) {
    const unsigned char b = static_cast<unsigned char>(right[e]);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f)) break;
      ++e;
      continue;
    }
    size_t j = e;
    if (text::is_space(text::next_cp(right, j))) break;
    e = j;
  }
  return {left, right.substr(0, e)};
}

struct Walk {
  const Steps& steps;
  bool srt;
  Pieces pieces;
  std::string text;
  std::optional<double> start, end;

  std::string scratch;

  double read(std::string_view part, std::string_view line) {
    double v;
    if (srt) {
      scratch.assign(part);  // SRT times are read with "." in place of ","
      std::replace(scratch.begin(), scratch.end(), ',', '.');
      v = steps.to_seconds(scratch);
    } else {
      v = steps.to_seconds(part);
    }
    if (!std::isfinite(v))
      throw core::value_error("Error converting time: " + std::string(strip_line(line)) + ", the time is not finite");
    return v;
  }

  void timing(std::string_view line) {
    auto [a, b] = timing_parts(line);
    double s = read(a, line);
    double e = read(b, line);
    start = s;
    end = e;
  }

  // Closes the gathered text as one cue: dot dictionary, then its pieces.
  // Text gathered before any timing line stays gathered in SRT (it joins the
  // first cue) and is dropped in WebVTT (it is header matter there).
  void close() {
    if (text.empty()) return;
    if (srt && (!start || !end)) return;
    std::string d = steps.dot(std::move(text));
    if (start && end) steps.split(pieces, strip_line(d), start, end);
    text = std::move(d);  // its buffer gathers the next cue
    text.clear();
  }

  void gather(std::string_view stripped) {
    text.append(stripped);
    text.push_back(' ');
  }
};

using core::subs::is_block_keyword;

void write_cues(std::string& out, std::string& nr, Pieces&& pieces, bool replace, const Steps& steps, bool srt) {
  Pieces merged = steps.merge(std::move(pieces));
  TextFn repl;
  if (replace) repl = steps.load_replacements();
  // Times never run backwards, and every cue stays visible. A cue keeps its
  // own times where they are well-formed, also where it overlaps the cue
  // before (two speakers at once: players show both). A start before the
  // previous cue's start (or before zero) is raised to it; an end that is then
  // not after the start, as written to the millisecond, moves to the start
  // plus the cue's own length, at least core::subs::kMinCueMillis.
  const double min_length = static_cast<double>(core::subs::kMinCueMillis) / 1000.0;
  auto no_length = [](double from, double to) {
    std::optional<long long> a = round_to_ms(from), b = round_to_ms(to);
    return a && b ? *b <= *a : to <= from;
  };
  double floor = 0.0;
  bool first = true;
  size_t n = 0;
  for (Piece& cue : merged) {
    std::string t = steps.restore(std::move(cue.text));
    if (repl) t = repl(std::move(t));
    std::optional<double> s = cue.start, e = cue.end;
    if (s && e) {
      double cs = std::max(*s, floor);
      double ce = *e;
      if (no_length(cs, ce)) ce = cs + std::max(*e - *s, min_length);
      s = cs;
      e = ce;
      floor = cs;
    }
    std::string a = steps.to_clock(s, srt ? Clock::Srt : Clock::Vtt);
    std::string b = steps.to_clock(e, srt ? Clock::Srt : Clock::Vtt);
    if (srt) {
      std::replace(a.begin(), a.end(), '.', ',');
      std::replace(b.begin(), b.end(), '.', ',');
      if (n > 0) out.push_back('\n');
    } else {
      out.push_back('\n');
    }
    ++n;
    out += std::to_string(n);
    out.push_back('\n');
    out += a;
    out += " --> ";
    out += b;
    out.push_back('\n');
    out += t;
    out.push_back('\n');
    if (!first) nr.push_back(' ');
    nr.append(strip_line(t));
    first = false;
  }
}

}  // namespace

namespace {
size_t total_size(const std::vector<std::string_view>& lines) {
  size_t n = 0;
  for (std::string_view l : lines) n += l.size();
  return n;
}
}  // namespace

Regrouped regroup_srt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps) {
  core::dict::CallScope one_look;  // each dictionary file is looked at once per regrouping
  Walk w{steps, true, {}, {}, {}, {}, {}};
  const size_t n = lines.size();
  w.pieces.reserve(n / 2 + 1);
  for (size_t i = 0; i < n; ++i) {
    std::string_view line = i == 0 ? text::drop_bom(lines[i]) : lines[i];
    std::string_view s = strip_line(line);
    if (is_timing(line)) {
      w.close();
      w.timing(line);
    } else if (digits_only(s) && i + 1 < n && is_timing(lines[i + 1])) {
      w.close();  // a cue number: the next cue begins
    } else {
      w.gather(s);
    }
  }
  if (!w.text.empty() && (!w.start || !w.end) && !strip_line(w.text).empty())
    throw core::value_error(
        "タイムスタンプの行（00:00:01,000 --> 00:00:02,000 のような行）が見つかりません。字幕のsrt/vttファイルを"
        "アップロードしてください。(No timing line found: the file holds no subtitle cue. Upload a subtitle .srt or "
        ".vtt file.)");
  w.close();
  Regrouped r;
  r.subtitles.reserve(total_size(lines) + lines.size() / 4 + 64);
  write_cues(r.subtitles, r.nr, std::move(w.pieces), replace, steps, true);
  return r;
}

Regrouped regroup_vtt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps) {
  core::dict::CallScope one_look;
  if (lines.empty()) throw core::Error(core::ErrKind::Index, "list index out of range");
  Walk w{steps, false, {}, {}, {}, {}, {}};
  const size_t n = lines.size();
  w.pieces.reserve(n / 2 + 1);
  std::string_view first = text::drop_bom(lines[0]);
  // The header line is written back as it came; a file without one gets "WEBVTT"
  // and its first line is read like any other.
  bool has_header = strip_line(first).substr(0, 6) == "WEBVTT";
  std::string header = has_header ? std::string(text::rstrip_chars(first, "\r\n")) : std::string("WEBVTT");
  header.push_back('\n');

  enum class State { Header, Between, Cue, Skip };
  State state = has_header ? State::Header : State::Between;
  for (size_t i = has_header ? 1 : 0; i < n; ++i) {
    std::string_view line = i == 0 ? first : lines[i];
    std::string_view s = strip_line(line);
    bool timing = is_timing(line);
    if (timing) {
      w.close();
      w.timing(line);
      state = State::Cue;
      continue;
    }
    if (s.empty()) {
      if (state != State::Header && state != State::Skip) w.gather(s);
      state = State::Between;
      continue;
    }
    bool next_is_timing = i + 1 < n && is_timing(lines[i + 1]);
    switch (state) {
      case State::Header:
      case State::Skip: break;  // header metadata and NOTE / STYLE / REGION blocks are not text
      case State::Between:
        if (next_is_timing) break;  // the cue's identifier
        if (is_block_keyword(s)) {
          state = State::Skip;
          break;
        }
        w.gather(s);  // text after a blank line inside a cue stays with that cue
        state = State::Cue;
        break;
      case State::Cue:
        if (next_is_timing && digits_only(s)) break;  // the next cue's number
        w.gather(s);
        break;
    }
  }
  w.close();
  Regrouped r;
  r.subtitles = std::move(header);
  r.subtitles.reserve(total_size(lines) + lines.size() / 4 + 64);
  write_cues(r.subtitles, r.nr, std::move(w.pieces), replace, steps, false);
  return r;
}

// ------------------------------------------------------- the regrouping tab's files

std::optional<UploadPlan> upload_plan(std::string_view path) {
  auto [root, ext] = core::path::splitext(path);
  std::string low = text::lower(ext);
  if (low != ".vtt" && low != ".srt") return std::nullopt;
  std::string stem = core::path::basename(root);
  UploadPlan plan;
  plan.vtt = low == ".vtt";
  plan.subtitles = stem + (plan.vtt ? "_ed.vtt" : "_ed.srt");
  plan.nr = stem + "_ed_NR.txt";
  plan.r = stem + "_ed_R.txt";
  plan.japanese = stem + "_ed_ja" + low;
  return plan;
}

std::string r_text(std::string_view nr) { return text::replace(text::replace(nr, ". ", ".\n"), "? ", "?\n"); }

std::string preview_html(std::string_view subtitles) {
  std::string out =
      "<head><meta charset=\"UTF-8\"></head><body><pre style=\"white-space: pre-wrap; overflow-y: auto; height: "
      "500px; word-wrap: break-word; padding: 10px; font-family: inherit; font-size: inherit;\">";
  out += text::html_escape(subtitles);
  out += "</pre></body>";
  return out;
}

std::string table_block(std::string_view table_html) {
  std::string out = "\n        <div class=\"my-table-container\">\n            ";
  out += table_html;
  out += "\n        </div>\n    ";
  return out;
}

}  // namespace regroup::native
