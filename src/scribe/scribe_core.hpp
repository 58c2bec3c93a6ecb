// The transcript's text work, free of Python: gluing punctuation onto the
// recognised words, the transcription dictionaries, the word list JSON,
// period-ended cues, the SRT, NR and R texts, the paragraphs of the SRT Word
// document and the long-segment notice.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictsub.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"

namespace scribe::transcript {

// One recognised word: seconds from the start of the media and its text
// (usually with a leading space). "[dot]" marks a period that ends no cue.
struct WordStamp {
  double start;
  double end;
  std::string word;
};

// A token whose first character is one of . , ? ! ; : is appended to the word
// before it (which takes the token's end); a first token stays a word.
std::vector<WordStamp> merge_words(const std::vector<WordStamp>& words);

// Every entry of the dictionary applied to every word text, in place.
void apply_dictionary(std::vector<WordStamp>& words, const core::dict::Dictionary& dictionary);

// A copy with every "[dot]" turned back into ".".
std::vector<WordStamp> restore_dots(const std::vector<WordStamp>& words);

// json.dump(words, ensure_ascii=False, indent=4) of [{"start", "end", "word"}, ...].
std::string words_json(const std::vector<WordStamp>& words);

struct Cue {
  long number;
  double start;
  double end;
  std::string text;  // stripped; placeholders still in it
};

// Cues that close at each word ending with "." or "?"; the words after the
// last such word make one more cue unless they are only white space.
std::vector<Cue> cut_cues(const std::vector<WordStamp>& words);

// The milliseconds of a time in seconds as format_timestamp writes it: the
// floor divisions by 3600 and 60, the fraction of the seconds truncated to
// the millisecond (2.3 s gives 2299 ms, -0.5 s gives -500 ms). A time that
// is no number, or whose hours would need more than nine digits, raises the
// core's Value error: no subtitle reader reads such a time.
long long truncated_ms(double seconds);

// The SRT file of the cues, written by the one subtitle writer: number,
// timing line, text with "." for "[dot]", blank line. The times are
// truncated_ms of the cues' times; what the writer repaired (a start before
// zero, a cue without length) is named in `repairs` (Japanese first, naming
// `source`), empty when nothing was.
struct SrtFile {
  std::string text;
  std::string repairs;
};
SrtFile srt_file(const std::vector<Cue>& cues, std::string_view source);

// The whole transcript on one line; "[dot]" deleted.
std::string nr_text(const std::vector<WordStamp>& words);
// One sentence per line: a break follows a word holding "." that starts at
// least half a second after the end of the previous such word; "[dot]" -> ".".
std::string r_text(const std::vector<WordStamp>& words);

// Paragraph texts of the SRT Word document, from the cues of the SRT text as
// the subtitle reader reads an uploaded file: for each cue with text, its
// number in ASCII digits (its place when it has no number line), its timing
// line as written (stripped) and its text lines stripped and joined by
// spaces, and an empty paragraph between cues.
std::vector<std::string> srt_doc_paragraphs(std::string_view srt_content);

// The SRT timestamp "HH:MM:SS,mmm" of a time in seconds, by floor division
// (a negative time gives negative hours; hours may have more digits); the
// milliseconds are truncated, never rounded. NaN raises the core's Value
// error that int() raises for it.
std::string srt_timestamp(double seconds);
std::string srt_timestamp(long long seconds);

// The cues of an SRT text as the transcription tab reads them back, read by
// the subtitle reader as it reads an uploaded file: the number (ASCII digits;
// the place for a cue without a number line), the two times in the SRT form
// "HH:MM:SS,mmm", and the text lines joined by blanks. Lines outside any cue
// are passed over; a timing line whose times cannot be read raises the
// core's Value error naming its line.
std::vector<core::subs::Cue> srt_records(std::string_view srt_content);

// The HTML previews of the tab: the text escaped inside a scrolling <pre>.
std::string srt_preview(std::string_view text);
std::string text_preview(std::string_view text);

// The tab's notice for a failed transcription, with the worker's reason on
// one line when it gave one that is not only white space.
std::string failure_notice(std::string_view reason);

// The notice's text without the server's folders: every path that begins
// with one of `folders` is shown from the name after it (a run folder's
// "tempdir_…" component, should one follow, dropped too), so that the page
// names a file by its name only.
std::string without_folders(std::string_view text, const std::vector<std::string>& folders);

// Why a run that recognised no word ends without files: `name` is the
// upload's name, which stays in the upload folder.
std::string no_speech(std::string_view name);

// The reason a program gives on its error output, in one line: its last
// lines with text (up to three, in their order, each without the "[name @
// 0x…] " that ffmpeg puts before a component's messages), joined by " / ".
std::string program_reason(std::string_view err);

// Why a run ends in its set-up, each Japanese first, then in English with the
// cause: media `name` that could not be converted (`cause`, ffmpeg's words or
// the error's, may be empty); a model that could not be loaded, with what to
// do; a recognition that could not start.
std::string media_not_converted(std::string_view name, std::string_view cause);
std::string model_not_loaded(std::string_view model, std::string_view cause);
std::string recognition_not_started(std::string_view cause);
// Why no worker could be started for a run (the error's text in `cause`).
std::string worker_not_started(std::string_view cause);
// The note of an upload moved into the finished folder under another name
// (`moved_as`), because one of its name (`name`) was there already.
std::string finished_under_another_name(std::string_view name, std::string_view moved_as);

// Why a worker ended without a final message: its exit code, or the name of
// the signal that ended it (for a negative code).
std::string worker_end(int exit_code, std::string_view signal_name);
// Why a worker started from a script's top level cannot run.
extern const char* const kStartedFromScriptTopLevel;

extern const char* const kLongSegmentFound;
extern const char* const kNoLongSegment;
// A cue that lasts longer than this is a long segment.
inline constexpr long long kLongSegmentMillis = core::subs::kLongCueMillis;
// The long-segment notice for an SRT text: whether a cue lasts over 60 s
// (its cues as the subtitle reader reads them; a cue without readable times
// counts as none). The repairs of the SRT writer, when there are any, follow
// on a line of their own.
std::string long_segment_notice(std::string_view srt_content, std::string_view repairs = {});

}  // namespace scribe::transcript

namespace scribe::media {

// The length ffprobe gives a PCM WAV file as its stream's "duration": the
// data chunk's samples (its size over the block size) times the time base
// 1/rate, written with six decimals and read back. `header` is the start of
// the file, up to the data chunk's size at least, and `file_size` its size;
// none for a header of another form (no RIFF WAVE with a PCM format chunk
// before its data chunk, or a data chunk larger than the file).
std::optional<double> pcm_wav_duration(std::string_view header, uint64_t file_size);

}  // namespace scribe::media
