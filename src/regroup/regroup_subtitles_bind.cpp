// The shared subtitle reader and writer for the application's Python modules
// (the translation-help tab, the whisper-file revival), which read and write
// subtitles the way the native modules do: _read_timing, _read_subtitles,
// _clock_text and _write_subtitles of regroup_ops.
#include "core/errors.hpp"
#include "core/subtitle_read.hpp"
#include "core/subtitle_write.hpp"
#include "regroup/regroup.hpp"

namespace regroup {

namespace subs = core::subs;
using namespace pybind11::literals;

namespace {

// Accepts exactly "srt" or "vtt", matched case by case as written, so "SRT" raises a value error
// that shows the repr of what was passed.
subs::Format format_arg(py::handle v) {
  const std::string f = glue::bridge::utf8(v);
  if (f == "srt") return subs::Format::Srt;
  if (f == "vtt") return subs::Format::Vtt;
  throw core::value_error("format must be 'srt' or 'vtt', not " + glue::bridge::shown(py::repr(v)));
}

// Maps the three tolerance names onto subs::Tolerance; any other text raises a value error that
// quotes the value given.
subs::Tolerance tolerance_arg(py::handle v) {
  const std::string t = glue::bridge::utf8(v);
  if (t == "strict") return subs::Tolerance::Strict;
  if (t == "upload") return subs::Tolerance::Upload;
  if (t == "paste") return subs::Tolerance::Paste;
  throw core::value_error("tolerance must be 'strict', 'upload' or 'paste', not " + glue::bridge::shown(py::repr(v)));
}

// A cue whose times were read has problem None, which becomes "" in the dicts below; the last
// return covers any value outside the listed cases.
const char* problem_name(subs::TimeProblem p) {
  switch (p) {
    case subs::TimeProblem::None: return "";
    case subs::TimeProblem::Form: return "form";
    case subs::TimeProblem::Range: return "range";
    case subs::TimeProblem::Negative: return "negative";
    case subs::TimeProblem::TooLarge: return "too large";
    case subs::TimeProblem::Arrow: return "arrow";
  }
  return "";
}

// A time the reader could not produce becomes None, not 0.
py::object opt_ms(const std::optional<long long>& v) { return v ? py::object(py::int_(*v)) : py::object(py::none()); }

}  // namespace

// Reads one line as a timing: None when the reader does not find a timing's shape, else a dict of
// both times in milliseconds (None where unreadable), the problem name, the times as written,
// settings and trailing text.
py::object read_timing(py::handle, const Args& a) {
  const std::string line = glue::bridge::utf8(a[0]);
  subs::TimingRead t = subs::read_timing(line, format_arg(a[1]), tolerance_arg(a[2]));
  if (!t.shaped) return py::none();
  return py::dict("start_ms"_a = opt_ms(t.start_ms), "end_ms"_a = opt_ms(t.end_ms),
                  "problem"_a = problem_name(t.problem), "start_text"_a = std::string(t.start_text),
                  "end_text"_a = std::string(t.end_text), "settings"_a = std::string(t.settings),
                  "text"_a = std::string(t.text));
}

py::object read_subtitles(py::handle, const Args& a) {
  const std::string text = glue::bridge::utf8(a[0]);
  subs::Reading r;
  {
    // Converted while the GIL is still held, because they read Python strings; only read_cues runs
    // unlocked.
    const subs::Format f = format_arg(a[1]);
    const subs::Tolerance t = tolerance_arg(a[2]);
    py::gil_scoped_release unlocked;
    r = subs::read_cues(text, f, t);
  }
  // Indexed by the enum's integer value, so these names must follow the declaration order of
  // subs::Role, and mark_names that of the mark enum.
  static const char* const role_names[] = {"header", "number", "identifier", "timing",
                                           "text",   "blank",  "block",      "stray"};
  static const char* const mark_names[] = {"", "unreadable", "text on timing", "after blank"};
  py::list cues;
  for (const subs::CueRead& c : r.cues) {
    // Only a cue without readable times gets a reason, as a (Japanese, English) pair for its
    // format.
    py::object reason = py::none();
    if (!c.timed()) {
      const subs::Reason why = subs::time_problem_reason(c.problem, r.format);
      reason = py::make_tuple(why.ja, why.en);
    }
    // An empty cue number becomes None.
    cues.append(py::dict("number"_a = c.number.empty() ? py::object(py::none()) : py::object(py::str(c.number)),
                         "identifier"_a = c.identifier, "start_ms"_a = opt_ms(c.start_ms),
                         "end_ms"_a = opt_ms(c.end_ms), "problem"_a = problem_name(c.problem),
                         "start_text"_a = c.start_text, "end_text"_a = c.end_text, "settings"_a = c.settings,
                         "text"_a = c.text, "timing_line"_a = c.timing_line, "first_line"_a = c.first_line,
                         "text_end"_a = c.text_end, "reason"_a = reason));
  }
  // lines and roles run in step: roles[i] describes lines[i] as (role, mark, cue index or None for
  // a line in no cue).
  py::list lines, roles;
  for (size_t i = 0; i < r.line_count(); ++i) {
    lines.append(py::str(std::string(r.line(i))));
    const subs::LineRole& l = r.trace[i];
    roles.append(py::make_tuple(role_names[static_cast<int>(l.role)], mark_names[static_cast<int>(l.mark)],
                                l.cue == subs::kNoCue ? py::object(py::none()) : py::object(py::int_(l.cue))));
  }
  return py::dict("cues"_a = cues, "lines"_a = lines, "roles"_a = roles, "header"_a = r.header);
}

// "unpadded" or "padded": how WebVTT hours are written.
subs::VttHours vtt_hours_arg(py::handle h) {
  // Only these two exact texts are accepted; anything else raises before a value is chosen.
  const std::string hours = glue::bridge::utf8(h);
  if (hours != "unpadded" && hours != "padded") throw core::value_error("vtt_hours must be 'unpadded' or 'padded'");
  return hours == "padded" ? subs::VttHours::Padded : subs::VttHours::Unpadded;
}

py::object clock_text(py::handle, const Args& a) {
  const long long ms = py::cast<long long>(a[0]);
  // Negative milliseconds are refused here, before formatting; e.g. ms = -1 raises.
  if (ms < 0) throw core::value_error("ms must not be negative, not " + std::to_string(ms));
  const subs::VttHours hours = vtt_hours_arg(a[2]);
  return py::str(subs::clock_text(ms, format_arg(a[1]), hours));
}

// Positional arguments: cue dicts, format, numbers, ending, vtt_hours, header, strip_lines,
// source; the two choice texts are checked before any cue is read.
py::object write_subtitles(py::handle, const Args& a) {
  subs::WriteRules rules;
  rules.format = format_arg(a[1]);
  const std::string numbers = glue::bridge::utf8(a[2]);
  const std::string ending = glue::bridge::utf8(a[3]);
  if (numbers != "place" && numbers != "kept") throw core::value_error("numbers must be 'place' or 'kept'");
  if (ending != "blank" && ending != "line") throw core::value_error("ending must be 'blank' or 'line'");
  rules.vtt_hours = vtt_hours_arg(a[4]);
  rules.numbers = numbers == "kept" ? subs::Numbers::Kept : subs::Numbers::ByPlace;
  rules.ending = ending == "line" ? subs::Ending::LineEnd : subs::Ending::BlankLine;
  rules.header = glue::bridge::utf8(a[5]);
  rules.strip_lines = py::cast<bool>(a[6]);
  std::vector<subs::OutCue> cues;
  for (py::handle item : a[0]) {
    py::dict c = py::reinterpret_borrow<py::dict>(item);
    subs::OutCue out;
    // The number is optional and passed through str(), so an int number is accepted; start_ms,
    // end_ms and text are required keys, settings optional.
    if (c.contains("number") && !c["number"].is_none()) out.number = glue::bridge::utf8(py::str(c["number"]));
    out.start_ms = py::cast<long long>(c["start_ms"]);
    out.end_ms = py::cast<long long>(c["end_ms"]);
    out.text = glue::bridge::utf8(c["text"]);
    if (c.contains("settings")) out.settings = glue::bridge::utf8(c["settings"]);
    cues.push_back(std::move(out));
  }
  // Kept as a C++ string so it stays usable after the GIL is released below.
  const std::string source = glue::bridge::utf8(a[7]);
  rules.source = source;
  subs::Written w;
  {
    // Writing and the check of the written text both run without the GIL, with the format and
    // source handed to require_checked.
    py::gil_scoped_release unlocked;
    w = subs::write(std::move(cues), rules);
    subs::require_checked(w.text, rules.format, source);
  }
  // Returns the written text together with the message built from the repairs the writer made.
  return py::make_tuple(py::str(w.text), py::str(subs::repairs_message(source, w.repairs)));
}

}  // namespace regroup
