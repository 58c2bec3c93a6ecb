// Module body of tab7.regroup_ops: fourteen imports, then seventeen functions and the shared subtitle reader and
// writer for the Python modules.
#include "regroup/regroup.hpp"

namespace py = pybind11;
using glue::bridge::def;

// Builds the Python module regroup_ops in a fixed order. First comes a module attribute for each
// imported library or class. Then comes one binding per function, with its parameter names,
// defaults and help text. The two remember calls come last.
APP_MODULE(regroup_ops, m) {
  // init_module runs before any attribute or binding is set on m.
  glue::bridge::init_module(m);

  // Each import is kept as an attribute of m, so it can be reached as regroup_ops.re,
  // regroup_ops.os and so on. When a library is missing, py::module_::import throws the Python
  // ImportError, and the whole import of this module fails at that line.
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  m.attr("gr") = py::module_::import("gradio");
  m.attr("codecs") = py::module_::import("codecs");
  // Only the Document class of docx is stored, not the docx module, so the attribute can be called
  // directly to make a document.
  m.attr("Document") = py::module_::import("docx").attr("Document");
  m.attr("pd") = py::module_::import("pandas");
  // styles is a local handle used only to pick out three classes. The attributes Alignment, Font
  // and PatternFill name those classes, and openpyxl.styles itself is never stored on m.
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  // The partner modules come from sys.modules, so a partner that is still being
  // imported (an import cycle) is handed out as it stands.
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
  m.attr("t3") = py::module_::import("tab3.pairsheet_ops");
  m.attr("t1") = py::module_::import("tab1.scribe_ops");
  m.attr("t8") = py::module_::import("tab8.kuten_ops");
  // As with Document, this attribute is the datetime class inside the datetime module, not the
  // module.
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("csv") = py::module_::import("csv");

  // Each def gives the Python parameter names in call order. A bare name is a required parameter,
  // and a name paired with a value is a keyword with that default.
  def(m, "replace_special_periods", {"text"}, regroup::replace_special_periods,
      "Put placeholders in for the periods that must not end a sentence (Dr., dr., .com, .org, a.m., p.m. and "
      "ellipses); returns the new text.");
  def(m, "restore_special_periods", {"text"}, regroup::restore_special_periods,
      "Turn the period placeholders ([dot], Dr<PERIOD>, dr<PERIOD>, <DOTCOM>, <DOTORG>, [ddd]) back into text; "
      "returns the new text.");
  // All three parameters are required, and callers passing them by position must keep the order
  // segment, start_time, end_time.
  def(m, "split_segment", {"segment", "start_time", "end_time"}, regroup::split_segment,
      "Cut a cue text after every word that ends in \".\", \"!\" or \"?\" and share the time from start_time to "
      "end_time among the pieces by length. Markup (tags such as <i> or <v Name>, override blocks such as {\\an8}) "
      "is no text: a word ends before it, and it does not count in the length; each piece shows as its part of the "
      "text did (a tag open at a cut is closed and opened again, a leading override block goes on every piece).\n"
      "Returns a list of (text, start, end). A text without words, or with a None time, comes back whole.");
  def(m, "merge_segments", {"segments"}, regroup::merge_segments,
      "Join consecutive (text, start, end) pieces until one ends with \".\" or \"?\" (markup after it set aside); "
      "returns the merged list, with any leftover text as the last cue.");
  // Worked example: 3661.2 seconds is 3661200 ms, which is 1 h, 1 min, 1 s and 200 ms, written
  // 01:01:01,200.
  def(m, "convert_seconds_to_time_srt", {"seconds"}, regroup::convert_seconds_to_time_srt,
      "Write seconds as an SRT clock text, hh:mm:ss,mmm (milliseconds rounded).");
  // replace_words defaults to True, so replacements.csv is applied unless the caller passes False.
  def(m, "process_vtt", {"lines", {"replace_words", py::bool_(true)}}, regroup::process_vtt,
      "Regroup the lines of a WebVTT file so that every cue ends at a sentence end, dot_manager.csv protecting "
      "periods and replacements.csv applied when replace_words is True; each cue keeps its times, and the cues are "
      "written in the order of their starts.\n"
      "Returns (VTT text, NR text as text: no markup, character references read). Raises ValueError for a timing it "
      "cannot read.");
  // The keyword is replace_word here but replace_words for process_vtt. A caller passing the flag
  // by name must use each function's own spelling.
  def(m, "process_srt", {"lines", {"replace_word", py::bool_(true)}}, regroup::process_srt,
      "Regroup the lines of an SRT file so that every cue ends at a sentence end, dot_manager.csv protecting periods "
      "and replacements.csv applied when replace_word is True.\n"
      "Returns (SRT text, NR text without markup). Raises ValueError for a timing it cannot read.");
  def(m, "convert_time_to_seconds", {"time_str"}, regroup::convert_time_to_seconds,
      "Read an SRT or WebVTT clock text (h:m:s or m:s, \",\" or \".\" before the fraction) into seconds as a float; "
      "raises ValueError \"Error converting time: ...\" otherwise.");
  // format_type defaults to "vtt". Any other value gives the SRT form, e.g. 3.5 seconds comes back
  // as 00:00:03,500.
  def(m, "convert_seconds_to_time", {"seconds", {"format_type", py::str("vtt")}}, regroup::convert_seconds_to_time,
      "Write seconds as a WebVTT clock text, h:mm:ss.mmm, when format_type is \"vtt\", else as an SRT clock text, "
      "hh:mm:ss,mmm (milliseconds rounded).");
  def(m, "process_file", {"input_file"}, regroup::process_file,
      "The regrouping tab's upload handler: regroup an .srt or .vtt file and write NAME_ed.srt/.vtt, NAME_ed_NR.txt, "
      "NAME_ed_R.txt and a workbook into a run folder.\n"
      "Returns (preview HTML, [subtitles, workbook, NR, R], subtitle path, table HTML); raises ValueError "
      "\"Unsupported file format\" for other files.");
  def(m, "correct_srt_format_from_text", {"text"}, regroup::correct_srt_format_from_text,
      "Rebuild a pasted SRT translation, or a table pasted from a spreadsheet (ID, start, end, text), as numbered SRT "
      "cues.\n"
      "Mends lost line breaks, broken arrows and times and zero-width characters; returns the SRT text, \"\" when no "
      "cue is found.");
  def(m, "correct_vtt_format_from_text", {"text"}, regroup::correct_vtt_format_from_text,
      "Rebuild a pasted WebVTT translation, or a table pasted from a spreadsheet (ID, start, end, text), as numbered "
      "WebVTT cues.\n"
      "Mends lost line breaks, broken arrows and times and zero-width characters; returns \"WEBVTT\", a blank line "
      "and the cues.");
  def(m, "vtt_translate", {"input_file", "translated_content", "output_file"}, regroup::vtt_translate,
      "The regrouping tab's translate handler: write the repaired translation as NAME_ed_ja.srt/.vtt, the bilingual "
      "workbook and the split captions.\n"
      "Returns [Japanese file, split file, workbook], or None when a value is missing. Raises ValueError "
      "\"Unsupported file format\" unless the upload ends in .srt or .vtt.");
  // These reader and writer bindings share the keyword format, defaulting to "srt", and tolerance,
  // defaulting to "upload". Their leading underscore keeps them out of a star import of the
  // module.
  def(m, "_read_timing", {"line", {"format", py::str("srt")}, {"tolerance", py::str("upload")}}, regroup::read_timing,
      "The timing line a line holds, read by the application's subtitle reader: None for a line that is no timing "
      "line, else a dict of start_ms and end_ms (None when the times cannot be read), problem, start_text, end_text, "
      "settings and text (what follows the end time and is no cue setting).");
  def(m, "_read_subtitles", {"text", {"format", py::str("srt")}, {"tolerance", py::str("upload")}},
      regroup::read_subtitles,
      "The cues of an SRT or WebVTT text, read by the application's subtitle reader (tolerance \"strict\", "
      "\"upload\" or \"paste\"): a dict of cues (number, identifier, start_ms, end_ms, problem, start_text, "
      "end_text, settings, text, timing_line, first_line, text_end), lines, roles (one (role, mark, cue) per line) "
      "and header.");
  // Worked example: 3723004 ms is 1 h, 2 min, 3 s and 4 ms. SRT writes it 01:02:03,004; WebVTT
  // writes 1:02:03.004 unpadded and 01:02:03.004 with vtt_hours "padded".
  def(m, "_clock_text", {"ms", {"format", py::str("srt")}, {"vtt_hours", py::str("unpadded")}}, regroup::clock_text,
      "A time of ms milliseconds as the application's subtitle writer writes it: SRT \"HH:MM:SS,mmm\", WebVTT "
      "\"H:MM:SS.mmm\" (vtt_hours \"padded\": \"HH:MM:SS.mmm\").");
  // Only cues is required. The defaults ask for SRT, numbers "place", a "blank" ending, unpadded
  // WebVTT hours, the header "WEBVTT" and strip True.
  def(m, "_write_subtitles",
      {"cues",
       {"format", py::str("srt")},
       {"numbers", py::str("place")},
       {"ending", py::str("blank")},
       {"vtt_hours", py::str("unpadded")},
       {"header", py::str("WEBVTT")},
       {"strip", py::bool_(true)},
       {"source", py::str("")}},
      regroup::write_subtitles,
      "Write cues (dicts of number, start_ms, end_ms, text and settings) as an SRT or WebVTT file through the "
      "application's subtitle writer; returns (text, message), the message naming each repair (empty when none). "
      "Raises ValueError, naming source, for a cue past the latest time a subtitle file holds "
      "(999999999:59:59,999) and for a file that fails the strict check of its format.");
  // vtt defaults to False, so a paste is read as SRT unless the caller asks for WebVTT. english
  // defaults to None.
  def(m, "pasted_translation", {"text", {"vtt", py::bool_(false)}, {"english", py::none()}},
      regroup::pasted_translation,
      "The Japanese subtitle file's text of a pasted SRT (or, with vtt, WebVTT) translation, written as the "
      "subtitle writer writes and checks it, a line feed at the end; english, when given, is the path of the "
      "English subtitle file the translation is of, whose cues are then the account.\n"
      "Every guess, every text of the paste that no cue holds and every English cue without its Japanese cue is "
      "named in a warning; raises ValueError when no cue is left.");
  // kind defaults to "R", and it is the word the warnings name the text by. With english_lines
  // left as None, no line count is compared.
  def(m, "_pasted_plain_text", {"text", {"kind", py::str("R")}, {"english_lines", py::none()}},
      regroup::pasted_plain_text,
      "A pasted plain-text translation (NR or R) as it is saved: code fences left out, and lines outside the fenced "
      "block and a chat preamble left out and named in a warning; a line count other than english_lines (when "
      "given) is named too. Returns the text with a line feed at the end.");
  def(m, "webvtt_remover", {"sentence"}, regroup::webvtt_remover,
      "Cut a WebVTT text right before its first numbered cue, with zero-width characters removed and line ends made "
      "\"\\n\"; returns the text, whole when no numbered cue is found.");
  def(m, "webvtt_rm", {"dic"}, regroup::webvtt_rm,
      "Cut the lines of a WebVTT file (as readlines gives them) right before the first numbered cue; returns the "
      "lines from there on, without line ends.");
  // Both paths are required and positional, with the English file's path first.
  def(m, "create_excel", {"output_file", "output_ja_file_path"}, regroup::create_excel,
      "Write the bilingual workbook of a regrouped English subtitle file and its Japanese file, cues paired by "
      "position, as NAME.xlsx beside the English file.\n"
      "Returns its path; English cues without times are skipped with a console line.");
  def(m, "parse_segments", {"lines"}, regroup::parse_segments,
      "Read subtitle lines into a list of (text, start, end), times in seconds; a timing line that cannot be read "
      "gives None times and a console line.");

  // Both remember calls run after every import and def above, so m already holds all its
  // attributes and bindings when they receive it.
  regroup::remember_own_functions(m);
  regroup::remember_own_reassembly_functions(m);
}
