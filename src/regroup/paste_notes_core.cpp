// The paste road's notes: what the page is told of a paste, Japanese first
// (every line of the paste a note names is listed, however many):
// times and numbers guessed, blocks placed, cues without text, a table's
// rows and columns not used, text that stands in no cue, rows dropped, and,
// where the English cues are known, the English cues without a Japanese cue
// and the Japanese cues whose times are no English cue's.
#include <algorithm>

#include "core/cue_align.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace acc = core::accounting;
namespace subs = core::subs;
using core::align::cue_listing;
using core::align::ListedCue;

namespace {

// Cues named in a note, and the characters of each text shown.
constexpr size_t kNamed = 5;
constexpr size_t kNamedChars = 30;

std::string excerpt(std::string_view text) { return acc::excerpt(text, kNamedChars); }

acc::Listing listing(const std::vector<ListedCue>& cues, size_t total) {
  return cue_listing(cues, total, kNamed, false);
}

std::string note_of(std::string_view ja_head, std::string_view ja_tail, std::string_view en_head,
                    std::string_view en_tail, const acc::Listing& l) {
  return std::string(ja_head) + l.ja + std::string(ja_tail) + " (" + std::string(en_head) + l.en +
         std::string(en_tail) + ")";
}

std::string line_ja(uint32_t position) { return "（" + std::to_string(position) + "行目）"; }
std::string line_en(uint32_t position) { return " (line " + std::to_string(position) + ")"; }

// A table row left out because its times cannot be read.
std::string dropped_note(const Reading& r, const Out& o) {
  const std::string text = o.pieces.count ? std::string(r.piece(o.pieces.first)) : std::string();
  const std::string timing(r.at(o.timing));
  return "貼り付けた字幕 " + o.number + " は時刻「" + timing + "」が読めないため、書き出していません（文「" + text +
         "」）。時刻を直してから貼り付け直してください。 (Dropping the pasted cue " + o.number +
         ", its times cannot be read: " + timing + " " + text + ". Mend its times and paste again.)";
}

}  // namespace

std::string piece_listing_note(std::string_view ja_head, std::string_view en_head, acc::Unit unit,
                               const std::vector<acc::Unplaced>& pieces) {
  const acc::Listing l = acc::listing(unit, pieces, acc::kAllPieces);
  return std::string(ja_head) + l.ja + "。 (" + std::string(en_head) + l.en + ".)";
}

namespace {

// What every kind of note reads: the paste, its cues and the English cues (or none).
struct Told {
  const Reading& r;
  const std::vector<Out>& cues;
  const std::vector<EnglishCue>* english;
  acc::Unit unit;
  std::vector<std::string>& notes;

  std::string first_piece(Span s) const { return s.count ? std::string(r.piece(s.first)) : std::string(); }
  std::string english_text(size_t e) const { return excerpt((*english)[e].text); }

  // Cues named in a note: the first kNamed of those `which` picks, and how many it picks.
  template <class Which, class Name>
  std::pair<std::vector<ListedCue>, size_t> named(Which which, Name name) const {
    std::vector<ListedCue> shown;
    size_t total = 0;
    for (size_t k = 0; k < cues.size(); ++k)
      if (which(cues[k]) && total++ < kNamed) shown.push_back(name(cues[k]));
    return std::make_pair(shown, total);
  }
  // A cue named with its line and the English cue it stands for.
  ListedCue with_english(const Out& o, std::string text) const {
    return ListedCue{"",
                     "",
                     o.number,
                     o.start_ms,
                     std::move(text),
                     "（" + std::to_string(o.position) + "行目、英語「" + english_text(o.english) + "」）",
                     " (line " + std::to_string(o.position) + ", English: \"" + english_text(o.english) + "\")"};
  }
};

bool guessed_times(const Out& o) {
  return !o.from_block && (o.guess == Guess::TimesUnread || o.guess == Guess::TimingLost);
}

// Times guessed, by what they were guessed from.
void tell_guessed_times(const Told& t) {
  std::vector<acc::Unplaced> neighbours;
  for (const Out& o : t.cues)
    if (guessed_times(o) && !o.times_from_english)
      neighbours.push_back({o.position, o.pieces.count ? cue_text(t.r, {o.pieces.first, 1}) : std::string()});
  if (!neighbours.empty()) {
    const acc::Listing l = acc::listing(t.unit, neighbours, acc::kAllPieces);
    t.notes.push_back("時刻の読めない字幕があり、前後の字幕の時刻で補いました: " + l.ja +
                      "。時刻を確かめてください。 (The times of " + std::to_string(neighbours.size()) +
                      (neighbours.size() == 1 ? " cue" : " cues") +
                      " could not be read and were taken from the cues around them: " + l.en + ". Check their times.)");
  }
  auto [shown, total] = t.named([&](const Out& o) { return guessed_times(o) && o.times_from_english; },
                                [&](const Out& o) { return t.with_english(o, t.first_piece(o.pieces)); });
  if (total)
    t.notes.push_back(note_of(
        "時刻の行が抜けているか読めない字幕に、同じ番号（番号がなければ同じ位置）の英語の字幕の時刻を当てました: ",
        "。",
        "Cues whose timing line was lost or could not be read took the times of the English cue of their number "
        "(or place): ",
        ".", listing(shown, total)));
}

// Text on a timing line made a cue's first line.
void tell_timing_line_text(const Told& t) {
  std::vector<acc::Unplaced> own;
  for (const Out& o : t.cues)
    if (o.timing_line_text) own.push_back({o.position, std::string(t.r.piece(o.pieces.first))});
  if (!own.empty())
    t.notes.push_back(piece_listing_note(
        "時刻の行のあとにあった字幕の設定でない文（翻訳された設定など）を、その字幕の1行目にしました: ",
        "Text after a timing that is no cue setting (settings a translation changed, say) was made the first "
        "line of its cue: ",
        t.unit, own));
}

// A cue number as an integer (a number too long for one, or a table's cell
// that is no plain number, counts as none).
std::optional<unsigned long long> number_value(std::string_view n) {
  if (n.empty() || n.size() > 18) return std::nullopt;
  unsigned long long v = 0;
  for (char d : n) {
    if (d < '0' || d > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long long>(d - '0');
  }
  return v;
}

// Cues the numbering skips (told only where the English cues are unknown:
// where they are known, the English cues without a Japanese cue name them).
void tell_skipped_numbers(const Told& t) {
  std::string ja, en;
  std::optional<unsigned long long> last;  // the number of the cue before (none before the first)
  size_t gaps = 0;
  for (const Cue& c : t.r.cues) {
    const std::optional<unsigned long long> given = number_value(c.number);
    if (given && last && *given > *last + 1 && gaps++ < kNamed) {
      const std::string from = std::to_string(*last + 1), to = std::to_string(*given - 1);
      const bool one = from == to;
      ja += (ja.empty() ? "" : "、") + from + (one ? "" : "〜" + to);
      en += (en.empty() ? "" : ", ") + from + (one ? "" : " to " + to);
    }
    last = given ? given : last ? std::optional<unsigned long long>(*last + 1) : std::optional<unsigned long long>(1);
  }
  if (gaps > kNamed) {
    ja += " ほか" + std::to_string(gaps - kNamed) + "か所";
    en += " … and " + std::to_string(gaps - kNamed) + " more";
  }
  if (gaps)
    t.notes.push_back("貼り付けた翻訳には番号" + ja +
                      "の字幕がありません（番号が飛んでいます）。訳の抜けた字幕がないか確かめてください。 (The paste "
                      "has no cue " +
                      en + ": its numbering skips it. Check the translation for cues it left out.)");
}

// Numbers guessed.
void tell_guessed_numbers(const Told& t) {
  for (Guess g : {Guess::NumberTaken, Guess::NumberSplit}) {
    auto [shown, total] = t.named(
        [&](const Out& o) { return o.guess == g; },
        [&](const Out& o) {
          return ListedCue{
              "", "", o.number, o.start_ms, std::string(t.r.at(o.seen)), line_ja(o.position), line_en(o.position)};
        });
    if (!total) continue;
    if (g == Guess::NumberTaken)
      t.notes.push_back(note_of("文の終わりの数字を、次の字幕の番号としました: ", "。番号と文を確かめてください。",
                                "Digits ending a text were taken as the next cue's number: ",
                                ". Check the numbers and texts.", listing(shown, total)));
    else
      t.notes.push_back(note_of("時刻の前にくっついていた数字を字幕の番号として切り離しました: ", "。",
                                "Digits glued to a start time were taken as the cue number: ", ".",
                                listing(shown, total)));
  }
}

// Blocks without number and timing: given an English cue's place, or joined
// to the cue before.
void tell_blocks(const Told& t) {
  auto [shown, total] = t.named([](const Out& o) { return o.from_block; },
                                [&](const Out& o) { return t.with_english(o, cue_text(t.r, o.pieces)); });
  if (total)
    t.notes.push_back(
        note_of("番号と時刻の行のない文を、訳の抜けている英語の字幕に当てました: ", "。",
                "Text without its number and timing lines was given the number and times of the English cue missing "
                "there: ",
                ".", listing(shown, total)));
  std::vector<acc::Unplaced> joined;
  for (const Out& o : t.cues)
    for (const Span& s : o.joined)
      for (uint32_t p = 0; p < s.count; ++p)
        joined.push_back({t.r.pieces[s.first + p].position, std::string(t.r.piece(s.first + p))});
  if (!joined.empty())
    t.notes.push_back(piece_listing_note(
        "番号と時刻の行のない文（空行のあと）を、前の字幕につなげました。字幕の区切りを確かめてください: ",
        "Text after a blank line without its number and timing lines was joined to the cue before it; check "
        "where the cues end: ",
        t.unit, joined));
}

// Cues without text, and table rows without a text cell.
void tell_empty_cues(const Told& t) {
  auto [shown, total] = t.named([](const Out& o) { return o.empty; },
                                [&](const Out& o) {
                                  ListedCue c{"", "", o.number, o.start_ms, "", "", ""};
                                  if (o.english != kNone) {
                                    c.extra_ja = "（英語「" + t.english_text(o.english) + "」）";
                                    c.extra_en = " (English: \"" + t.english_text(o.english) + "\")";
                                  }
                                  return c;
                                });
  if (total)
    t.notes.push_back(note_of("訳文のない字幕があります（空のまま書き出しました）: ", "。",
                              "Cues without a translation (written empty): ", ".", listing(shown, total)));
  if (!t.r.dropped_rows.empty()) {
    std::string ja, en;
    for (size_t k = 0; k < t.r.dropped_rows.size(); ++k) {
      ja += (k ? "、" : "") + std::to_string(t.r.dropped_rows[k]) + "行目";
      en += (k ? ", " : "") + std::to_string(t.r.dropped_rows[k]);
    }
    t.notes.push_back("貼り付けた表の" + ja + "には訳文の列がないため、字幕にしていません。(Rows of the pasted table " +
                      "without a text cell were not written as cues: " + en + ".)");
  }
}

// The table's header rows, separator rows and unused columns.
void tell_table_layout(const Reading& r, std::vector<std::string>& notes) {
  for (const auto& h : r.header_rows) {
    const std::string row = std::to_string(h.first);
    notes.push_back("貼り付けた表の" + row + "行目は見出し行なので、字幕にしていません。(Row " + row +
                    " of the pasted table is a header row and was not written as a cue: " + h.second + ")");
  }
  for (uint32_t s : r.separator_rows) {
    const std::string row = std::to_string(s);
    notes.push_back("貼り付けた表の" + row + "行目は見出しの下の区切り行なので、字幕にしていません。(Row " + row +
                    " of the pasted table is the separator row under its header and was not written as a cue.)");
  }
  if (r.text_column && !r.column_unclear) {
    const std::string n = std::to_string(r.text_column);
    notes.push_back("貼り付けた表の" + n + "列目を、日本語の文の列として訳文にしました" +
                    (r.column_tie ? "（日本語の文を含む列がほかにもあるため、左の列を取りました）" : "") +
                    "。ほかの文の列は字幕に使っていません。(Column " + n +
                    " of the pasted table, the one holding Japanese text, was taken as the translation" +
                    (r.column_tie ? " (other columns hold as much Japanese text; the leftmost was taken)" : "") +
                    "; the other text columns were not used.)");
  }
}

// Text that stands in no cue: before the first cue, separator lines, after the last cue.
void tell_unplaced(const Told& t, const Aligned& a) {
  const Reading& r = t.r;
  std::vector<acc::Unplaced> unplaced;
  for (uint32_t p : r.stray) unplaced.push_back({r.pieces[p].position, std::string(r.piece(p))});
  for (uint32_t p : r.separators) unplaced.push_back({r.pieces[p].position, std::string(r.piece(p))});
  unplaced.insert(unplaced.end(), a.after_last.begin(), a.after_last.end());
  std::stable_sort(unplaced.begin(), unplaced.end(),
                   [](const acc::Unplaced& x, const acc::Unplaced& y) { return x.position < y.position; });
  const std::string m = acc::unplaced_message("", t.unit, unplaced, acc::kAllPieces);
  if (!m.empty()) t.notes.push_back(m);
}

// The English cues are the account: the clock the paste was timed on, the
// English cues without a Japanese cue and the Japanese cues whose times are
// no English cue's.
void tell_english_account(const Told& t, const Aligned& a) {
  if (std::string clock = core::align::shift_note(a.clock, true); !clock.empty()) t.notes.push_back(std::move(clock));
  const size_t en_count = t.english->size();
  std::vector<char> held(en_count, 0);
  for (const Out& o : t.cues)
    if (o.same_times != kNone) held[o.same_times] = 1;
  std::vector<ListedCue> missing;
  size_t missing_total = 0;
  for (size_t e = 0; e < en_count; ++e)
    if (!held[e] && missing_total++ < kNamed) {
      const EnglishCue& c = (*t.english)[e];
      missing.push_back({"英語 ", "English ", c.number, c.start_ms, c.text, "", ""});
    }
  if (missing_total)
    t.notes.push_back(note_of("訳のない英語の字幕があります: ", "。貼り付けた翻訳に抜けがないか確かめてください。",
                              "English cues without a Japanese cue: ", ". Check the pasted translation for gaps.",
                              listing(missing, missing_total)));
  auto [shown, total] = t.named(
      [&](const Out& o) { return o.same_times == kNone; },
      [&](const Out& o) {
        return ListedCue{"日本語 ", "Japanese ", o.number, o.start_ms, joined_text(t.r, o.pieces, o.joined), "", ""};
      });
  if (total)
    t.notes.push_back(note_of(
        "時刻が英語の字幕のどれとも合わない日本語の字幕があります: ", "。タイムスタンプを確かめてください。",
        "Japanese cues whose times are those of no English cue: ", ". Check their timestamps.", listing(shown, total)));
}

}  // namespace

Notes notes(const Reading& reading, const Aligned& a, const std::vector<EnglishCue>* english) {
  Notes told;
  if (a.cues.empty()) {
    for (const Out& o : a.dropped) told.notes.push_back(dropped_note(reading, o));
    return told;
  }
  const Told t{reading, a.cues, english, reading.table ? acc::Unit::Row : acc::Unit::Line, told.notes};
  tell_guessed_times(t);
  tell_timing_line_text(t);
  if (!english) tell_skipped_numbers(t);
  tell_guessed_numbers(t);
  tell_blocks(t);
  tell_empty_cues(t);
  tell_table_layout(reading, told.notes);
  tell_unplaced(t, a);
  for (const Out& o : a.dropped) told.notes.push_back(dropped_note(reading, o));
  told.repairs_at = told.notes.size();  // what the writer mends is told here
  if (english) tell_english_account(t, a);
  return told;
}

}  // namespace regroup::paste
