#include "eval/pawns.h"

#include <atomic>
#include <cstring>

#include "board/bitboards.h"
#include "board/position.h"
#include "eval/parameters.h"

// One table shared by all search threads without a lock (not one table per thread): a reader verifies
// the entry after copying it. Every word is read and written through atomic_ref (plain loads and
// stores on x86), the score by its two halves: a 4-byte struct of 2-byte alignment is not lock-free
// for every compiler. A writer claims a slot by moving its sequence byte from even to odd, writes the
// fields with the key last, and publishes by moving the sequence to the next even value; a thread that
// finds the slot claimed leaves it alone. A reader accepts its copy only when the sequence was even and
// unchanged across the copy and the copied key is the one it wants, so a read racing with a rewrite is
// a miss, never a mix of two entries (short of 128 complete rewrites of one slot during one copy).
PawnEntry PawnTable[PAWN_TABLE_SIZE];

namespace {

constexpr Bitboard NOT_FILE_A = ~FileMask[0];
constexpr Bitboard NOT_FILE_H = ~FileMask[7];

template <class T> std::atomic_ref<T> Atomic(T& field) { return std::atomic_ref<T>(field); }

constexpr Bitboard NorthFill(Bitboard b) {
    b |= b << 8;
    b |= b << 16;
    return b | b << 32;
}
constexpr Bitboard SouthFill(Bitboard b) {
    b |= b >> 8;
    b |= b >> 16;
    return b | b >> 32;
}
constexpr Bitboard WhitePawnAttacks(Bitboard p) { return ((p & NOT_FILE_A) << 7) | ((p & NOT_FILE_H) << 9); }
constexpr Bitboard BlackPawnAttacks(Bitboard p) { return ((p & NOT_FILE_A) >> 9) | ((p & NOT_FILE_H) >> 7); }

// Bit f set when file f holds a square of b.
constexpr uint8_t FileSet(Bitboard b) { return uint8_t(SouthFill(b) & 0xFF); }

// Ranks strictly above (White) or below (Black) rank r by at least `gap` ranks, as a square set.
constexpr Bitboard RanksAhead(Color us, int rank, int gap) {
    if (us == WHITE) return rank + gap <= 7 ? ~0ull << (8 * (rank + gap)) : 0;
    return rank - gap >= 0 ? ~0ull >> (8 * (7 - rank + gap)) : 0;
}

// A candidate earns its bonus when its sentries (enemy pawns on the adjacent files at least two ranks
// ahead) are no more than its helpers (own pawns on a sentry's file at least two ranks behind it).
bool CandidateHasSupport(Square s, Color us, Bitboard own, Bitboard enemy) {
    int file = FileOf(s);
    Bitboard adjacent = (file > 0 ? FileMask[file - 1] : 0) | (file < 7 ? FileMask[file + 1] : 0);
    Bitboard sentries = enemy & adjacent & RanksAhead(us, RankOf(s), 2);
    Bitboard helpers = 0;
    for (Bitboard b = sentries; b;) {
        Square t = PopLsb(b);
        helpers |= own & FileMask[FileOf(t)] & RanksAhead(~us, RankOf(t), 2);
    }
    return popcount(sentries) <= popcount(helpers);
}

// Every data load is an acquire, so the closing sequence load cannot move ahead of any of them; every
// data store is a release, so a reader that sees any new word also sees the odd sequence before it.
bool TryCopy(PawnEntry& slot, uint64_t key, PawnEntry& out) {
    constexpr auto acquire = std::memory_order_acquire;
    const uint8_t before = Atomic(slot.sequence).load(acquire);
    if (before & 1) return false;
    out.key = Atomic(slot.key).load(acquire);
    out.passedPawns = Atomic(slot.passedPawns).load(acquire);
    out.score.mg = Atomic(slot.score.mg).load(acquire);
    out.score.eg = Atomic(slot.score.eg).load(acquire);
    out.openFiles = Atomic(slot.openFiles).load(acquire);
    out.halfOpenWhite = Atomic(slot.halfOpenWhite).load(acquire);
    out.halfOpenBlack = Atomic(slot.halfOpenBlack).load(acquire);
    const uint8_t after = Atomic(slot.sequence).load(std::memory_order_relaxed);
    out.sequence = 0;
    return before == after && out.key == key;
}

// Publishes a computed entry unless another thread is rewriting the slot. The key goes in last.
void TryStore(PawnEntry& slot, const PawnEntry& entry) {
    constexpr auto release = std::memory_order_release;
    auto sequence = Atomic(slot.sequence);
    uint8_t even = sequence.load(std::memory_order_relaxed);
    if ((even & 1) || !sequence.compare_exchange_strong(even, uint8_t(even + 1), std::memory_order_acq_rel))
        return;
    Atomic(slot.passedPawns).store(entry.passedPawns, release);
    Atomic(slot.score.mg).store(entry.score.mg, release);
    Atomic(slot.score.eg).store(entry.score.eg, release);
    Atomic(slot.openFiles).store(entry.openFiles, release);
    Atomic(slot.halfOpenWhite).store(entry.halfOpenWhite, release);
    Atomic(slot.halfOpenBlack).store(entry.halfOpenBlack, release);
    Atomic(slot.key).store(entry.key, release);
    sequence.store(uint8_t(even + 2), release);
}

bool IsPawnTableSlot(const PawnEntry* entry) {
    return entry >= PawnTable && entry < PawnTable + PAWN_TABLE_SIZE;
}

} // namespace

void ClearPawnTable() { std::memset(static_cast<void*>(PawnTable), 0, sizeof(PawnTable)); }

bool PawnEntryHolds(const PawnEntry* entry, uint64_t pawnKey) {
    auto& e = const_cast<PawnEntry&>(*entry);
    if (!IsPawnTableSlot(entry)) return e.key == pawnKey;
    return Atomic(e.key).load(std::memory_order_relaxed) == pawnKey;
}

void ComputePawnEntry(const Position& pos, PawnEntry& entry) {
    const EvalParameters& P = Parameters;
    const Bitboard wp = pos.Pieces(PAWN, WHITE);
    const Bitboard bp = pos.Pieces(PAWN, BLACK);
    entry = PawnEntry{};
    entry.key = pos.PawnKey;
    // A pawnless structure keeps the zero entry (no open files credited), exactly as the zeroed slot 0
    // that every pawnless position finds, so the result never depends on the slot's history.
    if (!(wp | bp)) return;

    const uint8_t wFiles = FileSet(wp), bFiles = FileSet(bp);
    entry.openFiles = uint8_t(~(wFiles | bFiles));
    entry.halfOpenWhite = uint8_t(bFiles & ~wFiles);
    entry.halfOpenBlack = uint8_t(wFiles & ~bFiles);

    const Bitboard wAttacks = WhitePawnAttacks(wp), bAttacks = BlackPawnAttacks(bp);
    const Bitboard wSpan = NorthFill(wAttacks), bSpan = SouthFill(bAttacks);
    const Bitboard wBlockedAhead = SouthFill(bp); // squares with a black pawn on or above them
    const Bitboard bBlockedAhead = NorthFill(wp);
    Eval score = EVAL_ZERO;

    // Passed pawns, with the extra for a pawn-defended one from the fourth rank on.
    const Bitboard wPassed = wp & ~wBlockedAhead & ~bSpan;
    const Bitboard bPassed = bp & ~bBlockedAhead & ~wSpan;
    entry.passedPawns = wPassed | bPassed;
    for (Bitboard b = wPassed; b;) {
        Square s = PopLsb(b);
        int index = RankOf(s) - 1;
        if (index < 0 || index > 5) continue; // no pawn stands on a back rank in a real game
        score += P.PASSED_PAWN[index];
        if (index > 0 && (wAttacks & SquareMask[s])) score += P.PASSED_PROTECTED[index];
    }
    for (Bitboard b = bPassed; b;) {
        Square s = PopLsb(b);
        int index = 6 - RankOf(s);
        if (index < 0 || index > 5) continue;
        score -= P.PASSED_PAWN[index];
        if (index > 0 && (bAttacks & SquareMask[s])) score -= P.PASSED_PROTECTED[index];
    }

    // Candidates: unopposed, not attacked, stopped only by pawns on the adjacent files.
    for (Bitboard b = wp & ~bAttacks & ~wBlockedAhead & bSpan; b;) {
        Square s = PopLsb(b);
        if (CandidateHasSupport(s, WHITE, wp, bp)) score += P.CANDIDATE * RankOf(s);
    }
    for (Bitboard b = bp & ~wAttacks & ~bBlockedAhead & wSpan; b;) {
        Square s = PopLsb(b);
        if (CandidateHasSupport(s, BLACK, bp, wp)) score -= P.CANDIDATE * (7 - RankOf(s));
    }

    // Levers in the enemy half: one step for the fifth rank, two for the sixth.
    score +=
        P.PAWN_LEVER * (popcount(wp & RankMask[4] & bAttacks) + 2 * popcount(wp & RankMask[5] & bAttacks));
    score -=
        P.PAWN_LEVER * (popcount(bp & RankMask[3] & wAttacks) + 2 * popcount(bp & RankMask[2] & wAttacks));

    const int wIsolated = popcount(wFiles & ~((wFiles << 1) | (wFiles >> 1)) & 0xFF);
    const int bIsolated = popcount(bFiles & ~((bFiles << 1) | (bFiles >> 1)) & 0xFF);
    score -= P.ISOLATED * (wIsolated - bIsolated);

    // An island ends on every file of the set whose right neighbour is not in it.
    const int wIslands = popcount(wFiles & ~(wFiles >> 1) & 0xFF);
    const int bIslands = popcount(bFiles & ~(bFiles >> 1) & 0xFF);
    score += P.PAWN_ISLAND * (bIslands - wIslands);

    // Backward: a square ahead on the file is attacked by an enemy pawn and no own pawn can ever guard it.
    const Bitboard wHoles = bAttacks & ~wSpan, bHoles = wAttacks & ~bSpan;
    const int wBackward = popcount(wp & ~wBlockedAhead & SouthFill(wHoles >> 8));
    const int bBackward = popcount(bp & ~bBlockedAhead & NorthFill(bHoles << 8));
    score -= P.BACKWARD * (wBackward - bBackward);

    // Doubled: every pawn with an own pawn behind it on its file.
    const int wDoubled = popcount(wp & NorthFill(wp << 8));
    const int bDoubled = popcount(bp & SouthFill(bp >> 8));
    score -= P.DOUBLED * (wDoubled - bDoubled);

    entry.score = score;
}

PawnEntry* ProbePawnEntry(const Position& pos) {
    PawnEntry& slot = *PawnSlot(pos.PawnKey);
    if (Atomic(slot.key).load(std::memory_order_acquire) == pos.PawnKey) return &slot;
    PawnEntry entry;
    ComputePawnEntry(pos, entry);
    TryStore(slot, entry);
    return &slot;
}

PawnEntry ReadPawnEntry(const Position& pos) {
    PawnEntry& slot = *PawnSlot(pos.PawnKey);
    PawnEntry entry;
    if (TryCopy(slot, pos.PawnKey, entry)) return entry;
    ComputePawnEntry(pos, entry);
    TryStore(slot, entry);
    return entry;
}
