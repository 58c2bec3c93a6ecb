/*
 * Turns tagged tokens into polished English, and SRT lines into their polished copy, with no
 * Python involved. token_piece sets each token's case from whether the token before ended a
 * sentence. join_and_repair joins the pieces and undoes the split spacing, contractions and
 * prefixes. sentence_lines and r_path_for shape the second text and its path. polish_srt_lines
 * walks the SRT lines and calls back to polish each text line and to post progress.
 */
#include "polish/polish_core.hpp"

#include "core/regex.hpp"
#include "core/text.hpp"

namespace polish {

namespace tx = core::text;

const std::array<const char*, 19> kProperNouns = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",  "sunday",  "january",  "february", "march",
    "april",  "may",     "june",      "july",     "august", "september", "october", "november", "december"};

const std::array<const char*, 32> kPrefixes = {"pre",   "part", "intra", "inter", "sub",   "life",  "self", "trans",
                                               "hyper", "hypo", "post",  "anti",  "auto",  "bi",    "co",   "de",
                                               "dis",   "en",   "extra", "micro", "mid",   "mono",  "non",  "over",
                                               "peri",  "pro",  "re",    "semi",  "super", "ultra", "un",   "under"};

// The \1 group keeps the first letter's case, so "Do n't" becomes "Don't"; the can't row also
// accepts curly quotes but always writes a straight apostrophe.
const std::array<Rule, 18> kContractionPatterns = {{
    {R"re(\s+-\s*free)re", "-free"},
    {R"re(\b([Dd])o\s+n't\b)re", R"re(\1on't)re"},
    {R"re(\b([Cc])a\s+n['‘’]t\b)re", R"re(\1an't)re"},
    {R"re(\b([Ww])o\s+n't\b)re", R"re(\1on't)re"},
    {R"re(\b([Ss])ha\s+n't\b)re", R"re(\1han't)re"},
    {R"re(\b([Ii])s\s+n't\b)re", R"re(\1sn't)re"},
    {R"re(\b([Ww])as\s+n't\b)re", R"re(\1asn't)re"},
    {R"re(\b([Aa])re\s+n't\b)re", R"re(\1ren't)re"},
    {R"re(\b([Ww])ere\s+n't\b)re", R"re(\1eren't)re"},
    {R"re(\b([Dd])id\s+n't\b)re", R"re(\1idn't)re"},
    {R"re(\b([Dd])oes\s+n't\b)re", R"re(\1oesn't)re"},
    {R"re(\b([Hh])as\s+n't\b)re", R"re(\1asn't)re"},
    {R"re(\b([Hh])ave\s+n't\b)re", R"re(\1aven't)re"},
    {R"re(\b([Ww])ould\s+n't\b)re", R"re(\1ouldn't)re"},
    {R"re(\b([Cc])ould\s+n't\b)re", R"re(\1ouldn't)re"},
    {R"re(\b([Ss])hould\s+n't\b)re", R"re(\1houldn't)re"},
    {R"re(\b([Mm])ight\s+n't\b)re", R"re(\1ightn't)re"},
    {R"re(\b([Mm])ust\s+n't\b)re", R"re(\1ustn't)re"},
}};

namespace {

bool is_proper_noun(std::string_view lower) {
  for (const char* w : kProperNouns)
    if (lower == w) return true;
  return false;
}

bool is_name_entity(std::string_view ent) { return ent == "PERSON" || ent == "ORG" || ent == "GPE" || ent == "LOC"; }

}  // namespace

std::string token_piece(std::string_view text, bool capitalize_next, const std::function<std::string()>& ent_type,
                        const std::function<std::string()>& dep) {
  if (capitalize_next) return tx::capitalize(text);
  std::string low = tx::lower(text);
  if (low == "i'm") return "I'm";
  if (low == "i") return "I";
  if (low == "may") {
    if (ent_type() == "DATE") return "May";
    std::string d = dep();
    if (d == "aux" || d == "ROOT") return "may";
    return tx::capitalize(text);
  }
  if (is_proper_noun(low) || is_name_entity(ent_type())) return tx::capitalize(text);
  return std::string(text);
}

bool ends_sentence(std::string_view text) { return text == "." || text == "!" || text == "?"; }

std::string repair(std::string text) {
  namespace re = core::regex;
  // Blanks the join put before marks and after apostrophes.
  text = re::cached(R"re(\s+([.,!?\'"]))re").sub(R"re(\1)re", text);
  // This runs after the first pattern, so "it ' s" loses the blank on both sides and becomes
  // "it's".
  text = re::cached(R"re('\s+)re").sub("'", text);

  // Every contraction row needs "free" (the first) or "n" and a closing quote
  // before "t"; a text without them is left as it is.
  bool has_free = text.find("free") != std::string::npos;
  bool has_nt = text.find("n't") != std::string::npos || text.find("n‘t") != std::string::npos ||
                text.find("n’t") != std::string::npos;
  for (size_t r = 0; r < kContractionPatterns.size(); ++r) {
    if (r == 0 ? !has_free : !has_nt) continue;
    const Rule& rule = kContractionPatterns[r];
    text = re::cached(rule.pattern).sub(rule.replacement, text);
  }

  // Hyphenated prefixes: every form to join holds " -" or "- ".
  if (text.find(" -") != std::string::npos || text.find("- ") != std::string::npos) {
    // Each prefix joins three spacings: " pre - war", " pre -war" and " pre- war" all become "
    // pre-war". The blank required before the prefix keeps "re" from firing inside "are - ".
    for (const char* p : kPrefixes) {
      std::string prefix(p);
      std::string joined = " " + prefix + "-";
      text = tx::replace(text, " " + prefix + " - ", joined);
      text = tx::replace(text, " " + prefix + " -", joined);
      text = tx::replace(text, " " + prefix + "- ", joined);
    }
  }
  return text;
}

std::string join_and_repair(const std::vector<std::string>& pieces) { return repair(tx::join(pieces, " ")); }

std::string sentence_lines(std::string text) {
  // Lines are split before "[dot]" becomes ".", so a restored dot never ends a line; a "!" never
  // splits a line.
  text = tx::replace(text, ". ", ".\n");
  text = tx::replace(text, "? ", "?\n");
  return tx::replace(text, "[dot]", ".");
}

// For "/tmp/run/a_NR.txt" the folder is "/tmp/run/" and the result is "/tmp/run/a_R.txt";
// "/tmp/run/a.txt" also gives "/tmp/run/a_R.txt". Only the file name is searched for "NR".
std::string r_path_for(const std::string& nr_path) {
  std::string base = core::path::basename(nr_path);
  std::string folder = nr_path.substr(0, nr_path.size() - base.size());
  if (tx::contains(base, "NR")) return folder + tx::replace(base, "NR", "R");
  auto [stem, ext] = core::path::splitext(base);
  return folder + stem + "_R" + ext;
}

LineKind classify_srt_line(std::string_view line) {
  namespace re = core::regex;
  // Timing is tried first, so a line that fits the timing pattern is Timing even though it begins
  // with digits.
  if (re::cached(R"re(\d{2}:\d{2}:\d{2},\d{3} --> \d{2}:\d{2}:\d{2},\d{3})re").match(line)) return LineKind::Timing;
  if (re::cached(R"re(\d+)re").match(line)) return LineKind::Number;
  return LineKind::Text;
}

double progress_fraction(size_t i, size_t total) {
  double step = 0.2 * static_cast<double>(i + 1);
  return 0.8 + step / static_cast<double>(total);
}

std::string polish_srt_lines(const std::vector<std::string>& lines,
                             const std::function<std::optional<std::string>(size_t, std::string_view)>& polish,
                             const std::function<void(size_t, double)>& progress) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size();
  std::string out;
  out.reserve(size + size / 8);
  const size_t total = lines.size();
  for (size_t i = 0; i < total; ++i) {
    const std::string& line = lines[i];
    if (classify_srt_line(line) != LineKind::Text) {
      out += line;
      continue;
    }
    std::optional<std::string> polished = polish(i, tx::strip(line));
    // A failed line is kept unstripped with its own line end, and it posts no progress.
    if (!polished) {
      out += line;
      continue;
    }
    out += *polished;
    out += '\n';
    // The index counts every line, so a multiple of 5 that lands on a number, timing or failed
    // line posts nothing.
    if (i % 5 == 0) progress(i, progress_fraction(i, total));
  }
  return out;
}

}  // namespace polish
