// Placeholder bodies of the regrouping functions, replaced by the real ones.
#include "core/errors.hpp"
#include "regroup/regroup.hpp"

namespace regroup {
#define TODO(fn) \
  py::object fn(py::handle, const Args&) { throw core::Error(core::ErrKind::NotImplemented, #fn); }
TODO(replace_special_periods)
TODO(restore_special_periods)
TODO(split_segment)
TODO(merge_segments)
TODO(convert_seconds_to_time_srt)
TODO(process_vtt)
TODO(process_srt)
TODO(convert_time_to_seconds)
TODO(convert_seconds_to_time)
TODO(process_file)
TODO(webvtt_remover)
TODO(webvtt_rm)
}  // namespace regroup
