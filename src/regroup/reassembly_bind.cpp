// The reassembly functions of regroup_ops: repair of pasted translations, the
// translate button's handler, the bilingual workbook and cue triples.
#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "core/workbook.hpp"
#include "regroup/reassembly_core.hpp"
#include "regroup/regroup.hpp"
#include "regroup/regroup_core.hpp"

namespace regroup {

namespace tx = core::text;
namespace ra = reassembly;
using namespace pybind11::literals;

namespace {

std::string text_arg(py::handle v) {
  if (!py::isinstance<py::str>(v))
    throw core::type_error("expected string or bytes-like object, got '" +
                           std::string(py::str(py::type::handle_of(v).attr("__name__"))) + "'");
  return core::bridge::utf8(v);
}

std::string path_arg(py::handle v, const char* what) {
  if (!py::isinstance<py::str>(v))
    throw core::type_error(std::string(what) + " must be a path text, not '" +
                           std::string(py::str(py::type::handle_of(v).attr("__name__"))) + "'");
  return core::bridge::utf8(v);
}

py::list to_pylist(const std::vector<std::string>& items) {
  py::list out;
  for (const std::string& s : items) out.append(py::str(s));
  return out;
}

py::object opt_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); }

std::optional<double> from_opt_float(py::handle v) {
  if (v.is_none()) return std::nullopt;
  return py::cast<double>(v);
}

// The module's parse_segments on a list of lines, its triples brought back.
std::vector<ra::Triple> read_triples(py::handle m, py::handle lines) {
  std::vector<ra::Triple> out;
  for (py::handle t : m.attr("parse_segments")(lines)) {
    py::tuple tri = py::reinterpret_borrow<py::object>(t);
    out.push_back({py::cast<std::string>(tri[0]), from_opt_float(tri[1]), from_opt_float(tri[2])});
  }
  return out;
}

bool subtitle_ending(const std::string& lowered) { return tx::endswith(lowered, ".vtt") || tx::endswith(lowered, ".srt"); }

}  // namespace

py::object correct_srt_format_from_text(py::handle, const Args& a) {
  return py::str(ra::join_cues(ra::repair_srt(text_arg(a[0]))));
}

py::object correct_vtt_format_from_text(py::handle m, const Args& a) {
  std::string text = text_arg(a[0]);
  auto header_removal = [&](std::string s) { return py::cast<std::string>(m.attr("webvtt_remover")(s)); };
  return py::str(std::string(ra::kVttHeader) + ra::join_cues(ra::repair_vtt(text, header_removal)));
}

py::object parse_segments(py::handle, const Args& a) {
  std::vector<std::string> lines;
  for (py::handle item : a[0]) {
    if (!py::isinstance<py::str>(item))
      throw core::Error(core::ErrKind::Attribute,
                        "'" + std::string(py::str(py::type::handle_of(item).attr("__name__"))) +
                            "' object has no attribute 'strip'");
    lines.push_back(core::bridge::utf8(item));
  }
  auto on_error = [](const std::vector<std::string>& pieces, const std::string& message) {
    core::bridge::print("Error parsing time: " + std::string(py::repr(to_pylist(pieces))) + ", " + message);
  };
  py::list out;
  for (const ra::Triple& t : ra::parse_segments(lines, native::time_to_seconds, on_error))
    out.append(py::make_tuple(t.text, opt_float(t.start), opt_float(t.end)));
  return std::move(out);
}

py::object create_excel(py::handle m, const Args& a) {
  const std::string output_file = path_arg(a[0], "output_file");
  const std::string ja_path = path_arg(a[1], "output_ja_file_path");
  const std::string out_lower = tx::lower(output_file);
  const std::string ja_lower = tx::lower(ja_path);
  if (!subtitle_ending(ja_lower)) throw core::value_error("Unsupported file format");

  std::vector<ra::Triple> english;
  if (subtitle_ending(out_lower)) {
    py::object lines = to_pylist(tx::readlines(core::fs::read_text(output_file)));
    if (tx::endswith(out_lower, ".vtt")) lines = m.attr("webvtt_rm")(lines);
    english = read_triples(m, lines);
  }

  // The Japanese file as the codecs reader gives it: strict UTF-8, line ends
  // kept as written, lines cut at every Unicode line boundary.
  std::string ja_bytes = core::fs::read_bytes(ja_path);
  core::fs::check_utf8(ja_bytes);
  py::object ja_lines = to_pylist(tx::splitlines(ja_bytes, true));
  if (tx::endswith(ja_lower, ".vtt")) ja_lines = m.attr("webvtt_rm")(ja_lines);
  std::vector<ra::Triple> japanese = read_triples(m, ja_lines);

  auto skipped = [](const std::string& text) { core::bridge::print("Skipping segment due to missing time: " + text); };
  py::list rows;
  for (const ra::PairRow& r : ra::pair_rows(english, japanese, skipped)) {
    const ra::Triple& en = english[r.english];
    py::dict row;
    row["ID"] = py::int_(r.id);
    row["Start"] = m.attr("convert_seconds_to_time")(*en.start);
    row["End"] = m.attr("convert_seconds_to_time")(*en.end);
    row["English Subtitle"] = py::str(en.text);
    row["Japanese Subtitle"] = py::str(japanese[r.japanese].text);
    rows.append(row);
  }

  std::string workbook = core::path::splitext(output_file).first + ".xlsx";
  py::object df = m.attr("pd").attr("DataFrame")(rows);
  core::workbook::write_subtitle_workbook(m, df, workbook);
  return py::str(workbook);
}

py::object vtt_translate(py::handle m, const Args& a) {
  if (a[0].is_none() || a[1].is_none() || a[2].is_none()) return py::none();
  const std::string input_file = path_arg(a[0], "input_file");
  auto [stem, ext] = core::path::splitext(core::path::basename(input_file));
  const std::string lext = tx::lower(ext);
  if (lext != ".srt" && lext != ".vtt") throw core::value_error("Unsupported file format");
  const bool vtt = lext == ".vtt";

  std::string repaired =
      py::cast<std::string>(m.attr(vtt ? "correct_vtt_format_from_text" : "correct_srt_format_from_text")(a[1]));

  // Keep only cues whose timing line the subtitle readers accept (a table's
  // header row, for one, is no cue), and refuse a paste without any cue.
  std::string_view body = repaired;
  std::string prefix;
  if (vtt && tx::startswith(body, ra::kVttHeader)) {
    prefix = std::string(ra::kVttHeader);
    body.remove_prefix(ra::kVttHeader.size());
  }
  std::string content;
  if (auto cues = ra::split_joined(body)) {
    std::vector<ra::Cue> kept;
    for (ra::Cue& c : *cues)
      if (ra::readable_timing(c[1], vtt)) kept.push_back(std::move(c));
    if (kept.empty()) throw core::value_error("No subtitle cue was found in the pasted text");
    content = prefix + ra::join_cues(kept);
  } else {
    if (tx::strip(body).empty()) throw core::value_error("No subtitle cue was found in the pasted text");
    content = repaired;
  }

  std::string folder = core::fs::make_run_folder(py::cast<std::string>(m.attr("tempfile").attr("gettempdir")()));
  std::string ja_path = core::path::join(folder, stem + "_ed_ja" + lext);
  core::fs::write_file_atomic(ja_path, content + "\n");

  py::object workbook = m.attr("create_excel")(a[2], ja_path);
  py::list one;
  one.append(py::str(ja_path));
  py::object split = m.attr("t8").attr("process_files")(one)[py::int_(0)];

  py::list result;
  result.append(py::str(ja_path));
  result.append(split);
  result.append(workbook);
  return std::move(result);
}

}  // namespace regroup
