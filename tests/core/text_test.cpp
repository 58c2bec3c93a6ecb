// str methods and os.path with Python's results for the same input.
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/fsio.hpp"
#include "core/text.hpp"

using namespace std::literals;
namespace tx = core::text;
using Strings = std::vector<std::string>;

TEST_CASE("strip and lstrip remove what str.isspace() calls white space") {
  struct Case {
    const char *in, *both, *left;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b", "a b \t\n"},
      {"\u3000x\u00a0", "x", "x\u00a0"},
      {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff"},  // not white space
      {"\u001c\u001dx\u001e\u001f", "x", "x\u001e\u001f"},
      {"\u0085y\u2028", "y", "y\u2028"},
      {"", "", ""},
      {" \t ", "", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    CHECK(tx::strip(c.in) == c.both);
    CHECK(tx::lstrip(c.in) == c.left);
  }
  // Only the run of the given characters at the end goes; the leading ones stay, since this is the
  // right-hand strip only.
  CHECK(tx::rstrip_chars("\u3002\u3002a\u3002", "\u3002") == "\u3002\u3002a");
}

TEST_CASE("split on white space and on a separator") {
  struct WsCase {
    const char* in;
    int maxsplit;
    Strings out;
  };
  // A maxsplit of 1 splits once and leaves the rest as it is, trailing white space included, so
  // "trail " keeps its space. An empty input gives no fields at all.
  const WsCase ws[] = {
      {"a  b\tc\n", -1, {"a", "b", "c"}},
      {"  lead  trail ", 1, {"lead", "trail "}},
      {"x\u3000y\u00a0z\u001cw", -1, {"x", "y", "z", "w"}},
      {"", -1, {}},
      {"a\u200bb c", -1, {"a\u200bb", "c"}},
  };
  for (const WsCase& c : ws) {
    CAPTURE(c.in);
    CHECK(tx::split_ws(c.in, c.maxsplit) == c.out);
  }
  struct SepCase {
    const char *in, *sep;
    int maxsplit;
    Strings out;
  };
  // With a separator, empty fields are kept. A trailing separator gives a final "", and an empty
  // input gives one "" rather than none, the reverse of split_ws.
  const SepCase sep[] = {
      {"a,,b", ",", -1, {"a", "", "b"}},
      {"a--b--", "--", -1, {"a", "b", ""}},
      {"x,y,z", ",", 1, {"x", "y,z"}},
      {"", ",", -1, {""}},
      {"\u65e5\u672c\u3001\u8a9e\u3001", "\u3001", -1, {"\u65e5\u672c", "\u8a9e", ""}},
  };
  for (const SepCase& c : sep) {
    CAPTURE(c.in);
    CHECK(tx::split(c.in, c.sep, c.maxsplit) == c.out);
  }
}

// "\r\n" counts as one boundary, not two. The closing "\n\n" gives "l" and a single "" with no
// further empty line, and with keepends each line keeps the exact boundary that ended it.
TEST_CASE("splitlines knows every line boundary of str.splitlines") {
  const char* in = "a\nb\r\nc\rd\u000be\u000cf\u001cg\u001dh\u001ei\u0085j\u2028k\u2029l\n\n";
  CHECK(tx::splitlines(in) == Strings{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", ""});
  CHECK(tx::splitlines(in, true) == Strings{"a\n", "b\r\n", "c\r", "d\u000b", "e\u000c", "f\u001c", "g\u001d",
                                            "h\u001e", "i\u0085", "j\u2028", "k\u2029", "l\n", "\n"});
  // Both "\r\n" and a lone "\r" become "\n", so the final "\n\r" becomes two newlines.
  CHECK(tx::universal_newlines("a\r\nb\rc\n\r") == "a\nb\nc\n\n");
  // readlines keeps each "\n", and a last line without one is returned as it is.
  CHECK(tx::readlines("a\nb") == Strings{"a\n", "b"});
}

// Columns are input, lower, upper and capitalize. A capital sigma lowers to the final form only at
// the end of a word: alone it gives the ordinary form. Upper may lengthen the text, as with the
// sharp s to "SS". Capitalize gives the first letter its title-case form, which for the digraph
// row differs from its upper case.
TEST_CASE("lower, upper and capitalize use the full mappings and the final sigma") {
  struct Case {
    const char *in, *lower, *upper, *capitalize;
  };
  const Case cases[] = {
      {"\u00c0\u00c9\u00ce \u0130 \u03a3\u0391\u03a3 \u038c\u03a3 \u03a3 a\u03a3",
       "\u00e0\u00e9\u00ee i\u0307 \u03c3\u03b1\u03c2 \u03cc\u03c2 \u03c3 a\u03c2",
       "\u00c0\u00c9\u00ce \u0130 \u03a3\u0391\u03a3 \u038c\u03a3 \u03a3 A\u03a3",
       "\u00c0\u00e9\u00ee i\u0307 \u03c3\u03b1\u03c2 \u03cc\u03c2 \u03c3 a\u03c2"},
      {"stra\u00dfe \u0149 \u01f0 \ufb03", "stra\u00dfe \u0149 \u01f0 \ufb03", "STRASSE \u02bcN J\u030c FFI",
       "Stra\u00dfe \u0149 \u01f0 \ufb03"},
      {"\u01c6emal", "\u01c6emal", "\u01c4EMAL", "\u01c5emal"},
      {"\u00dfa", "\u00dfa", "SSA", "Ssa"},
      {"\u03a3\u0391\u03a3.", "\u03c3\u03b1\u03c2.", "\u03a3\u0391\u03a3.", "\u03a3\u03b1\u03c2."},
      {"hELLO wORLD", "hello world", "HELLO WORLD", "Hello world"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    CHECK(tx::lower(c.in) == c.lower);
    CHECK(tx::upper(c.in) == c.upper);
    CHECK(tx::capitalize(c.in) == c.capitalize);
  }
}

// An empty old string matches before every character and at the end. "abc" therefore gets 4
// insertions and a count of 4, and even an empty input counts 1.
TEST_CASE("replace and count, the empty string included") {
  struct Case {
    const char *in, *old, *rep, *out;
    size_t count;
  };
  const Case cases[] = {
      {"aaa", "a", "bb", "bbbbbb", 3},
      {"abc", "", "-", "-a-b-c-", 4},
      {"", "", "x", "x", 1},
      {"\u65e5\u672c\u65e5\u672c", "\u672c", "", "\u65e5\u65e5", 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    CHECK(tx::replace(c.in, c.old, c.rep) == c.out);
    CHECK(tx::count(c.in, c.old) == c.count);
  }
}

// repr uses single quotes by default. It switches to double quotes when the text has a single
// quote but no double quote, and escapes the single quote when both occur.
TEST_CASE("repr quotes and escapes like Python") {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"a'b\"c", "'a\\'b\"c'"},
      {"\u0000\u0007\u007f\u0085\u00a0\u200b\U0001f600\u00e9\\"sv,
       "'\\x00\\x07\\x7f\\x85\\xa0\\u200b\U0001f600\u00e9\\\\'"},
      {"\t\n\r", "'\\t\\n\\r'"},
      {"\u2028\u3000", "'\\u2028\\u3000'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    CHECK(tx::repr(c.in) == c.out);
  }
}

// The lone byte 0xff decodes to 0xDCFF, which to_utf8 turns back into the same byte, so the round
// trip through to_u32 leaves s unchanged.
TEST_CASE("UTF-8 decoding carries invalid bytes through") {
  std::string s = "a\xff\xe6\x97\xa5";
  size_t i = 0;
  CHECK(tx::next_cp(s, i) == U'a');
  CHECK(tx::next_cp(s, i) == 0xDCFF);
  CHECK(tx::next_cp(s, i) == 0x65E5);
  CHECK(i == s.size());
  CHECK(tx::to_utf8(tx::to_u32(s)) == s);
  // From the end, prev_cp_start steps back over the whole three-byte character to offset 2.
  // cp_count counts code points, not bytes: two three-byte characters and one letter give 3.
  CHECK(tx::prev_cp_start(s, s.size()) == 2);
  CHECK(tx::cp_count("\u65e5\u672ca") == 3);
}

// shown writes each byte outside valid UTF-8 as \xNN, and with_invalid_bytes_as replaces each such
// byte with the given character. Valid sequences pass through both unchanged.
TEST_CASE("a file name of bytes that are not UTF-8, in a message and under a pattern") {
  struct Case {
    std::string bytes, shown, masked;
  };
  const Case cases[] = {
      {"caf\xe9.srt", "caf\\xe9.srt", "caf?.srt"},
      {"\xff\xfe_NR.txt", "\\xff\\xfe_NR.txt", "??_NR.txt"},
      {"\xe6\x97_ja.srt", "\\xe6\\x97_ja.srt", "??_ja.srt"},         // a character cut short: each byte alone
      {"\xe6\x97\xa5.vtt", "\xe6\x97\xa5.vtt", "\xe6\x97\xa5.vtt"},  // valid UTF-8 stays as it is
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes);
    CHECK(core::fs::shown(c.bytes) == c.shown);
    CHECK(core::fs::with_invalid_bytes_as(c.bytes, '?') == c.masked);
  }
  // The message uses only the base name of the path, shown with escapes. It puts the decoder's
  // text in a Japanese sentence followed by an English one.
  CHECK(core::fs::not_utf8_message("/up/caf\xe9.srt",
                                   "'utf-8' codec can't decode byte 0xff in position 3: invalid "
                                   "start byte") ==
        "「caf\\xe9.srt」はUTF-8のテキストではないため読めません。UTF-8で保存し直してください。(caf\\xe9.srt is not "
        "UTF-8 text: 'utf-8' codec can't decode byte 0xff in position 3: invalid start byte. Save it as UTF-8.)");
}

// Columns are path, basename, dirname, splitext root and extension. Leading dots never start an
// extension, so ".hidden", "..x" and ".bashrc" have none, while "x." has ".". dirname keeps "//"
// and "/" whole instead of trimming them.
TEST_CASE("os.path basename, dirname, splitext and join") {
  struct Case {
    const char *path, *base, *dir, *root, *ext;
  };
  const Case cases[] = {
      {".hidden", ".hidden", "", ".hidden", ""},
      {"a/b.tar.gz", "b.tar.gz", "a", "a/b.tar", ".gz"},
      {"a.b/c", "c", "a.b", "a.b/c", ""},
      {"..x", "..x", "", "..x", ""},
      {"/a/b/", "", "/a/b", "/a/b/", ""},
      {"a", "a", "", "a", ""},
      {"//x", "x", "//", "//x", ""},
      {"dir/.bashrc", ".bashrc", "dir", "dir/.bashrc", ""},
      {"x.", "x.", "", "x", "."},
      {"/", "", "/", "/", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    CHECK(core::path::basename(c.path) == c.base);
    CHECK(core::path::dirname(c.path) == c.dir);
    CHECK(core::path::splitext(c.path) == std::pair<std::string, std::string>(c.root, c.ext));
  }
  struct Join {
    const char *a, *b, *out;
  };
  // join drops the first part when the second is absolute, and adds "/" only when the first part
  // doesn't already end with one. An empty second part still leaves a trailing slash, and an empty
  // first part adds none.
  const Join joins[] = {{"a", "/b", "/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"a", "", "a/"}, {"/", "x", "/x"}};
  for (const Join& j : joins) {
    CAPTURE(j.a);
    CAPTURE(j.b);
    CHECK(core::path::join(j.a, j.b) == j.out);
  }
}

// "..." passes because only the exact names "." and ".." are refused.
TEST_CASE("a plain name stands for a file directly inside a folder") {
  using namespace std::string_view_literals;
  for (std::string_view name : {"a"sv, ".hidden"sv, "..."sv, "a b.mp3"sv}) CHECK(core::path::is_plain_name(name));
  // The "a\0b"sv view carries its length, so the embedded NUL reaches is_plain_name, which refuses
  // it just as it refuses a slash.
  for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/a"sv, "a/"sv, "a\0b"sv}) {
    CAPTURE(name);
    CHECK_FALSE(core::path::is_plain_name(name));
  }
}
