// Pairing the cues of two subtitle files by their times.
#include <doctest/doctest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/cue_align.hpp"

namespace al = core::align;

namespace {

// Cues as "start-end" pairs in seconds; a negative start stands for no times.
std::vector<al::Times> cues(std::initializer_list<std::pair<double, double>> spans) {
  std::vector<al::Times> out;
  for (auto [s, e] : spans) {
    if (s < 0)
      out.push_back(std::nullopt);
    else
      out.push_back(al::Span{static_cast<long long>(s * 1000), static_cast<long long>(e * 1000)});
  }
  return out;
}

// The rows as text: "E0+E1/J0" for English cues 0 and 1 with Japanese cue 0,
// "-" for an empty cell.
std::string shown(const al::Alignment& a) {
  std::string out;
  auto side = [](char tag, size_t first, size_t count) {
    if (!count) return std::string("-");
    std::string s;
    for (size_t k = first; k < first + count; ++k)
      s += (s.empty() ? "" : "+") + std::string(1, tag) + std::to_string(k);
    return s;
  };
  for (const al::Row& r : a.rows) {
    if (!out.empty()) out += " ";
    out += side('E', r.english_first, r.english_count) + "/" + side('J', r.japanese_first, r.japanese_count);
  }
  return out;
}

}  // namespace

TEST_CASE("cues are paired by their overlap in time") {
  struct Case {
    std::string what;
    std::vector<al::Times> en, ja;
    std::string rows;
    size_t en_alone, ja_alone;
  };
  const auto three = cues({{1, 2}, {3, 4}, {5, 6}});
  const Case cases[] = {
      {"same times pair by position", three, three, "E0/J0 E1/J1 E2/J2", 0, 0},
      {"times moved by a few hundred ms", three, cues({{1, 2}, {3.3, 4.3}, {4.8, 5.8}}), "E0/J0 E1/J1 E2/J2", 0, 0},
      {"a lost Japanese cue", three, cues({{1, 2}, {5, 6}}), "E0/J0 E1/- E2/J1", 1, 0},
      {"a lost English cue", cues({{1, 2}, {5, 6}}), three, "E0/J0 -/J1 E1/J2", 0, 1},
      {"an old paste overlapping nothing", three, cues({{0, 0.5}, {2.2, 2.8}, {9, 10}}),
       "-/J0 E0/- -/J1 E1/- E2/- -/J2", 3, 3},
      {"a cue split in three", cues({{1, 4}, {5, 6}}), cues({{1, 2}, {2, 3}, {3, 4}, {5, 6}}), "E0/J0+J1+J2 E1/J3", 0,
       0},
      {"two cues merged into one", cues({{1, 2}, {2, 3}, {4, 5}}), cues({{1, 3}, {4, 5}}), "E0+E1/J0 E2/J1", 0, 0},
      // half of a cue within the other is not enough to join its row
      {"a straddling cue keeps its own row", cues({{0, 4}}), cues({{0, 2}, {3, 5}}), "E0/J0 -/J1", 0, 1},
      {"a Japanese file without cues", three, {}, "E0/- E1/- E2/-", 3, 0},
      {"untimed cues stay after the cue before them", cues({{1, 2}, {-1, 0}, {5, 6}}), cues({{1, 2}, {-1, 0}, {5, 6}}),
       "E0/J0 E1/- -/J1 E2/J2", 1, 1},
      {"an instant pairs with the cue that holds it", cues({{1, 3}}), cues({{2, 2}}), "E0/J0", 0, 0},
      {"a backwards cue is an instant at its start", cues({{1, 3}, {4, 5}}), cues({{2, 1}, {4, 5}}), "E0/J0 E1/J1", 0,
       0},
      {"a neighbour's cue lying mostly within a cue is not taken from its own partner", cues({{1, 4}, {4, 4.5}}),
       cues({{1, 4.3}, {4.3, 4.6}}), "E0/J0 E1/J1", 0, 0},
      {"a cue joins a neighbour's row only where it would stand alone", cues({{1, 4}, {4, 4.5}, {6, 7}}),
       cues({{1, 4.3}, {6, 7}}), "E0+E1/J0 E2/J1", 0, 0},
      {"a third copy of the same times joins a row", cues({{1, 2}, {1, 2}}), cues({{1, 2}, {1, 2}, {1, 2}}),
       "E0/J0+J1 E1/J2", 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    al::Alignment a = al::by_time(c.en, c.ja);
    CHECK(shown(a) == c.rows);
    CHECK(a.english_alone == c.en_alone);
    CHECK(a.japanese_alone == c.ja_alone);
  }
}

TEST_CASE("rows never cross: a Japanese file in another order still keeps both orders") {
  al::Alignment a = al::by_time(cues({{1, 2}, {3, 4}}), cues({{3, 4}, {1, 2}}));
  CHECK(shown(a) == "-/J0 E0/J1 E1/-");
}

namespace {

// Cues as the note names them: numbered from `first`, with the times given
// and the texts "T1", "T2", ... unless given.
std::vector<al::NamedCue> named(const std::vector<al::Times>& times, const std::vector<std::string>& texts = {},
                                unsigned long long first = 1) {
  static std::deque<std::string> store;  // the views' texts, kept for the whole run
  std::vector<al::NamedCue> out;
  for (size_t k = 0; k < times.size(); ++k) {
    store.push_back(k < texts.size() ? texts[k] : "T" + std::to_string(k + first));
    out.push_back({first + k, times[k], store.back()});
  }
  return out;
}

const std::string kCheck = "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。(";
const std::string kCheckEn = ". Check that both files are of the same video and that their timestamps agree.)";

}  // namespace

TEST_CASE("by position and the note about cues without a partner, naming them") {
  al::Alignment a = al::by_position(3, 1);
  CHECK(shown(a) == "E0/J0 E1/- E2/-");
  CHECK(al::unmatched_note(a, named(cues({{1, 2}, {-1, 0}, {65.5, 67}}), {}, 11), named(cues({{1, 2}}))) ==
        "英語3件と日本語1件の字幕を順番で（時間が読めないため）対応させたところ、英語2件と日本語0件に相手がありません"
        "（その行は片側が空欄です）。相手のない字幕: 英語 12番「T12」、英語 13番 0:01:05.500「T13」。" +
            kCheck +
            "3 English and 1 Japanese cues, paired by position (their times could not be read): 2 English and 0 "
            "Japanese cues did not match: English cue 12: \"T12\", English cue 13 at 0:01:05.500: \"T13\"" +
            kCheckEn);
  const std::vector<al::Times> one_en = cues({{1, 2}}), one_ja = cues({{5, 6}});
  al::Alignment none = al::by_time(one_en, one_ja);
  CHECK(
      al::unmatched_note(none, named(one_en, {"Hello"}), named(one_ja, {"やあ"})) ==
      "英語1件と日本語1件の字幕に、時間の重なるものが一つもありません。相手のない字幕: 英語 1番 0:00:01.000「Hello」、"
      "日本語 1番 0:00:05.000「やあ」。" +
          kCheck +
          "No cue of the 1 English and 1 Japanese cues overlaps a cue of the other file in time: 1 English and 1 "
          "Japanese cues did not match: English cue 1 at 0:00:01.000: \"Hello\", Japanese cue 1 at 0:00:05.000: "
          "\"やあ\"" +
          kCheckEn);
  const std::vector<al::Times> paired = cues({{1.5, 2.5}});
  CHECK(al::unmatched_note(al::by_time(one_en, paired), named(one_en), named(paired)).empty());
}

TEST_CASE("the note names the first three cues of each file alone, texts cut, and counts the rest") {
  // Six English cues, the first and the last three alone; five Japanese
  // cues, the second alone.
  const std::vector<al::Times> en = cues({{0, 1}, {2, 3}, {4, 5}, {10, 11}, {12, 13}, {14, 15}}),
                               ja = cues({{2, 3}, {3.2, 3.8}, {4, 5}});
  al::Alignment a = al::by_time(en, ja);
  REQUIRE(shown(a) == "E0/- E1/J0 -/J1 E2/J2 E3/- E4/- E5/-");
  const std::string long_text = "「これは三十文字を超える、とても長い字幕の文です。本当に長いのです。」";
  CHECK(
      al::unmatched_note(a, named(en, {" One\n  line ", "", "", "Four", "Five", "Six"}), named(ja, {"", long_text})) ==
      "英語6件と日本語3件の字幕を時間で対応させたところ、英語4件と日本語1件に相手がありません（その行は片側が空欄です）"
      "。相手のない字幕: 英語 1番 0:00:00.000「One line」、英語 4番 0:00:10.000「Four」、英語 5番 0:00:12.000「Five」 "
      "ほか1件、日本語 2番 0:00:03.200「「これは三十文字を超える、とても長い字幕の文です。本当に長い…」。" +
          kCheck +
          "6 English and 3 Japanese cues, paired by their times: 4 English and 1 Japanese cues did not match: English "
          "cue 1 at 0:00:00.000: \"One line\", English cue 4 at 0:00:10.000: \"Four\", English cue 5 at "
          "0:00:12.000: \"Five\" … and 1 more, Japanese cue 2 at 0:00:03.200: "
          "\"「これは三十文字を超える、とても長い字幕の文です。本当に長い…\"" +
          kCheckEn);
}

TEST_CASE("a long file of cues shifted against each other pairs cue for cue") {
  std::vector<al::Times> en, ja;
  for (long long k = 0; k < 100000; ++k) {
    en.push_back(al::Span{k * 3000, k * 3000 + 2500});
    ja.push_back(al::Span{k * 3000 + 400, k * 3000 + 2900});
  }
  al::Alignment a = al::by_time(en, ja);
  REQUIRE(a.rows.size() == en.size());
  CHECK(a.paired_rows == en.size());
  CHECK(a.rows[77777] == al::Row{77777, 1, 77777, 1});
}

namespace {

// Ten English cues of about a second each, a tenth of a second apart.
const std::vector<al::Times> kTen = cues({{1.0, 2.0},
                                          {2.1, 3.2},
                                          {3.3, 4.2},
                                          {4.3, 5.4},
                                          {5.5, 6.4},
                                          {6.5, 7.6},
                                          {7.7, 8.6},
                                          {8.7, 9.8},
                                          {9.9, 11.0},
                                          {11.1, 12.0}});

// Cues as another source times them: (t + offset) * rate.
std::vector<al::Times> retimed(std::vector<al::Times> list, double offset_s, double rate = 1) {
  for (al::Times& t : list)
    if (t) {
      t->start_ms = std::llround((static_cast<double>(t->start_ms) + offset_s * 1000) * rate);
      t->end_ms = std::llround((static_cast<double>(t->end_ms) + offset_s * 1000) * rate);
    }
  return list;
}

std::vector<al::Times> without(std::vector<al::Times> list, size_t k) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
  return list;
}

std::vector<al::Times> with(std::vector<al::Times> list, size_t at, std::vector<al::Times> put, size_t replaced) {
  auto pos = list.begin() + static_cast<std::ptrdiff_t>(at);
  pos = list.erase(pos, pos + static_cast<std::ptrdiff_t>(replaced));
  list.insert(pos, put.begin(), put.end());
  return list;
}

// Cue k of English cue for cue.
std::string diagonal(size_t n, size_t from = 0) {
  std::string out;
  for (size_t k = from; k < n; ++k)
    out += (out.empty() ? "" : " ") + ("E" + std::to_string(k)) + "/J" + std::to_string(k);
  return out;
}

}  // namespace

TEST_CASE("a Japanese file on a moved clock is paired after the move is taken off") {
  struct Case {
    std::string what;
    std::vector<al::Times> ja;
    std::string rows;
    size_t en_alone, ja_alone;
  };
  const std::string d10 = diagonal(10);
  const Case cases[] = {
      {"0.6 s later", retimed(kTen, 0.6), d10, 0, 0},
      {"1 s later", retimed(kTen, 1), d10, 0, 0},
      {"3 s later", retimed(kTen, 3), d10, 0, 0},
      {"0.8 s earlier", retimed(kTen, -0.8), d10, 0, 0},
      {"1 s later, running 0.5 % slow", retimed(kTen, 1, 1.005), d10, 0, 0},
      {"1 s later with a cue lost", retimed(without(kTen, 4), 1),
       "E0/J0 E1/J1 E2/J2 E3/J3 E4/- E5/J4 E6/J5 E7/J6 E8/J7 E9/J8", 1, 0},
      {"1 s later with a cue added at the end", retimed(with(kTen, 10, cues({{13, 14}}), 0), 1), d10 + " -/J10", 0, 1},
      {"0.6 s later with a cue split in two", retimed(with(kTen, 2, cues({{3.3, 3.8}, {3.8, 4.2}}), 1), 0.6),
       "E0/J0 E1/J1 E2/J2+J3 E3/J4 E4/J5 E5/J6 E6/J7 E7/J8 E8/J9 E9/J10", 0, 0},
      {"2 s earlier with two cues merged", retimed(with(kTen, 6, cues({{7.7, 9.8}}), 2), -2),
       "E0/J0 E1/J1 E2/J2 E3/J3 E4/J4 E5/J5 E6+E7/J6 E8/J7 E9/J8", 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    al::Alignment a = al::by_time(kTen, c.ja);
    CHECK(shown(a) == c.rows);
    CHECK(a.english_alone == c.en_alone);
    CHECK(a.japanese_alone == c.ja_alone);
    CHECK_FALSE(a.shift.none());
  }
}

TEST_CASE("the clock shift: the offset and drift found, and none where a few cues happen to meet") {
  al::Shift s = al::clock_shift(kTen, retimed(kTen, 0.6));
  CHECK(s == al::Shift{600, 1});
  s = al::clock_shift(kTen, retimed(kTen, -3));
  CHECK(s == al::Shift{-3000, 1});
  // one cue of three meeting at a distance is chance, not a clock
  CHECK(al::clock_shift(cues({{1, 2}, {3, 4}, {5, 6}}), cues({{0, 0.5}, {2.2, 2.8}, {9, 10}})).none());
  CHECK(al::clock_shift(cues({{1, 2}}), cues({{5, 6}})).none());
  // a few nudged cues move nothing
  CHECK(al::clock_shift(kTen, with(kTen, 3, cues({{4.5, 5.6}, {5.3, 6.2}}), 2)).none());

  // an hour of cues, the Japanese clock 2.5 s late and 0.1 % slow
  std::vector<al::Times> en;
  unsigned seed = 1;
  auto next = [&](unsigned below) { return (seed = seed * 1103515245u + 12345u) / 65536u % below; };
  for (long long t = 0; t < 3600000;) {
    const long long length = 700 + next(2000);
    en.push_back(al::Span{t, t + length});
    t += length + 100 + next(900);
  }
  // cut from a start three minutes earlier: about eighty cues apart
  CHECK(al::clock_shift(en, retimed(en, 180)) == al::Shift{180000, 1});
  const std::vector<al::Times> ja = retimed(en, 2.5, 1.001);
  s = al::clock_shift(en, ja);
  CHECK(s.offset_ms == doctest::Approx(2502.5).epsilon(0.0002));
  CHECK(s.rate == doctest::Approx(1.001).epsilon(0.00001));
  al::Alignment a = al::by_time(en, ja);
  CHECK(a.rows == al::by_position(en.size(), en.size()).rows);
  // 1.5 s early and 1 % fast: 36 s apart at the end of the hour
  s = al::clock_shift(en, retimed(en, -1.5, 1.01));
  CHECK(s.offset_ms == doctest::Approx(-1515).epsilon(0.001));
  CHECK(s.rate == doctest::Approx(1.01).epsilon(0.00001));
}

TEST_CASE("a translation cut and timed anew on the same clock takes no shift") {
  // Cues merged, split, dropped and moved by up to 0.3 s, as a translator
  // cuts them, in fifty files of 5 to 400 cues.
  unsigned seed = 7;
  auto next = [&](unsigned below) { return (seed = seed * 1103515245u + 12345u) / 65536u % below; };
  for (int file = 0; file < 50; ++file) {
    std::vector<al::Times> en, ja;
    long long t = 1000;
    for (unsigned k = 5 + next(396); k > 0; --k) {
      const long long length = 600 + next(3000);
      en.push_back(al::Span{t, t + length});
      t += length + (next(3) ? next(200) : next(3000));
    }
    for (size_t i = 0; i < en.size(); ++i) {
      const al::Span c = *en[i];
      const long long jitter = static_cast<long long>(next(600)) - 300, cut = next(10);
      if (cut < 3 && i + 1 < en.size()) {
        ja.push_back(al::Span{c.start_ms + jitter, en[++i]->end_ms});
      } else if (cut < 5) {
        const long long middle = (c.start_ms + c.end_ms) / 2;
        ja.push_back(al::Span{c.start_ms + jitter, middle});
        ja.push_back(al::Span{middle, c.end_ms});
      } else if (cut > 5) {
        ja.push_back(al::Span{c.start_ms + jitter, c.end_ms + jitter / 2});
      }
    }
    CAPTURE(file);
    CHECK(al::clock_shift(en, ja).none());
  }
}

TEST_CASE("the overlaps of millions of cues within one cue near the clock's limit add up without overflow") {
  // Each Japanese cue overlaps the English one by 2^42 half milliseconds; a
  // 64-bit sum would pass its limit after 2^21 of them.
  const long long far = 1LL << 40;
  const size_t n = (size_t{1} << 21) + 1000;
  std::vector<al::Times> ja(n, al::Span{-far, far});
  al::Alignment a = al::by_time({al::Span{-far, far}}, ja);
  REQUIRE(a.rows.size() == 1);
  CHECK(a.rows[0] == al::Row{0, 1, 0, n});
}

namespace {

// Evenly spaced cues: `n` of `length` ms, `gap` ms apart.
std::vector<al::Times> even(size_t n, long long length, long long gap) {
  std::vector<al::Times> out;
  for (long long k = 0; k < static_cast<long long>(n); ++k)
    out.push_back(al::Span{k * (length + gap), k * (length + gap) + length});
  return out;
}

}  // namespace

TEST_CASE("a gentle drift of evenly spaced cues is no shift by a cue") {
  // Thirty cues of 3 s, 0.2 s apart, the Japanese clock 0.5 % slow: every cue
  // still overlaps its own by more than 2.5 s, and one cue later the starts
  // and ends meet as well as in place.
  const std::vector<al::Times> en = even(30, 3000, 200), ja = retimed(en, 0, 1.005);
  CHECK(al::clock_shift(en, ja).none());
  CHECK(al::by_time(en, ja).rows == al::by_position(30, 30).rows);
  // A Japanese cue without a partner at the end: the cues no longer all have
  // one, and taking the drift off gains too little to be worth it.
  std::vector<al::Times> more = with(ja, 30, cues({{100, 101}}), 0);
  al::Alignment a = al::by_time(en, more);
  CHECK(a.shift.none());
  CHECK(shown(a) == diagonal(30) + " -/J30");
}

TEST_CASE("cues that overlap their own by more than half pair cue for cue, whatever the offset and drift") {
  // Generated files of 1 to 400 cues (and a few of 10,000), irregular or
  // evenly spaced, 0.3 to 5.3 s long and up to 2 s apart (or touching); the
  // Japanese times moved by up to 10 s and running up to 5 % slow or fast,
  // both brought closer until every Japanese cue overlaps its own English
  // cue by more than half of both.
  unsigned long long seed = 11;
  auto below = [&](unsigned long long n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long long>((seed >> 33) % n);
  };
  for (int file = 0; file < 600; ++file) {
    const size_t n = file % 100 == 99 ? 10000 : static_cast<size_t>(1 + below(file % 2 ? 80 : 400));
    const bool evenly = below(2) == 0;
    const long long even_length = 300 + below(5000), even_gap = below(3) == 0 ? 0 : below(2000);
    std::vector<al::Times> en;
    for (long long t = below(5000), k = 0; k < static_cast<long long>(n); ++k) {
      const long long length = evenly ? even_length : 300 + below(below(4) == 0 ? 800 : 5000);
      en.push_back(al::Span{t, t + length});
      t += length + (evenly ? even_gap : below(4) == 0 ? 0 : below(2000));
    }
    double offset = below(3) == 0 ? 0 : static_cast<double>(below(20001) - 10000);
    double drift = static_cast<double>(below(10001) - 5000) / 1e5;
    std::vector<al::Times> ja;
    for (;;) {
      ja.clear();
      bool own = true;
      for (const al::Times& e : en) {
        auto at = [&](long long ms) { return std::llround(offset + static_cast<double>(ms) * (1 + drift)); };
        ja.push_back(al::Span{at(e->start_ms), at(e->end_ms)});
        own = own && al::mostly_within(ja.back(), e) && al::mostly_within(e, ja.back());
      }
      if (own) break;
      offset *= 0.8;
      drift *= 0.8;
    }
    CAPTURE(file);
    CAPTURE(n);
    CAPTURE(offset);
    CAPTURE(drift);
    al::Alignment a = al::by_time(en, ja);
    CHECK(a.shift.none());
    CHECK(a.rows == al::by_position(n, n).rows);
  }
}

TEST_CASE("a clock shift is named by its rate and its offset, to what the times can tell") {
  struct Case {
    al::Shift shift;
    bool cue_for_cue;
    std::string en;  // the English half; empty for no note
  };
  const Case cases[] = {
      {{600, 1}, true, "The Japanese clock runs 0.6 s late; paired cue for cue."},
      {{-800, 1}, false, "The Japanese clock runs 0.8 s early; paired by the times with that taken off."},
      {{0, 25.0 / 24}, true, "The Japanese clock runs 4.2 % slow; paired cue for cue."},
      {{300, 0.96}, true, "The Japanese clock runs 4.0 % fast and 0.3 s late; paired cue for cue."},
      {{-30, 1.0004}, true, "The Japanese clock runs 0.04 % slow and 0.03 s early; paired cue for cue."},
      {{1234, 1}, true, "The Japanese clock runs 1.23 s late; paired cue for cue."},
      {{2, 1.00001}, true, ""},  // nothing worth a word
      {{0, 1}, true, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.en);
    const std::string note = al::shift_note(c.shift, c.cue_for_cue);
    if (c.en.empty()) {
      CHECK(note.empty());
      continue;
    }
    REQUIRE(note.size() > c.en.size() + 2);
    CHECK(note.substr(note.size() - c.en.size() - 1) == c.en + ")");
    CHECK(note.rfind("日本語の字幕の時計は英語の字幕より", 0) == 0);  // Japanese first
  }
  CHECK(al::shift_note({300, 0.96}, true) ==
        "日本語の字幕の時計は英語の字幕より4.0%速く進み、0."
        "3秒遅れています。そのずれを差し引き、字幕を一つずつ順に対応させ"
        "ました。(The Japanese clock runs 4.0 % fast and 0.3 s late; paired cue for cue.)");
}

TEST_CASE("files of as many cues on clocks at another rate from another start pair cue for cue") {
  // 25 against 24 frames a second, with and without a start half a minute
  // apart, and a clock 0.1 s late; sixty cues of about a second, a tenth of a
  // second apart, where each Japanese cue overlaps a neighbour of its own.
  std::vector<al::Times> en;
  for (long long k = 0; k < 60; ++k) en.push_back(al::Span{40000 + k * 1100, 40000 + k * 1100 + 1000});
  for (const std::pair<double, double>& clock :
       {std::pair{0.0, 25.0 / 24}, {30.0, 24.0 / 25}, {0.1, 1.0}, {-30.0, 1.05}}) {
    const double offset_s = clock.first, rate = clock.second;
    CAPTURE(offset_s);
    CAPTURE(rate);
    std::vector<al::Times> ja = en;
    for (al::Times& t : ja)
      t = al::Span{std::llround(static_cast<double>(t->start_ms) * rate + offset_s * 1000),
                   std::llround(static_cast<double>(t->end_ms) * rate + offset_s * 1000)};
    const al::Alignment a = al::by_time(en, ja);
    CHECK(a.rows == al::by_position(60, 60).rows);
    if (offset_s == 0.1) continue;  // every cue overlaps its own as it is: no shift needed
    CHECK(a.shift.rate == doctest::Approx(rate).epsilon(1e-6));
    CHECK(std::abs(a.shift.offset_ms - offset_s * 1000) < 1);
    // one cue lost: the others still beside their own, its English cue alone
    const al::Alignment lost = al::by_time(en, without(ja, 17));
    CHECK(shown(lost) == diagonal(17) + " E17/- " + [] {
      std::string out;
      for (size_t k = 18; k < 60; ++k) out += (k > 18 ? " E" : "E") + std::to_string(k) + "/J" + std::to_string(k - 1);
      return out;
    }());
  }
  // on the paste's terms (times within 25 ms of the line): a cue moved by a tenth of a second is no clock
  std::vector<al::Times> nudged = en;
  nudged[5] = al::Span{nudged[5]->start_ms + 100, nudged[5]->end_ms + 100};
  CHECK_FALSE(al::cue_for_cue(en, nudged, 25));
  CHECK(al::cue_for_cue(en, nudged));
}

TEST_CASE("each rule of the pairing's ranking and of the clock shift decides a case of its own") {
  struct Case {
    std::string what;
    std::vector<al::Times> en, ja;
    std::string rows;
    al::Shift shift;  // the clock shift taken, to a millisecond and a millionth of the rate
  };
  // Ten English cues of a second, a second apart; the Japanese copy leaves out
  // the first and runs one cue (two seconds) late.
  const std::vector<al::Times> tens = even(10, 1000, 1000);
  const Case cases[] = {
      // the fewest cues without a partner, before the most rows: one row of
      // five cues rather than two rows of two with two cues alone
      {"fewest cues alone",
       cues({{0, 8}, {3.5, 3.9}}),
       cues({{0, 2}, {2, 4}, {4, 6}, {6, 8}}),
       "E0/J0+J1+J2+J3 E1/-",
       {}},
      // the most rows, before the most overlap: as many cues paired, in two rows
      // rather than in one that overlaps longer
      {"most rows", cues({{0, 6}, {2.5, 3}}), cues({{0, 2}, {2, 4}, {4, 6}}), "E0/J0 E1/J1 -/J2", {}},
      // the most overlap between rows of as many cues
      {"most overlap", cues({{2, 6}}), cues({{1, 3}, {4, 9}}), "-/J0 E0/J1", {}},
      // every cue mostly within its own: one clock, nothing taken off
      {"mostly within each other", kTen, retimed(kTen, 0.3), diagonal(10), {}},
      // as many cues, each overlapping its own: by position, however many run at once
      {"as many cues, each over its own",
       std::vector<al::Times>(17, al::Span{1000, 2000}),
       std::vector<al::Times>(17, al::Span{1000, 2000}),
       diagonal(17),
       {}},
      // short cues that overlap their own are paired as they are, not moved onto a line
      {"short cues over their own",
       cues({{1, 1.2}, {2, 2.2}, {3, 3.2}}),
       cues({{1.15, 1.35}, {2.15, 2.35}, {3.15, 3.35}}),
       diagonal(3),
       {}},
      // three cues far apart on a clock 4 % slow: only the line cue for cue finds it
      {"cue for cue",
       cues({{0, 1}, {100, 101}, {200, 201}}),
       cues({{0, 1.04}, {104, 105.04}, {208, 209.04}}),
       diagonal(3),
       {0, 1.04}},
      // a move that leaves one cue apart still makes the rows overlap clearly longer
      {"clearly longer", kTen, with(retimed(kTen, 3), 4, retimed(cues({{5.5, 6.4}}), 3.5), 1), diagonal(10), {3000, 1}},
      // a slow drift with a cue added gains too little overlap to be taken off
      {"not clearly longer",
       even(30, 3000, 200),
       with(retimed(even(30, 3000, 200), 0, 1.005), 30, cues({{100, 101}}), 0),
       diagonal(30) + " -/J30",
       {}},
      // every Japanese start and end meets once moved, and one cue more finds a partner
      {"fewer alone",
       tens,
       retimed(without(tens, 0), 2),
       "E0/- E1/J0 E2/J1 E3/J2 E4/J3 E5/J4 E6/J5 E7/J6 E8/J7 E9/J8",
       {2000, 1}},
      // long cues 0.3 s late, an English cue alone at the end: every start and
      // end meets once moved, but no cue more finds a partner
      {"no fewer alone",
       with(even(10, 10000, 1000), 10, cues({{200, 201}}), 0),
       retimed(even(10, 10000, 1000), 0.3),
       diagonal(10) + " E10/-",
       {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const al::Alignment a = al::by_time(c.en, c.ja);
    CHECK(shown(a) == c.rows);
    CHECK(std::abs(a.shift.offset_ms - c.shift.offset_ms) < 1);
    CHECK(a.shift.rate == doctest::Approx(c.shift.rate).epsilon(1e-6));
  }
}
