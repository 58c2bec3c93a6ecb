#include "regroup/regroup_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/markup.hpp"
#include "core/number_text.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/subtitle_write.hpp"
#include "core/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace regroup::native {

namespace text = core::text;
namespace subs = core::subs;

// ------------------------------------------------------ sentence pieces

namespace {

// Whether a byte is looked at by split_simple: a blank, a control
// character, a byte of a longer character, or one that may begin markup.
bool looked_at(unsigned char b) { return b <= ' ' || b >= 0x80 || b == '<' || b == '{'; }

// Bit j set: byte j of the 16 at p is looked_at.
unsigned low_or_wide_16(const unsigned char* p) {
#if defined(__SSE2__)
  // Compared as signed bytes: those of longer characters are negative.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('{')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8('!')), markup)));
#else
  unsigned m = 0;
  for (unsigned j = 0; j < 16; ++j) m |= unsigned{looked_at(p[j])} << j;
  return m;
#endif
}

// The common case of split_segment_into: ASCII text without markup whose
// words are separated by single spaces, with no white space at either end.
// Each piece is then a plain substring and its length in code points its
// length in bytes, and the pieces with a space after each are the text
// itself. Returns false, having added nothing, for any other text.
bool split_simple(PieceRun& out, std::string_view s, double start, double end) {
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
      for (size_t j = 0; base + j < n; ++j) m |= unsigned{looked_at(p[base + j])} << j;
    }
    for (; m; m &= m - 1) {
      const size_t i = base + static_cast<size_t>(__builtin_ctz(m));
      const unsigned char b = p[i];
      if (b != ' ') {
        // Not ASCII, white space, or markup perhaps.
        if (b >= 0x80 || text::is_ascii_space(b) || b == '<' || b == '{') return false;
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
  const size_t at = out.text.size();
  out.text.append(s);
  out.text.push_back(' ');
  double t = start;
  size_t from = 0;
  for (size_t k = 0; k <= count; ++k) {
    size_t cut = k < count ? cuts[k] : n;
    size_t len = cut - from;
    double duration = (end - start) * (static_cast<double>(len) / static_cast<double>(total));
    double next = k < count ? t + duration : end;  // the last piece ends at the cue's end as read
    out.items.push_back({at + from, len, t, next});
    t = next;
    from = cut + 1;
  }
  return true;
}

// The pieces out.items[base...] (their text from text_base on) cut from one
// cue's text that holds markup: each made to show as its part of the text did
// (core::markup::carry_across_cuts), the tags left open at the cue's end
// closed there, in the same place in out.
void carry_markup(PieceRun& out, size_t base, size_t text_base) {
  std::vector<std::string> texts;
  texts.reserve(out.size() - base);
  for (size_t k = base; k < out.size(); ++k) texts.emplace_back(out.at(k));
  core::markup::carry_across_cuts(texts, true);
  out.text.resize(text_base);
  for (size_t k = 0; k < texts.size(); ++k) {
    out.items[base + k].begin = out.text.size();
    out.items[base + k].size = texts[k].size();
    out.text.append(texts[k]);
    out.text.push_back(' ');
  }
}

}  // namespace

void split_segment_into(PieceRun& out, std::string_view segment, std::optional<double> start,
                        std::optional<double> end) {
  if (!start || !end) {
    out.add(segment, start, end);
    return;
  }
  if (split_simple(out, segment, *start, *end)) return;
  // Words as str.split() gives them; a piece ends after a word ending in . ! ?
  // The pieces go to out at once, built in its buffer word by word; their
  // lengths (code points) are kept aside until the total is known and the
  // times can be shared out.
  std::vector<size_t> lengths;
  const size_t base = out.size(), text_base = out.text.size();
  size_t current_begin = text_base;  // where the piece being built begins in out.text
  bool current = false;              // a word of it is there
  size_t current_len = 0;
  size_t total = 0;
  int ruby = 0;         // rubies open
  auto close = [&]() {  // the piece being built ends here
    total += current_len;
    lengths.push_back(current_len);
    out.items.push_back({current_begin, out.text.size() - current_begin, std::nullopt, std::nullopt});
    out.text.push_back(' ');
    current_begin = out.text.size();
    current = false;
    current_len = 0;
  };
  size_t i = 0, n = segment.size();
  while (i < n) {
    // Skip white space.
    while (i < n) {
      unsigned char b = static_cast<unsigned char>(segment[i]);
      if (b < 0x80) {
        if (text::is_ascii_space(b)) {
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
        if (text::is_ascii_space(b)) break;
        if (b == '<' || b == '{') {
          // Markup is no text: it neither ends the word (the blanks inside a
          // tag included) nor counts, and the sentence end is the last
          // character before it ("there.</i>").
          const core::markup::Found f = core::markup::at(segment, i);
          if (f.length) {
            // A ruby's base and its reading stay in one piece.
            if (f.name.size() == 4 && text::lower(f.name) == "ruby")
              ruby += f.kind == core::markup::Kind::StartTag ? 1 : (ruby > 0 ? -1 : 0);
            i += f.length;
            continue;
          }
        }
        j = i + 1;
      } else {
        c = text::next_cp(segment, j);
        if (text::is_space(c)) break;
      }
      last = c;
      ++word_cps;
      i = j;
    }
    if (current) {
      out.text.push_back(' ');
      // A piece's length counts the blanks between its words of text, not
      // those beside a word of markup alone.
      if (word_cps > 0 && current_len > 0) ++current_len;
    }
    out.text.append(segment.substr(word_start, i - word_start));
    current = true;
    current_len += word_cps;
    if ((last == '.' || last == '!' || last == '?') && ruby == 0) close();
  }
  if (current) {
    if (current_len == 0 && out.size() > base) {
      // Markup alone after the last sentence end (a closing tag): it stays
      // with the sentence before it, the blank between them kept.
      out.items.back().size = out.text.size() - out.items.back().begin;
      out.text.push_back(' ');
    } else {
      close();
    }
  }
  if (total == 0) {
    out.items.resize(base);
    out.text.resize(text_base);
    out.add(segment, start, end);
    return;
  }
  if (core::markup::may_hold(segment)) carry_markup(out, base, text_base);
  double t = *start;
  for (size_t k = 0; k < lengths.size(); ++k) {
    double duration = (*end - *start) * (static_cast<double>(lengths[k]) / static_cast<double>(total));
    double next = k + 1 < lengths.size() ? t + duration : *end;  // the last piece ends at the cue's end as read
    out.items[base + k].start = t;
    out.items[base + k].end = next;
    t = next;
  }
}

Pieces split_segment(std::string_view segment, std::optional<double> start, std::optional<double> end) {
  PieceRun run;
  split_segment_into(run, segment, start, end);
  Pieces out;
  out.reserve(run.size());
  for (size_t k = 0; k < run.size(); ++k) out.push_back({std::string(run.at(k)), run.items[k].start, run.items[k].end});
  return out;
}

namespace {
// The last character that is no markup ("there.</i>" ends with ".").
bool ends_sentence(std::string_view s) {
  if (s.empty()) return false;
  const char32_t last = s.back() == '>' || s.back() == '}' ? core::markup::last_visible(s) : char32_t(s.back());
  return last == U'.' || last == U'?';
}

template <class TextAt>
std::vector<Span> spans_of(size_t count, TextAt text_at) {
  std::vector<Span> out;
  std::optional<size_t> open;  // first piece of the buffered text
  for (size_t i = 0; i < count; ++i) {
    std::string_view t = text_at(i);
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
  if (open) out.push_back({*open, count - 1});
  return out;
}
}  // namespace

std::vector<Span> sentence_spans(const std::vector<std::string_view>& texts) {
  return spans_of(texts.size(), [&](size_t i) { return texts[i]; });
}

std::vector<Span> sentence_spans(const PieceRun& pieces) {
  return spans_of(pieces.size(), [&](size_t i) { return pieces.at(i); });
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
    if (sp.last > sp.first) {
      size_t size = cue.text.size();
      for (size_t k = sp.first + 1; k <= sp.last; ++k) size += 1 + pieces[k].text.size();
      cue.text.reserve(size);  // one allocation for the whole cue
    }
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

namespace {

// Where the first cue begins, as the shared reader finds it in a WebVTT text:
// its number or identifier line, else its timing line. npos without a cue.
size_t first_cue_at(std::string_view text) {
  // The first cue begins at the first timing line (or the line above it), and
  // what it is depends on the lines before it alone: only the text up to the
  // end of that line is read (the text's line ends are "\n").
  size_t end = 0;
  bool found = false;
  for (size_t start = 0; start < text.size() && !found; start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    found = subs::is_timing_line(text.substr(start, end - start), subs::Tolerance::Upload);
  }
  if (!found) return std::string_view::npos;
  const subs::Reading r = subs::read_cues_in(text.substr(0, end), subs::Format::Vtt, subs::Tolerance::Upload);
  return r.cues.empty() ? std::string_view::npos : r.spans[r.cues.front().first_line].first;
}

std::string_view from_first_cue(std::string_view text) {
  const size_t cut = first_cue_at(text);
  return cut == std::string_view::npos ? text : text.substr(cut);
}

}  // namespace

std::string webvtt_remover(std::string_view sentence) {
  return std::string(from_first_cue(text::universal_newlines(core::subs::remove_zero_width(sentence))));
}

namespace {
template <class L>
std::vector<std::string> rm_lines(const std::vector<L>& lines) {
  std::string joined;
  for (const auto& l : lines) joined.append(l);
  return text::splitlines(from_first_cue(text::universal_newlines(joined)));
}
}  // namespace

std::vector<std::string> webvtt_rm(const std::vector<std::string>& lines) { return rm_lines(lines); }
std::vector<std::string> webvtt_rm(const std::vector<std::string_view>& lines) { return rm_lines(lines); }

// ---------------------------------------------------------------- regrouping

Steps native_steps() {
  Steps s;
  s.split = [](PieceRun& out, std::string_view t, std::optional<double> a, std::optional<double> b) {
    split_segment_into(out, t, a, b);
  };
  s.merge = [](PieceRun& p) { return sentence_spans(p); };
  s.restore = [](std::string&& t) {
    if (t.find('<') == std::string::npos && t.find('[') == std::string::npos) return std::move(t);
    return restore_special_periods(t);
  };
  s.load_dot = []() -> TextFn {
    auto d = core::dict::load("dot_manager.csv", core::dict::Boundary::FrontOnly, 1);
    return [d](std::string&& t) { return d->rewrite(std::move(t)); };
  };
  s.load_replacements = []() -> TextFn {
    auto d = core::dict::load("replacements.csv", core::dict::Boundary::Both, 1);
    return [d](std::string&& t) { return d->rewrite(std::move(t)); };
  };
  return s;
}

namespace {

// The lines as one text for the reader, each with its line end: a line given
// without one ends with "\n". Lines that already stand one after another in
// memory, each with its line end, are that text as they are; else it is
// made in holder.
std::string_view joined_lines(const std::vector<std::string_view>& lines, std::string& holder) {
  bool whole = !lines.empty();
  for (size_t k = 0; k < lines.size() && whole; ++k) {
    std::string_view l = lines[k];
    const bool ended = !l.empty() && (l.back() == '\n' || l.back() == '\r');
    whole = (ended || k + 1 == lines.size()) && (k == 0 || lines[k - 1].data() + lines[k - 1].size() == l.data());
  }
  if (whole)
    return std::string_view(lines.front().data(), lines.back().data() + lines.back().size() - lines.front().data());
  size_t size = 0;
  for (std::string_view l : lines) size += l.size() + 1;
  holder.reserve(size);
  for (std::string_view l : lines) {
    holder.append(l);
    if (l.empty() || (l.back() != '\n' && l.back() != '\r')) holder.push_back('\n');
  }
  return holder;
}

// A timing line the regrouping cannot read: the documented error, naming the
// line and why (Japanese first); for a file (`source`, its name) the shared
// message that names the file and its line.
[[noreturn]] void refuse_timing(const subs::Reading& r, size_t line, subs::TimeProblem problem, size_t before,
                                std::string_view source) {
  if (!source.empty())
    throw core::value_error(
        subs::unreadable_timing_message(source, before + line + 1, r.line(line), problem, r.format));
  const subs::Reason why = subs::time_problem_reason(problem, r.format);
  const std::string n = std::to_string(before + line + 1);
  throw core::value_error("Error converting time: " + std::string(text::strip(r.line(line))) + ", " + n +
                          "行目: " + why.ja + "。(line " + n + ": " + why.en + ")");
}

// A line of text that holds "-->": the documented error, naming the line as
// text (a damaged timing line, or an arrow written in a cue's text) and what
// to do either way, Japanese first; for a file (`source`, its name), the file
// is named before its line. The regrouping cannot tell the two apart, and
// the text of a damaged timing line would go beside the wrong cue.
[[noreturn]] void refuse_arrow_in_text(const subs::Reading& r, size_t line, size_t before, std::string_view source) {
  const std::string n = std::to_string(before + line + 1);
  const std::string example =
      r.format == subs::Format::Srt ? "00:00:01,000 --> 00:00:02,500" : "00:00:01.000 --> 00:00:02.500";
  const std::string what_ja =
      "「-->」を含むテキストの行です（タイムスタンプとして読めません）。タイムスタンプの行なら " + example +
      " の形で、テキストなら矢印を「->」や「→」などで書いてください。";
  const std::string what_en = "a text line that holds \"-->\" (no timing that can be read): write a timing line as " +
                              example + ", and an arrow in text another way, such as \"->\" or \"\u2192\".)";
  if (!source.empty())
    throw core::value_error("「" + std::string(source) + "」の" + n + "行目は" + what_ja + "(" + std::string(source) +
                            ", line " + n + ": " + what_en);
  throw core::value_error("Error converting time: " + std::string(text::strip(r.line(line))) + ", " + n +
                          "行目: " + what_ja + "(line " + n + ": " + what_en);
}

// What the regrouping cannot take from a reading (one part of a file, the
// lines of the parts before it counted in `before`): a timing line whose times
// do not read, and a line of text that holds "-->" (a timing line too
// damaged to be one; its text would go beside the wrong cue). Whether the
// part holds text goes to `text`.
void refuse_unreadable(const subs::Reading& r, size_t before, bool& text, std::string_view file) {
  for (size_t i = 0; i < r.line_count(); ++i) {
    const subs::LineRole& role = r.trace[i];
    if (role.role == subs::Role::Timing) {
      const subs::CueRead& c = r.cues[role.cue];
      if (role.mark == subs::Mark::Unreadable) refuse_timing(r, i, c.problem, before, file);
      if (role.mark == subs::Mark::TextOnTiming && c.text.find("-->") != std::string::npos)
        refuse_timing(r, i, subs::TimeProblem::Form, before, file);
    } else if (role.role == subs::Role::Text || role.role == subs::Role::Stray) {
      text = true;
    }
  }
  // "-->" on a line of text: the arrows of the whole text are looked for at
  // once (one search from timing line to timing line, not one a line), each
  // found on its line by walking the lines alongside.
  const std::string_view source = r.source;
  size_t line = 0;
  for (size_t pos = source.find("-->"); pos != std::string_view::npos; pos = source.find("-->", pos + 3)) {
    while (line < r.line_count() && r.spans[line].second < pos + 3) ++line;
    if (line == r.line_count()) break;
    const subs::Role role = r.trace[line].role;
    if ((role == subs::Role::Text || role == subs::Role::Stray) && r.spans[line].first <= pos)
      refuse_arrow_in_text(r, line, before, file);
  }
}

// The lines before the first cue that no cue takes and that the regrouping
// leaves out: in WebVTT the stray lines after the header (header matter by
// the format), in SRT a WebVTT header. The note for the page, or "".
std::string left_out_note(const subs::Reading& r) {
  const bool srt = r.format == subs::Format::Srt;
  const size_t first = r.cues.empty() ? r.line_count() : r.cues.front().first_line;
  std::string list;
  size_t count = 0;
  for (size_t i = 0; i < first; ++i) {
    const subs::Role role = r.trace[i].role;
    if (role != (srt ? subs::Role::Header : subs::Role::Stray) || subs::blank_line(r.line(i))) continue;
    if (++count <= 10) list += (list.empty() ? "" : ", ") + std::to_string(i + 1);
  }
  if (count == 0) return "";
  if (count > 10) list += " … +" + std::to_string(count - 10);
  return "最初の字幕の前の、どの字幕にも属さない行は読み飛ばしました（" + list +
         "行目）。(Lines before the first cue that belong to no cue were left out: line " + list + ".)";
}

// Whether a file's cues repeat the line of the cue before them, as rolling
// captions do: each cue's first line of text against the last line of the
// cue before it. (Auto-captions carry word timestamps on a line's first
// showing only; the cues that show it again, most of them, repeat it as
// text.)
struct RollingWatch {
  RollingWatch() = default;
  // `last` may view `kept`: a watch stays where it was made.
  RollingWatch(const RollingWatch&) = delete;
  RollingWatch& operator=(const RollingWatch&) = delete;
  // The last line of text of the cue before, as the reading of its part
  // holds it (kept, once that part is done with).
  std::string_view last;
  std::string kept;
  size_t cues = 0, repeats = 0;

  // The lines as the file has them, line ends included.
  void cue(std::string_view first_line, std::string_view last_line) {
    if (first_line.empty()) return;
    ++cues;
    if (first_line == last) ++repeats;
    last = last_line;
  }
  // The reading `last` views is let go.
  void keep() {
    if (last.data() == kept.data()) return;
    kept.assign(last);
    last = kept;
  }
  // Most cues repeat the one before.
  bool rolling() const { return repeats >= 2 && repeats * 2 >= cues; }
};

// The note for the page on a file of rolling captions.
constexpr std::string_view kRollingNote =
    "このファイルの字幕は、前の字幕の行を次の字幕でもう一度表示しています（自動字幕のロールアップ表示）。再編した字幕"
    "では同じ文が繰り返されます。(The file's cues repeat the line of the cue before them (rolling captions, as "
    "auto-captions are): the regrouped cues repeat its sentences.)";

// The cues of a reading as sentence pieces: each cue's text lines (and the
// blank lines among them) gathered as stripped text, each followed by a
// space, protected by the dot dictionary (`dot`) and cut by steps.split over the
// cue's own times (by steps.to_seconds from the times as written, when a
// caller gives one). In SRT, text before the first cue (none in a
// well-formed file) joins the first cue.
void cue_pieces(PieceRun& pieces, const subs::Reading& r, const Steps& steps, const TextFn& dot, bool first_part,
                RollingWatch& rolling) {
  const bool srt = r.format == subs::Format::Srt;
  std::string text, scratch;
  auto gather = [&](std::string_view line) {
    text.append(core::text::strip(line));
    text.push_back(' ');
  };
  // A time in seconds: from the reader's milliseconds as convert_time_to_seconds
  // reads the text (hours * 3600 + minutes * 60, then the seconds with their
  // fraction, correctly rounded), or by a caller's own step from the text.
  auto seconds = [&](const std::optional<long long>& ms, std::string_view time, size_t line) {
    if (!steps.to_seconds) {
      const long long whole = *ms / 1000, in_minute = whole % 60 * 1000 + *ms % 1000;
      return static_cast<double>(whole - whole % 60) + static_cast<double>(in_minute) / 1000.0;
    }
    double v;
    if (srt) {
      scratch.assign(time);  // SRT times are read with "." in place of ","
      std::replace(scratch.begin(), scratch.end(), ',', '.');
      v = steps.to_seconds(scratch);
    } else {
      v = steps.to_seconds(time);
    }
    if (!std::isfinite(v))
      throw core::value_error("Error converting time: " + std::string(text::strip(r.line(line))) +
                              ", the time is not finite");
    return v;
  };
  const size_t first = r.cues.empty() ? r.line_count() : r.cues.front().first_line;
  for (size_t i = 0; i < first && srt && first_part; ++i)
    if (r.trace[i].role == subs::Role::Stray) gather(r.line(i));
  for (const subs::CueRead& c : r.cues) {
    const double start = seconds(c.start_ms, c.start_text, c.timing_line);
    const double end = seconds(c.end_ms, c.end_text, c.timing_line);
    std::string_view first_line, last_line;
    auto line_of_text = [&](std::string_view line) {
      if (first_line.empty()) first_line = line;
      last_line = line;
      gather(line);
    };
    if (r.trace[c.timing_line].mark == subs::Mark::TextOnTiming)
      line_of_text(std::string_view(c.text).substr(0, c.text.find('\n')));
    for (size_t i = c.timing_line + 1; i < c.text_end; ++i)
      if (r.trace[i].role == subs::Role::Blank)
        gather(std::string_view());  // a blank line adds a space
      else
        line_of_text(r.line(i));
    rolling.cue(first_line, last_line);
    if (text.empty()) continue;
    std::string d = dot(std::move(text));
    steps.split(pieces, text::strip(d), start, end);
    text = std::move(d);  // its buffer gathers the next cue
    text.clear();
  }
  rolling.keep();
}

// A merged cue's text: its pieces joined with " ", the override blocks a
// later piece begins with left out where they repeat the first piece's (the
// cue stands at one place).
std::string joined_cue(const PieceRun& pieces, Span span) {
  const std::string_view whole = pieces.joined(span);
  if (span.first == span.last || whole.empty() || (whole[0] != '{' && whole[0] != '<')) return std::string(whole);
  const std::string lead = core::markup::leading_overrides(pieces.at(span.first));
  if (lead.empty()) return std::string(whole);
  std::string out;
  out.reserve(whole.size());
  for (size_t k = span.first; k <= span.last; ++k) {
    std::string_view t = pieces.at(k);
    if (k > span.first) {
      out.push_back(' ');
      if (text::startswith(t, lead)) t.remove_prefix(lead.size());
    }
    out.append(t);
  }
  return out;
}

// The NR text of a cue, appended to nr: its text stripped, as a reader of
// the written file sees it (markup left out; in WebVTT, character references
// read). Unless `marked`, the text holds neither.
void append_nr(std::string& nr, std::string_view t, bool vtt, bool marked) {
  t = text::strip(t);
  if (!marked) {
    nr.append(t);
    return;
  }
  std::string plain;
  if (vtt)
    core::markup::append_plain(plain, subs::vtt_escape(t), true);  // as the written file shows it
  else
    core::markup::append_plain(plain, t, false);
  nr.append(text::strip(plain));
}

// The note for the page on regrouped cues longer than a transcription's
// segments may be (no sentence end in the file there), or "".
std::string long_cue_note(const std::vector<subs::OutCue>& cues) {
  std::string list;
  for (size_t k = 0; k < cues.size(); ++k)
    if (cues[k].end_ms - cues[k].start_ms > subs::kLongCueMillis)
      list += (list.empty() ? "" : ", ") + std::to_string(k + 1);
  if (list.empty()) return "";
  const std::string seconds = std::to_string(subs::kLongCueMillis / 1000);
  return "再編後の" + list + "番目の字幕は" + seconds +
         "秒を超えています。ファイルのその部分には文末（「.」や「?」）がなく、字幕がそこで区切れませんでした。("
         "Regrouped "
         "cue " +
         list + " lasts over " + seconds +
         " s: the file has no sentence end (\".\" or \"?\") there, so its cues could not be cut.)";
}

// Milliseconds of a time to be written (a replaced step may give none).
long long written_ms(std::optional<double> v) {
  if (!v) throw core::type_error("unsupported operand type(s) for //: 'NoneType' and 'int'");
  if (!std::isfinite(*v)) throw core::value_error("cannot convert float NaN to integer");
  std::optional<long long> ms = round_to_ms(*v);
  if (!ms)
    throw core::value_error("時刻が大きすぎて書けません。(A time too large to be written: " + std::to_string(*v) +
                            " s.)");
  return *ms;
}

// Puts the cues (and a caller's clock texts, two per cue) in the order of
// their starts, cues of one start in the order read. The note that names the
// cues moved (by their place in the order read), for the page.
std::string in_start_order(std::vector<subs::OutCue>& cues, std::vector<std::string>& clocks,
                           const std::vector<double>& starts) {
  std::vector<size_t> order(cues.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return starts[a] < starts[b]; });
  // A cue moved up is one that starts before a cue read ahead of it.
  std::string list;
  size_t moved = 0;
  double latest = starts.empty() ? 0.0 : starts.front();
  for (size_t k = 1; k < starts.size(); ++k) {
    if (starts[k] < latest) {
      if (++moved <= 10) list += (list.empty() ? "" : ", ") + std::to_string(k + 1);
    }
    latest = std::max(latest, starts[k]);
  }
  if (moved > 10) list += " … +" + std::to_string(moved - 10);
  std::vector<subs::OutCue> sorted;
  sorted.reserve(cues.size());
  std::vector<std::string> sorted_clocks;
  for (size_t k : order) {
    sorted.push_back(std::move(cues[k]));
    if (!clocks.empty()) {
      sorted_clocks.push_back(std::move(clocks[2 * k]));
      sorted_clocks.push_back(std::move(clocks[2 * k + 1]));
    }
  }
  cues = std::move(sorted);
  if (!clocks.empty()) clocks = std::move(sorted_clocks);
  return "WebVTTでは字幕を開始時刻の順に書く決まりのため、前の字幕より早く始まる字幕を開始時刻の順に並べ替えました（再"
         "編後の" +
         list +
         "番目の字幕。時刻はそのままです）。(WebVTT wants cues in the order of their starts, so the regrouped cues "
         "that start before a cue "
         "before them were moved into that order (cue " +
         list + ", counted as regrouped); their times are kept.)";
}

// Merges the pieces, restores placeholders, applies the replacement
// dictionary and writes the cues through the shared writer, numbered from 1.
Regrouped write_regrouped(PieceRun&& pieces, bool replace, const Steps& steps, subs::Format format,
                          std::string header) {
  const bool srt = format == subs::Format::Srt;
  const std::vector<Span> merged = steps.merge(pieces);
  TextFn repl;
  if (replace) repl = steps.load_replacements();
  // Each cue is written at the times it was read with, also where it
  // overlaps the cue before (two speakers at once: players show both) or
  // starts before it. A start before zero is moved to zero; an end not after
  // the start, as written to the millisecond, moves to the start plus the
  // cue's own length, at least core::subs::kMinCueMillis, so every cue stays
  // visible, or to the next cue's start when that comes sooner.
  const double min_length = static_cast<double>(core::subs::kMinCueMillis) / 1000.0;
  Regrouped out;
  std::vector<subs::OutCue> cues;
  cues.reserve(merged.size());
  std::vector<std::string> clocks;  // a caller's own clock texts, two per cue
  std::vector<double> starts;       // each cue's start in seconds, for the WebVTT order
  out.nr.reserve(pieces.text.size());
  for (size_t k = 0; k < merged.size(); ++k) {
    const Span& cue = merged[k];
    // The cue's text: its pieces with the placeholders restored and the
    // replacement dictionary applied.
    std::string t = steps.restore(joined_cue(pieces, cue));
    if (repl) t = repl(std::move(t));
    std::optional<double> s = pieces.items[cue.first].start, e = pieces.items[cue.last].end;
    subs::OutCue o;
    bool rounded = false;  // o holds the times in milliseconds
    // The cue's times in milliseconds as a player shows them (also where a
    // caller writes the clock texts), when they round.
    std::optional<std::pair<long long, long long>> shown;
    if (s && e) {
      double cs = std::max(*s, 0.0);
      double ce = *e;
      // Not after the start as written to the millisecond (the two compared
      // as they are when a time does not round).
      std::optional<long long> a = round_to_ms(cs), b = round_to_ms(ce);
      if (a && b ? *b <= *a : ce <= cs) {
        ce = cs + std::max(*e - *s, min_length);
        // Up to the next cue's start at the latest, should that come sooner.
        if (k + 1 < merged.size()) {
          const std::optional<double> next = pieces.items[merged[k + 1].first].start;
          if (next && *next > cs && *next < ce) ce = *next;
        }
        b = round_to_ms(ce);
      }
      s = cs;
      e = ce;
      if (a && b) {
        o.start_ms = *a;
        o.end_ms = *b;
        rounded = true;
        shown = {*a, *b};
      }
    }
    if (!srt) starts.push_back(s ? *s : 0.0);
    if (steps.to_clock) {
      for (std::optional<double> v : {s, e}) {
        std::string c = steps.to_clock(v, srt ? Clock::Srt : Clock::Vtt);
        if (srt) std::replace(c.begin(), c.end(), '.', ',');
        clocks.push_back(std::move(c));
      }
      o.start_ms = 0;
      o.end_ms = core::subs::kMinCueMillis;  // the times the caller wrote are the caller's
    } else if (!rounded) {
      o.start_ms = written_ms(s);
      o.end_ms = written_ms(e);
    }
    // Markup, or in WebVTT a character reference, perhaps: most texts hold neither.
    const bool marked = text::find_byte_of(t, 0, '<', '{', srt ? '<' : '&') < t.size();
    if (marked && shown) t = core::markup::drop_timestamps_outside(std::move(t), shown->first, shown->second);
    if (!cues.empty()) out.nr.push_back(' ');
    append_nr(out.nr, t, !srt, marked);
    o.text = std::move(t);
    cues.push_back(std::move(o));
  }
  pieces = PieceRun();  // let go before the writing
  // WebVTT wants the cues in the order of their starts: a cue that starts
  // before the one before it moves up (SRT keeps the order read; players
  // sort). The NR text follows the written order.
  std::string reordered;
  if (!srt && !std::is_sorted(starts.begin(), starts.end())) {
    reordered = in_start_order(cues, clocks, starts);
    out.reordered = true;
    out.nr.clear();
    for (const subs::OutCue& cue : cues) {
      if (&cue != &cues.front()) out.nr.push_back(' ');
      append_nr(out.nr, cue.text, true, text::find_byte_of(cue.text, 0, '<', '{', '&') < cue.text.size());
    }
  }
  if (cues.empty()) {
    if (!srt) out.subtitles = header + "\n";  // the header alone
    return out;
  }
  const std::string long_cues = clocks.empty() ? long_cue_note(cues) : std::string();
  subs::WriteRules rules;
  rules.format = format;
  rules.ending = subs::Ending::LineEnd;
  rules.header = std::move(header);
  rules.strip_lines = false;
  if (!clocks.empty()) rules.clock_texts = [&clocks](size_t k, bool end) { return clocks[2 * k + (end ? 1 : 0)]; };
  subs::Written w = subs::write(std::move(cues), rules);
  out.subtitles = std::move(w.text);
  // Never a file that players refuse (a caller that writes its own clock
  // texts answers for them).
  if (clocks.empty()) subs::require_checked(out.subtitles, format, "");
  out.notes = subs::repairs_message("", w.repairs);
  if (!reordered.empty()) out.notes = out.notes.empty() ? reordered : reordered + " " + out.notes;
  if (!long_cues.empty()) out.notes = out.notes.empty() ? long_cues : out.notes + " " + long_cues;
  return out;
}

// Regroups a file's text (its lines with their line ends): `owned` when
// `own` (let go once the text is read), else the caller's `given`.
Regrouped regroup(std::string_view given, std::string&& owned, bool own, bool replace, const Steps& steps,
                  subs::Format format) {
  core::dict::CallScope one_look;  // each dictionary file is looked at once per regrouping
  PieceRun pieces;
  std::string header, left_out;
  RollingWatch rolling;
  // The file's text, when it is ours: let go once read.
  std::string holder = std::move(owned);
  {
    const std::string_view joined = own ? std::string_view(holder) : given;
    // The file is read a part at a time, each part as the whole file reads
    // it: one part's reading is small, and the next part reuses its memory.
    constexpr size_t kPartBytes = 1 << 18;
    const std::vector<size_t> starts = subs::part_starts(joined, format, subs::Tolerance::Upload, kPartBytes);
    auto part = [&](size_t p) {
      const size_t end = p + 1 < starts.size() ? starts[p + 1] : joined.size();
      return joined.substr(starts[p], end - starts[p]);
    };
    // The dot dictionary is read at its first use and kept for the whole regrouping.
    TextFn dot_loaded;
    const TextFn dot = [&](std::string&& t) {
      if (!dot_loaded) dot_loaded = steps.load_dot();
      return dot_loaded(std::move(t));
    };
    size_t before = 0, cues = 0;  // the lines and cues of the parts read so far
    bool text = false;
    subs::Reading r;
    for (size_t p = 0; p < starts.size(); ++p) {
      subs::read_cues_in(r, part(p), format, subs::Tolerance::Upload);
      refuse_unreadable(r, before, text, steps.source);
      if (p == 0) {
        // The header line is written back as it came; a file without one gets "WEBVTT".
        header = r.header ? std::string(r.line(0)) : std::string("WEBVTT");
        left_out = left_out_note(r);
      }
      cue_pieces(pieces, r, steps, dot, p == 0, rolling);
      before += r.line_count();
      cues += r.cues.size();
    }
    if (cues == 0 && text)
      throw core::value_error(
          "タイムスタンプの行（00:00:01,000 --> 00:00:02,000 のような行）が見つかりません。字幕のsrt/vttファイルを"
          "アップロードしてください。(No timing line found: the file holds no subtitle cue. Upload a subtitle .srt or "
          ".vtt file.)");
  }  // the readings are let go before the writing
  holder = std::string();
  Regrouped out = write_regrouped(std::move(pieces), replace, steps, format, std::move(header));
  if (!left_out.empty()) out.notes = out.notes.empty() ? left_out : left_out + " " + out.notes;
  if (rolling.rolling())
    out.notes = out.notes.empty() ? std::string(kRollingNote) : out.notes + " " + std::string(kRollingNote);
  return out;
}

Regrouped regroup_lines(const std::vector<std::string_view>& lines, bool replace, const Steps& steps,
                        subs::Format format) {
  std::string holder;
  const std::string_view joined = joined_lines(lines, holder);
  const bool own = joined.data() == holder.data();
  return regroup(joined, std::move(holder), own, replace, steps, format);
}

}  // namespace

Regrouped regroup_srt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps) {
  return regroup_lines(lines, replace, steps, subs::Format::Srt);
}

Regrouped regroup_vtt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps) {
  if (lines.empty()) throw core::Error(core::ErrKind::Index, "list index out of range");
  return regroup_lines(lines, replace, steps, subs::Format::Vtt);
}

Regrouped regroup_srt(std::string&& text, bool replace, const Steps& steps) {
  return regroup({}, std::move(text), true, replace, steps, subs::Format::Srt);
}

Regrouped regroup_vtt(std::string&& text, bool replace, const Steps& steps) {
  return regroup({}, std::move(text), true, replace, steps, subs::Format::Vtt);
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

std::optional<std::string> empty_upload(std::string_view name, std::string_view text) {
  if (!subs::blank_line(text)) return std::nullopt;  // a line is blank, so all are, when the text is
  const std::string n(name);
  return "「" + n + "」は空のファイルです。字幕のsrt/vttファイルをアップロードしてください。(The file " + n +
         " is empty. Upload a subtitle .srt or .vtt file.)";
}

std::optional<std::string> no_cue_upload(std::string_view name, std::string_view nr) {
  if (!text::strip(nr).empty()) return std::nullopt;
  const std::string n(name);
  return "「" + n +
         "」に字幕のキュー（タイムスタンプの行とテキスト）が見つかりません。字幕のsrt/vttファイルをアップロードしてくだ"
         "さい。(No subtitle cue with a timing line and text was found in " +
         n + ". Upload a subtitle .srt or .vtt file.)";
}

std::string r_text(std::string_view nr) {
  std::string out(nr);
  if (!core::markup::may_hold(nr)) {
    // Every ". " and "? " with its blank made a line break: a blank is never
    // what a replacement leaves before another, so one pass does both.
    for (size_t i = text::find_byte_of(out, 0, '.', '?', '?'); i + 1 < out.size();
         i = text::find_byte_of(out, i + 1, '.', '?', '?'))
      if (out[i + 1] == ' ') out[i + 1] = '\n';
    return out;
  }
  // A blank after a sentence's "." or "?" becomes a line break, also where
  // markup stands between the two ("there.</i> <i>How").
  char last = 0;  // the text's byte before, markup passed over
  core::markup::scan(
      nr,
      [&](std::string_view t) {
        const size_t at = static_cast<size_t>(t.data() - nr.data());
        for (size_t k = 0; k < t.size(); ++k) {
          if (t[k] == ' ' && (last == '.' || last == '?')) out[at + k] = '\n';
          last = t[k];
        }
      },
      [](std::string_view, const core::markup::Found&) {});
  return out;
}

namespace {
constexpr std::string_view kPreviewHead =
    "<head><meta charset=\"UTF-8\"></head><body><pre style=\"white-space: pre-wrap; overflow-y: auto; height: "
    "500px; word-wrap: break-word; padding: 10px; font-family: inherit; font-size: inherit;\">";
constexpr std::string_view kPreviewTail = "</pre></body>";

size_t preview_html_size(std::string_view subtitles) {
  return kPreviewHead.size() + text::html_escaped_size(subtitles) + kPreviewTail.size();
}

void preview_html_to(char* out, std::string_view subtitles) {
  std::memcpy(out, kPreviewHead.data(), kPreviewHead.size());
  out = text::html_escape_to(out + kPreviewHead.size(), subtitles);
  std::memcpy(out, kPreviewTail.data(), kPreviewTail.size());
}

}  // namespace

std::string preview_html(std::string_view subtitles) {
  // One buffer of the preview's size: a large file's preview is as large as the file.
  std::string out(preview_html_size(subtitles), '\0');
  preview_html_to(out.data(), subtitles);
  return out;
}

std::string table_block(std::string_view table_html) {
  std::string out = "\n        <div class=\"my-table-container\">\n            ";
  out += table_html;
  out += "\n        </div>\n    ";
  return out;
}

}  // namespace regroup::native
