// Unicode text helpers with the semantics of Python's str methods and of
// os.path on POSIX. Text is UTF-8 in std::string; positions are byte offsets
// unless a name says otherwise.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::text {

// Decodes the code point at byte offset i and moves i past it.
// Invalid bytes decode as themselves (one byte, value 0xDC80+byte, like surrogateescape).
char32_t next_cp(std::string_view s, size_t& i);
// Byte offset where the code point ending just before byte offset i starts.
size_t prev_cp_start(std::string_view s, size_t i);
void append_utf8(std::string& out, char32_t cp);
std::u32string to_u32(std::string_view s);
std::string to_utf8(std::u32string_view s);
size_t cp_count(std::string_view s);

// Character predicates, equal to the str methods of the same name for one character.
bool is_space(char32_t c);  // str.isspace
bool is_alpha(char32_t c);  // str.isalpha
bool is_word(char32_t c);   // re's \w: isalnum() or "_"
// Whether the character that ends right before byte i (word_before) or starts
// at byte i (word_at) of a UTF-8 text is a word character; false at the ends.
// re's \b at i is word_before != word_at.
bool word_before(std::string_view s, size_t i);
bool word_at(std::string_view s, size_t i);
bool is_decimal(char32_t c);    // str.isdecimal (re's \d)
bool is_digit(char32_t c);      // str.isdigit
bool is_printable(char32_t c);  // str.isprintable
// Whether the text holds a Japanese letter: kana (full- or half-width) or a
// CJK ideograph.
bool has_japanese(std::string_view s);
// Whether a character belongs to the scripts written without blanks between
// words: CJK ideographs, kana, CJK marks and the full- and half-width forms.
bool unspaced_script(char32_t c);
int decimal_value(char32_t c);  // unicodedata.decimal, or -1
// The first character of str.lower() and str.upper() of one character: the
// single-character case mapping that re compares with under IGNORECASE.
char32_t lower_first(char32_t c);
char32_t upper_first(char32_t c);

// The code points of a predicate above as sorted, disjoint, inclusive ranges,
// for code that needs the whole set (the regular expressions' classes).
struct CpRange {
  char32_t lo, hi;
};
struct CpRanges {
  const CpRange* first;
  const CpRange* last;
  const CpRange* begin() const { return first; }
  const CpRange* end() const { return last; }
};
CpRanges space_ranges();    // is_space
CpRanges word_ranges();     // is_word
CpRanges decimal_ranges();  // is_decimal

std::string lower(std::string_view s);  // str.lower
std::string upper(std::string_view s);  // str.upper
// str.capitalize: the first character in title case, the rest in lower case
// (full mappings, with lower()'s final-sigma rule).
std::string capitalize(std::string_view s);

// A byte that is ASCII white space as str.isspace counts it (tab to carriage
// return, the blank, and the separators 0x1c to 0x1f).
inline bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f); }
// s without ASCII white space at either end: the first step of a strip, all
// of it when s then starts and ends with ASCII characters.
std::string_view strip_ascii_space(std::string_view s);
std::string_view strip(std::string_view s);   // str.strip() (an ASCII fast path first)
std::string_view lstrip(std::string_view s);  // str.lstrip()
// str.rstrip(chars) with an explicit character set.
std::string_view rstrip_chars(std::string_view s, std::string_view chars);

std::vector<std::string> split_ws(std::string_view s, int maxsplit = -1);                     // str.split()
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);  // str.split(sep)
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);               // str.splitlines
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace(std::string_view s, std::string_view old, std::string_view rep);  // str.replace
size_t count(std::string_view s, std::string_view sub);                               // str.count (non-overlapping)
bool startswith(std::string_view s, std::string_view prefix);
bool endswith(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view sub);
bool isdigit(std::string_view s);  // str.isdigit(): non-empty and every character a digit
bool isspace(std::string_view s);  // str.isspace()

// The first byte of s at or after `from` that is a, b or c, else s.size();
// sixteen bytes looked at at once (a search for two bytes names one twice).
size_t find_byte_of(std::string_view s, size_t from, char a, char b, char c);

// Text read in Python's text mode with universal newlines: "\r\n" and "\r" become "\n".
std::string universal_newlines(std::string_view s);
// file.readlines() of text already passed through universal_newlines: lines keep their "\n".
std::vector<std::string> readlines(std::string_view s);
// repr(str): the text in quotes with Python's escapes.
std::string repr(std::string_view s);
// "&", "<" and ">" as HTML character references, for text shown inside markup.
std::string html_escape(std::string_view s);
// The same appended to out, its memory grown once.
void html_escape_into(std::string& out, std::string_view s);
// The same written at out, which has room for html_escaped_size(s) bytes;
// returns where it ends.
char* html_escape_to(char* out, std::string_view s);
size_t html_escaped_size(std::string_view s);
// Whether every byte is ASCII.
bool is_ascii(std::string_view s);

// Strips a UTF-8 byte-order mark from the start.
std::string_view drop_bom(std::string_view s);

// The text without the characters an XML document cannot hold: the control
// characters U+0000 to U+001F other than tab, line feed and carriage return,
// and U+FFFE and U+FFFF. Workbook cells and Word paragraphs are XML.
std::string xml_text(std::string_view s);

}  // namespace core::text

namespace core::path {

std::string basename(std::string_view p);                          // os.path.basename
std::string dirname(std::string_view p);                           // os.path.dirname
std::string join(std::string_view a, std::string_view b);          // os.path.join of two parts
std::pair<std::string, std::string> splitext(std::string_view p);  // os.path.splitext
// A name that stands for a file directly inside a folder: not empty, not "."
// or "..", without "/" and without NUL.
bool is_plain_name(std::string_view name);

}  // namespace core::path
