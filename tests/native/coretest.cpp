// Test module: exposes the native text layer so the test suite can compare it
// with Python's own re, csv, str, os.path and float behaviour.
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <chrono>

#include "core/csv_reader.hpp"
#include "core/dictsub.hpp"
#include "core/number_text.hpp"
#include "core/ooxml.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/zipread.hpp"
#include "core/zipstore.hpp"
#include "glue/pybridge.hpp"

namespace py = pybind11;
using core::regex::Match;
using core::regex::Regex;

namespace {

// Code point indexes of byte offsets; counts from the last answer, forward
// or back, so that the offsets of finditer (increasing from match to match,
// each group near its match) convert in linear time.
struct CpIndex {
  // The byte offset converted last and its code point index, both starting at the beginning of the
  // subject.
  size_t last_byte = 0, last_cp = 0;
  // A negative offset maps to -1. Going forward counts the code points in the gap, and going back
  // subtracts them: on "日本a", byte 6 gives 2, then byte 3 gives 2 - 1 = 1. The cache is relative
  // to one subject, so an instance must not be reused across strings.
  long operator()(std::string_view s, long byte) {
    if (byte < 0) return -1;
    size_t b = static_cast<size_t>(byte);
    if (b >= last_byte)
      last_cp += core::text::cp_count(s.substr(last_byte, b - last_byte));
    else
      last_cp -= core::text::cp_count(s.substr(b, last_byte - b));
    last_byte = b;
    return static_cast<long>(last_cp);
  }
};

// Python's pos counts code points while Regex takes bytes. The walk stops at the end of s, so a
// pos beyond the text gives s.size().
size_t byte_offset(std::string_view s, size_t cp) {
  size_t i = 0;
  for (size_t k = 0; k < cp && i < s.size(); ++k) core::text::next_cp(s, i);
  return i;
}

// (groups, spans) of a match: groups as Python's m.groups() with group 0 first,
// spans in code points.
py::object match_obj(const std::optional<Match>& m, CpIndex* shared_index = nullptr) {
  // No match gives None, and an unmatched group gives None in groups. Without a shared index, a
  // fresh one counts from the start of the subject.
  if (!m) return py::none();
  CpIndex own;
  CpIndex& cp_index = shared_index ? *shared_index : own;
  py::list groups, spans;
  for (int g = 0; g <= m->groups(); ++g) {
    if (m->matched(g))
      groups.append(py::str(std::string(m->group(g))));
    else
      groups.append(py::none());
    // One after the other: the order in which arguments are evaluated is not fixed.
    long start = cp_index(m->subject, m->spans[2 * g]);
    long end = cp_index(m->subject, m->spans[2 * g + 1]);
    spans.append(py::make_tuple(start, end));
  }
  return py::make_tuple(py::tuple(groups), py::tuple(spans));
}

// Each row is converted with py::cast, making a Python list of row lists.
py::list rows_obj(const core::csv::Rows& rows) {
  py::list out;
  for (const auto& r : rows) out.append(py::cast(r));
  return out;
}

// Maps a predicate name from the Python tests to core::text; an unknown name reaches Python as
// ValueError.
bool predicate(const std::string& name, char32_t c) {
  using namespace core::text;
  if (name == "isspace") return is_space(c);
  if (name == "isalpha") return is_alpha(c);
  if (name == "isword") return is_word(c);
  if (name == "isdecimal") return is_decimal(c);
  if (name == "isdigit") return is_digit(c);
  if (name == "isprintable") return is_printable(c);
  throw py::value_error("unknown predicate " + name);
}

}  // namespace

PYBIND11_MODULE(coretest, m) {
  glue::bridge::init_module(m);

  // --- regular expressions
  m.def(
      "re_search",
      [](const std::string& p, int flags, const std::string& s, size_t pos) {
        // pos arrives in code points and is converted to a byte offset before the search.
        return match_obj(Regex(p, flags).search(s, byte_offset(s, pos)));
      },
      py::arg("pattern"), py::arg("flags"), py::arg("s"), py::arg("pos") = 0);
  m.def(
      "re_match",
      [](const std::string& p, int flags, const std::string& s, size_t pos) {
        return match_obj(Regex(p, flags).match(s, byte_offset(s, pos)));
      },
      py::arg("pattern"), py::arg("flags"), py::arg("s"), py::arg("pos") = 0);
  m.def("re_fullmatch",
        [](const std::string& p, int flags, const std::string& s) { return match_obj(Regex(p, flags).fullmatch(s)); });
  // One CpIndex serves every match, so the rising offsets are converted in one pass over s.
  m.def("re_finditer", [](const std::string& p, int flags, const std::string& s) {
    py::list out;
    CpIndex index;
    for (const Match& x : Regex(p, flags).finditer(s)) out.append(match_obj(x, &index));
    return out;
  });
  // As in re.findall, with at most one group each item is the row's first string, otherwise a
  // tuple of the whole row.
  m.def("re_findall", [](const std::string& p, int flags, const std::string& s) {
    Regex rx(p, flags);
    py::list out;
    for (auto& row : rx.findall(s)) {
      if (rx.groups() <= 1)
        out.append(py::str(row[0]));
      else
        out.append(py::tuple(py::cast(row)));
    }
    return out;
  });
  m.def(
      "re_sub",
      [](const std::string& p, int flags, const std::string& repl, const std::string& s, size_t count) {
        return Regex(p, flags).sub(repl, s, count);
      },
      py::arg("pattern"), py::arg("flags"), py::arg("repl"), py::arg("s"), py::arg("count") = 0);
  m.def(
      "re_sub_fn",
      [](const std::string& p, int flags, const py::function& fn, const std::string& s, size_t count) {
        // The callback gets the same (groups, spans) value as re_search, and shares one CpIndex
        // across calls as re_finditer does. Its Python result must be a str, or the cast throws.
        CpIndex index;
        return Regex(p, flags).sub_fn([&](const Match& x) { return py::cast<std::string>(fn(match_obj(x, &index))); },
                                      s, count);
      },
      py::arg("pattern"), py::arg("flags"), py::arg("fn"), py::arg("s"), py::arg("count") = 0);
  m.def(
      "re_split",
      [](const std::string& p, int flags, const std::string& s, size_t maxsplit) {
        return Regex(p, flags).split(s, maxsplit);
      },
      py::arg("pattern"), py::arg("flags"), py::arg("s"), py::arg("maxsplit") = 0);
  m.def("re_groups", [](const std::string& p, int flags) { return Regex(p, flags).groups(); });
  m.def("re_group_index",
        [](const std::string& p, int flags, const std::string& name) { return Regex(p, flags).group_index(name); });
  // For bench/bench_regex.py: the seconds one operation of the engine takes,
  // run as the application's code runs it, on a pattern compiled beforehand
  // and subjects already in UTF-8: "search", "match" or "fullmatch" on each
  // subject, or "finditer", "sub" (with the template repl) or "sub_fn" (with a
  // function giving back the whole match) over each. Also returns what it
  // found, to be checked against Python's: the number of matches, and for
  // sub and sub_fn the texts.
  m.def("re_time", [](const std::string& op, const std::string& p, int flags, const std::vector<std::string>& subjects,
                      const std::string& repl) {
    // Compiling before t0 keeps it out of the timing.
    Regex rx(p, flags);
    size_t found = 0;
    std::vector<std::string> texts;
    // Replaces each match with itself, so sub_fn's texts should equal the subjects.
    auto whole = [](const Match& x) { return std::string(x.group()); };
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& s : subjects) {
      if (op == "search")
        found += rx.search(s).has_value();
      else if (op == "match")
        found += rx.match(s).has_value();
      else if (op == "fullmatch")
        found += rx.fullmatch(s).has_value();
      else if (op == "finditer")
        found += rx.finditer(s).size();
      else if (op == "sub")
        texts.push_back(rx.sub(repl, s));
      else if (op == "sub_fn")
        texts.push_back(rx.sub_fn(whole, s));
      else
        throw py::value_error("unknown operation " + op);
    }
    // duration<double> holds the elapsed time in seconds.
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    return py::make_tuple(took.count(), found, texts);
  });
  m.def("re_escape", &core::regex::escape);
  // Returns the cached entry's address, so two calls with the same pattern and flags can be
  // compared for one shared compiled object.
  m.def("re_cached_id",
        [](const std::string& p, int flags) { return reinterpret_cast<uintptr_t>(&core::regex::cached(p, flags)); });
  // A group name maps to its position in names plus 1, since groups count from 1; an unknown name
  // maps to -1. The result is the template's literal.
  m.def("template_compile", [](const std::string& repl, int groups, std::vector<std::string> names) {
    core::regex::Template t(repl, groups, [&](std::string_view n) {
      for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == n) return static_cast<int>(k) + 1;
      return -1;
    });
    return t.literal();
  });

  // --- csv and dictionaries
  m.def("csv_read", [](const std::string& text) { return rows_obj(core::csv::read(text)); });
  // The address of the rows lets a test see whether two calls for the same path give the same
  // object.
  m.def("csv_read_file", [](const std::string& path) {
    auto rows = core::csv::read_file(path);
    return py::make_tuple(rows_obj(*rows), reinterpret_cast<uintptr_t>(rows.get()));
  });
  m.def("dict_entry_apply",
        [](const std::string& find, const std::string& repl, bool front_only, const std::string& text) {
          core::dict::Entry e(find, repl, front_only ? core::dict::Boundary::FrontOnly : core::dict::Boundary::Both);
          return e.apply(text);
        });
  // front_only picks Boundary::FrontOnly, otherwise Both. first_row and exact_fields pass straight
  // to from_rows.
  m.def("dict_apply_rows", [](const core::csv::Rows& rows, bool front_only, size_t first_row, size_t exact_fields,
                              const std::vector<std::string>& texts) {
    auto d = core::dict::Dictionary::from_rows(
        rows, front_only ? core::dict::Boundary::FrontOnly : core::dict::Boundary::Both, first_row, exact_fields);
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(d.apply(t));
    return out;
  });
  m.def("dict_load_apply",
        [](const std::string& path, bool front_only, size_t first_row, size_t exact_fields, const std::string& text) {
          auto d = core::dict::load(path, front_only ? core::dict::Boundary::FrontOnly : core::dict::Boundary::Both,
                                    first_row, exact_fields);
          return py::make_tuple(d->apply(text), reinterpret_cast<uintptr_t>(d.get()));
        });

  // --- str and os.path
  m.def("strip", [](const std::string& s) { return std::string(core::text::strip(s)); });
  // The result is copied into a std::string before s, which it may point into, goes out of scope.
  m.def("lstrip", [](const std::string& s) { return std::string(core::text::lstrip(s)); });
  m.def("rstrip_chars",
        [](const std::string& s, const std::string& c) { return std::string(core::text::rstrip_chars(s, c)); });
  m.def("split_ws", &core::text::split_ws, py::arg("s"), py::arg("maxsplit") = -1);
  m.def("split", &core::text::split, py::arg("s"), py::arg("sep"), py::arg("maxsplit") = -1);
  m.def("splitlines", &core::text::splitlines, py::arg("s"), py::arg("keepends") = false);
  m.def("isdigit", &core::text::isdigit);
  m.def("isspace", &core::text::isspace);
  m.def("lower", &core::text::lower);
  m.def("upper", &core::text::upper);
  m.def("replace", &core::text::replace);
  m.def("count", &core::text::count);
  m.def("cp_count", &core::text::cp_count);
  m.def("universal_newlines", &core::text::universal_newlines);
  m.def("readlines", &core::text::readlines);
  m.def("drop_bom", [](const std::string& s) { return std::string(core::text::drop_bom(s)); });
  // Looks the predicate up by name for each code point, so an unknown name fails on the first one;
  // an empty s returns "".
  m.def("classify", [](const std::string& name, const std::string& s) {
    // One "0"/"1" per code point of s.
    std::string out;
    size_t i = 0;
    while (i < s.size()) out.push_back(predicate(name, core::text::next_cp(s, i)) ? '1' : '0');
    return out;
  });
  // One decimal_value per code point of s, in order.
  m.def("decimal_values", [](const std::string& s) {
    std::vector<int> out;
    size_t i = 0;
    while (i < s.size()) out.push_back(core::text::decimal_value(core::text::next_cp(s, i)));
    return out;
  });
  m.def("basename", &core::path::basename);
  m.def("dirname", &core::path::dirname);
  m.def("path_join", &core::path::join);
  m.def("splitext", &core::path::splitext);

  // --- files
  m.def("zip_write_stored",
        [](const std::string& zip_path, const std::vector<std::pair<std::string, std::string>>& files) {
          // Each pair is the file on disk and its name in the archive.
          std::vector<core::zip::Entry> entries;
          for (const auto& [path, arcname] : files) entries.push_back({path, arcname});
          core::zip::write_stored(zip_path, entries);
        });
  // The reader copies up to n bytes from data and returns 0 once all are used. The writer appends
  // each piece and returns true to keep inflating.
  m.def("zip_inflate", [](const py::bytes& data) {
    const std::string in = data;
    size_t at = 0;
    std::string out;
    core::zip::inflate(
        [&](char* buffer, size_t n) {
          n = std::min(n, in.size() - at);
          std::copy(in.data() + at, in.data() + at + n, buffer);
          at += n;
          return n;
        },
        [&](std::string_view piece) {
          out.append(piece);
          return true;
        });
    return py::bytes(out);
  });
  m.def("cell_pieces", &core::ooxml::cell_pieces, py::arg("text"), py::arg("limit") = core::ooxml::kCellChars);

  // --- numbers
  m.def("num_repr", &core::num::repr);
  // The number helpers are exposed directly, with their C++ signatures as the Python ones.
  m.def("format_fixed", &core::num::format_fixed);
  m.def("zero_pad", &core::num::zero_pad);
  m.def("format_int", &core::num::format_int);
  m.def("divmod", &core::num::divmod);
  m.def("floordiv", &core::num::floordiv);
  m.def("mod", &core::num::mod);
  m.def("parse_float", &core::num::parse_float);
}
