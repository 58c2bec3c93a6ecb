// Regular expressions, the matcher: a backtracking machine that runs the
// compiled program the way Python's _sre does (which group a capture comes
// from, when a repeat of an empty match stops, lazy, possessive and atomic
// repeats, lookarounds), with its own stack of frames, so deep repeats over
// long texts need no machine stack.
#include <cstring>

#include "core/regex_internal.hpp"

namespace core::regex::detail {

// Finds how far the single-character item `in` repeats from ptr, at most maxcount times, and
// returns the end of that run. It sets *floor to the position after the first mincount
// repetitions, or to -1 when fewer fit. With mincount 0 the floor is ptr itself. For example, Any
// with mincount 2 on "ab\ncd" from 0 stops the run at the line feed (e = 2), steps two characters
// (q = 2) and so returns 2 with floor 2.
long Matcher::count_other(const Inst& in, long ptr, uint32_t mincount, uint32_t maxcount, long* floor) const {
  *floor = mincount == 0 ? ptr : -1;
  // Unbounded runs of any character, or of any but a line feed: a jump.
  if (maxcount == kMaxRepeat && (in.op == I::AnyAll || in.op == I::Any)) {
    // The run's end without counting characters: the end of the text for AnyAll, or the first line
    // feed for Any.
    long e = end_;
    if (in.op == I::Any && ptr < end_)
      if (const void* nl = std::memchr(s_ + ptr, '\n', static_cast<size_t>(end_ - ptr)))
        e = static_cast<long>(static_cast<const unsigned char*>(nl) - s_);
    // Only the first mincount characters are stepped through with next(), so the floor lands on a
    // character boundary. A run shorter than mincount leaves the floor at -1, unless mincount is
    // 0.
    long q = ptr;
    uint32_t n = 0;
    while (n < mincount && q < e) {
      q = next(q);
      ++n;
    }
    if (n == mincount) *floor = q;
    return e;
  }
  // kMaxRepeat stands for unbounded; widening it to UINT64_MAX keeps it above any count the loops
  // can reach.
  uint64_t most = maxcount == kMaxRepeat ? UINT64_MAX : maxcount;
  long k = ptr;
  // An ASCII character: byte by byte.
  if (in.op == I::Lit && in.mode == 0 && in.a < 0x80) {
    // The limit is ptr + most, clipped to the end. The comparison is done in 64 bits so ptr + most
    // is never formed when it would pass the end: most 3 from ptr 5 with end 20 gives limit 8.
    long limit = most >= static_cast<uint64_t>(end_ - ptr) ? end_ : ptr + static_cast<long>(most);
    const unsigned char b = static_cast<unsigned char>(in.a);
    while (k < limit && s_[k] == b) ++k;
    // Each ASCII character is one byte, so the byte count is the repeat count and the floor is
    // simply ptr + mincount.
    if (static_cast<uint64_t>(k - ptr) >= mincount) *floor = ptr + mincount;
    return k;
  }
  // Any other item goes character by character. unit_at tests the item at k and gives the position
  // after it in `after`; the floor is recorded when the count reaches mincount.
  uint64_t n = 0;
  long after = 0;
  while (n < most && k < end_ && unit_at(in, k, &after)) {
    k = after;
    if (++n == mincount) *floor = k;
  }
  return k;
}

// Tries a match at each start position from pos onward and returns true at the first attempt that
// succeeds. A fixed prefix, a table of possible first bytes, or the line-start rule is used to
// skip positions where no match can begin. A position equal to end_ is still tried, since an empty
// match may fit there.
bool Matcher::search(long pos) {
  if (pos > end_) return false;
  // required_from failing ends the search with no attempt at all.
  if (!required_from(pos)) return false;
  // Kept aside because each attempt overwrites must_advance; only the attempt at pos itself
  // inherits it.
  const bool advance = must_advance;
  auto attempt = [&](long ptr) {
    // Only a match at the search position itself may not be empty.
    must_advance = advance && ptr == pos;
    // start_ is what Success compares against when an empty match is refused.
    start_ = ptr;
    reset();
    sptr_ = ptr;
    return run(0, true);
  };
  // An anchored program can only match at pos, so no other start is tried.
  if (P.anchored) return attempt(pos);
  long ptr = pos;
  const Inst* lead = P.lead.data();
  const Inst* lead_end = lead + P.lead.size();
  while (true) {
    // q is where the checks of the fixed first items begin. It is moved past a character that the
    // first-byte scan has already accepted.
    long q = ptr;  // where the check of the fixed first characters starts
    const Inst* li = lead;
    if (!P.prefix.empty()) {
      // The prefix's first byte by memchr, the rest compared.
      const size_t n = P.prefix.size();
      const char* first = P.prefix.data();
      while (true) {
        // Fewer bytes remain than the prefix holds, so no later start can match either.
        if (static_cast<size_t>(end_ - ptr) < n) return false;
        // memchr looks only at the starts where the whole prefix still fits: with 10 bytes left
        // and a 3-byte prefix there are 8 candidates.
        const void* hit = std::memchr(s_ + ptr, first[0], static_cast<size_t>(end_ - ptr) - n + 1);
        if (!hit) return false;
        ptr = static_cast<long>(static_cast<const unsigned char*>(hit) - s_);
        if (n == 1 || std::memcmp(s_ + ptr + 1, first + 1, n - 1) == 0) break;
        // The first byte matched but the rest did not; the search resumes one byte later.
        ++ptr;
      }
    } else if (P.use_first) {
      while (true) {
        // first_bytes is indexed by byte value. Four bytes are skipped at a time while none of
        // them is marked, then single bytes, up to the first marked byte.
        while (ptr + 4 <= end_ && !(P.first_bytes[s_[ptr]] | P.first_bytes[s_[ptr + 1]] | P.first_bytes[s_[ptr + 2]] |
                                    P.first_bytes[s_[ptr + 3]]))
          ptr += 4;
        while (ptr < end_ && !P.first_bytes[s_[ptr]]) ++ptr;
        // No marked byte remains, so no start is left.
        if (ptr >= end_) return false;
        unsigned char b0 = s_[ptr];
        if (b0 < 0x80) {
          // An ASCII character: first_bytes says exactly whether it can begin a match.
          q = ptr + 1;
          break;
        }
        // A three-byte character's block, from its first two bytes.
        if (b0 >= 0xE0 && b0 <= 0xEF && ptr + 1 < end_ && (s_[ptr + 1] & 0xC0) == 0x80 &&
            !P.first_blocks[((b0 & 0x0F) << 6) | (s_[ptr + 1] & 0x3F)] && !P.first_odd[b0]) {
          // The block index is the lead byte's low four bits followed by the second byte's six
          // bits, so each block spans 64 code points: lead 0xE4 with second byte 0xB8 gives (4 <<
          // 6) | 0x38 = 312. An unmarked block whose lead byte is not in first_odd cannot begin a
          // match, so both checked bytes are passed over.
          ptr += 2;
          continue;
        }
        // Otherwise the whole character is decoded and tested against each item in first_items; it
        // is accepted if any of them matches.
        int len;
        char32_t c = cp(ptr, &len);
        bool hit = false;
        for (const Inst& it : P.first_items)
          if (unit(it, c)) {
            hit = true;
            break;
          }
        if (hit) {
          q = ptr + len;
          break;
        }
        // A rejected character is skipped by its full encoded length.
        ptr += len;
      }
      // The first of the fixed characters is the one just checked.
      if (li != lead_end) ++li;
    } else if (P.line_start && ptr > 0 && s_[ptr - 1] != '\n') {
      // With line_start, a match can only begin at 0 or just after a line feed. From inside a line
      // the scan jumps past the next line feed; if there is none, nothing can match.
      const void* nl = std::memchr(s_ + ptr, '\n', static_cast<size_t>(end_ - ptr));
      if (!nl) return false;
      ptr = static_cast<long>(static_cast<const unsigned char*>(nl) - s_) + 1;
    }
    // The first characters, where they are fixed, before an attempt.
    if (li == lead) q = ptr;
    // Each remaining fixed first item must match in turn from q. If one fails, the attempt at ptr
    // is skipped without running the machine.
    bool fits = true;
    for (; li != lead_end; ++li) {
      long after = 0;
      if (q >= end_ || !unit_at(*li, q, &after)) {
        fits = false;
        break;
      }
      q = after;
    }
    if (fits && attempt(ptr)) return true;
    // An attempt at the end of the text was the last possible one.
    if (ptr >= end_) return false;
    // An ASCII byte is one whole character; any other position steps by next().
    ptr = ptr < end_ && s_[ptr] < 0x80 ? ptr + 1 : next(ptr);
  }
}

// Runs the program from pc0 with its own stack of frames instead of recursion. REGEX_CALL saves
// pc, ptr and a resume kind in the current frame and pushes a new frame. REGEX_FAIL and
// REGEX_SUCCEED set ret and go to leave, which pops the frame and jumps to the caller's resume
// label. The start position of a call is passed in sptr_, and on success sptr_ holds the end of
// the match. run returns when the stack is back to the size it had on entry.
bool Matcher::run(int pc0, bool toplevel0) {
  // Frames may already be on the stack when run starts; only those pushed above base belong to
  // this call.
  const size_t base = frames_.size();
  push_frame(pc0, toplevel0);
  bool ret = false;
  // fp is taken again after every push and pop, because a push can move the vector's storage.
  Frame* fp = nullptr;  // the current frame (frames_ moves only when a frame is pushed)
  int pc = 0;
  long ptr = 0;
  long c = 0;
  const Inst* in = nullptr;

// Calls the program at `target` from the current frame, to come back at `label`.
#define REGEX_CALL(kind, target, top) \
  do {                                \
    fp->pc = pc;                      \
    fp->ptr = ptr;                    \
    fp->resume = kind;                \
    push_frame(target, top);          \
    goto entrance;                    \
  } while (0)
// Failure and success both leave the current frame; the caller's resume code then reads ret.
#define REGEX_FAIL \
  do {             \
    ret = false;   \
    goto leave;    \
  } while (0)
#define REGEX_SUCCEED \
  do {                \
    ret = true;       \
    goto leave;       \
  } while (0)
#define F (*fp)

// A new frame takes its pc from the frame and its position from sptr_. This is why every
// REGEX_CALL is preceded by an assignment to sptr_.
entrance:
  fp = &frames_.back();
  pc = F.pc;
  ptr = sptr_;

dispatch:
  in = &P.code[static_cast<size_t>(pc)];
  switch (in->op) {
    // Writes mark slot i; GroupRef reads slots 2g and 2g+1 as a group's start and end. lastmark_
    // is the highest slot written so far, and the slots skipped over are set to -1 so they read as
    // unset. For example, with lastmark_ 1, Mark 4 clears slots 2 and 3 and sets lastmark_ to 4.
    case I::Mark: {
      int i = static_cast<int>(in->a);
      if (i > lastmark_) {
        for (int j = lastmark_ + 1; j < i; ++j) marks_[static_cast<size_t>(j)] = -1;
        lastmark_ = i;
      }
      marks_[static_cast<size_t>(i)] = ptr;
      ++pc;
      goto dispatch;
    }
    // For one-character items, unit_at sets c to the position after the character when it matches.
    case I::Lit:
    case I::NotLit:
    case I::Any:
    case I::AnyAll:
    case I::In:
      if (ptr >= end_ || !unit_at(*in, ptr, &c)) REGEX_FAIL;
      ptr = c;
      ++pc;
      goto dispatch;
    case I::At:
      if (!at(ptr, in->a)) REGEX_FAIL;
      ++pc;
      goto dispatch;
    case I::Jump: pc = in->x; goto dispatch;
    // Only the top-level frame checks that the whole text was matched (match_all) and that an
    // empty match at start_ is refused under must_advance. Bodies of lookarounds, atomic groups
    // and possessive repeats run with toplevel false and skip both checks.
    case I::Success:
      if (F.toplevel && ((match_all && ptr != end_) || (must_advance && ptr == start_))) REGEX_FAIL;
      sptr_ = ptr;
      REGEX_SUCCEED;
    case I::Failure: REGEX_FAIL;

    // Inside a repeat the marks are pushed, so that captures left by a failed alternative can be
    // restored. F.count is the index of the alternative being tried.
    case I::Branch:
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
      F.count = 0;
    branch_next:
      in = &P.code[static_cast<size_t>(pc)];
      {
        const std::vector<int>& alts = P.alts[in->a];
        while (F.count < static_cast<long>(alts.size())) {
          const Inst& first = P.code[static_cast<size_t>(alts[static_cast<size_t>(F.count)])];
          // An alternative that begins with a plain literal or class (mode 0) that cannot match at
          // ptr is skipped without a call.
          if ((first.op == I::Lit || first.op == I::In) && first.mode == 0 &&
              (ptr >= end_ || !unit_at(first, ptr, &c))) {
            ++F.count;
            continue;
          }
          if (F.count + 1 == static_cast<long>(alts.size())) {
            // The last alternative: its failure is the branch's, so it runs
            // in this frame instead of a new one.
            if (repeat_ >= 0) mark_pop_discard(F.lastmark);
            pc = alts[static_cast<size_t>(F.count)];
            goto dispatch;
          }
          // The alternative starts at ptr, which is passed to the new frame through sptr_.
          sptr_ = ptr;
          REGEX_CALL(kBranch, alts[static_cast<size_t>(F.count)], F.toplevel);
        }
      }
      // Every alternative has failed or was skipped.
      if (repeat_ >= 0) mark_pop_discard(F.lastmark);
      REGEX_FAIL;
    // On failure, the marks are restored but their saved copy is kept for the next alternative,
    // lastmark_ is reset, and the next alternative is tried.
    resume_branch:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (repeat_ >= 0) mark_pop_keep(F.lastmark);
      lastmark_ = F.lastmark;
      ++F.count;
      goto branch_next;

    // A greedy repeat of the single-character item at pc + 1, with minimum in->a and maximum
    // in->b; the tail starts at in->x. The run is first taken as long as possible, then the tail
    // is tried at each shorter end down to the floor. The instruction at in->y is looked at as the
    // tail's first character.
    case I::RepeatOne:
      // Each character takes at least one byte, so a minimum above the bytes left cannot be met.
      if (static_cast<long>(in->a) > end_ - ptr) REGEX_FAIL;
      sptr_ = ptr;
      // F.count: the lowest end of the run (after its first min characters).
      ptr = count(pc + 1, ptr, in->a, in->b, &F.count);
      if (F.count < 0) REGEX_FAIL;
      // A tail that is just Success, reached at the end of the text, matches at once with nothing
      // to back off. The match_all check holds there already; only the empty-match rule is
      // checked.
      if (P.code[static_cast<size_t>(in->x)].op == I::Success && ptr == end_ &&
          !(F.toplevel && must_advance && ptr == start_)) {
        sptr_ = ptr;
        REGEX_SUCCEED;
      }
      if (ptr == F.count) {
        // Nothing to back off: the tail runs in this frame.
        pc = in->x;
        goto dispatch;
      }
      // The marks are saved once here and restored after each tail that fails.
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
      // A tail that begins with a literal: instead of stepping back one character at a time, the
      // search jumps to the literal's earlier occurrences.
      if (P.code[static_cast<size_t>(in->y)].op == I::Lit && P.code[static_cast<size_t>(in->y)].mode == 0) {
      repeat_one_lit:
        in = &P.code[static_cast<size_t>(pc)];
        {
          char32_t ch = P.code[static_cast<size_t>(in->y)].a;
          if (ch < 0x80) {
            // The last place of an ASCII character at or before ptr: ASCII
            // bytes are never inside a longer character.
            long top = std::min(ptr, end_ - 1);
            // top is at most end_ - 1 because ptr may be at the end. memrchr scans from the floor
            // up to top for the last occurrence: with floor 2, ptr 9 and "xxaxxaxxx", it finds 5.
            const void* hit = top < F.count
                                  ? nullptr
                                  : memrchr(s_ + F.count, static_cast<int>(ch), static_cast<size_t>(top - F.count + 1));
            ptr = hit ? static_cast<long>(static_cast<const unsigned char*>(hit) - s_) : -1;
          } else {
            while (ptr >= F.count && (ptr >= end_ || cp(ptr) != ch)) ptr = ptr == F.count ? -1 : prev(ptr);
          }
        }
        // No occurrence at or above the floor, so no shorter run can work.
        if (ptr < F.count) {
          if (repeat_ >= 0) mark_pop_discard(F.lastmark);
          REGEX_FAIL;
        }
        // At the floor, the tail's failure is the repeat's failure, so the tail runs in this
        // frame.
        if (ptr == F.count) goto repeat_one_last;
        sptr_ = ptr;
        REGEX_CALL(kRepeatOneLit, in->x, F.toplevel);
      resume_repeat_one_lit:
        if (ret) {
          if (repeat_ >= 0) mark_pop_discard(F.lastmark);
          REGEX_SUCCEED;
        }
        if (repeat_ >= 0) mark_pop_keep(F.lastmark);
        lastmark_ = F.lastmark;
        // After a failed tail, the search steps back one character and looks for the literal
        // again. Stepping back from the floor gives -1, which ends the loop.
        ptr = ptr == F.count ? -1 : prev(ptr);
        goto repeat_one_lit;
      }
    repeat_one:
      in = &P.code[static_cast<size_t>(pc)];
      {
        // A tail that starts with one character: no call where it cannot match.
        const Inst& tail = P.code[static_cast<size_t>(in->y)];
        // A tail that begins with a character item is only called at ends where that item matches.
        if (is_char_item(tail.op))
          while (ptr >= F.count && (ptr >= end_ || !unit_at(tail, ptr, &c))) ptr = ptr == F.count ? -1 : prev(ptr);
      }
      if (ptr == F.count) {
      repeat_one_last:
        // The run's shortest end: the tail's failure is the repeat's, so
        // the tail runs in this frame.
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        pc = in->x;
        goto dispatch;
      }
      // At an end above the floor the tail is called; an end of -1 means the run has been backed
      // off fully.
      if (ptr > F.count) {
        sptr_ = ptr;
        REGEX_CALL(kRepeatOne, in->x, F.toplevel);
      }
      if (repeat_ >= 0) mark_pop_discard(F.lastmark);
      REGEX_FAIL;
    resume_repeat_one:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (repeat_ >= 0) mark_pop_keep(F.lastmark);
      lastmark_ = F.lastmark;
      // The next try is one character shorter.
      ptr = ptr == F.count ? -1 : prev(ptr);
      goto repeat_one;

    // A lazy repeat of the single-character item at pc + 1. Exactly the minimum is taken first,
    // then the tail is tried before each further character. Here F.count is the number of
    // repetitions taken, not a position as in RepeatOne.
    case I::MinRepeatOne:
      if (static_cast<long>(in->a) > end_ - ptr) REGEX_FAIL;
      sptr_ = ptr;
      if (in->a == 0) {
        F.count = 0;
      } else {
        long floor = 0;
        ptr = count(pc + 1, ptr, in->a, in->a, &floor);
        if (floor < 0) REGEX_FAIL;
        F.count = in->a;
      }
      // A tail that is just Success matches right after the minimum run, as long as the top-level
      // checks accept that end.
      if (P.code[static_cast<size_t>(in->x)].op == I::Success &&
          !(F.toplevel && ((match_all && ptr != end_) || (must_advance && ptr == start_)))) {
        sptr_ = ptr;
        REGEX_SUCCEED;
      }
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
    min_repeat_one:
      in = &P.code[static_cast<size_t>(pc)];
      // The tail is still tried when the count equals the maximum; the extra character taken after
      // that failure makes the count too large, and the next pass fails.
      if (in->b == kMaxRepeat || F.count <= static_cast<long>(in->b)) {
        const Inst& tail = P.code[static_cast<size_t>(in->y)];
        const I item = P.code[static_cast<size_t>(pc) + 1].op;
        if ((item == I::AnyAll || item == I::Any) && in->b == kMaxRepeat && tail.op == I::Lit && tail.mode == 0 &&
            tail.a < 0x80) {
          // .*? or (?s).*? before an ASCII character: straight to its next
          // place (for ., not past a line feed).
          long limit = end_;
          // For '.', the jump may not cross a line feed, so the search stops at the first one.
          // When the tail is '\n' itself, the whole text is searched: ".*?\n" goes straight to the
          // first line feed.
          if (item == I::Any && tail.a != '\n' && ptr < end_)
            if (const void* nl = std::memchr(s_ + ptr, '\n', static_cast<size_t>(end_ - ptr)))
              limit = static_cast<long>(static_cast<const unsigned char*>(nl) - s_);
          const void* hit =
              ptr < limit ? std::memchr(s_ + ptr, static_cast<int>(tail.a), static_cast<size_t>(limit - ptr)) : nullptr;
          if (!hit) {
            if (repeat_ >= 0) mark_pop_discard(F.lastmark);
            REGEX_FAIL;
          }
          // F.count is not advanced for the characters jumped over. This path is only taken when
          // the maximum is unbounded, where the count is never compared with a limit.
          ptr = static_cast<long>(static_cast<const unsigned char*>(hit) - s_);
        }
        // If the tail cannot start here, the run grows by one character with no call.
        if (is_char_item(tail.op) && (ptr >= end_ || !unit_at(tail, ptr, &c))) goto min_repeat_one_more;
        // The same holds when branch_may_start rules out every alternative of a tail that is a
        // branch.
        if (tail.op == I::Branch && !branch_may_start(tail, ptr)) goto min_repeat_one_more;
        sptr_ = ptr;
        REGEX_CALL(kMinRepeatOne, in->x, F.toplevel);
      }
      if (repeat_ >= 0) mark_pop_discard(F.lastmark);
      REGEX_FAIL;
    resume_min_repeat_one:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (repeat_ >= 0) mark_pop_keep(F.lastmark);
      lastmark_ = F.lastmark;
    // One more repetition of the item; if it does not match, the lazy repeat has no ends left.
    min_repeat_one_more:
      sptr_ = ptr;
      if (ptr >= end_ || !unit_at(P.code[static_cast<size_t>(pc) + 1], ptr, &c)) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_FAIL;
      }
      ptr = c;
      ++F.count;
      goto min_repeat_one;

    // A possessive single-character repeat takes the longest run and goes straight to the tail in
    // this frame. No frame is kept for backing off, so the tail's failure is the repeat's failure.
    case I::PossRepeatOne:
      if (ptr + static_cast<long>(in->a) > end_) REGEX_FAIL;
      sptr_ = ptr;
      ptr = count(pc + 1, ptr, in->a, in->b, &F.count);
      if (F.count < 0) REGEX_FAIL;
      pc = in->x;
      if (P.code[static_cast<size_t>(pc)].op == I::Success && ptr == end_ &&
          !(F.toplevel && must_advance && ptr == start_)) {
        sptr_ = ptr;
        REGEX_SUCCEED;
      }
      goto dispatch;

    // A general repeat pushes a Rep that records this pc and the enclosing repeat_. It becomes the
    // current repeat context, so branches and lookarounds inside it save and restore the marks.
    // The call goes to in->x, where MaxUntil or MinUntil drives each pass of the body.
    case I::Repeat:
      reps_.push_back(Rep{-1, -1, pc, repeat_});
      F.rep = static_cast<int>(reps_.size()) - 1;
      repeat_ = F.rep;
      sptr_ = ptr;
      REGEX_CALL(kRepeat, in->x, F.toplevel);
    // Whatever the result, the Rep is popped and the enclosing context comes back.
    resume_repeat:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      reps_.pop_back();
      if (ret) REGEX_SUCCEED;
      REGEX_FAIL;

    // Reached after each pass of a repeat's body, and first from Repeat itself. F.count is the
    // number of passes done. Below the minimum, the body runs again. Otherwise a greedy repeat
    // tries one more pass before its tail, and a lazy one tries its tail first. r.last_ptr, the
    // start of the previous pass, stops a pass that matched empty from being repeated: for (a*)*
    // on "b", the second pass would start at 0 again, so the tail runs instead.
    case I::MaxUntil:
    case I::MinUntil:
      if (repeat_ < 0) throw Error(ErrKind::Runtime, "regular expression matching failed: internal state");
      F.rep = repeat_;
      sptr_ = ptr;
      {
        Rep& r = reps_[static_cast<size_t>(F.rep)];
        const Inst& rp = P.code[static_cast<size_t>(r.pc)];
        F.count = r.count + 1;
        // Still below the minimum: another pass of the body is required.
        if (F.count < static_cast<long>(rp.a)) {
          r.count = F.count;
          REGEX_CALL(in->op == I::MaxUntil ? kMaxUntil1 : kMinUntil1, r.pc + 1, F.toplevel);
        }
        if (in->op == I::MinUntil) goto min_until_tail;
        if ((F.count < static_cast<long>(rp.b) || rp.b == kMaxRepeat) && sptr_ != r.last_ptr) {
          r.count = F.count;
          F.lastmark = lastmark_;
          mark_push(F.lastmark);
          // F.saved keeps the previous last_ptr, so it can be put back when this pass returns.
          F.saved = r.last_ptr;
          r.last_ptr = sptr_;
          REGEX_CALL(kMaxUntil2, r.pc + 1, F.toplevel);
        }
      }
      goto max_until_tail;
    // A required pass failed, so the count goes back to what it was before the pass.
    resume_until1:
      if (ret) REGEX_SUCCEED;
      reps_[static_cast<size_t>(F.rep)].count = F.count - 1;
      sptr_ = ptr;
      REGEX_FAIL;
    // If the extra pass failed, the marks it set are undone and the tail is tried at the position
    // this pass started from.
    resume_max_until2:
      reps_[static_cast<size_t>(F.rep)].last_ptr = F.saved;
      if (ret) {
        mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      reps_[static_cast<size_t>(F.rep)].count = F.count - 1;
      sptr_ = ptr;
    // The tail belongs to the enclosing repeat, so repeat_ points there while it runs and is set
    // back to this repeat afterwards.
    max_until_tail:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      REGEX_CALL(kMaxUntil3, pc + 1, F.toplevel);
    resume_max_until3:
      repeat_ = F.rep;
      if (ret) REGEX_SUCCEED;
      sptr_ = ptr;
      REGEX_FAIL;

    // The lazy repeat tries its tail first. The marks are saved only when there is an enclosing
    // repeat.
    min_until_tail:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
      REGEX_CALL(kMinUntil2, pc + 1, F.toplevel);
    resume_min_until2:
      F.saved = repeat_;  // the repeat of the tail
      repeat_ = F.rep;
      if (ret) {
        if (F.saved >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (F.saved >= 0) mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      sptr_ = ptr;
      {
        Rep& r = reps_[static_cast<size_t>(F.rep)];
        const Inst& rp = P.code[static_cast<size_t>(r.pc)];
        // No further pass once the maximum is reached, or when the pass just done matched empty.
        if ((F.count >= static_cast<long>(rp.b) && rp.b != kMaxRepeat) || sptr_ == r.last_ptr) REGEX_FAIL;
        r.count = F.count;
        F.saved = r.last_ptr;
        r.last_ptr = sptr_;
        REGEX_CALL(kMinUntil3, r.pc + 1, F.toplevel);
      }
    resume_min_until3:
      reps_[static_cast<size_t>(F.rep)].last_ptr = F.saved;
      if (ret) REGEX_SUCCEED;
      reps_[static_cast<size_t>(F.rep)].count = F.count - 1;
      sptr_ = ptr;
      REGEX_FAIL;

    // The first in->a passes each run in their own call; if one fails, the whole repeat fails.
    // Further passes follow while the maximum allows and each pass moves forward. A successful
    // pass keeps its marks; a failed one restores them and ends the loop. The tail then runs in
    // this frame, and fewer passes are never tried.
    case I::PossRepeat:
      sptr_ = ptr;
      // A repeat context of its own while the body runs, so that branches and
      // negative lookaheads in it save and restore the marks as inside any
      // repeat (Python 3.11 left marks of a failed alternative behind).
      reps_.push_back(Rep{-1, -1, -1, repeat_});
      F.rep = static_cast<int>(reps_.size()) - 1;
      repeat_ = F.rep;
      F.count = 0;
    poss_min:
      in = &P.code[static_cast<size_t>(pc)];
      if (F.count < static_cast<long>(in->a)) REGEX_CALL(kPossRepeat1, pc + 1, false);
      // -1 makes the first extra pass compare unequal to sptr_.
      ptr = -1;  // no previous position yet
      goto poss_more;
    resume_poss1:
      if (!ret) {
        sptr_ = ptr;
        repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
        reps_.pop_back();
        REGEX_FAIL;
      }
      ++F.count;
      goto poss_min;
    poss_more:
      in = &P.code[static_cast<size_t>(pc)];
      // ptr is where the previous extra pass started and sptr_ is where it ended. A pass that
      // consumed nothing ends the loop.
      if ((F.count < static_cast<long>(in->b) || in->b == kMaxRepeat) && sptr_ != ptr) {
        F.lastmark = lastmark_;
        mark_push(F.lastmark);
        ptr = sptr_;
        REGEX_CALL(kPossRepeat2, pc + 1, false);
      }
      goto poss_tail;
    resume_poss2:
      if (ret) {
        mark_pop_discard(F.lastmark);
        ++F.count;
        goto poss_more;
      }
      mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      sptr_ = ptr;
    poss_tail:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      reps_.pop_back();
      in = &P.code[static_cast<size_t>(pc)];
      pc = in->x;
      ptr = sptr_;
      goto dispatch;

    // The body runs in its own call and its frames are gone once it returns, so the tail can never
    // backtrack into it. The tail continues from the body's end, at in->x.
    case I::Atomic:
      sptr_ = ptr;
      REGEX_CALL(kAtomic, pc + 1, false);
    resume_atomic:
      if (!ret) {
        sptr_ = ptr;
        REGEX_FAIL;
      }
      // After a resume, `in` still points at the last instruction run, so the Atomic instruction
      // is read again from pc.
      pc = P.code[static_cast<size_t>(pc)].x;
      ptr = sptr_;
      goto dispatch;

    // Matches the text that group in->a captured, taken from mark slots 2g and 2g+1. It fails if
    // the group is unset or lastmark_ has not yet reached its end slot. With mode 0 the bytes are
    // compared; otherwise each pair of characters is compared after fold() with the mode. For
    // example, a capture spanning 3..6 needs those 3 bytes to appear at ptr.
    case I::GroupRef: {
      size_t g = static_cast<size_t>(in->a) * 2;
      if (static_cast<int>(g) >= lastmark_) REGEX_FAIL;
      long p = marks_[g], e = marks_[g + 1];
      if (p < 0 || e < 0 || e < p) REGEX_FAIL;
      if (in->mode == 0) {
        if (e - p > end_ - ptr || (e > p && std::memcmp(s_ + p, s_ + ptr, static_cast<size_t>(e - p)) != 0)) REGEX_FAIL;
        ptr += e - p;
      } else {
        while (p < e) {
          if (ptr >= end_) REGEX_FAIL;
          int la, lb;
          char32_t ca = cp(ptr, &la), cb = utf8_at(s_, p, e, &lb);
          if (fold(in->mode, ca) != fold(in->mode, cb)) REGEX_FAIL;
          ptr += la;
          p += lb;
        }
      }
      ++pc;
      goto dispatch;
    }
    // The same test for a set group: if it is unset, the jump goes to in->x; otherwise the next
    // instruction follows.
    case I::GroupRefExists: {
      size_t g = static_cast<size_t>(in->a) * 2;
      if (static_cast<int>(g) >= lastmark_ || marks_[g] < 0 || marks_[g + 1] < 0 || marks_[g + 1] < marks_[g])
        pc = in->x;
      else
        ++pc;
      goto dispatch;
    }

    // back(ptr, in->a) gives the position in->a characters back, where a lookbehind body has to
    // start. It is negative when the text before ptr is too short. A success leaves ptr where it
    // was, since leave restores it from the frame.
    case I::Assert:
      c = back(ptr, in->a);
      if (c < 0) REGEX_FAIL;
      sptr_ = c;
      REGEX_CALL(kAssert, pc + 1, false);
    resume_assert:
      if (!ret) REGEX_FAIL;
      pc = P.code[static_cast<size_t>(pc)].x;
      goto dispatch;

    // A lookbehind that does not fit before ptr cannot match, so the negative assertion holds at
    // once. Otherwise the body runs with the marks saved, and a success of the body is the
    // assertion's failure.
    case I::AssertNot:
      c = back(ptr, in->a);
      if (c >= 0) {
        sptr_ = c;
        F.lastmark = lastmark_;
        if (repeat_ >= 0) mark_push(F.lastmark);
        REGEX_CALL(kAssertNot, pc + 1, false);
      }
      pc = in->x;
      goto dispatch;
    resume_assert_not:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_FAIL;
      }
      // The body failed, so its captures are undone and the assertion holds.
      if (repeat_ >= 0) mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      pc = P.code[static_cast<size_t>(pc)].x;
      goto dispatch;
  }
  // An opcode with no case fails.
  REGEX_FAIL;

leave:
  frames_.pop_back();
  // The stack is back to its size on entry, so the result goes to run's caller.
  if (frames_.size() == base) return ret;
  fp = &frames_.back();
  // After a success, the frames that only drop their saved marks and
  // succeed in turn are left at once.
  while (ret &&
         (F.resume == kBranch || F.resume == kRepeatOne || F.resume == kRepeatOneLit || F.resume == kMinRepeatOne)) {
    if (repeat_ >= 0) mark_pop_discard(F.lastmark);
    frames_.pop_back();
    if (frames_.size() == base) return ret;
    fp = &frames_.back();
  }
  // The pc and ptr from the time of the call come back, while the callee's end position stays in
  // sptr_.
  pc = F.pc;
  ptr = F.ptr;
  switch (F.resume) {
    case kBranch: goto resume_branch;
    case kRepeatOneLit: goto resume_repeat_one_lit;
    case kRepeatOne: goto resume_repeat_one;
    case kMinRepeatOne: goto resume_min_repeat_one;
    case kRepeat: goto resume_repeat;
    case kMaxUntil1:
    case kMinUntil1: goto resume_until1;
    case kMaxUntil2: goto resume_max_until2;
    case kMaxUntil3: goto resume_max_until3;
    case kMinUntil2: goto resume_min_until2;
    case kMinUntil3: goto resume_min_until3;
    case kPossRepeat1: goto resume_poss1;
    case kPossRepeat2: goto resume_poss2;
    case kAtomic: goto resume_atomic;
    case kAssert: goto resume_assert;
    case kAssertNot: goto resume_assert_not;
    case kNone: break;
  }
  return ret;
#undef REGEX_CALL
#undef REGEX_FAIL
#undef REGEX_SUCCEED
#undef F
}

}  // namespace core::regex::detail
