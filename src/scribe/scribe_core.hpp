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

// The SRT file: number, timing line, text with "." for "[dot]", blank line.
std::string srt_text(const std::vector<Cue>& cues, const std::function<std::string(double)>& format_timestamp);

// The whole transcript on one line; "[dot]" deleted.
std::string nr_text(const std::vector<WordStamp>& words);
// One sentence per line: a break follows a word holding "." that starts at
// least half a second after the end of the previous such word; "[dot]" -> ".".
std::string r_text(const std::vector<WordStamp>& words);

// Paragraph texts of the SRT Word document, built from the SRT text (already
// read with universal newlines): number, timing line, text joined by spaces,
// and an empty paragraph between cues.
std::vector<std::string> srt_doc_paragraphs(std::string_view srt_content);

// Seconds of an SRT timestamp "H:MM:SS,mmm"; the hours may have any number
// of digits, so recordings of a day and longer are read too. Raises the
// core's Value error for anything else.
double parse_timestamp(std::string_view timestamp);

// The SRT timestamp "HH:MM:SS,mmm" of a time in seconds, by floor division
// (a negative time gives negative hours; hours may have more digits); the
// milliseconds are truncated, never rounded. NaN raises the core's Value
// error that int() raises for it.
std::string srt_timestamp(double seconds);
std::string srt_timestamp(long long seconds);

// The cues of an SRT text as the transcription tab reads them back: number,
// two timestamps of two-digit hours, and text up to the first blank line,
// its line feeds turned into blanks. Only "\n" ends a line; a cue is taken
// only when a blank line closes it. The number is given in ASCII digits.
std::vector<core::subs::Cue> srt_records(std::string_view srt_content);
// The pattern srt_records reads with (Python's re syntax, DOTALL), for
// texts the native reader cannot take.
extern const char* const kSrtRecordPattern;

// The HTML previews of the tab: the text escaped inside a scrolling <pre>.
std::string srt_preview(std::string_view text);
std::string text_preview(std::string_view text);

// The tab's notice for a failed transcription, with the worker's reason on
// one line when it gave one that is not only white space.
std::string failure_notice(std::string_view reason);

// Why a worker ended without a final message: its exit code, or the name of
// the signal that ended it (for a negative code).
std::string worker_end(int exit_code, std::string_view signal_name);
// Why a worker started from a script's top level cannot run.
extern const char* const kStartedFromScriptTopLevel;

extern const char* const kLongSegmentFound;
extern const char* const kNoLongSegment;
// The long-segment notice for an SRT text: whether a cue lasts over 60 s.
std::string long_segment_notice(std::string_view srt_content);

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
