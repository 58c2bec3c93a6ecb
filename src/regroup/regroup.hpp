// The regrouping and reassembly module's functions. Each takes the module
// (whose bound names it looks up when it runs) and its arguments in order.
#pragma once
#include "glue/pybridge.hpp"

namespace regroup {

namespace py = pybind11;
using glue::bridge::Args;

py::object replace_special_periods(py::handle m, const Args& a);       // text
py::object restore_special_periods(py::handle m, const Args& a);       // text
py::object split_segment(py::handle m, const Args& a);                 // segment, start_time, end_time
py::object merge_segments(py::handle m, const Args& a);                // segments
py::object convert_seconds_to_time_srt(py::handle m, const Args& a);   // seconds
py::object process_vtt(py::handle m, const Args& a);                   // lines, replace_words
py::object process_srt(py::handle m, const Args& a);                   // lines, replace_word
py::object convert_time_to_seconds(py::handle m, const Args& a);       // time_str
py::object convert_seconds_to_time(py::handle m, const Args& a);       // seconds, format_type
py::object process_file(py::handle m, const Args& a);                  // input_file
py::object correct_srt_format_from_text(py::handle m, const Args& a);  // text
py::object correct_vtt_format_from_text(py::handle m, const Args& a);  // text
py::object vtt_translate(py::handle m, const Args& a);                 // input_file, translated_content, output_file
py::object pasted_translation(py::handle m, const Args& a);            // text, vtt, english
py::object pasted_plain_text(py::handle m, const Args& a);             // text, kind, english_lines
py::object webvtt_remover(py::handle m, const Args& a);                // sentence
py::object webvtt_rm(py::handle m, const Args& a);                     // dic
py::object create_excel(py::handle m, const Args& a);                  // output_file, output_ja_file_path
py::object parse_segments(py::handle m, const Args& a);                // lines
// The shared subtitle reader and writer, for the application's Python modules.
py::object read_timing(py::handle m, const Args& a);     // line, format, tolerance
py::object read_subtitles(py::handle m, const Args& a);  // text, format, tolerance
py::object clock_text(py::handle m, const Args& a);      // ms, format, vtt_hours
py::object write_subtitles(py::handle m,
                           const Args& a);  // cues, format, numbers, ending, vtt_hours, header, strip, source

// Remembers the module's own regrouping functions once they are bound, so a
// regrouping run can tell whether a caller has replaced one of them on the
// module (then that replacement is called) or not (then the native step runs).
void remember_own_functions(pybind11::module_& m);
// The same for the paste repairs and the WebVTT header removal.
void remember_own_reassembly_functions(pybind11::module_& m);

}  // namespace regroup
