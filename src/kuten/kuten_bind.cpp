// The functions of kuten_ops: caption records and srt items in and out of the
// native split rule, caption files read, split and written natively, and the
// batch driver.
#include <exception>
#include <set>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "core/zipstore.hpp"
#include "kuten/kuten.hpp"
#include "kuten/kuten_core.hpp"

#include <datetime.h>  // after Python.h (through pybind11)

namespace kuten {

namespace tx = core::text;
using namespace pybind11::literals;

namespace {

constexpr Micros kMicrosPerDay = 86400LL * 1000000LL;

using glue::bridge::type_name;

// PyDateTime_IMPORT fills PyDateTimeAPI once; every conversion below calls this first, because the
// PyDelta macros read through that table. A failed import leaves a Python error set, which is
// raised here.
void ensure_datetime_api() {
  if (!PyDateTimeAPI) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
  }
}

// Whole microseconds: days × 86,400,000,000 plus seconds × 1,000,000 plus microseconds. timedelta
// keeps seconds in 0..86399 and microseconds in 0..999999. Days are bounded by kMaxSpan /
// kMicrosPerDay before the product is taken, so it cannot overflow. Example:
// timedelta(seconds=1.5) is 0 days, 1 s, 500000 µs, giving 1,500,000.
Micros to_micros(py::handle v) {
  ensure_datetime_api();
  if (!PyDelta_Check(v.ptr())) throw core::type_error("expected a timedelta, got '" + type_name(v) + "'");
  long long days = PyDateTime_DELTA_GET_DAYS(v.ptr());
  if (days > kMaxSpan / kMicrosPerDay || days < -kMaxSpan / kMicrosPerDay)
    throw core::value_error("time span too large for a subtitle: " + glue::bridge::str(v));
  return days * kMicrosPerDay + static_cast<Micros>(PyDateTime_DELTA_GET_SECONDS(v.ptr())) * 1000000LL +
         PyDateTime_DELTA_GET_MICROSECONDS(v.ptr());
}

py::object to_delta(Micros us) {
  ensure_datetime_api();
  // The split is floored so that the remainder is always in [0, one day). Example: -1 µs gives
  // days 0 and rest -1, which is corrected to days -1 and rest 86,399,999,999, that is
  // timedelta(-1, 86399, 999999), Python's own normal form.
  Micros days = us / kMicrosPerDay;
  Micros rest = us % kMicrosPerDay;
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  PyObject* d =
      PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(rest / 1000000), static_cast<int>(rest % 1000000));
  if (!d) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(d);
}

std::string str_arg(py::handle v, const char* what) {
  // Any other type raises a TypeError naming `what` and the type. A str subclass passes, since
  // this is an isinstance check.
  if (!py::isinstance<py::str>(v))
    throw core::type_error(std::string(what) + " must be str, not '" + type_name(v) + "'");
  return glue::bridge::utf8(v);
}

// A path argument: a str, as the file system's bytes.
std::string path_arg(py::handle v, const char* what) {
  // The same check as str_arg, but the text becomes the bytes the file system uses for it.
  if (!py::isinstance<py::str>(v))
    throw core::type_error(std::string(what) + " must be str, not '" + type_name(v) + "'");
  return glue::bridge::path_text(v);
}

// A file's name (no folder) for a message; bytes that are not UTF-8 shown as \xNN.
std::string shown_name(const std::string& path) { return core::fs::shown(core::path::basename(path)); }

long long counter_arg(py::handle v) {
  // A bool also passes, since it is an int subclass, and counts as 0 or 1.
  if (!py::isinstance<py::int_>(v)) throw core::type_error("the counter must be an int, not '" + type_name(v) + "'");
  return py::cast<long long>(v);
}

// The split rule on one caption's text and times.
std::vector<Piece> split_parts(py::handle text, py::handle start, py::handle end) {
  // The text is checked before the times, so a caption whose text and times are both wrong reports
  // its text.
  std::string t = str_arg(text, "caption text");
  Micros s = to_micros(start);
  Micros e = to_micros(end);
  return split_caption(t, s, e);
}

// Appends the WebVTT pieces of one caption to out; returns the next id.
long long append_vtt_pieces(py::list& out, py::handle caption, long long id) {
  py::object seg = py::reinterpret_borrow<py::object>(caption);
  // The caption is subscripted by key, so any mapping with "text", "start" and "end" works; a
  // missing key raises KeyError from the mapping.
  py::object text = seg[py::str("text")];
  py::object start = seg[py::str("start")];
  py::object end = seg[py::str("end")];
  // Ids run on consecutively from `id`. When the split yields no piece, `id` comes back unchanged.
  for (Piece& p : split_parts(text, start, end)) {
    py::dict piece;
    piece["id"] = py::int_(id++);
    piece["start"] = to_delta(p.start);
    piece["end"] = to_delta(p.end);
    piece["text"] = py::str(p.text);
    out.append(piece);
  }
  return id;
}

// The pieces of one srt item, their texts with the brackets restored.
std::vector<Piece> srt_pieces(py::handle subtitle) {
  py::object text = subtitle.attr("content");
  py::object start = subtitle.attr("start");
  py::object end = subtitle.attr("end");
  std::vector<Piece> pieces = split_parts(text, start, end);
  for (Piece& p : pieces) p.text = bracket_restore(p.text);
  return pieces;
}

py::object srt_item(py::handle m, long long index, const Piece& p) {
  return m.attr("srt").attr("Subtitle")("index"_a = index, "start"_a = to_delta(p.start), "end"_a = to_delta(p.end),
                                        "content"_a = p.text);
}

}  // namespace

py::object parse_vtt_time(py::handle, const Args& a) {
  std::string text = str_arg(a[0], "time_str");
  std::optional<Micros> us = kuten::parse_vtt_time(text);
  // The core parser gives nothing for a text it cannot read; that becomes this ValueError quoting
  // the input.
  if (!us) throw core::value_error("Invalid time format: " + text);
  return to_delta(*us);
}

py::object format_vtt_time(py::handle, const Args& a) { return py::str(kuten::format_vtt_time(to_micros(a[0]))); }

py::object split_vtt_segment(py::handle, const Args& a) {
  long long id = counter_arg(a[1]);
  py::list pieces;
  // The next id is returned with the pieces, so a caller can number several segments in one run.
  long long next = append_vtt_pieces(pieces, a[0], id);
  return py::make_tuple(pieces, py::int_(next));
}

py::object split_vtt_captions(py::handle, const Args& a) {
  py::list out;
  // Numbering starts at 1 on each call and runs across all captions, not per caption.
  long long id = 1;
  for (py::handle caption : a[0]) id = append_vtt_pieces(out, caption, id);
  return std::move(out);
}

py::object split_srt_segment(py::handle m, const Args& a) {
  long long index = counter_arg(a[1]);
  py::list pieces;
  for (const Piece& p : srt_pieces(a[0])) pieces.append(srt_item(m, index++, p));
  return py::make_tuple(pieces, py::int_(index));
}

py::object parse_vtt_file(py::handle, const Args& a) {
  std::string path = path_arg(a[0], "file_path");
  CaptionRead read;
  {
    // The GIL is released only while the file is read and parsed, which touches no Python object.
    py::gil_scoped_release nogil;
    read = read_caption_file(core::fs::read_text(path), CaptionFile::Vtt);
  }
  // This prints before the unreadable check, so it shows even for a file that is then refused.
  glue::bridge::print("py");
  if (read.unreadable) throw core::value_error("Invalid time format: " + read.unreadable->time);
  py::list out;
  for (Caption& c : read.captions) {
    py::dict cap;
    // A caption without an id gets None rather than an empty text.
    cap["id"] = c.id ? py::object(py::str(*c.id)) : py::object(py::none());
    cap["start"] = to_delta(c.start);
    cap["end"] = to_delta(c.end);
    cap["text"] = py::str(c.text);
    out.append(cap);
  }
  return std::move(out);
}

py::object save_vtt_file(py::handle, const Args& a) {
  std::string path = path_arg(a[1], "file_path");
  // Every caption is read first, so a bad one leaves no half-written file.
  std::vector<Caption> captions;
  for (py::handle caption : a[0]) {
    py::object cap = py::reinterpret_borrow<py::object>(caption);
    Caption c;
    c.id = glue::bridge::str(cap[py::str("id")]);
    c.start = to_micros(cap[py::str("start")]);
    c.end = to_micros(cap[py::str("end")]);
    c.text = str_arg(cap[py::str("text")], "caption text");
    captions.push_back(std::move(c));
  }
  core::subs::Written written;
  {
    // The text is built, checked, then written, all without the GIL. A failed check throws before
    // the write, so no file is made.
    py::gil_scoped_release nogil;
    written = vtt_file(captions);
    core::subs::require_checked(written.text, core::subs::Format::Vtt, shown_name(path));
    core::fs::write_file_atomic(path, written.text);
  }
  // The message is empty when nothing was repaired, and only a non-empty one is shown.
  const std::string repaired = core::subs::repairs_message(shown_name(path), written.repairs);
  if (!repaired.empty()) glue::bridge::warn(repaired);
  return py::none();
}

py::object split_srt_file(py::handle, const Args& a) {
  std::string input = path_arg(a[0], "input_file");
  std::string output = path_arg(a[1], "output_file");
  SplitFile split;
  {
    py::gil_scoped_release nogil;
    split = split_file(core::fs::read_text(input), CaptionFile::Srt, shown_name(input));
    // The output is written only when the input was not refused. The refusal is raised after the
    // block, with the GIL held again.
    if (split.refusal.empty()) core::fs::write_file_atomic(output, split.output);
  }
  if (!split.refusal.empty()) throw core::value_error(split.refusal);
  for (const std::string& note : split.notes) glue::bridge::warn(note);
  return py::none();
}

py::object process_files(py::handle m, const Args& a) {
  std::string folder = glue::bridge::run_folder(m);
  std::vector<std::string> results;
  std::set<std::string> used;  // output names of this call: two inputs never share one
  // Files that could not be split: each is named on the page and the others
  // go on; when none could be, the call fails with what was wrong.
  std::vector<std::string> refused;
  std::exception_ptr only_refusal;
  for (py::handle item : a[0]) {
    std::string input = path_arg(item, "file path");
    glue::bridge::print(input);
    std::optional<CaptionFile> kind = caption_file_kind(input);
    if (!kind) {
      glue::bridge::warn("Unsupported file format: " + input);
      continue;
    }
    // Printed only for WebVTT inputs, before the split runs.
    if (*kind == CaptionFile::Vtt) glue::bridge::print("py");
    std::string output = core::path::join(folder, output_name(input, *kind, used));
    SplitFile split;
    try {
      py::gil_scoped_release nogil;
      split = split_file(core::fs::read_text(input), *kind, shown_name(input));
      // A refusal is thrown as a value error, so it joins the refused files in the catch below
      // instead of ending the call.
      if (!split.refusal.empty()) throw core::value_error(split.refusal);
      core::fs::write_file_atomic(output, split.output);
    } catch (const core::Error& e) {
      if (e.kind() != core::ErrKind::Value) throw;  // a file that cannot be opened or written
      refused.push_back(e.what());
      // The last refusal is kept whole. When it is the only failure and nothing succeeded, it is
      // rethrown as is, with its own type and message.
      only_refusal = std::current_exception();
      used.erase(core::path::basename(output));  // the name stays free for another input
      continue;
    }
    for (const std::string& note : split.notes) glue::bridge::warn(note);
    results.push_back(output);
  }
  // Example: three inputs, one refused, gives one path, one warning and no zip. Two inputs both
  // refused gives a single ValueError with both messages on separate lines. Unsupported inputs are
  // in neither list, so all-unsupported returns an empty list.
  if (results.empty() && !refused.empty()) {
    if (refused.size() == 1) std::rethrow_exception(only_refusal);
    throw core::value_error(tx::join(refused, "\n"));
  }
  for (const std::string& message : refused) glue::bridge::warn(message);
  py::list out;
  for (const std::string& r : results) out.append(glue::bridge::path_str(r));
  // The zip is made only for two or more outputs. Entries go in under their base names, and the
  // zip path comes last in the list.
  if (results.size() >= 2) {
    std::string zip_path = core::path::join(folder, "splitted_files.zip");
    std::vector<core::zip::Entry> entries;
    for (const std::string& r : results) entries.push_back({r, core::path::basename(r)});
    {
      py::gil_scoped_release nogil;
      core::zip::write_stored(zip_path, entries);
    }
    out.append(glue::bridge::path_str(zip_path));
  }
  return std::move(out);
}

// Two Nones, one for each of the caller's two outputs.
py::object clear_files(py::handle, const Args&) { return py::make_tuple(py::none(), py::none()); }

py::object process_and_display(py::handle m, const Args& a) {
  // PyObject_IsTrue gives -1 on error, which is raised. An empty list or None counts as nothing
  // uploaded.
  int truth = PyObject_IsTrue(a[0].ptr());
  if (truth < 0) throw py::error_already_set();
  if (!truth) {
    glue::bridge::warn(
        "字幕ファイルがアップロードされていません。分割する日本語のsrt/vttファイルをアップロードしてください。"
        "(No subtitle file uploaded: upload the Japanese .srt or .vtt files to split.)");
    return py::none();
  }
  // process_files is looked up on the module when this runs, so whatever the module binds under
  // that name is called.
  return m.attr("process_files")(a[0]);
}

}  // namespace kuten
