// Placeholder bodies of the reassembly functions, replaced by the real ones.
#include "core/errors.hpp"
#include "regroup/regroup.hpp"

namespace regroup {
#define TODO(fn) \
  py::object fn(py::handle, const Args&) { throw core::Error(core::ErrKind::NotImplemented, #fn); }
TODO(correct_srt_format_from_text)
TODO(correct_vtt_format_from_text)
TODO(vtt_translate)
TODO(create_excel)
TODO(parse_segments)
}  // namespace regroup
