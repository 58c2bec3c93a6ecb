// Pairing the cues of two subtitle files by their times.
#include <doctest/doctest.h>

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

TEST_CASE("by position and the note about cues without a partner") {
  al::Alignment a = al::by_position(3, 1);
  CHECK(shown(a) == "E0/J0 E1/- E2/-");
  CHECK(al::unmatched_note(a, 3, 1) ==
        "英語3件と日本語1件の字幕を順番で（時間が読めないため）対応させたところ、英語2件と日本語0件に相手がありません"
        "（その行は片側が空欄です）。同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。"
        "(3 English and 1 Japanese cues, paired by position (their times could not be read): 2 English and 0 Japanese "
        "cues did not match. Check that both files are of the same video and that their timestamps agree.)");
  al::Alignment none = al::by_time(cues({{1, 2}}), cues({{5, 6}}));
  CHECK(
      al::unmatched_note(none, 1, 1) ==
      "英語1件と日本語1件の字幕に、時間の重なるものが一つもありません。同じ動画の字幕か、タイムスタンプが合っているかを"
      "確かめてください。(No cue of the 1 English and 1 Japanese cues overlaps a cue of the other file in time: 1 "
      "English and 1 Japanese cues did not match. Check that both files are of the same video and that their "
      "timestamps agree.)");
  al::Alignment all = al::by_time(cues({{1, 2}}), cues({{1.5, 2.5}}));
  CHECK(al::unmatched_note(all, 1, 1).empty());
  CHECK(
      al::unmatched_note(al::by_time(cues({{1, 2}, {3, 4}}), cues({{1, 2}})), 2, 1) ==
      "英語2件と日本語1件の字幕を時間で対応させたところ、英語1件と日本語0件に相手がありません（その行は片側が空欄です）"
      "。"
      "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。(2 English and 1 Japanese cues, paired by "
      "their times: 1 English and 0 Japanese cues did not match. Check that both files are of the same video and that "
      "their timestamps agree.)");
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
