// The csv reader against a plain reference reader of the same dialect
// (csv.reader's default: "," between fields, '"' quotes, a doubled quote for
// a quote inside quotes, records ended by CR, LF or CR LF outside quotes).
#include <optional>

#include "core/csv_reader.hpp"
#include "core/errors.hpp"
#include "fuzz_common.hpp"

namespace {

using Rows = core::csv::Rows;

constexpr size_t kFieldLimit = 131072;  // characters, as csv.field_size_limit() counts them

size_t chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

// Reads the whole text at once: a quoted field runs to the quote that is not
// doubled (line ends inside it are kept, and an unfinished one ends with the
// text); whatever follows its closing quote up to the next "," or line end is
// added as plain text, quotes included; a blank line is a record without fields.
// nullopt when a field is longer than the field limit.
std::optional<Rows> reference(std::string_view t) {
  Rows rows;
  const size_t n = t.size();
  size_t i = 0;
  auto is_nl = [&](size_t k) { return k < n && (t[k] == '\r' || t[k] == '\n'); };
  auto skip_line_end = [&] { i += (t[i] == '\r' && i + 1 < n && t[i + 1] == '\n') ? 2 : 1; };
  while (i < n) {
    if (is_nl(i)) {
      skip_line_end();
      rows.emplace_back();
      continue;
    }
    std::vector<std::string> row;
    while (true) {
      std::string field;
      if (t[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          if (t[i] == '"') {
            if (i + 1 < n && t[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          field.push_back(t[i++]);
        }
        if (!closed) {  // the text ended inside quotes: the reader keeps what it has
          if (chars(field) > kFieldLimit) return std::nullopt;
          row.push_back(std::move(field));
          rows.push_back(std::move(row));
          return rows;
        }
      }
      while (i < n && t[i] != ',' && !is_nl(i)) field.push_back(t[i++]);
      if (chars(field) > kFieldLimit) return std::nullopt;
      row.push_back(std::move(field));
      if (i < n && t[i] == ',') {
        ++i;
        if (i == n) {  // a "," at the very end opens one more, empty field
          row.emplace_back();
          break;
        }
        continue;
      }
      break;
    }
    rows.push_back(std::move(row));
    if (i < n) skip_line_end();
  }
  return rows;
}

std::string show_rows(const Rows& rows) {
  std::string out = "[";
  for (const auto& r : rows) {
    out += "[";
    for (const auto& f : r) out += fuzz::show(f) + ", ";
    out += "], ";
  }
  return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  std::optional<Rows> want = reference(text);
  Rows got;
  try {
    got = core::csv::read(text);
  } catch (const core::Error& e) {
    FUZZ_CHECK(!want, std::string("the reader refused what the reference reads: ") + e.what());
    FUZZ_CHECK(e.kind() == core::ErrKind::Value, e.what());
    return 0;
  }
  FUZZ_CHECK(want, "the reader accepted a field over the limit");
  FUZZ_CHECK(got == *want, "reader " + show_rows(got) + "\nreference " + show_rows(*want));
  return 0;
}
