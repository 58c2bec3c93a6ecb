// Placeholder bodies, replaced one by one by the real implementations.
#include "core/errors.hpp"
#include "scribe/scribe.hpp"

namespace scribe {

#define TODO(fn) \
  py::object fn(py::handle, const Args&) { throw core::Error(core::ErrKind::NotImplemented, #fn); }
TODO(get_audio_duration)
TODO(format_timestamp)
TODO(parse_srt_c)
TODO(dataframe_to_html_table)
TODO(create_excel_from_srt_c)
TODO(run_with_progress)

}  // namespace scribe
