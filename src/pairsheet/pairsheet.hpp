// The bilingual workbook module's functions. Each takes the module (whose
// bound names it looks up when it runs) and its arguments in order.
#pragma once
#include "glue/pybridge.hpp"

namespace pairsheet {

namespace py = pybind11;
using glue::bridge::Args;

py::object parse_srt(py::handle m, const Args& a);                    // file_path
py::object parse_vtt(py::handle m, const Args& a);                    // file_path
py::object create_excel_from_srt(py::handle m, const Args& a);        // english_path, japanese_path, tail,
                                                                      // replace_word, Sorvenna
py::object update_visibility_and_clear(py::handle m, const Args& a);  // choice
py::object clear_all_files(py::handle m, const Args& a);              // (none)

// Keeps the module's own parsers, once they are bound, so that a call can
// tell them from parsers put in their place.
void remember_own_parsers(py::module_& m);

}  // namespace pairsheet
