#include "core/ooxml.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "core/zipread.hpp"

namespace core::ooxml {

namespace tx = core::text;

// ---------------------------------------------------------------- cell references

CellRef cell_ref(std::string_view text) {
  // As openpyxl takes a coordinate: "$"s allowed, one to three letters of
  // either case, then the row's digits.
  size_t i = 0;
  // A single leading "$" is skipped, so "$B$3" reads the same as "B3".
  if (i < text.size() && text[i] == '$') ++i;
  size_t column = 0, letters = 0;
  // The loop allows a fourth letter so that "ABCD1" can be counted and then refused; letters build
  // a base-26 number with A as 1, so "AB" gives 1*26+2 = 28.
  for (; i < text.size() && letters < 4; ++i, ++letters) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z')
      column = column * 26 + static_cast<size_t>(c - 'A' + 1);
    else if (c >= 'a' && c <= 'z')
      column = column * 26 + static_cast<size_t>(c - 'a' + 1);
    else
      break;
  }
  // CellRef{} has row 0, and every caller in this file takes row 0 to mean no reference.
  if (letters == 0 || letters > 3) return {};
  if (i < text.size() && text[i] == '$') ++i;
  size_t row = 0, digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    // A non-digit anywhere after the letters fails the whole reference, and so does an eleventh
    // digit, because the count is tested before the digit is added.
    if (text[i] < '0' || text[i] > '9' || digits == 10) return {};
    row = row * 10 + static_cast<size_t>(text[i] - '0');
  }
  // "A" with no digits fails, and so does "A0", since rows start at 1.
  if (digits == 0 || row == 0) return {};
  return {row, column};
}

CellRange cell_range(std::string_view text) {
  // With no colon, substr(0, npos) is the whole text and the range covers one cell.
  const size_t colon = text.find(':');
  CellRange r;
  r.first = cell_ref(text.substr(0, colon));
  r.last = colon == std::string_view::npos ? r.first : cell_ref(text.substr(colon + 1));
  // If either end fails to parse, the whole range is empty (row 0).
  if (r.first.row == 0 || r.last.row == 0) return {};
  // Rows and columns are ordered independently, so "C3:A1" and "A3:C1" both become A1:C3.
  if (r.last.row < r.first.row) std::swap(r.first.row, r.last.row);
  if (r.last.column < r.first.column) std::swap(r.first.column, r.last.column);
  return r;
}

std::string ref_text(const CellRef& c) {
  std::string letters;
  // Bijective base 26: column 28 gives (27 % 26) = 1, "B", then n = 27 / 26 = 1 gives "A", so the
  // text is "AB"; column 0 gives no letters.
  for (size_t n = c.column; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(c.row);
}

std::string range_text(const CellRange& r) { return ref_text(r.first) + ":" + ref_text(r.last); }

// ---------------------------------------------------------------- the sheet scanner

namespace {

// Bytes of a tag past this count are dropped by SheetScanner::feed, so attributes written after
// them are never seen.
constexpr size_t kTagKept = 4096;  // the start of a tag is kept: its name and first attributes

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of the unprefixed attribute `name` of a start tag (`t` from
// after "<" to before ">"), or nothing.
std::optional<std::string_view> attribute(std::string_view t, std::string_view name) {
  // The element's name comes first and is passed over before any attribute is read.
  size_t i = 0;
  while (i < t.size() && !is_xml_space(t[i]) && t[i] != '/') ++i;  // the element's name
  // Each attribute must be a name, optional spaces, "=" and a quoted value; anything else ends the
  // search with nothing. The name must match exactly, prefix included, so "id" does not match
  // "r:id", and the value comes back raw, with its entities not resolved.
  while (i < t.size()) {
    while (i < t.size() && (is_xml_space(t[i]) || t[i] == '/')) ++i;
    const size_t name_start = i;
    while (i < t.size() && !is_xml_space(t[i]) && t[i] != '=') ++i;
    const std::string_view attr = t.substr(name_start, i - name_start);
    while (i < t.size() && is_xml_space(t[i])) ++i;
    // After a trailing "/" the name read is empty and the end of the text is reached, so this also
    // stops a search for a name that is not there.
    if (i >= t.size() || t[i] != '=') return std::nullopt;
    ++i;
    while (i < t.size() && is_xml_space(t[i])) ++i;
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return std::nullopt;
    const char quote = t[i++];
    const size_t value_start = i;
    while (i < t.size() && t[i] != quote) ++i;
    if (i >= t.size()) return std::nullopt;
    if (attr == name) return t.substr(value_start, i - value_start);
    ++i;
  }
  return std::nullopt;
}

// A row number as openpyxl reads the "r" of a row: an integer, or a float
// that is one; nothing for any other text.
std::optional<size_t> row_number(std::string_view r) {
  // Spaces around the text are stripped and one "+" is allowed: " 7 " and "+7" give 7, "12.0" and
  // "12." give 12, and "12.5" or "-3" give nothing.
  r = tx::strip(r);
  size_t n = 0, digits = 0, i = 0;
  if (i < r.size() && r[i] == '+') ++i;
  for (; i < r.size() && r[i] >= '0' && r[i] <= '9'; ++i, ++digits) {
    // At most 18 digits are taken, which keeps n far below the range of a 64-bit size_t.
    if (digits == 18) return std::nullopt;
    n = n * 10 + static_cast<size_t>(r[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  if (i < r.size() && r[i] == '.') {  // "12.0"
    for (++i; i < r.size() && r[i] == '0'; ++i) {
    }
  }
  return i == r.size() ? std::optional<size_t>(n) : std::nullopt;
}

}  // namespace

// A character-level state machine whose state lives in members, so a tag or a value split between
// two pieces of the unpacked part still reads as one. Text outside tags matters only while inside
// <v>, where any character counts as a value.
void SheetScanner::feed(std::string_view piece) {
  for (const char c : piece) {
    if (!in_tag_) {
      if (c == '<') {
        // Each "<" starts a new tag buffer with no open quote.
        in_tag_ = true;
        tag_.clear();
        quote_ = 0;
      } else if (in_value_) {
        cell_value_ = true;  // any text in <v> is the cell's value
      }
      continue;
    }
    // Quotes mean nothing inside a comment or a CDATA section, so they are not tracked there.
    const bool markup = !tag_.empty() && tag_[0] == '!';  // a comment or a CDATA section
    if (c == '>' && !quote_) {
      // A ">" ends a comment only when the kept text ends in "--" and is longer than the opening
      // "!--" itself. A CDATA section is treated the same way with "]]", so "<!-->" stays open
      // while "<!---->" and "<![CDATA[]]>" close.
      const bool open_comment = tx::startswith(tag_, "!--") && (tag_.size() < 5 || !tx::endswith(tag_, "--"));
      const bool open_cdata = tx::startswith(tag_, "![CDATA[") && (tag_.size() < 10 || !tx::endswith(tag_, "]]"));
      if (!open_comment && !open_cdata) {
        in_tag_ = false;
        tag(tag_);
        continue;
      }
    } else if (!markup && (c == '"' || c == '\'')) {
      // Only the quote that opened a value closes it, so a "'" inside "..." does not end it.
      quote_ = quote_ == c ? 0 : quote_ ? quote_ : c;
    }
    // Only the start of a long tag is kept, and the end of a comment or
    // CDATA section (which is all its end needs).
    if (tag_.size() < kTagKept) {
      tag_ += c;
    } else if (markup) {
      // Once the buffer is full, a comment or CDATA keeps shifting its last two slots, so the
      // endswith tests above still see the real end.
      tag_[kTagKept - 2] = tag_[kTagKept - 1];
      tag_[kTagKept - 1] = c;
    }
  }
}

void SheetScanner::tag(std::string_view t) {
  // Processing instructions ("<?...") carry nothing the scanner needs.
  if (t.empty() || t[0] == '?') return;
  if (t[0] == '!') {
    // A CDATA section inside <v> holds the value.
    if (in_value_ && tx::startswith(t, "![CDATA[") && t.size() > 10) cell_value_ = true;
    return;
  }
  const bool closing = t[0] == '/';
  std::string_view name = t.substr(closing ? 1 : 0);
  size_t end = 0;
  while (end < name.size() && !is_xml_space(name[end]) && name[end] != '/') ++end;
  name = name.substr(0, end);
  // The namespace prefix is dropped, so "x:c" is handled as "c".
  if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  const bool empty = !closing && tx::endswith(t, "/");

  // A cell is recorded when it had <f> but neither value text nor an inline string, which means a
  // formula with no stored result. At most kSheetRows cells are kept.
  auto end_cell = [this] {
    if (in_cell_ && cell_formula_ && !cell_value_ && !cell_inline_ &&
        facts_.formulas_uncomputed.size() < Limits::kSheetRows)
      facts_.formulas_uncomputed.push_back(cell_);
    in_cell_ = in_value_ = false;
  };
  if (closing) {
    if (name == "v") in_value_ = false;
    if (name == "c") end_cell();
    return;
  }
  if (name == "row") {
    const auto r = attribute(t, "r");
    const auto number = r ? row_number(*r) : std::nullopt;
    // A row with no "r", or one row_number refuses, is taken as the one after the previous row.
    row_ = number ? *number : row_ + 1;
    // Cells with no usable "r" in this row count their columns from 1 again.
    column_ = 0;
  } else if (name == "c") {
    // A new <c> also ends a cell left open, so a missing </c> cannot merge two cells.
    end_cell();
    const auto r = attribute(t, "r");
    const CellRef ref = r ? cell_ref(*r) : CellRef{};
    // Only the column is taken from the cell's "r"; its row always comes from the current <row>. A
    // cell with no valid "r" takes the next column.
    column_ = ref.row ? ref.column : column_ + 1;
    cell_ = {row_, column_};
    const auto type = attribute(t, "t");
    cell_inline_ = type && *type == "inlineStr";
    in_cell_ = true;
    cell_formula_ = cell_value_ = false;
    // A self-closing cell such as <c r="A1"/> ends at once with no formula, so it is never
    // recorded.
    if (empty) end_cell();
  } else if (name == "f" && in_cell_) {
    cell_formula_ = true;
  } else if (name == "v" && in_cell_) {
    // A self-closing <v/> gives the cell no value.
    in_value_ = !empty;
  } else if (name == "mergeCell") {
    const auto ref = attribute(t, "ref");
    const CellRange range = ref ? cell_range(*ref) : CellRange{};
    // Ranges of a single cell ("A1:A1") and unreadable refs are passed over; the list is capped at
    // kSheetRows.
    if (range.first.row && !(range.first == range.last) && facts_.merged.size() < Limits::kSheetRows)
      facts_.merged.push_back(range);
  }
}

// ---------------------------------------------------------------- XML parts

namespace {

// A character or entity reference ("lt", "#233", "#x41") as its UTF-8 text;
// false for any other name (a parser would refuse it: no DTD declares one).
bool reference_text(std::string_view name, std::string& out) {
  // The comma operator appends the character and then returns true.
  if (name == "lt") return out += '<', true;
  if (name == "gt") return out += '>', true;
  if (name == "amp") return out += '&', true;
  if (name == "quot") return out += '"', true;
  if (name == "apos") return out += '\'', true;
  if (name.size() < 2 || name[0] != '#') return false;
  // Only a lowercase "x" means hex; "#X41" fails because "X" is no decimal digit.
  const bool hex = name[1] == 'x';
  uint32_t cp = 0;
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Eight digits at most keeps cp within uint32_t in either base: 0xFFFFFFFF and 99,999,999 both
  // fit.
  if (digits.empty() || digits.size() > 8) return false;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  // Code points past U+10FFFF and UTF-16 surrogates cannot be written as UTF-8 text, so those
  // references are refused.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  tx::append_utf8(out, static_cast<char32_t>(cp));
  return true;
}

// Character data as a parser hands it over: line ends made "\n", then
// references resolved.
void append_character_data(std::string& out, std::string_view raw) {
  // Line ends are converted before references are resolved, so a carriage return written as
  // "&#13;" survives as "\r".
  const std::string text = tx::universal_newlines(raw);
  for (size_t i = 0; i < text.size();) {
    const size_t amp = text.find('&', i);
    if (amp == std::string::npos) {
      out.append(text, i);
      break;
    }
    out.append(text, i, amp - i);
    const size_t semi = text.find(';', amp);
    // An unterminated or unknown reference keeps its "&" as text and reading goes on just after
    // it, so "AT&T" stays "AT&T".
    if (semi == std::string::npos || !reference_text(std::string_view(text).substr(amp + 1, semi - amp - 1), out)) {
      out += '&';
      i = amp + 1;
    } else {
      i = semi + 1;
    }
  }
}

std::string_view local_name(std::string_view tag) {
  size_t end = 0;
  while (end < tag.size() && !is_xml_space(tag[end]) && tag[end] != '/' && tag[end] != '>') ++end;
  tag = tag.substr(0, end);
  if (const size_t colon = tag.rfind(':'); colon != std::string_view::npos) tag.remove_prefix(colon + 1);
  return tag;
}

// One XML part read as it is unpacked: its elements, attributes, bytes inside
// tags and nesting counted; a declaration (<!DOCTYPE, <!ENTITY, ...) found;
// the start tags named in `kept` kept whole (up to kKeptTag bytes); and,
// when `strings`, the text of each <si> of a shared-string table.
class PartReader {
 public:
  // Limit for a start tag named in `kept`; every other tag is cut at 256 bytes.
  static constexpr size_t kKeptTag = 65536;
  PartReader(std::initializer_list<std::string_view> kept, bool strings) : kept_(kept), strings_(strings) {}

  // Running totals over the whole part, since the reader persists across feed calls; Counts takes
  // the difference after each piece.
  uint64_t elements = 0, attributes = 0, tag_bytes = 0;
  uint64_t longest_token = 0;  // bytes of the longest tag, comment or instruction
  uint64_t longest_text = 0;   // bytes of the longest text between two tags (CDATA included)
  size_t depth = 0, deepest = 0;
  bool declaration = false;
  std::string root;                  // the root element's local name
  std::vector<std::string> tags;     // the kept start tags, from after "<"
  std::vector<std::string> strings;  // the shared strings
  bool is_string_table = false;

  // Fast path: text that is not inside a collected <t> is skipped to the next "<" in one search.
  // text_run_ keeps growing across pieces, so a run split between pieces is measured whole.
  void feed(std::string_view piece) {
    for (size_t i = 0; i < piece.size();) {
      // Text that is not kept is passed over up to the next "<" at once.
      if (state_ == State::Text && !in_t_) {
        const size_t open = std::min(piece.find('<', i), piece.size());
        text_run_ += open - i;
        longest_text = std::max(longest_text, text_run_);
        i = open;
        if (i == piece.size()) break;
      }
      step(piece[i++]);
    }
  }

 private:
  enum class State { Text, Open, Start, End, Bang, Comment, CData, Instruction };
  State state_ = State::Text;
  std::vector<std::string_view> kept_;
  bool strings_;
  std::string tag_;  // the tag being read (its start, up to kKeptTag)
  char quote_ = 0, last_ = 0, before_last_ = 0;
  bool keep_whole_ = false, name_read_ = false;
  uint64_t token_ = 0, text_run_ = 0;
  // The shared strings: where the reading is, and the text gathered.
  bool in_si_ = false, in_run_ = false, in_reading_ = false, in_t_ = false;
  std::string raw_, text_;

  void step(char c) {
    if (state_ == State::Text || state_ == State::CData) {
      // A "<" that opens a tag is not counted as text, but every CDATA character is, the closing
      // "]]>" included.
      if (c != '<' || state_ == State::CData) longest_text = std::max(longest_text, ++text_run_);
      // A "<" in plain text starts a new token, so token_ counts from its first byte.
      if (c == '<' && state_ == State::Text) token_ = 0;
    }
    // token_ counts every byte of a tag, comment, instruction or declaration, and longest_token
    // keeps the largest.
    if (state_ != State::Text && state_ != State::CData) longest_token = std::max(longest_token, ++token_);
    switch (state_) {
      case State::Text:
        if (c == '<') {
          state_ = State::Open;
          if (in_t_) flush_text();
        } else if (in_t_) {
          raw_ += c;
        }
        return;
      case State::Open:
        tag_.clear();
        // Comments, CDATA, instructions and declarations do not end the text run, so text around a
        // comment is measured as one run.
        if (c != '?' && c != '!') text_run_ = 0;  // a start or end tag ends the text
        if (c == '/') {
          state_ = State::End;
        } else if (c == '?') {
          state_ = State::Instruction;
          last_ = before_last_ = 0;
        } else if (c == '!') {
          state_ = State::Bang;
        } else {
          state_ = State::Start;
          // An element and its depth are counted as soon as its name begins, before it is known to
          // be self-closing.
          ++elements;
          deepest = std::max(deepest, ++depth);
          quote_ = 0;
          keep_whole_ = name_read_ = false;
          tag_ += c;
          // last_ holds the last non-space character, so "<a />" is still seen as empty at the
          // ">".
          last_ = c;
          ++tag_bytes;
        }
        return;
      case State::Start:
        ++tag_bytes;
        if (quote_) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '=') {
          // Each "=" outside quotes counts as one attribute.
          ++attributes;
        } else if (c == '>') {
          state_ = State::Text;
          // A self-closing tag undoes the depth it added, so "<a/>" leaves depth unchanged.
          const bool empty = last_ == '/';
          start_tag(empty);
          if (empty) --depth;
          return;
        }
        // Of a tag that no kept start tag can be, its name is all that is needed.
        if (is_xml_space(c)) name_read_ = true;
        // With no tags to keep, only the name is needed, for root and depth tests, so tag_ stops
        // growing after it.
        if (name_read_ && kept_.empty()) {
          if (!is_xml_space(c)) last_ = c;
          return;
        }
        // At 256 bytes the name is certainly read, so whether the tag may grow up to kKeptTag is
        // decided once, by its local name.
        if (tag_.size() == 256 && !keep_whole_) {
          const std::string_view name = local_name(tag_);
          keep_whole_ = std::find(kept_.begin(), kept_.end(), name) != kept_.end();
        }
        if (tag_.size() < 256 || (keep_whole_ && tag_.size() < kKeptTag)) tag_ += c;
        if (!is_xml_space(c)) last_ = c;
        return;
      case State::End:
        if (c == '>') {
          state_ = State::Text;
          end_tag(local_name(tag_));
          // Depth never goes below zero, even for an end tag with no start.
          if (depth) --depth;
        } else if (tag_.size() < 256) {
          tag_ += c;
        }
        return;
      case State::Bang:
        tag_ += c;
        // "<!--" starts a comment and "<![CDATA[" a CDATA section. As soon as the text read is no
        // longer a prefix of either, as with "<!D", it is a declaration.
        if (tag_ == "--") {
          state_ = State::Comment;
          last_ = before_last_ = 0;
        } else if (tag_ == "[CDATA[") {
          state_ = State::CData;
          last_ = before_last_ = 0;
        } else if (!tx::startswith("--", tag_) && !tx::startswith("[CDATA[", tag_)) {
          declaration = true;  // <!DOCTYPE, <!ENTITY, <!ELEMENT, <!ATTLIST
          state_ = State::Text;
        }
        return;
      case State::Comment:
      case State::CData:
      case State::Instruction: {
        // The closing sequences are "-->", "]]>" and "?>"; an instruction needs only "?" before
        // ">".
        const char end1 = state_ == State::Comment ? '-' : state_ == State::CData ? ']' : '?';
        const bool ends = c == '>' && last_ == end1 && (state_ == State::Instruction || before_last_ == end1);
        if (ends) {
          // Each CDATA character went into text_ before its end was known, so the "]]" of "]]>"
          // was added too and is cut off here.
          if (state_ == State::CData && in_t_) text_.resize(text_.size() - 2);  // the "]]" of its end
          state_ = State::Text;
        } else if (state_ == State::CData && in_t_) {
          raw_cdata(c);
        }
        before_last_ = last_;
        last_ = c;
        return;
      }
    }
  }

  // CDATA is character data as it stands (line ends aside).
  void raw_cdata(char c) {
    // Inside CDATA, "\r\n" becomes one "\n" and a lone "\r" becomes "\n"; last_ still holds the
    // previous character here because it is updated after this call.
    if (c == '\n' && last_ == '\r') return;
    text_ += c == '\r' ? '\n' : c;
  }

  // raw_ builds up across pieces and is decoded only at the next "<", so a reference split between
  // two pieces is still resolved.
  void flush_text() {
    append_character_data(text_, raw_);
    raw_.clear();
  }

  // root is the first element at depth 1. Shared strings are read only under an <sst> root: each
  // <si> at depth 2 gives one string, from <t> directly under it (depth 3) or inside a run <r>
  // (depth 4), and not from a phonetic reading <rPh>.
  void start_tag(bool empty) {
    const std::string_view name = local_name(tag_);
    if (depth == 1 && root.empty()) root = name;
    // Only the first 256 bytes of a tag not in `kept` are held, but a kept tag keeps up to
    // kKeptTag bytes, so attribute() sees all of it.
    if (std::find(kept_.begin(), kept_.end(), name) != kept_.end()) tags.push_back(tag_);
    if (!strings_) return;
    if (depth == 1) is_string_table = name == "sst";
    if (!is_string_table) return;
    if (depth == 2 && name == "si") {
      in_si_ = !empty;
      text_.clear();
      // An empty <si/> still adds an empty string, so string k stays at index k.
      if (empty) strings.emplace_back();
    } else if (in_si_ && depth == 3 && name == "r") {
      in_run_ = !empty;
    } else if (in_si_ && depth == 3 && name == "rPh") {
      in_reading_ = !empty;
    } else if (in_si_ && name == "t" && !empty && (depth == 3 || (depth == 4 && in_run_ && !in_reading_))) {
      in_t_ = true;
    }
  }

  void end_tag(std::string_view name) {
    if (!is_string_table || !in_si_) return;
    if (name == "t" && in_t_) {
      flush_text();
      in_t_ = false;
    } else if (name == "r" && depth == 3) {
      in_run_ = false;
    } else if (name == "rPh" && depth == 3) {
      in_reading_ = false;
    } else if (name == "si" && depth == 2) {
      // Each <si> adds its gathered text in document order; text_ is cleared because moved-from
      // strings have no set value.
      strings.push_back(std::move(text_));
      text_.clear();
      in_si_ = in_t_ = false;
    }
  }
};

// A relationship's target as the name of a part, taken from the folder of
// its source part (`base`, "" or ending in "/"); nothing when it leads out
// of the archive.
std::optional<std::string> target_part(std::string_view base, std::string_view target) {
  std::vector<std::string_view> parts;
  // A target starting with "/" is taken from the archive root; any other is joined to the source
  // part's folder.
  std::string joined = tx::startswith(target, "/") ? std::string(target) : std::string(base) + std::string(target);
  const std::string_view path = joined;
  size_t i = 0;
  // The `<=` lets the segment after the last "/" be read too; an empty segment from "//" or a
  // trailing "/" is skipped.
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view seg = path.substr(i, slash - i);
    // A ".." with nothing left to pop leaves the archive: from base "word/", "../media/a.png"
    // gives "media/a.png" but "../../x" gives nothing.
    if (seg == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = slash + 1;
  }
  std::string name;
  for (const std::string_view seg : parts) name += (name.empty() ? "" : "/") + std::string(seg);
  return name;
}

// Whether the start of an XML part leaves it UTF-8: no byte-order mark of
// UTF-16 or UTF-32, and an XML declaration that names no other encoding.
// (`head` may be the first bytes only; what it cannot tell yet passes.)
bool utf8_declared(std::string_view head) {
  // A UTF-8 byte-order mark is allowed and skipped.
  if (tx::startswith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  // The two UTF-16 marks are refused; a UTF-32 little-endian mark begins with FF FE and is refused
  // with them.
  if (tx::startswith(head, "\xFE\xFF") || tx::startswith(head, "\xFF\xFE")) return false;
  // With no XML declaration the part is taken as UTF-8.
  if (!tx::startswith(head, "<?xml")) return true;
  const size_t end = head.find("?>");
  const std::string_view declaration = head.substr(0, end);
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  size_t i = at + 8;
  while (i < declaration.size() && (is_xml_space(declaration[i]) || declaration[i] == '=')) ++i;
  // A head cut off inside the declaration passes until more bytes arrive. Once "?>" has been seen,
  // an encoding with no quoted value fails.
  if (i >= declaration.size()) return end == std::string_view::npos;  // not all read yet
  const char quote = declaration[i];
  const size_t close = declaration.find(quote, i + 1);
  if (close == std::string_view::npos) return end == std::string_view::npos;
  // The name is compared without case, so "UTF-8" passes and "utf-16" fails.
  const std::string name = tx::lower(declaration.substr(i + 1, close - i - 1));
  return name == "utf-8" || name == "utf8";
}

// The folder of the part whose relationships a .rels part holds:
// "word/_rels/document.xml.rels" gives "word/", "_rels/.rels" "".
std::string rels_base(std::string_view rels_part) {
  // Everything before the last "_rels/" is the folder; with no "_rels/" the base is the archive
  // root.
  const size_t at = rels_part.rfind("_rels/");
  return at == std::string_view::npos ? std::string() : std::string(rels_part.substr(0, at));
}

}  // namespace

namespace {

bool is_escape_at(std::string_view text, size_t at) {
  // An escape is exactly seven bytes, "_x", four hex digits, "_", such as "_x000D_".
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  for (size_t k = at + 2; k < at + 6; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
  return true;
}

}  // namespace

// Each escape-shaped sequence already in the text gets "_x005F" before it. Then decode_escapes
// restores it: "_x0041_" is written "_x005F_x0041_", which decodes to "_" followed by the literal
// "x0041_".
std::string encode_escapes(std::string_view text) {
  // Text with no "_x" cannot hold an escape and is returned as it is.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_escape_at(text, i)) out += "_x005F";
    out += text[i];
  }
  return out;
}

std::string decode_escapes(std::string_view text) {
  // Returns the four hex digits' value, or -1 when no escape starts at `at`.
  auto hex4 = [&text](size_t at) -> int {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
    int v = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      const char c = text[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const int unit = hex4(i);
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    // The seven bytes of the escape are consumed; text that is not an escape is copied byte by
    // byte above.
    i += 7;
    char32_t cp = static_cast<char32_t>(unit);
    // A high surrogate followed by a low one makes one character: "_xD83D__xDE00_" gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = hex4(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        // A high surrogate with no low one after it becomes U+FFFD, and the text after it is read
        // again normally.
        cp = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low surrogate on its own also becomes U+FFFD.
      cp = 0xFFFD;
    }
    tx::append_utf8(out, cp);
  }
  return out;
}

// ---------------------------------------------------------------- the package check

namespace {

// The phrases of the messages for one kind of file, each in Japanese (`_ja`) and English (`_en`);
// `ext` is the extension named in the advice.
struct Words {
  const char* file_ja;
  const char* file_en;
  const char* app_ja;
  const char* app_en;
  const char* ext;
  const char* old_ja;
  const char* old_en;
};

const Words kWorkbook = {"Excelのブック（.xlsx）",
                         "an Excel workbook (.xlsx)",
                         "表計算ソフト（Excelなど）",
                         "a spreadsheet program such as Excel",
                         ".xlsx",
                         "古い形式のExcelファイル（.xls）",
                         "an old Excel file (.xls)"};
const Words kDocument = {"Word文書（.docx）",
                         "a Word document (.docx)",
                         "ワープロソフト（Wordなど）",
                         "a word processor such as Word",
                         ".docx",
                         "古い形式のWordファイル（.doc）",
                         "an old Word file (.doc)"};

const Words& words(Kind kind) { return kind == Kind::Workbook ? kWorkbook : kDocument; }

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits left after it, so with
    // "1234567" commas come before the 2 and the 5.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A part's name for a message: shown as UTF-8, and not at any length.
std::string part_name(std::string_view name) {
  // Past 80 code points the name is cut at a code point boundary and "…" is added, so no UTF-8
  // sequence is split.
  std::string shown = core::fs::shown(name);
  if (tx::cp_count(shown) > 80) {
    size_t i = 0;
    for (int k = 0; k < 80; ++k) tx::next_cp(shown, i);
    shown = shown.substr(0, i) + "…";
  }
  return shown;
}

// Every message is the Japanese text followed by the English in parentheses.
Error refused(const std::string& ja, const std::string& en) { return value_error(ja + " (" + en + ")"); }

Error old_or_protected(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused("「" + n + "」は" + w.old_ja + "か、パスワードで保護されたファイルのため読めません。" + w.app_ja +
                     "で開き、パスワードがあれば外して、" + w.ext + " 形式で保存してから変換してください。",
                 n + " cannot be read: it is " + w.old_en + " or a password-protected file. Open it in " + w.app_en +
                     ", remove any password, save it as " + w.ext + ", then convert it again.");
}

Error damaged(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused("「" + n + "」は壊れているか途中で切れているため、" + w.file_ja +
                     "として読めません。元のファイルをもう一度ダウンロードするか、" + w.app_ja + "で " + w.ext +
                     " 形式で保存し直してから変換してください。",
                 n + " is damaged or cut short, so it cannot be read as " + w.file_en +
                     ". Download it again, or save it as " + w.ext + " from " + w.app_en + ", then convert it again.");
}

Error not_of_kind(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused(
      "「" + n + "」は" + w.file_ja + "ではありません。" + w.app_ja + "で開いて " + w.ext +
          " 形式で保存してから変換してください。",
      n + " is not " + w.file_en + ". Open it in " + w.app_en + ", save it as " + w.ext + ", then convert it again.");
}

Error other_kind(std::string_view name, const Words& w, const Words& is) {
  const std::string n(name);
  return refused("「" + n + "」は" + is.file_ja + "で、" + w.file_ja +
                     "ではありません。ファイルの名前と中身が合っているか確かめてください。",
                 n + " is " + is.file_en + ", not " + w.file_en + ". Check that its name fits what it holds.");
}

// A file of the Strict Open XML form (its namespaces under
// http://purl.oclc.org/ooxml/), which python-docx and openpyxl do not read.
Error strict(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused("「" + n + "」は Strict Open XML 形式で保存されているため読めません。" + w.app_ja + "で開き、通常の " +
                     w.ext + " 形式（Strict Open XML ではないもの）で保存し直してから変換してください。",
                 n + " is saved as Strict Open XML, which cannot be read. Open it in " + w.app_en +
                     ", save it in the ordinary " + w.ext + " format (not Strict Open XML), then convert it again.");
}

// A file past one of Limits: the message names the file and the limit.
class TooLarge : public Error {
 public:
  // The limit is kept apart from the message so that limit_passed can hand it back.
  TooLarge(std::string_view name, LimitPassed limit)
      : Error(ErrKind::Value, message(name, limit)), limit_(std::move(limit)) {}
  const LimitPassed& limit() const { return limit_; }

  // Static so that the row and cell messages below word their limits the same way without
  // throwing.
  static std::string message(std::string_view name, const LimitPassed& limit) {
    const std::string n(name);
    return "「" + n + "」は、この変換で読める大きさの上限を超えるため、読み込みませんでした（" + limit.ja +
           "）。ファイルを分けて、1つずつ変換してください。 (" + n +
           " was not read: it goes past a limit of what this conversion reads (" + limit.en +
           "). Split it into smaller files and convert them one by one.)";
  }

 private:
  LimitPassed limit_;
};

TooLarge too_large(std::string_view name, const std::string& why_ja, const std::string& why_en) {
  return TooLarge(name, {why_ja, why_en});
}

// Rounds down by shifting 20 bits: 1.5 MiB is shown as "1 MB".
std::string megabytes(uint64_t bytes) { return grouped(bytes >> 20) + " MB"; }

// The main part's content types that python-docx and openpyxl open.
constexpr std::string_view kWordMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr std::string_view kWordOther[] = {
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};
constexpr std::string_view kWorkbookMains[] = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
    "application/vnd.ms-excel.template.macroEnabled.main+xml",
};

bool any_of(std::string_view types, std::initializer_list<std::string_view> wanted) {
  // A substring test on the raw bytes of [Content_Types].xml, not on parsed attributes.
  return std::any_of(wanted.begin(), wanted.end(), [types](std::string_view w) { return tx::contains(types, w); });
}
bool is_workbook(std::string_view types) {
  return any_of(types, {kWorkbookMains[0], kWorkbookMains[1], kWorkbookMains[2], kWorkbookMains[3]});
}

// What a workbook's part is read as: a worksheet or the shared strings
// (each as its content type and its root element say), or a part parsed whole.
enum class Read { Whole, Sheet, Strings };

Read read_as(std::string_view type, std::string_view root) {
  // Both the content type and the root element must agree; any other pairing is held to the
  // per-part limits of a whole parse.
  if (tx::endswith(type, ".worksheet+xml") && root == "worksheet") return Read::Sheet;
  if (tx::endswith(type, ".sharedstrings+xml") && root == "sst") return Read::Strings;
  return Read::Whole;
}

// What the parts of a file hold together, in bounds by how they are read:
// a workbook's worksheets, its shared strings, the other parts.
struct Counts {
  struct Bucket {
    uint64_t elements = 0, attributes = 0, tag_bytes = 0;
  } sheets, strings, others;

  // Buckets split the totals, so worksheets and shared strings are held to their own wider sums.
  Bucket& of(Read read) { return read == Read::Sheet ? sheets : read == Read::Strings ? strings : others; }

  void add(Read read, uint64_t elements, uint64_t attributes, uint64_t tag_bytes) {
    Bucket& b = of(read);
    b.elements += elements;
    b.attributes += attributes;
    b.tag_bytes += tag_bytes;
  }

  // Called after every piece, so a part passing a limit stops the reading at once rather than
  // after the part is unpacked.
  void check(const PartReader& xml, Read read, const std::string& part, std::string_view name) const {
    if (xml.longest_token > Limits::kTagLength)
      throw too_large(
          name, "中の「" + part + "」に " + megabytes(Limits::kTagLength) + " を超えるタグがあります",
          "its part " + part + " holds a tag, comment or instruction longer than " + megabytes(Limits::kTagLength));
    if (xml.longest_text > Limits::kTextLength)
      throw too_large(
          name, "中の「" + part + "」に " + megabytes(Limits::kTextLength) + " を超える一続きの文字があります",
          "its part " + part + " holds a text longer than " + megabytes(Limits::kTextLength) + " between two tags");
    // Worksheets and shared strings are limited only by their sums and by one shared tag-byte
    // total, and so return before the per-part limits.
    if (read != Read::Whole) {
      const bool sheet = read == Read::Sheet;
      const Bucket& b = sheet ? sheets : strings;
      const uint64_t most_elements = sheet ? Limits::kSheetElements : Limits::kStringElements;
      const uint64_t most_attributes = sheet ? Limits::kSheetAttributes : Limits::kStringAttributes;
      const std::string what_ja = sheet ? "シート" : "共有文字列",
                        what_en = sheet ? "its sheets" : "its shared strings";
      if (b.elements > most_elements)
        throw too_large(name, what_ja + "の要素が合わせて " + grouped(most_elements) + " 個を超えます",
                        what_en + " hold more than " + grouped(most_elements) + " XML elements together");
      if (b.attributes > most_attributes)
        throw too_large(name, what_ja + "の属性が合わせて " + grouped(most_attributes) + " 個を超えます",
                        what_en + " hold more than " + grouped(most_attributes) + " XML attributes together");
      if (sheets.tag_bytes + strings.tag_bytes > Limits::kSheetTagBytes)
        throw too_large(name,
                        "シートと共有文字列のタグの中身が合わせて " + megabytes(Limits::kSheetTagBytes) + " を超えます",
                        "the tags of its sheets and shared strings hold more than " +
                            megabytes(Limits::kSheetTagBytes) + " together");
      return;
    }
    // Until a part's root element is read, read_as gives Whole, so its first bytes count in these
    // per-part limits and in `others`.
    if (xml.elements > Limits::kPartElements)
      throw too_large(name, "中の「" + part + "」の要素が " + grouped(Limits::kPartElements) + " 個を超えます",
                      "its part " + part + " holds more than " + grouped(Limits::kPartElements) + " XML elements");
    if (xml.attributes > Limits::kPartAttributes)
      throw too_large(name, "中の「" + part + "」の属性が " + grouped(Limits::kPartAttributes) + " 個を超えます",
                      "its part " + part + " holds more than " + grouped(Limits::kPartAttributes) + " XML attributes");
    if (others.elements > Limits::kElements)
      throw too_large(name, "中の要素が合わせて " + grouped(Limits::kElements) + " 個を超えます",
                      "its parts hold more than " + grouped(Limits::kElements) + " XML elements together");
    if (others.attributes > Limits::kAttributes)
      throw too_large(name, "中の属性が合わせて " + grouped(Limits::kAttributes) + " 個を超えます",
                      "its parts hold more than " + grouped(Limits::kAttributes) + " XML attributes together");
    if (others.tag_bytes > Limits::kTagBytes)
      throw too_large(name, "中のタグの中身が合わせて " + megabytes(Limits::kTagBytes) + " を超えます",
                      "the tags of its parts hold more than " + megabytes(Limits::kTagBytes) + " together");
  }
};

// The check of an archive read from `source` (check_package); with `facts`
// false, only whether it stays within Limits, without what it holds.
Package check_source(std::unique_ptr<zip::Source> source, std::string_view shown_name, Kind kind, bool facts = true);

}  // namespace

Package check_package(const std::string& path, std::string_view shown_name, Kind kind) {
  // Reads the file at `path` as a zip and checks it as a package of `kind`; `shown_name` is the
  // name used in messages.
  return check_source(zip::file_source(path), shown_name, kind);
}

std::optional<LimitPassed> limit_passed(std::string_view bytes, Kind kind, size_t sheet_rows, size_t cells) {
  // Counts the caller already has are tested first, before the archive is opened again.
  if (sheet_rows > Limits::kSheetRows)
    return LimitPassed{"シートの行が " + grouped(Limits::kSheetRows) + " 行を超えます",
                       "a sheet of more than " + grouped(Limits::kSheetRows) + " rows"};
  if (cells > Limits::kWorkbookCells)
    return LimitPassed{"値のあるセルが " + grouped(Limits::kWorkbookCells) + " 個を超えます",
                       "more than " + grouped(Limits::kWorkbookCells) + " cells that hold a value"};
  // Only TooLarge is caught, so any other refusal of the bytes still reaches the caller.
  try {
    check_source(zip::memory_source(bytes), "", kind, false);
  } catch (const TooLarge& e) {
    return e.limit();
  }
  return std::nullopt;
}

std::string beyond_back_message(std::string_view shown_name, const LimitPassed& limit) {
  const std::string n(shown_name);
  return "「" + n + "」は、翻訳したあと「Word/Excel↔SRT/VTT/TXT」で元の形式に戻せる大きさの上限を超えています（" +
         limit.ja + "）。戻すには、元のファイルを分けてから変換し直してください。 (" + n +
         " goes past a limit of what the back conversion of \"Word/Excel↔SRT/VTT/TXT\" reads (" + limit.en +
         "), so once translated it will not convert back; split the original file and convert the parts.)";
}

namespace {

Package check_source(std::unique_ptr<zip::Source> source, std::string_view shown_name, Kind kind, bool facts) {
  const Words& w = words(kind);
  char head[8] = {};
  // Up to eight bytes are read before the reader takes the source; if the bytes are not a zip,
  // they decide which message is given.
  const size_t head_size = static_cast<size_t>(std::min<uint64_t>(source->size(), sizeof head));
  source->read_at(0, head, head_size);
  const std::string_view start(head, head_size);

  Package package;
  std::string types;
  bool strict_form = false;  // relationships of Strict Open XML
  try {
    // The reader refuses archives of more than kParts entries, which arrives below as
    // Fault::TooLarge.
    zip::Reader reader(std::move(source), Limits::kParts);
    // The sizes the directory declares, before anything is unpacked; each
    // part is then held to its declared size as it is unpacked.
    uint64_t total = 0;
    for (const zip::ReadEntry& e : reader.entries()) {
      if (e.size > Limits::kPartBytes) {
        const std::string part = part_name(e.name);
        throw too_large(shown_name, "中の「" + part + "」が " + megabytes(Limits::kPartBytes) + " を超えます",
                        "its part " + part + " unpacks to more than " + megabytes(Limits::kPartBytes));
      }
      // Written as a subtraction so that total + e.size cannot overflow; total never exceeds
      // kTotalBytes, so the subtraction cannot underflow.
      if (e.size > Limits::kTotalBytes - total)
        throw too_large(shown_name, "中身の合計が " + megabytes(Limits::kTotalBytes) + " を超えます",
                        "its parts unpack to more than " + megabytes(Limits::kTotalBytes) + " together");
      total += e.size;
    }
    // [Content_Types].xml first: which parts are XML follows from it.
    std::vector<size_t> order;
    // A part named exactly "[Content_Types].xml" is read first, and every other part then keeps
    // its archive order.
    for (size_t k = 0; k < reader.entries().size(); ++k)
      if (reader.entries()[k].name == "[Content_Types].xml") order.push_back(k);
    for (size_t k = 0; k < reader.entries().size(); ++k)
      if (reader.entries()[k].name != "[Content_Types].xml") order.push_back(k);
    std::map<std::string, std::string> by_extension, by_part;
    // An image (an SVG drawing, which may declare its document type) is
    // handed on as bytes, never parsed.
    auto part_type = [&](const std::string& name) {
      const std::string lower = tx::lower(name);
      std::string type;
      if (auto found = by_part.find(name); found != by_part.end()) {
        type = found->second;
      } else if (const size_t dot = lower.rfind('.');
                 dot != std::string::npos && lower.find('/', dot) == std::string::npos) {
        if (auto ext = by_extension.find(lower.substr(dot + 1)); ext != by_extension.end()) type = ext->second;
      }
      return tx::lower(type);
    };
    // Image types are never parsed, even when named ".xml". Names ending ".xml" or ".rels" are
    // parsed whatever their type, and other parts only when their type is XML.
    auto is_xml = [&](const std::string& name) {
      const std::string lower = tx::lower(name);
      const std::string type = part_type(name);
      if (tx::startswith(type, "image/")) return false;
      if (tx::endswith(lower, ".xml") || tx::endswith(lower, ".rels")) return true;
      return tx::endswith(type, "+xml") || type == "application/xml" || type == "text/xml";
    };
    Counts counts;
    std::vector<std::string> sheets_listed;
    for (const size_t k : order) {
      const zip::ReadEntry& e = reader.entries()[k];
      if (!is_xml(e.name)) {
        // Skipped parts are still unpacked to the end, as the existing comment says, so their size
        // and CRC are checked.
        reader.read(k, [](std::string_view) { return true; });  // read to its end: its size and CRC are checked
        continue;
      }
      const std::string part = part_name(e.name);
      const bool content_types = e.name == "[Content_Types].xml";
      const bool rels = tx::endswith(tx::lower(e.name), ".rels");
      // Only workbook parts whose names end exactly in ".xml" go through the SheetScanner.
      const bool scanned = facts && kind == Kind::Workbook && tx::endswith(e.name, ".xml");
      const std::string type = part_type(e.name);
      SheetScanner scanner;
      // Content types keep their Default and Override tags, relationship parts their Relationship
      // tags, and any other part keeps none but, in a workbook read for facts, gathers shared
      // strings.
      PartReader xml = content_types ? PartReader({"Default", "Override"}, false)
                       : rels        ? PartReader({"Relationship"}, false)
                                     : PartReader({}, facts && kind == Kind::Workbook);
      std::string head;  // the part's first bytes: its encoding
      reader.read(k, [&](std::string_view piece) {
        // Office writes its XML in UTF-8. Another encoding (UTF-16, or one
        // named in the declaration) would hide markup from this reading.
        if (head.size() < 256) {
          head.append(piece.substr(0, 256 - head.size()));
          if (!utf8_declared(head)) throw damaged(shown_name, w);
        }
        // A zero byte in any XML part is taken as a damaged file.
        if (piece.find('\0') != std::string_view::npos) throw damaged(shown_name, w);
        // Totals before this piece, so that Counts adds only what the piece brought.
        const uint64_t elements_before = xml.elements, attributes_before = xml.attributes, bytes_before = xml.tag_bytes;
        xml.feed(piece);
        if (xml.declaration)
          throw refused(
              "「" + std::string(shown_name) + "」の中の「" + part +
                  "」には宣言（<!DOCTYPE や <!ENTITY）があります。Officeはこれを書かないため、読み込みませんでした。" +
                  w.app_ja + "で " + w.ext + " 形式で保存し直してから変換してください。",
              std::string(shown_name) + ": its part " + part +
                  " holds a declaration (<!DOCTYPE or <!ENTITY), which Office never writes, so it was not "
                  "read. Save it as " +
                  w.ext + " from " + w.app_en + ", then convert it again.");
        if (xml.deepest > Limits::kDepth) throw damaged(shown_name, w);
        // xl/styles.xml is always held to the per-part limits, whatever its type or root.
        const Read read = kind == Kind::Workbook && e.name != "xl/styles.xml" ? read_as(type, xml.root) : Read::Whole;
        counts.add(read, xml.elements - elements_before, xml.attributes - attributes_before,
                   xml.tag_bytes - bytes_before);
        counts.check(xml, read, part, shown_name);
        if (scanned) scanner.feed(piece);
        if (content_types) types.append(piece);
        return true;
      });
      // A sheet is listed in the package only when it has a merged range or an uncomputed formula.
      if (scanned && (!scanner.facts().merged.empty() || !scanner.facts().formulas_uncomputed.empty()))
        package.sheets[e.name] = scanner.facts();
      if (xml.is_string_table) package.shared_strings[e.name] = std::move(xml.strings);
      for (const std::string& tag : xml.tags) {
        if (content_types) {
          const auto type = attribute(tag, "ContentType");
          if (!type) continue;
          // Extensions are stored lower-case to match part_type's lookup, and the leading "/" of a
          // PartName is removed because archive entry names carry none.
          if (const auto ext = attribute(tag, "Extension")) by_extension[tx::lower(*ext)] = std::string(*type);
          if (const auto name = attribute(tag, "PartName"))
            by_part[std::string(tx::startswith(*name, "/") ? name->substr(1) : *name)] = std::string(*type);
        } else if (rels) {
          const auto type = attribute(tag, "Type");
          // One relationship type in the Strict namespace marks the whole package as Strict.
          strict_form = strict_form || (type && tx::startswith(*type, "http://purl.oclc.org/ooxml/"));
          const auto mode = attribute(tag, "TargetMode");
          const auto target = attribute(tag, "Target");
          // External targets, such as web links, name no part and are not followed.
          if (!target || (mode && *mode == "External")) continue;
          const auto part_named = target_part(rels_base(e.name), *target);
          // An internal target that climbs out of the archive is taken as a damaged file.
          if (!part_named) throw damaged(shown_name, w);
          // A worksheet the workbook lists must be there.
          if (type && tx::endswith(*type, "/worksheet")) sheets_listed.push_back(*part_named);
        }
      }
    }
    // Each worksheet a relationship lists must be an entry of the archive under exactly that name.
    for (const std::string& sheet : sheets_listed)
      if (std::none_of(reader.entries().begin(), reader.entries().end(),
                       [&sheet](const zip::ReadEntry& e) { return e.name == sheet; }))
        throw damaged(shown_name, w);
  } catch (const zip::ZipError& e) {
    switch (e.fault()) {
      case zip::Fault::NotZip:
        // An OLE2 compound file: an old .xls/.doc, or an Office file encrypted with a password.
        if (start == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) throw old_or_protected(shown_name, w);
        // Bytes that start "PK" but fail to open as a zip are taken as a damaged file rather than
        // another kind.
        if (tx::startswith(start, "PK")) throw damaged(shown_name, w);
        throw not_of_kind(shown_name, w);
      case zip::Fault::TooLarge:
        throw too_large(shown_name, "中のファイルが " + grouped(Limits::kParts) + " 個を超えます",
                        "it holds more than " + grouped(Limits::kParts) + " parts");
      case zip::Fault::Damaged:
      case zip::Fault::Unsupported: throw damaged(shown_name, w);
    }
  }

  if (kind == Kind::Document) {
    // A document must hold the ordinary main type; a macro-enabled document or a template is
    // refused as not of its kind.
    if (tx::contains(types, kWordMain)) {
      if (strict_form) throw strict(shown_name, w);
      return package;
    }
    if (any_of(types, {kWordOther[0], kWordOther[1], kWordOther[2]})) throw not_of_kind(shown_name, w);
    if (is_workbook(types)) throw other_kind(shown_name, w, kWorkbook);
  } else {
    // Any of the four workbook main types is accepted, macro-enabled and template ones included.
    if (is_workbook(types)) {
      if (strict_form) throw strict(shown_name, w);
      return package;
    }
    if (any_of(types, {kWordMain, kWordOther[0], kWordOther[1], kWordOther[2]}))
      throw other_kind(shown_name, w, kDocument);
  }
  // No known main type at all: the package is neither kind.
  throw not_of_kind(shown_name, w);
}

}  // namespace

std::string damaged_message(std::string_view shown_name, Kind kind) { return damaged(shown_name, words(kind)).what(); }

std::string too_many_rows_message(std::string_view shown_name, std::string_view sheet) {
  const std::string s(sheet), limit = grouped(Limits::kSheetRows);
  return TooLarge::message(shown_name, {"シート「" + s + "」の値のある行が " + limit + " 行を超えます",
                                        "its sheet " + s + " has more than " + limit + " rows that hold a value"});
}

std::string too_many_cells_message(std::string_view shown_name) {
  const std::string limit = grouped(Limits::kWorkbookCells);
  return TooLarge::message(shown_name, {"値のあるセルが " + limit + " 個を超えます",
                                        "it has more than " + limit + " cells that hold a value"});
}

std::string stray_cells_message(std::string_view shown_name, std::string_view sheet,
                                const std::vector<StrayCell>& cells, size_t more) {
  const std::string n(shown_name), s(sheet);
  std::vector<std::string> ja, en;
  for (const StrayCell& c : cells) {
    std::string value = c.value;
    // Each shown value is cut to 40 code points plus "…"; `more` counts the cells not listed.
    if (tx::cp_count(value) > 40) {
      size_t i = 0;
      for (int k = 0; k < 40; ++k) tx::next_cp(value, i);
      value = value.substr(0, i) + "…";
    }
    ja.push_back(ref_text(c.cell) + "「" + value + "」");
    en.push_back(ref_text(c.cell) + " (\"" + value + "\")");
  }
  const std::string others = std::to_string(more);
  return "「" + n + "」のシート「" + s + "」の " + tx::join(ja, "、") + (more ? " ほか" + others + "個" : "") +
         "は、ほかの値から遠く離れたセル（空の行が " + grouped(Limits::kRowGap) + " 行を超えて続いた下、または " +
         std::to_string(Limits::kColumns) +
         " 列目より右）にあるため、読みませんでした。必要な値なら字幕の行に移してください。 (" + n + ", sheet " + s +
         ": " + tx::join(en, ", ") + (more ? " and " + others + " more" : "") +
         " lie far from the other values (below more than " + grouped(Limits::kRowGap) +
         " empty rows, or right of column " + std::to_string(Limits::kColumns) +
         "), so they were not read; move them to the subtitle rows if they are needed.)";
}

// ---------------------------------------------------------------- cell text

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  // Code points from U+10000 take two UTF-16 units: "a😀" gives 3.
  for (size_t i = 0; i < text.size();) units += tx::next_cp(text, i) >= 0x10000 ? 2 : 1;
  return units;
}

namespace {

bool breaks_after(char32_t c) {
  // Full-width Japanese punctuation, after which a line may break without a space.
  return c == U'、' || c == U'。' || c == U'，' || c == U'．' || c == U'！' || c == U'？';
}

}  // namespace

// Splits text into pieces of at most `limit` UTF-16 units each. A cut goes at the last space that
// fits, and that space is dropped, or just after the last punctuation from breaks_after; failing
// both, it is a hard cut at the limit. With limit 5, "ab cd ef" gives "ab cd" and "ef".
std::vector<std::string> cell_pieces(std::string_view text, size_t limit) {
  std::vector<std::string> pieces;
  while (utf16_length(text) > limit) {
    size_t i = 0, units = 0, fit = 0;
    size_t cut = std::string_view::npos, skip = 0;  // where the piece ends; bytes left out after it
    while (i < text.size()) {
      const size_t at = i;
      const char32_t c = tx::next_cp(text, i);
      units += c >= 0x10000 ? 2 : 1;
      if (units > limit) {
        // A space just past the limit is itself the cut, so "ab cd ef" at limit 5 breaks on the
        // space after "cd".
        if (tx::is_space(c)) {  // the first character that does not fit is a break itself
          cut = at;
          skip = i - at;
        }
        break;
      }
      fit = i;
      // A space at the very start is no cut point, since it would give an empty piece.
      if (tx::is_space(c) && at > 0) {
        cut = at;
        skip = i - at;
      } else if (breaks_after(c)) {
        cut = i;
        skip = 0;
      }
    }
    if (cut == std::string_view::npos || cut == 0) {
      // No usable break: cut after the last character that fits. When even the first does not fit,
      // as with a character of two units at limit 1, fit is 0 and the cut falls after that one
      // character, so each pass removes at least one.
      cut = fit ? fit : i;  // at the limit (one character at least)
      skip = 0;
    }
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + skip);
  }
  pieces.emplace_back(text);
  return pieces;
}

std::string continued_rows_message(std::string_view workbook, const std::vector<ContinuedRow>& rows) {
  const std::string n(workbook), limit = grouped(kCellChars);
  std::vector<std::string> ja, en;
  for (const ContinuedRow& r : rows) {
    // A row continued into a single added row is named once; more than one gives a range, as in
    // "rows 5–7".
    const std::string first = std::to_string(r.first_added), last = std::to_string(r.last_added);
    const bool one = r.first_added == r.last_added;
    ja.push_back(std::to_string(r.row) + "行目（" + (one ? first : first + "〜" + last) + "行目に続けました）");
    en.push_back("row " + std::to_string(r.row) + " in " + (one ? "row " + first : "rows " + first + "–" + last));
  }
  return "「" + n + "」の" + tx::join(ja, "、") + "の文は、1つのセルに入る長さ（" + limit +
         "文字）を超えるため、下に加えた行の同じ列に続けて書きました。翻訳したブックを字幕に戻すと、続きの行は上の行の"
         "字幕に入ります。 "
         "(Texts of " +
         n + " longer than one cell holds (" + limit +
         " characters) go on in the same column of rows added below them: " + tx::join(en, ", ") +
         ". Converted back to subtitles, those rows join the cue above.)";
}

}  // namespace core::ooxml
