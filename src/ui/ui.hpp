// The page module's functions: the upload folder with its file list, and the
// layout function that builds the page.
#pragma once
#include <string>

#include "glue/pybridge.hpp"

namespace ui {

namespace py = pybind11;
using glue::bridge::Args;

// "/content/drive/My Drive/whisper_uploads" (APP_CONTENT_ROOT relocates "/content").
std::string upload_folder();

py::object get_saved_files(py::handle m, const Args& a);             // ()
py::object upload_and_save_files(py::handle m, const Args& a);       // filepaths
py::object select_first_file_on_start(py::handle m, const Args& a);  // ()
py::object build_page(py::handle m, const Args& a);                  // ui_builder()

}  // namespace ui
