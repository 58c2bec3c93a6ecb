// The text side of sentence polishing, free of Python: the piece each token
// contributes, the spacing and contraction repairs after the join, the R text's
// sentence lines, the R file's name, and the walk over an SRT file's lines.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace polish {

// Weekday and month names, lower case.
extern const std::array<const char*, 19> kProperNouns;
// Word prefixes whose split hyphen is joined again, in the order they are applied.
extern const std::array<const char*, 32> kPrefixes;

struct Rule {
  const char* pattern;
  const char* replacement;
};
// Negative contractions and "-free" compounds split by the tokenizer, in order.
extern const std::array<Rule, 18> kContractionPatterns;

// The piece a token adds to the output. capitalize_next says that the token
// starts a sentence; ent_type and dep give the token's entity and dependency
// labels and are asked only when a rule needs them.
std::string token_piece(std::string_view text, bool capitalize_next, const std::function<std::string()>& ent_type,
                        const std::function<std::string()>& dep);

// Whether the token after this one starts a sentence.
bool ends_sentence(std::string_view text);

// The pieces joined with one blank, then the spacing before marks and after
// apostrophes, the contractions and the hyphenated prefixes repaired.
std::string join_and_repair(const std::vector<std::string>& pieces);
std::string repair(std::string text);

// One sentence per line: ". " and "? " end a line, then "[dot]" becomes ".".
std::string sentence_lines(std::string text);

// Path of the R text beside the NR text at nr_path: "NR" becomes "R" in the
// file name; a name without "NR" gets "_R" before its extension, so the two
// texts never share a file.
std::string r_path_for(const std::string& nr_path);

enum class LineKind { Timing, Number, Text };
// The class of one SRT line as read (line end included).
LineKind classify_srt_line(std::string_view line);

// The progress fraction posted for line i of total lines.
double progress_fraction(size_t i, size_t total);

// The polished text of an SRT file from its lines as read (each keeping its
// "\n"). Cue numbers and timing lines pass as read. Every other line is
// stripped and handed to `polish` with its index; the text it gives and a "\n"
// take the line's place, and when it gives nothing (it failed) the line stays
// as read. After each polished line whose index is a multiple of 5,
// `progress` gets the index and the line's progress fraction.
std::string polish_srt_lines(const std::vector<std::string>& lines,
                             const std::function<std::optional<std::string>(size_t, std::string_view)>& polish,
                             const std::function<void(size_t, double)>& progress);

}  // namespace polish
