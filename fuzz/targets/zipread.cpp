// The reading of uploaded .xlsx and .docx files before any library sees
// them: the ZIP reader with its DEFLATE decoder, the worksheet scanner and
// the cutting of texts into cell-sized pieces and the decoding of a cell's
// escapes, the number formats a cell's value is shown through, and the check
// of a file just written. Every input is read as an archive, as raw DEFLATE
// data, as a worksheet's XML, as a cell's text and as a number format.
//
// Checks: nothing crashes or reads out of bounds; an entry never hands out
// more than its declared size, and one read to its end hands out exactly
// that; the worksheet's facts do not depend on the pieces its XML comes in;
// every piece of a text fits the limit, and the pieces with what was left
// out between them (nothing, or one white-space character) are the text.
#include <algorithm>

#include "core/number_format.hpp"
#include "core/ooxml.hpp"
#include "core/text.hpp"
#include "core/zipread.hpp"
#include "fuzz_common.hpp"

namespace {

namespace tx = core::text;

void check_archive(std::string_view bytes) {
  try {
    core::zip::Reader reader(core::zip::memory_source(bytes), 64);
    for (size_t k = 0; k < reader.entries().size(); ++k) {
      const uint64_t declared = reader.entries()[k].size;
      uint64_t seen = 0;
      try {
        reader.read(k, [&](std::string_view piece) {
          seen += piece.size();
          FUZZ_CHECK(seen <= declared, "entry " + std::to_string(k) + " hands out more than its declared size");
          return true;
        });
        FUZZ_CHECK(seen == declared, "entry " + std::to_string(k) + " read whole is not its declared size");
      } catch (const core::zip::ZipError&) {
      }
    }
  } catch (const core::zip::ZipError&) {
  }
}

void check_inflate(std::string_view bytes) {
  size_t at = 0;
  try {
    core::zip::inflate(
        [&](char* out, size_t n) {
          n = std::min(n, bytes.size() - at);
          std::copy(bytes.data() + at, bytes.data() + at + n, out);
          at += n;
          return n;
        },
        [](std::string_view piece) { return piece.size() <= 32768; });
  } catch (const core::zip::ZipError&) {
  }
}

void check_sheet(std::string_view xml, size_t step) {
  core::ooxml::SheetScanner whole, pieces;
  whole.feed(xml);
  for (size_t at = 0; at < xml.size(); at += step) pieces.feed(xml.substr(at, step));
  const auto &a = whole.facts(), &b = pieces.facts();
  FUZZ_CHECK(a.formulas_uncomputed == b.formulas_uncomputed, "formulas differ in pieces of " + std::to_string(step));
  FUZZ_CHECK(a.merged.size() == b.merged.size(), "merged ranges differ in pieces of " + std::to_string(step));
}

void check_pieces(std::string_view text, size_t limit) {
  const std::vector<std::string> pieces = core::ooxml::cell_pieces(text, limit);
  // Where the pieces read so far may end in the text: each piece follows the
  // one before right away, or after one white-space character.
  std::vector<size_t> ends = {0};
  for (size_t k = 0; k < pieces.size(); ++k) {
    const std::string& p = pieces[k];
    FUZZ_CHECK(core::ooxml::utf16_length(p) <= limit, fuzz::show(p) + " is longer than " + std::to_string(limit));
    std::vector<size_t> next;
    for (size_t at : ends) {
      std::vector<size_t> starts = {at};
      if (k > 0 && at < text.size()) {
        size_t after = at;
        if (tx::is_space(tx::next_cp(text, after))) starts.push_back(after);
      }
      for (size_t s : starts)
        if (text.substr(s, p.size()) == p && std::find(next.begin(), next.end(), s + p.size()) == next.end())
          next.push_back(s + p.size());
    }
    FUZZ_CHECK(!next.empty(),
               "piece " + std::to_string(k) + " " + fuzz::show(p) + " is not where it belongs in " + fuzz::show(text));
    ends = std::move(next);
  }
  FUZZ_CHECK(std::find(ends.begin(), ends.end(), text.size()) != ends.end(),
             "the pieces leave out part of " + fuzz::show(text));
}

// The escapes of a cell's text: the text stays UTF-8, and a text without
// "_x" comes back as it is.
void check_escapes(std::string_view text) {
  const std::string decoded = core::ooxml::decode_escapes(text);
  FUZZ_CHECK(fuzz::valid_utf8(decoded), "decoding " + fuzz::show(text) + " gives no UTF-8");
  if (text.find("_x") == std::string_view::npos) FUZZ_CHECK(decoded == text, "decoding changed " + fuzz::show(text));
}

// A number format code (after the first 8 bytes, the value) as a cell shows
// a value through it: nothing crashes, and a code of UTF-8 shows UTF-8.
void check_number_format(std::string_view bytes) {
  if (bytes.size() < 8) return;
  double value = 0;
  std::copy(bytes.data(), bytes.data() + 8, reinterpret_cast<char*>(&value));
  const std::string_view code = bytes.substr(8);
  for (const auto system : {core::numfmt::DateSystem::Y1900, core::numfmt::DateSystem::Y1904}) {
    const auto shown = core::numfmt::render(value, code, system);
    if (shown && fuzz::valid_utf8(code))
      FUZZ_CHECK(fuzz::valid_utf8(*shown), "the format " + fuzz::show(code) + " shows no UTF-8");
  }
}

// The check of a file the application has just written: past the limits or
// not, or refused as no file of its kind, and nothing else.
void check_limits(std::string_view bytes) {
  for (const auto kind : {core::ooxml::Kind::Workbook, core::ooxml::Kind::Document}) {
    try {
      core::ooxml::limit_passed(bytes, kind);
    } catch (const core::Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::bytes(data, size);
  check_archive(bytes);
  check_inflate(bytes);
  check_sheet(bytes, 1 + (size ? data[0] % 13 : 0));
  check_number_format(bytes);
  check_limits(bytes);
  if (fuzz::valid_utf8(bytes)) {
    check_pieces(bytes, 2 + (size ? data[size - 1] % 40 : 0));
    check_escapes(bytes);
  }
  return 0;
}
