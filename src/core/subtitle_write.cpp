#include "core/subtitle_write.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/clock_text.hpp"
#include "core/errors.hpp"
#include "core/markup.hpp"
#include "core/text.hpp"

namespace core::subs {

namespace tx = core::text;

namespace {

// Appends the clock text of ms to out: the shared clock text, its WebVTT
// hours padded to two digits where the rules ask for it.
void append_clock(std::string& out, long long ms, Format format, VttHours hours) {
  if (format == Format::Vtt && hours == VttHours::Padded && ms >= 0 && ms < 36000000) out.push_back('0');
  core::clock::append_ms_clock(out, ms, format == Format::Srt ? core::clock::Clock::Srt : core::clock::Clock::Vtt);
}

}  // namespace

std::string clock_text(long long ms, Format format, VttHours hours) {
  std::string t;
  append_clock(t, ms, format, hours);
  return t;
}

namespace {

bool whole_number(std::string_view n) {
  if (n.empty() || (n.size() > 1 && n[0] == '0')) return false;
  return n.find_first_not_of("0123456789") == std::string_view::npos;
}

// A tag WebVTT defines, at s[i] == '<': its length, or 0. Start tags of c, i,
// b, u, ruby, rt, v and lang (with classes, and an annotation after a blank),
// their end tags, and timestamps "<00:00:01.000>".
size_t cue_tag(std::string_view s, size_t i) {
  const core::markup::Found f = core::markup::at(s, i);
  if (f.kind == core::markup::Kind::Timestamp) return f.length;
  if (f.kind != core::markup::Kind::StartTag && f.kind != core::markup::Kind::EndTag) return 0;
  for (std::string_view t : {"c", "i", "b", "u", "ruby", "rt", "v", "lang"})
    if (f.name == t) return f.length;
  return 0;
}

// The text cut into its lines, CR LF and CR read as LF, blank lines left out
// (into lines, which is cleared first).
void text_lines(std::string_view text, std::string& scratch, bool strip, std::vector<std::string_view>& lines) {
  if (tx::find_byte_of(text, 0, '\n', '\r', '\r') == text.size()) {  // most cue texts are one line
    lines.clear();
    if (!blank_line(text)) lines.push_back(strip ? tx::strip(text) : text);
    return;
  }
  if (text.find('\r') != std::string_view::npos) {
    scratch = tx::universal_newlines(text);
    text = scratch;
  }
  lines.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!blank_line(line)) lines.push_back(strip ? tx::strip(line) : line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

}  // namespace

namespace {

// vtt_escape(line) appended to out.
void append_vtt_escaped(std::string& out, std::string_view line) {
  size_t done = 0;  // line[0, done) is in out
  for (size_t i = tx::find_byte_of(line, 0, '&', '<', '>'); i < line.size();
       i = tx::find_byte_of(line, i + 1, '&', '<', '>')) {
    const char c = line[i];
    out.append(line.substr(done, i - done));
    done = i + 1;
    if (c == '&') {
      if (size_t n = core::markup::char_reference(line, i)) {
        out.append(line.substr(i, n));
        i += n - 1;
        done = i + 1;
      } else {
        out += "&amp;";
      }
    } else if (c == '<') {
      if (size_t n = cue_tag(line, i)) {
        out.append(line.substr(i, n));
        i += n - 1;
        done = i + 1;
      } else {
        out += "&lt;";
      }
    } else {
      out += "&gt;";
    }
  }
  out.append(line.substr(done));
}

}  // namespace

std::string vtt_escape(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  append_vtt_escaped(out, line);
  return out;
}

namespace {

// A time as the messages show it: the WebVTT clock text, "-" before it when negative.
std::string shown_time(long long ms) {
  if (ms >= 0) return clock_text(ms, Format::Vtt);
  return "-" + clock_text(ms == LLONG_MIN ? LLONG_MAX : -ms, Format::Vtt);
}

// The refusal of a cue (its place k, its times as given) that ends past the
// latest time a subtitle file holds.
[[noreturn]] void refuse_past_range(std::string_view source, size_t k, long long start, long long end, Format format) {
  const Reason why = time_problem_reason(TimeProblem::TooLarge, format);
  const std::string cue = "#" + std::to_string(k + 1) + " (" + shown_time(start) + " --> " + shown_time(end) + ")";
  const std::string in_ja = source.empty() ? "" : "「" + std::string(source) + "」の";
  const std::string in_en = source.empty() ? "" : std::string(source) + ": ";
  throw core::value_error(in_ja + "字幕 " + cue +
                          " の時刻は字幕ファイルに書ける範囲を超えているため、ファイルを書きませんでした（" + why.ja +
                          "）。(" + in_en + "cue " + cue +
                          " lies past the latest time a subtitle file holds, so no file was written: " + why.en + ".)");
}

}  // namespace

std::vector<Repair> normalise(std::vector<OutCue>& cues, const WriteRules& rules) {
  std::vector<Repair> repairs;
  std::string previous = "0";
  for (size_t k = 0; k < cues.size(); ++k) {
    OutCue& c = cues[k];
    const Repair was{k, Fix::NegativeStart, c.start_ms, c.end_ms, c.number};
    if (c.start_ms < 0) {
      repairs.push_back(was);
      c.start_ms = 0;
    }
    if (c.end_ms <= c.start_ms) {
      Repair r = was;
      r.fix = Fix::NoLength;
      // (saturated: a start that late is refused below)
      c.end_ms = c.start_ms <= LLONG_MAX - kMinCueMillis ? c.start_ms + kMinCueMillis : LLONG_MAX;
      // Shown until the next cue starts at the latest, should that come sooner.
      if (k + 1 < cues.size()) {
        const long long next = std::max(cues[k + 1].start_ms, 0LL);
        if (next > c.start_ms && next < c.end_ms) c.end_ms = next;
      }
      r.written_end_ms = c.end_ms;
      repairs.push_back(r);
    }
    // The end is after the start: an end within the range holds both.
    if (c.end_ms > kMaxClockMs) refuse_past_range(rules.source, k, was.start_ms, was.end_ms, rules.format);
    if (rules.numbers == Numbers::Kept) {
      if (!whole_number(c.number)) {
        Repair r = was;
        r.fix = Fix::Number;
        repairs.push_back(r);
        c.number = increment(previous);
      }
      previous = c.number;
    }
  }
  return repairs;
}

Written write(std::vector<OutCue> cues, const WriteRules& rules) {
  Written w;
  w.repairs = normalise(cues, rules);
  const bool vtt = rules.format == Format::Vtt;
  size_t size = 0;
  for (const OutCue& c : cues) size += c.text.size() + c.number.size() + 40;
  w.text.reserve(size + rules.header.size() + 4);
  if (vtt) {
    w.text += rules.header;
    w.text += "\n\n";
  }
  std::string scratch;
  std::vector<std::string_view> lines;
  for (size_t k = 0; k < cues.size(); ++k) {
    const OutCue& c = cues[k];
    if (k > 0) w.text.push_back('\n');
    if (rules.numbers == Numbers::Kept)
      w.text += c.number;
    else
      w.text += std::to_string(k + 1);
    w.text.push_back('\n');
    if (rules.clock_texts)
      w.text += rules.clock_texts(k, false);
    else
      append_clock(w.text, c.start_ms, rules.format, rules.vtt_hours);
    w.text += " --> ";
    if (rules.clock_texts)
      w.text += rules.clock_texts(k, true);
    else
      append_clock(w.text, c.end_ms, rules.format, rules.vtt_hours);
    if (vtt && !c.settings.empty() && is_cue_settings(c.settings, Format::Vtt, Tolerance::Strict)) {
      w.text.push_back(' ');
      w.text += tx::strip(c.settings);
    }
    w.text.push_back('\n');
    bool unsafe = false;
    text_lines(c.text, scratch, rules.strip_lines, lines);
    for (std::string_view line : lines) {
      const size_t at = w.text.size();
      if (vtt)
        append_vtt_escaped(w.text, line);
      else
        w.text += line;
      if (is_timing_line(std::string_view(w.text).substr(at), Tolerance::Upload)) {
        // A word joiner before it: shown as nothing, it keeps the line from
        // starting with a time.
        if (!unsafe) w.repairs.push_back({k, Fix::ReadsAsTiming, c.start_ms, c.end_ms, c.number});
        unsafe = true;
        w.text.insert(at, "\u2060");
      }
      w.text.push_back('\n');
    }
  }
  if (!cues.empty() && rules.ending == Ending::BlankLine) w.text.push_back('\n');
#ifdef CORE_CHECK_WRITES
  // The writer's promise, held in debug and fuzz builds: what it writes
  // passes the check (what a caller gives as its own, the clock texts and a
  // WebVTT header, aside: a road's check answers for those).
  if (!rules.clock_texts) {
    std::string own;
    std::string_view written = w.text;
    if (vtt && rules.header != "WEBVTT") {
      own = "WEBVTT" + w.text.substr(rules.header.size());
      written = own;
    }
    const std::vector<Fault> faults = check(written, rules.format);
    if (!faults.empty()) {
      std::fprintf(stderr, "the subtitle writer wrote a file that fails its check: %s\n",
                   unchecked_message("", faults).c_str());
      std::abort();
    }
  }
#endif
  return w;
}

namespace {

// The line is WebVTT text as the writer escapes it.
bool escaped(std::string_view line) {
  if (tx::find_byte_of(line, 0, '&', '<', '>') == line.size()) return true;
  return vtt_escape(line) == line;
}

// The faults of one part of a text read (the lines before it: `before`), in
// the order of their lines.
void check_reading(const Reading& r, size_t before, bool first, std::vector<Fault>& faults) {
  const size_t from = faults.size();
  auto at = [&](size_t line, FaultKind kind) { faults.push_back({before + line + 1, kind}); };
  const Format format = r.format;
  if (first && format == Format::Vtt && !r.header) at(0, FaultKind::NoHeader);
  for (size_t i = 0; i < r.line_count(); ++i) {
    const LineRole& role = r.trace[i];
    switch (role.role) {
      case Role::Stray: at(i, FaultKind::Stray); break;
      case Role::Identifier: at(i, FaultKind::Identifier); break;
      case Role::Block: at(i, FaultKind::Block); break;
      case Role::Timing:
        if (role.mark == Mark::Unreadable) at(i, FaultKind::TimingForm);
        if (role.mark == Mark::TextOnTiming) at(i, FaultKind::TextOnTiming);
        break;
      case Role::Text:
        if (role.mark == Mark::AfterBlank) at(i, FaultKind::BlankInCue);
        if (format == Format::Vtt && !escaped(r.line(i))) at(i, FaultKind::NotEscaped);
        break;
      default: break;
    }
  }
  for (const CueRead& c : r.cues) {
    if (!whole_number(c.number)) at(c.first_line, FaultKind::NoWholeNumber);
    if (c.timed() && *c.end_ms <= *c.start_ms) at(c.timing_line, FaultKind::NoLength);
  }
  std::stable_sort(faults.begin() + static_cast<std::ptrdiff_t>(from), faults.end(),
                   [](const Fault& x, const Fault& y) { return x.line < y.line; });
}

}  // namespace

std::vector<Fault> check(std::string_view text, Format format) {
  std::vector<Fault> faults;
  // A part at a time, each read as the whole reads it: a reading of a large
  // file at once would hold every cue.
  constexpr size_t kPart = 1 << 20;
  const std::vector<size_t> starts = part_starts(text, format, Tolerance::Strict, kPart);
  Reading r;
  size_t before = 0;
  for (size_t p = 0; p < starts.size(); ++p) {
    const size_t end = p + 1 < starts.size() ? starts[p + 1] : text.size();
    read_cues_in(r, text.substr(starts[p], end - starts[p]), format, Tolerance::Strict);
    check_reading(r, before, p == 0, faults);
    before += r.line_count();
  }
  return faults;
}

Reason fault_words(const Fault& f) {
  std::string_view ja, en;
  switch (f.kind) {
    case FaultKind::NoHeader:
      ja = "WEBVTT の行がありません";
      en = "no WEBVTT header line";
      break;
    case FaultKind::Stray:
      ja = "どの字幕にも属さないテキストです";
      en = "text outside any cue";
      break;
    case FaultKind::Identifier:
      ja = "字幕の識別子です";
      en = "a cue identifier";
      break;
    case FaultKind::Block:
      ja = "NOTE、STYLE か REGION のブロックです";
      en = "a NOTE, STYLE or REGION block";
      break;
    case FaultKind::TimingForm:
      ja = "タイムスタンプの形が違います";
      en = "a timing line in another form";
      break;
    case FaultKind::TextOnTiming:
      ja = "タイムスタンプの行にテキストがあります";
      en = "text on the timing line";
      break;
    case FaultKind::BlankInCue:
      ja = "字幕の中に空行があります";
      en = "a blank line inside the cue";
      break;
    case FaultKind::NotEscaped:
      ja = "エスケープされていないテキストです";
      en = "text not escaped";
      break;
    case FaultKind::NoLength:
      ja = "終わりが始まりより後ではありません";
      en = "the end is not after the start";
      break;
    case FaultKind::NoWholeNumber:
      ja = "字幕番号が整数ではありません";
      en = "no whole cue number";
      break;
  }
  return {std::to_string(f.line) + "行目: " + std::string(ja),
          "line " + std::to_string(f.line) + ": " + std::string(en)};
}

std::string unchecked_message(std::string_view source, const std::vector<Fault>& faults) {
  constexpr size_t kShown = 5;
  std::string ja, en;
  for (size_t k = 0; k < faults.size() && k < kShown; ++k) {
    const Reason w = fault_words(faults[k]);
    ja += (k ? "、" : "") + w.ja;
    en += (k ? "; " : "") + w.en;
  }
  if (faults.size() > kShown) {
    const std::string more = " … +" + std::to_string(faults.size() - kShown);
    ja += more;
    en += more;
  }
  const std::string name(source);
  return (name.empty() ? "" : "「" + name + "」から") +
         "作った字幕ファイルは字幕の形式の検査に通らないため、書き出しませんでした（" + ja + "）。(" +
         (name.empty() ? "The subtitle file made" : "The subtitle file made from " + name) +
         " fails the subtitle format check, so it was not written: " + en + ".)";
}

void require_checked(std::string_view text, Format format, std::string_view source) {
  const std::vector<Fault> faults = check(text, format);
  if (!faults.empty()) throw core::value_error(unchecked_message(source, faults));
}

std::string repairs_message(std::string_view source, const std::vector<Repair>& repairs) {
  if (repairs.empty()) return "";
  // Each kind of repair names its cues: number by place and the times given.
  struct Kind {
    Fix fix;
    std::string_view ja, en;
  };
  const Kind kinds[] = {
      {Fix::NegativeStart, "始まりの時刻が負の字幕は0秒からにしました", "cues that started before 0 s start at 0 s"},
      {Fix::NoLength,
       "終わりが始まりより後でない字幕は1秒（次の字幕がそれより早く始まるときはその始まりまで）の長さにしました",
       "cues whose end was not after their start are shown for 1 s, or until the next cue starts if it starts sooner"},
      {Fix::Number, "番号が整数でない字幕は順番の番号にしました",
       "cues numbered with no whole number are numbered by place"},
      {Fix::ReadsAsTiming,
       "タイムスタンプの行と読まれてしまう字幕テキストは、行頭に見えない文字（U+2060）を入れて書き出しました",
       "cue text that reads as a timing line starts with an invisible word joiner (U+2060)"},
  };
  std::string ja, en;
  for (const Kind& kind : kinds) {
    std::string list;
    size_t shown = 0, count = 0;
    for (const Repair& r : repairs) {
      if (r.fix != kind.fix) continue;
      ++count;
      if (shown == 10) continue;
      ++shown;
      if (!list.empty()) list += ", ";
      list += "#" + std::to_string(r.cue + 1) + " (" + (r.start_ms < 0 ? "-" : "") +
              clock_text(r.start_ms < 0 ? -r.start_ms : r.start_ms, Format::Vtt) + " --> " + (r.end_ms < 0 ? "-" : "") +
              clock_text(r.end_ms < 0 ? -r.end_ms : r.end_ms, Format::Vtt) + ")";
    }
    if (count == 0) continue;
    const std::string more = count > shown ? " … +" + std::to_string(count - shown) : "";
    ja += std::string(kind.ja) + ": " + list + more + "。";
    en += (en.empty() ? "" : " ") + std::string(1, static_cast<char>(std::toupper(kind.en[0]))) +
          std::string(kind.en.substr(1)) + ": " + list + more + ".";
  }
  const std::string in_ja = source.empty() ? "" : "「" + std::string(source) + "」: ";
  const std::string in_en = source.empty() ? "" : std::string(source) + ": ";
  return in_ja + ja + " (" + in_en + en + ")";
}

}  // namespace core::subs
