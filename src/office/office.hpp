// The functions of tab5.office_ops as the module binds them. Each looks up the
// module's imported names and sibling functions on the module when it runs.
#pragma once
#include "glue/pybridge.hpp"

namespace office::bind {

namespace py = pybind11;
using glue::bridge::Args;

py::object webvtt_remover_NR(py::handle m, const Args& a);
py::object remove_special_characters(py::handle m, const Args& a);
py::object clean_excel_data(py::handle m, const Args& a);
py::object excel_to_srt(py::handle m, const Args& a);
py::object excel_to_vtt(py::handle m, const Args& a);
py::object convert_docx_to_srttxt(py::handle m, const Args& a);
py::object clear_inputs(py::handle m, const Args& a);
py::object process_doc_files(py::handle m, const Args& a);
py::object clear_both(py::handle m, const Args& a);
py::object parse_srt_c(py::handle m, const Args& a);
py::object parse_vtt_c(py::handle m, const Args& a);
py::object create_excel_from_srt_c(py::handle m, const Args& a);

}  // namespace office::bind
