// The account of a road's input: which pieces are missing from what it wrote,
// and the message that names them.
#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

#include "core/accounting.hpp"

namespace acc = core::accounting;

TEST_CASE("normalised: zero-width and control characters out, white space folded") {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"  a \t b\n", "a b"},
      {"\u200bこん\u200dにちは\ufeff", "こんにちは"},
      {"a\x01"
       "b\x1f",
       "ab"},
      {"a\r\n\r\nb", "a b"},
      {"\u3000全角\u3000空白\u3000", "全角 空白"},
      {" \u200b ", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(acc::normalised(c.text) == c.expected);
  }
}

// A piece is found when its normalised text occurs anywhere in the normalised written text, so
// subtitle numbers and timing lines are part of the searched text too.
TEST_CASE("missing_from: a piece stands as a written line or inside the written text") {
  using V = std::vector<acc::Unplaced>;
  const std::string written =
      "1\n00:00:01,000 --> 00:00:02,000\nこんにちは  世界\n\n2\n00:00:02,000 --> 00:00:03,000\n"
      "価格は500円です\n";
  struct Case {
    const char* piece;
    bool missing;
  };
  // "世界 2" is found because the blank line and line break after 世界 fold to one space before the
  // next block's index 2; "価格は5002" is not, since 円 follows 500.
  const Case cases[] = {
      {"こんにちは 世界", false},          // white space folded
      {"\u200bこんにちは\t世界 ", false},  // zero-width and blanks
      {"価格は500", false},                // inside a written line
      {"世界 2", false},                   // across a line break of the written text
      {"価格は5002", true},
      {"さようなら", true},
      {" \u200b", false},  // nothing to place
  };
  for (const Case& c : cases) {
    CAPTURE(c.piece);
    V missing = acc::missing_from({{7, c.piece}}, written);
    CHECK(missing.size() == (c.missing ? 1u : 0u));
    if (c.missing) CHECK(missing[0] == acc::Unplaced{7, c.piece});
  }
  // Missing pieces come back in input order with their own positions, and an empty written text
  // leaves every non-empty piece missing.
  CHECK(acc::missing_from({{1, "a"}, {2, "zz"}, {3, "b"}, {4, "yy"}}, "a\nb") == V{{2, "zz"}, {4, "yy"}});
  CHECK(acc::missing_from({{1, "a"}}, "") == V{{1, "a"}});
}

TEST_CASE("missing_from: many pieces looked for inside the written text at once") {
  using V = std::vector<acc::Unplaced>;
  // Pieces that overlap, share beginnings, end one another or hold one
  // another; none is a whole written line.
  const std::string written = "xabcabd\nあいう えお\nabab";
  struct Case {
    const char* piece;
    bool missing;
  };
  // "ab ab" is missing because the written "abab" has no space, while "xabcabd あ" is found across
  // the line break between the first two written lines.
  const Case cases[] = {
      {"abcab", false},          {"bcabd", false},      {"abd", false},
      {"cabd", false},           {"abca bd", true},     {"abx", true},
      {"abcabde", true},         {"d あい", false},     {"いう え", false},
      {"う  えお abab", false},  {"ab ab", true},       {"abab x", true},
      {"\u200bab\u200d", false}, {"えお abab d", true}, {"xabcabd あ", false},
  };
  V pieces;
  V expected;
  for (size_t k = 0; k < std::size(cases); ++k) {
    pieces.push_back({k + 1, cases[k].piece});
    if (cases[k].missing) expected.push_back(pieces.back());
  }
  CHECK(acc::missing_from(pieces, written) == expected);
  // The same text twice, missing both times; a piece repeated after it was found.
  CHECK(acc::missing_from({{1, "zz"}, {2, "ab"}, {3, "zz"}, {4, "ab"}}, written) == V{{1, "zz"}, {3, "zz"}});
}

TEST_CASE("missing_from agrees with a plain search on random small inputs") {
  // The plain search: each piece looked for on its own in the normalised text.
  auto reference = [](const std::vector<acc::Unplaced>& pieces, const std::string& written) {
    std::vector<acc::Unplaced> missing;
    const std::string whole = acc::normalised(written);
    for (const acc::Unplaced& p : pieces) {
      const std::string text = acc::normalised(p.text);
      if (!text.empty() && whole.find(text) == std::string::npos) missing.push_back(p);
    }
    return missing;
  };
  // "a" and "b" appear twice to make them likelier picks, so random pieces often do occur in the
  // written text; the rest cover blanks, line breaks, CRLF, multibyte and zero-width characters.
  const char* const alphabet[] = {"a", "b", "a", "b", "c", " ", "\n", "\r\n", "あ", "い", "\u200b", "\t"};
  // A fixed seed makes every round, and any failure, reproducible.
  std::mt19937 random(20261215);
  auto text_of = [&](size_t max_len) {
    std::string s;
    // The length counts alphabet entries, from 0 to max_len, not bytes; "あ" adds three bytes of
    // UTF-8.
    for (size_t n = random() % (max_len + 1); n > 0; --n) s += alphabet[random() % std::size(alphabet)];
    return s;
  };
  constexpr int kCases = 3000;
  for (int round = 0; round < kCases; ++round) {
    const std::string written = text_of(24);
    std::vector<acc::Unplaced> pieces;
    // Between zero and seven pieces per round, numbered 1 upward in order.
    for (size_t k = random() % 8; k > 0; --k) pieces.push_back({pieces.size() + 1, text_of(6)});
    CAPTURE(written);
    CHECK(acc::missing_from(pieces, written) == reference(pieces, written));
  }
}

// 20000 subtitle blocks whose lines are all present, plus one line that appears nowhere; exactly
// that one must be reported.
TEST_CASE("missing_from on a large input") {
  std::vector<acc::Unplaced> pieces;
  std::string written;
  for (size_t k = 1; k <= 20000; ++k) {
    std::string line = "字幕の行 " + std::to_string(k);
    pieces.push_back({k, line});
    written += std::to_string(k) + "\n00:00:01,000 --> 00:00:02,000\n" + line + "\n\n";
  }
  pieces.push_back({20001, "どこにもない行"});
  auto missing = acc::missing_from(pieces, written);
  REQUIRE(missing.size() == 1);
  CHECK(missing[0].position == 20001);
}

TEST_CASE("unplaced_message names the source, each piece with its position, and cuts a long list") {
  // With no pieces the message is empty.
  CHECK(acc::unplaced_message("", acc::Unit::Line, {}).empty());

  // With no source name the message speaks of the pasted text, and each piece is shown normalised
  // with its position, in Japanese followed by English.
  std::string one = acc::unplaced_message("", acc::Unit::Line, {{3, " 価格は\u200b500 "}});
  CHECK(one ==
        "貼り付けたテキストの1行が字幕に入っていません: "
        "3行目「価格は500」。訳文を確かめ、必要なら字幕に書き足してください。"
        " (1 line of the pasted text is in no subtitle: line 3: \"価格は500\". Check the translation and add it to "
        "the subtitles where needed.)");

  std::string rows = acc::unplaced_message("訳.xlsx", acc::Unit::Row, {{2, "a"}, {5, "b"}});
  CHECK(rows.find("「訳.xlsx」の2行が字幕に入っていません: 2行目「a」、5行目「b」") == 0);
  CHECK(rows.find("(2 rows of 訳.xlsx are in no subtitle: row 2: \"a\", row 5: \"b\".") != std::string::npos);

  std::string paragraphs = acc::unplaced_message("doc.docx", acc::Unit::Paragraph, {{4, "x"}});
  CHECK(paragraphs.find("4段落目「x」") != std::string::npos);
  CHECK(paragraphs.find("paragraph 4: \"x\"") != std::string::npos);

  // Of 25 pieces only the first 10 are listed, then a count of the other 15; the total, 25, still
  // heads the English text.
  std::vector<acc::Unplaced> many;
  for (size_t k = 1; k <= 25; ++k) many.push_back({k, "行" + std::to_string(k)});
  std::string cut = acc::unplaced_message("", acc::Unit::Line, many);
  CHECK(cut.find("10行目「行10」 ほか15件") != std::string::npos);
  CHECK(cut.find("line 10: \"行10\" … and 15 more") != std::string::npos);
  CHECK(cut.find("行11") == std::string::npos);
  CHECK(cut.find("25 lines of the pasted text are") != std::string::npos);

  // A 200-character piece is cut to its first 40 characters followed by an ellipsis.
  std::string long_text(200, 'x');
  std::string shortened = acc::unplaced_message("", acc::Unit::Line, {{1, long_text}});
  CHECK(shortened.find(std::string(40, 'x') + "…」") != std::string::npos);
  CHECK(shortened.find(std::string(41, 'x')) == std::string::npos);
}
