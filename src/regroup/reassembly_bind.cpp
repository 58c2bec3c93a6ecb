// The reassembly functions of regroup_ops: repair of pasted translations, the
// translate button's handler, the bilingual workbook and cue triples.
#include <unistd.h>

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
  ra::Pairing pairing = ra::pair_rows(english, japanese, skipped);
  if (pairing.by_times)
    core::bridge::print(std::to_string(english.size()) + " English and " + std::to_string(japanese.size()) +
                        " Japanese cues, paired by their times: " + std::to_string(pairing.english_alone) +
                        " English and " + std::to_string(pairing.japanese_alone) + " Japanese cues did not match");
  auto clock = [&](const std::optional<double>& t) { return t ? m.attr("convert_seconds_to_time")(*t) : py::none(); };
  py::list rows;
  for (const ra::PairRow& r : pairing.rows) {
    // A row without a partner keeps that side's cells empty; a Japanese cue
    // alone shows its own times.
    const ra::Triple* en = r.english ? &english[*r.english] : nullptr;
    const ra::Triple* ja = r.japanese ? &japanese[*r.japanese] : nullptr;
    const ra::Triple& timed = en ? *en : *ja;
    py::dict row;
    row["ID"] = en ? py::object(py::int_(*r.english + 1)) : py::object(py::none());
    row["Start"] = clock(timed.start);
    row["End"] = clock(timed.end);
    row["English Subtitle"] = en ? py::object(py::str(en->text)) : py::object(py::none());
    row["Japanese Subtitle"] = ja ? py::object(py::str(ja->text)) : py::object(py::none());
    rows.append(row);
  }

  std::string workbook = core::path::splitext(output_file).first + ".xlsx";
  // Object columns keep whole IDs beside the empty ID of a Japanese cue alone.
  py::object df = pairing.japanese_alone ? m.attr("pd").attr("DataFrame")(rows, "dtype"_a = "object")
                                         : m.attr("pd").attr("DataFrame")(rows);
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

  // Japanese machine translation writes cue numbers and times with
  // full-width digits and marks; the repair reads them in ASCII.
  py::str pasted(ra::ascii_cue_headers(text_arg(a[1])));
  std::string repaired =
      py::cast<std::string>(m.attr(vtt ? "correct_vtt_format_from_text" : "correct_srt_format_from_text")(pasted));

  // Keep the cues whose times a reader takes, written so that the caption
  // reader takes them too (a table's header row, for one, is no cue), and
  // refuse a paste without any cue.
  std::string_view body = repaired;
  std::string prefix;
  if (vtt && tx::startswith(body, ra::kVttHeader)) {
    prefix = std::string(ra::kVttHeader);
    body.remove_prefix(ra::kVttHeader.size());
  }
  std::string content;
  if (auto cues = ra::split_joined(body)) {
    auto dropped = [](const ra::Cue& c) {
      core::bridge::print("Dropping the pasted cue " + c[0] + ", its times cannot be read: " + c[1] + " " + c[2]);
    };
    std::vector<ra::Cue> kept = ra::writable_cues(std::move(*cues), vtt, dropped);
    if (kept.empty()) throw core::value_error("No subtitle cue was found in the pasted text");
    content = prefix + ra::join_cues(kept);
  } else {
    if (tx::strip(body).empty()) throw core::value_error("No subtitle cue was found in the pasted text");
    content = repaired;
  }

  std::string folder = core::fs::make_run_folder(py::cast<std::string>(m.attr("tempfile").attr("gettempdir")()));
  std::string ja_path = core::path::join(folder, stem + "_ed_ja" + lext);
  core::fs::write_file_atomic(ja_path, content + "\n");

  // A call that fails leaves none of its result files behind.
  py::object workbook = py::none();
  try {
    workbook = m.attr("create_excel")(a[2], ja_path);
    py::list one;
    one.append(py::str(ja_path));
    py::object split = m.attr("t8").attr("process_files")(one)[py::int_(0)];
    py::list result;
    result.append(py::str(ja_path));
    result.append(split);
    result.append(workbook);
    return std::move(result);
  } catch (...) {
    ::unlink(ja_path.c_str());
    try {
      if (py::isinstance<py::str>(workbook)) ::unlink(core::bridge::utf8(workbook).c_str());
    } catch (...) {
      // a path that cannot be encoded names no file this call wrote
    }
    ::rmdir(folder.c_str());  // this call's own folder, gone when nothing else is in it
    throw;
  }
}

}  // namespace regroup
