# The core library: text, regular expressions, csv, numbers, subtitle lines,
# the pairing of two subtitle files by time, zip, dictionaries, file helpers
# and each module's pure text core. None of these files includes a Python
# header, so the core builds, is unit-tested and fuzzed without an
# interpreter. This list is the one place that names them: the top-level
# build and any other build of the core include this file.
#
# Sets APPCORE_SOURCES (absolute paths) and APPCORE_INCLUDE_DIR (the folder
# the sources' own #include "core/..." lines are relative to). The core needs
# no library beyond the C++ standard library.
get_filename_component(APPCORE_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(APPCORE_SOURCES
  "${APPCORE_INCLUDE_DIR}/core/cue_align.cpp"
  "${APPCORE_INCLUDE_DIR}/core/dictsub.cpp"
  "${APPCORE_INCLUDE_DIR}/core/fsio.cpp"
  "${APPCORE_INCLUDE_DIR}/core/pycsv.cpp"
  "${APPCORE_INCLUDE_DIR}/core/pynum.cpp"
  "${APPCORE_INCLUDE_DIR}/core/pyre.cpp"
  "${APPCORE_INCLUDE_DIR}/core/subtitle_lines.cpp"
  "${APPCORE_INCLUDE_DIR}/core/text.cpp"
  "${APPCORE_INCLUDE_DIR}/core/zipstore.cpp"
  "${APPCORE_INCLUDE_DIR}/kuten/kuten_core.cpp"
  "${APPCORE_INCLUDE_DIR}/office/office_core.cpp"
  "${APPCORE_INCLUDE_DIR}/pairsheet/cue_parse.cpp"
  "${APPCORE_INCLUDE_DIR}/pairsheet/pairsheet_core.cpp"
  "${APPCORE_INCLUDE_DIR}/polish/polish_core.cpp"
  "${APPCORE_INCLUDE_DIR}/regroup/reassembly_core.cpp"
  "${APPCORE_INCLUDE_DIR}/regroup/regroup_core.cpp"
  "${APPCORE_INCLUDE_DIR}/scribe/transcript_core.cpp"
)
