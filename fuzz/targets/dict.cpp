// The dictionary matcher against the plain definition it speeds up: for each
// row in order, re.sub(r"\b" + re.escape(find) + r"\b", replacement, text)
// (the back boundary left out for front-only dictionaries), run through the
// regex translator. Rows that feed each other and malformed templates included.
// Markup in the text (tags, override blocks) is set aside: each run of text
// between it is rewritten on its own, and the markup is kept as it stands.
//
// Input: one option byte, the dictionary as CSV text, a 0xFF byte, the text.
#include "core/csv_reader.hpp"
#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/markup.hpp"
#include "core/regex.hpp"
#include "fuzz_common.hpp"

namespace {

namespace dict = core::dict;

// Rows can make the text grow exponentially (a row with an empty text to find
// adds its replacement at every word boundary); such inputs say nothing more.
constexpr size_t kTextCap = 1 << 18;

struct Outcome {
  bool too_long = false;
  bool failed = false;
  core::ErrKind kind = core::ErrKind::Value;
  std::string text;  // the result, or the error's message
};

Outcome reference_run(const core::csv::Rows& rows, size_t first_row, dict::Boundary boundary, std::string_view text) {
  Outcome o;
  o.text = std::string(text);
  try {
    for (size_t r = first_row; r < rows.size(); ++r) {
      if (rows[r].empty()) continue;
      std::string pattern = "\\b" + core::regex::escape(rows[r][0]);
      if (boundary == dict::Boundary::Both) pattern += "\\b";
      o.text = core::regex::Regex(pattern).sub(rows[r][1], o.text);
      if (o.text.size() > kTextCap) {
        o.too_long = true;
        return o;
      }
    }
  } catch (const core::Error& e) {
    o.failed = true;
    o.kind = e.kind();
    o.text = e.what();
  }
  return o;
}

Outcome reference(const core::csv::Rows& rows, size_t first_row, dict::Boundary boundary, std::string_view text) {
  Outcome o;
  bool any = false, stop = false;
  core::markup::scan(
      text,
      [&](std::string_view run) {
        if (stop) return;
        any = true;
        Outcome r = reference_run(rows, first_row, boundary, run);
        if (r.failed || r.too_long) {
          o = std::move(r);
          stop = true;
          return;
        }
        o.text += r.text;
        if (o.text.size() > kTextCap) {
          o.too_long = true;
          stop = true;
        }
      },
      [&](std::string_view markup, const core::markup::Found&) {
        if (!stop) o.text.append(markup);
      });
  if (stop) return o;
  if (!any) {  // a malformed template is an error even where no text is
    Outcome r = reference_run(rows, first_row, boundary, "");
    if (r.failed) return r;
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const dict::Boundary boundary = (data[0] & 1) ? dict::Boundary::FrontOnly : dict::Boundary::Both;
  const size_t first_row = (data[0] & 2) ? 1 : 0;
  std::string_view rest = fuzz::bytes(data + 1, size - 1);
  size_t cut = rest.find('\xFF');
  std::string_view csv = rest.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  if (!fuzz::valid_utf8(csv) || !fuzz::valid_utf8(text)) return 0;  // not a Python str

  core::csv::Rows rows;
  dict::Dictionary d;
  try {
    rows = core::csv::read(csv);
    d = dict::Dictionary::from_rows(rows, boundary, first_row);
  } catch (const core::Error&) {
    return 0;  // a malformed file is refused before any text is seen
  }

  Outcome want = reference(rows, first_row, boundary, text);
  if (want.too_long) return 0;
  Outcome got;
  try {
    got.text = d.apply(text);
  } catch (const core::Error& e) {
    got.failed = true;
    got.kind = e.kind();
    got.text = e.what();
  }
  std::string ctx = "dictionary " + fuzz::show(csv) + " on " + fuzz::show(text) + "\nmatcher   " +
                    (got.failed ? "error " : "") + fuzz::show(got.text) + "\nreference " +
                    (want.failed ? "error " : "") + fuzz::show(want.text);
  FUZZ_CHECK(got.failed == want.failed && got.text == want.text, ctx);
  FUZZ_CHECK(!got.failed || got.kind == want.kind, ctx);
  return 0;
}
