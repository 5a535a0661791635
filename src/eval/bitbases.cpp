#include "eval/bitbases.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "board/bitboards.h"

uint32_t KPKBitbase[KPK_BITBASE_WORDS];
uint64_t KQKPBitbase[2][KQKP_BITBASE_WORDS];

namespace {

inline Bitboard Bit(Square s) { return Bitboard(1) << s; }

// ---------------------------------------------------------------------------------------------
// King and pawn against king. The classification is iterated to its fixed point; whatever is
// still unknown then is drawn.

enum KPKState : uint8_t { KPK_INVALID = 0, KPK_UNKNOWN = 1, KPK_DRAW = 2, KPK_WIN = 4 };

constexpr int KPK_POSITIONS = 196608;

constexpr int KPKIndex(Color stm, Square bk, Square wk, Square pawn) {
    return (6 - RankOf(pawn)) * 32768 + FileOf(pawn) * 8192 + int(stm) * 4096 + bk * 64 + wk;
}

KPKState InitialKPKState(Color stm, Square wk, Square bk, Square pawn) {
    if (Distance[wk][bk] <= 1 || wk == pawn || bk == pawn) return KPK_INVALID;
    if (stm == WHITE && (PawnAttacks[WHITE][pawn] & Bit(bk))) return KPK_INVALID;
    const Square promotion = pawn + 8;
    // Promotes safely. "Next to" includes standing on it: a black king on the promotion square
    // blocks the pawn.
    if (stm == WHITE && RankOf(pawn) == 6 && wk != promotion &&
        (Distance[bk][promotion] > 1 || Distance[wk][promotion] == 1))
        return KPK_WIN;
    if (stm == BLACK) {
        const Bitboard covered = KingAttacks[wk] | PawnAttacks[WHITE][pawn];
        if (!(KingAttacks[bk] & ~covered)) return KPK_DRAW;                      // stalemate
        if (Distance[bk][pawn] == 1 && Distance[wk][pawn] != 1) return KPK_DRAW; // the pawn falls
    }
    return KPK_UNKNOWN;
}

// Combines the states of the successors: the side to move takes its best outcome.
KPKState ClassifyKPK(const std::vector<uint8_t>& state, Color stm, Square wk, Square bk, Square pawn) {
    uint8_t seen = 0;
    if (stm == WHITE) {
        for (Bitboard b = KingAttacks[wk] & ~KingAttacks[bk] & ~Bit(pawn); b;) {
            const Square to = PopLsb(b);
            seen |= state[KPKIndex(BLACK, bk, to, pawn)];
        }
        // Pushes (promotions are settled by the initial classification).
        const Square push = pawn + 8;
        if (RankOf(pawn) < 6 && push != wk && push != bk) {
            seen |= state[KPKIndex(BLACK, bk, wk, push)];
            if (RankOf(pawn) == 1 && push + 8 != wk && push + 8 != bk)
                seen |= state[KPKIndex(BLACK, bk, wk, push + 8)];
        }
        if (seen & KPK_WIN) return KPK_WIN;
        return (seen & KPK_UNKNOWN) ? KPK_UNKNOWN : KPK_DRAW;
    }
    for (Bitboard b = KingAttacks[bk] & ~KingAttacks[wk] & ~PawnAttacks[WHITE][pawn] & ~Bit(pawn); b;) {
        const Square to = PopLsb(b);
        seen |= state[KPKIndex(WHITE, to, wk, pawn)];
    }
    if (seen & KPK_DRAW) return KPK_DRAW;
    return (seen & KPK_UNKNOWN) ? KPK_UNKNOWN : KPK_WIN;
}

void GenerateKPK() {
    std::vector<uint8_t> state(KPK_POSITIONS);
    for (int index = 0; index < KPK_POSITIONS; ++index) {
        const Square wk = index & 63, bk = (index >> 6) & 63;
        const Color stm = Color((index >> 12) & 1);
        const Square pawn = MakeSquare((index >> 13) & 3, 6 - (index >> 15));
        state[index] = InitialKPKState(stm, wk, bk, pawn);
    }
    // Pawn moves only lead to higher ranks, which come first in the index: each rank's slice
    // reaches its fixed point on its own.
    for (int slice = 0; slice < KPK_POSITIONS; slice += 32768)
        for (bool changed = true; changed;) {
            changed = false;
            for (int index = slice; index < slice + 32768; ++index) {
                if (state[index] != KPK_UNKNOWN) continue;
                const Square wk = index & 63, bk = (index >> 6) & 63;
                const Color stm = Color((index >> 12) & 1);
                const Square pawn = MakeSquare((index >> 13) & 3, 6 - (index >> 15));
                const KPKState result = ClassifyKPK(state, stm, wk, bk, pawn);
                if (result != KPK_UNKNOWN) {
                    state[index] = result;
                    changed = true;
                }
            }
        }
    for (int word = 0; word < KPK_BITBASE_WORDS; ++word) KPKBitbase[word] = 0;
    for (int index = 0; index < KPK_POSITIONS; ++index)
        if (state[index] == KPK_WIN) KPKBitbase[index >> 5] |= uint32_t(1) << (index & 31);
}

// ---------------------------------------------------------------------------------------------
// King and queen against king and pawn on a2 or c2.
//
// The analysis works on sets of black-king squares: for a fixed white king and queen, one 64-bit
// word holds the verdicts of all black-king placements. White to move wins when some move reaches
// a won position with Black to move; Black to move loses when it is mated, or when it has a move
// and every king step and every pawn move leads to a win for White.
//
// Pawn moves leave the table: each is a promotion, by a push to the first rank or by taking a
// queen on b1 or d1. Taking the queen leaves White a bare king: not won. After a push White is
// to move against the new piece, Black having picked it, and the push counts as losing for Black
// only when White's win is shown:
// - against a new queen, by a forcing search: White takes the queen at once (into a king and
//   queen against king that is neither stalemate nor loses the queen), or mates, or gives a check
//   after which every reply allows that, within two White moves; at the horizon a mate is looked
//   for only with the black king on the edge;
// - against a rook, bishop or knight, White takes it at once into a win, or has a move after
//   which Black can take nothing, its king has a step (no stalemate swindles with the piece),
//   and every check or attack on the queen by the piece is met by such a move again, two replies
//   deep. The piece is then assumed lost in the end; this is a judgement, not a proof, and the
//   comparison with the Syzygy tables in the tests confirms that no verdict "won" is wrong.
// Whatever is not shown counts as not won, so the errors that remain are wins marked not won
// (about 0.7% of the wins; those evaluate as the draw score).

// Black to move with a bare king against king and queen: won unless stalemate or the queen falls.
bool QueenWinsAgainstBareKing(Square wk, Square wq, Square bk) {
    const Bitboard queenAttacks = QueenTargets(wq, Bit(wk));
    if ((KingAttacks[bk] & Bit(wq)) && !(KingAttacks[wk] & Bit(wq))) return false;
    const Bitboard covered = queenAttacks | KingAttacks[wk] | Bit(wq);
    if (KingAttacks[bk] & ~covered) return true;
    return (queenAttacks & Bit(bk)) != 0; // mate, or else stalemate
}

template <PieceType Type> inline Bitboard PieceAttacks(Square s, Bitboard occupied) {
    if constexpr (Type == QUEEN) return QueenTargets(s, occupied);
    if constexpr (Type == ROOK) return RookTargets(s, occupied);
    if constexpr (Type == BISHOP) return BishopTargets(s, occupied);
    if constexpr (Type == KNIGHT) return KnightAttacks[s];
}

// White king and queen against black king and the piece the pawn promoted to.
struct Promoted {
    Square wk, wq, bk, piece;

    Bitboard Occupied() const { return Bit(wk) | Bit(wq) | Bit(bk) | Bit(piece); }
};

template <PieceType Type> bool BlackLosesToChecks(const Promoted& p, int whiteMoves);

// White to move: true when White takes the piece at once (into a won king and queen against
// king), or gives a check after which every reply lets it do so or mate, within whiteMoves moves.
template <PieceType Type> bool WhiteWinsByForce(const Promoted& p, int whiteMoves) {
    const Bitboard occupied = p.Occupied();
    const Bitboard queenTargets = QueenTargets(p.wq, occupied);
    if ((queenTargets & Bit(p.piece)) && QueenWinsAgainstBareKing(p.wk, p.piece, p.bk)) return true;
    if ((KingAttacks[p.wk] & ~KingAttacks[p.bk] & Bit(p.piece)) &&
        QueenWinsAgainstBareKing(p.piece, p.wq, p.bk))
        return true;
    constexpr Bitboard EDGE = 0xFF818181818181FFull;
    if (whiteMoves == 1 && !(EDGE & Bit(p.bk))) return false;
    // Queen checks that the piece cannot take and the king cannot take undefended.
    const Bitboard undefended = KingAttacks[p.bk] & ~KingAttacks[p.wk];
    const Bitboard checks = queenTargets & QueenTargets(p.bk, occupied) &
                            ~(PieceAttacks<Type>(p.piece, occupied) | undefended | Bit(p.piece) | Bit(p.wk));
    for (Bitboard b = checks; b;) {
        const Square to = PopLsb(b);
        const Bitboard after = occupied ^ Bit(p.wq) ^ Bit(to);
        if (PieceAttacks<Type>(p.piece, after) & (Bit(p.wk) | Bit(to))) continue;
        if (BlackLosesToChecks<Type>({p.wk, to, p.bk, p.piece}, whiteMoves - 1)) return true;
    }
    // Discovered checks: the king steps off the line between queen and black king.
    if (InBetween[p.wq][p.bk] & Bit(p.wk)) {
        for (Bitboard b = KingAttacks[p.wk] & ~KingAttacks[p.bk] & ~Line[p.wq][p.bk] & ~Bit(p.piece); b;) {
            const Square to = PopLsb(b);
            const Bitboard after = occupied ^ Bit(p.wk) ^ Bit(to);
            if (PieceAttacks<Type>(p.piece, after) & (Bit(to) | Bit(p.wq))) continue;
            if (InBetween[p.wq][p.bk] & after) continue;
            if (BlackLosesToChecks<Type>({to, p.wq, p.bk, p.piece}, whiteMoves - 1)) return true;
        }
    }
    return false;
}

// Black to move, in check from a queen that it cannot take: true when every reply (king step or
// interposition) loses by force within whiteMoves more White moves; with none left only mate counts.
template <PieceType Type> bool BlackLosesToChecks(const Promoted& p, int whiteMoves) {
    const Bitboard occupied = p.Occupied();
    const Bitboard covered = QueenTargets(p.wq, occupied ^ Bit(p.bk)) | KingAttacks[p.wk] | Bit(p.wq);
    for (Bitboard b = KingAttacks[p.bk] & ~covered & ~Bit(p.piece); b;) {
        const Square to = PopLsb(b);
        if (whiteMoves == 0 || !WhiteWinsByForce<Type>({p.wk, p.wq, to, p.piece}, whiteMoves)) return false;
    }
    for (Bitboard b = PieceAttacks<Type>(p.piece, occupied) & InBetween[p.wq][p.bk]; b;) {
        const Square to = PopLsb(b);
        if (whiteMoves == 0 || !WhiteWinsByForce<Type>({p.wk, p.wq, p.bk, to}, whiteMoves)) return false;
    }
    return true;
}

template <PieceType Type> bool BlackSurvives(const Promoted& p, int depth);

// White to move against a rook, bishop or knight: captures the piece into a win, or has a move
// after which Black does not survive (see BlackSurvives).
template <PieceType Type> bool WhiteKeepsControl(const Promoted& p, int depth) {
    const Bitboard occupied = p.Occupied();
    const Bitboard queenTargets = QueenTargets(p.wq, occupied);
    if ((queenTargets & Bit(p.piece)) && QueenWinsAgainstBareKing(p.wk, p.piece, p.bk)) return true;
    if ((KingAttacks[p.wk] & ~KingAttacks[p.bk] & Bit(p.piece)) &&
        QueenWinsAgainstBareKing(p.piece, p.wq, p.bk))
        return true;
    for (Bitboard b = queenTargets & ~Bit(p.wk) & ~Bit(p.bk) & ~Bit(p.piece); b;) {
        const Square to = PopLsb(b);
        const Bitboard after = occupied ^ Bit(p.wq) ^ Bit(to);
        if (PieceAttacks<Type>(p.piece, after) & Bit(p.wk)) continue;
        if (!BlackSurvives<Type>({p.wk, to, p.bk, p.piece}, depth)) return true;
    }
    for (Bitboard b = KingAttacks[p.wk] & ~KingAttacks[p.bk] & ~Bit(p.wq) & ~Bit(p.piece); b;) {
        const Square to = PopLsb(b);
        const Bitboard after = occupied ^ Bit(p.wk) ^ Bit(to);
        if (PieceAttacks<Type>(p.piece, after) & Bit(to)) continue;
        if (!BlackSurvives<Type>({to, p.wq, p.bk, p.piece}, depth)) return true;
    }
    return false;
}

// Black to move: false (White keeps control) when Black cannot take the queen, its king has a
// legal step (no stalemate tricks with the piece), and every move of the piece that checks or
// attacks the queen is answered by a move that keeps control again, depth times deep.
template <PieceType Type> bool BlackSurvives(const Promoted& p, int depth) {
    const Bitboard occupied = p.Occupied();
    if ((KingAttacks[p.bk] & Bit(p.wq)) && !(KingAttacks[p.wk] & Bit(p.wq))) return true;
    const Bitboard pieceAttacks = PieceAttacks<Type>(p.piece, occupied);
    if (pieceAttacks & Bit(p.wq)) return true;
    const Bitboard covered = QueenTargets(p.wq, occupied ^ Bit(p.bk)) | KingAttacks[p.wk];
    if (!(KingAttacks[p.bk] & ~covered & ~Bit(p.piece))) return true;
    for (Bitboard b = pieceAttacks & ~Bit(p.bk) & ~Bit(p.wk); b;) {
        const Square to = PopLsb(b);
        const Bitboard after = occupied ^ Bit(p.piece) ^ Bit(to);
        if (QueenTargets(p.wq, after) & Bit(p.bk)) continue; // pinned
        if (!(PieceAttacks<Type>(to, after) & (Bit(p.wk) | Bit(p.wq)))) continue;
        if (depth == 0 || !WhiteKeepsControl<Type>({p.wk, p.wq, p.bk, to}, depth - 1)) return true;
    }
    return false;
}

constexpr int QUEEN_PROMOTION_DEPTH = 2; // White moves of the forcing search
constexpr int MINOR_PROMOTION_DEPTH = 2; // forcing replies of the piece followed

// Black-king placements (of the given set) for which the pawn can move, and for which some pawn
// move does not lose: the capture of a queen on b1 or d1, or a promotion that does not lose.
Bitboard PawnMoves(Square pawn, Square wk, Square wq, Bitboard blackKings) {
    if (PawnAttacks[BLACK][pawn] & Bit(wq)) return blackKings;
    const Square promotion = pawn - 8;
    if (promotion == wk || promotion == wq) return 0;
    // Not onto the black king, and not a pawn pinned by the queen.
    return blackKings & ~Bit(promotion) & ~QueenTargets(wq, Bit(wk) | Bit(promotion));
}

Bitboard PawnEscapes(Square pawn, Square wk, Square wq, Bitboard blackKings) {
    if (PawnAttacks[BLACK][pawn] & Bit(wq)) return blackKings;
    Bitboard escapes = 0;
    for (Bitboard b = PawnMoves(pawn, wk, wq, blackKings); b;) {
        const Square bk = PopLsb(b);
        const Promoted p{wk, wq, bk, Square(pawn - 8)};
        // Black picks the promotion; the queen is the likeliest to hold.
        if (!WhiteWinsByForce<QUEEN>(p, QUEEN_PROMOTION_DEPTH) ||
            !WhiteKeepsControl<ROOK>(p, MINOR_PROMOTION_DEPTH) ||
            !WhiteKeepsControl<BISHOP>(p, MINOR_PROMOTION_DEPTH) ||
            !WhiteKeepsControl<KNIGHT>(p, MINOR_PROMOTION_DEPTH))
            escapes |= Bit(bk);
    }
    return escapes;
}

// Squares next to a square of the set (the set itself excluded unless adjacent to another member).
Bitboard KingReach(Bitboard b) {
    constexpr Bitboard notA = ~FileMask[0], notH = ~FileMask[7];
    const Bitboard sideways = ((b << 1) & notA) | ((b >> 1) & notH);
    const Bitboard row = b | sideways;
    return sideways | (row << 8) | (row >> 8);
}

void GenerateKQKP(int table, Square pawn) {
    // [wk * 64 + wq]: valid placements of the black king with White / Black to move, the won
    // ones, and the static data of the Black-to-move positions.
    constexpr int PAIRS = 64 * 64;
    std::vector<Bitboard> validWhite(PAIRS), validBlack(PAIRS), wonWhite(PAIRS), wonBlack(PAIRS);
    std::vector<Bitboard> kingTargets(PAIRS), checked(PAIRS), pawnMoves(PAIRS), pawnEscapes(PAIRS);
    // Black to move: placements whose pawn moves have been analysed (only those where every king
    // step loses need it, so the analysis waits until then).
    std::vector<Bitboard> analysed(PAIRS);
    std::vector<Bitboard> captureWins(PAIRS); // White to move: black kings for which taking the pawn wins

    for (Square wk = 0; wk < 64; ++wk)
        for (Square wq = 0; wq < 64; ++wq) {
            const int pair = wk * 64 + wq;
            if (wk == wq || wk == pawn || wq == pawn) continue;
            const Bitboard free = ~(Bit(wk) | Bit(wq) | Bit(pawn) | KingAttacks[wk]);
            const Bitboard queenAttacks = QueenTargets(wq, Bit(wk) | Bit(pawn));
            validWhite[pair] = free & ~queenAttacks;
            if (!(PawnAttacks[BLACK][pawn] & Bit(wk))) validBlack[pair] = free;
            checked[pair] = queenAttacks;
            // Black king steps: not onto attacked squares, the own pawn or the white king's
            // neighbourhood; onto the queen only when she is undefended.
            kingTargets[pair] = ~(queenAttacks | KingAttacks[wk] | Bit(pawn) | Bit(wk));
            pawnMoves[pair] = PawnMoves(pawn, wk, wq, validBlack[pair]);
        }
    // Captures of the pawn by White (queen or king) lead to king and queen against king, Black to move.
    for (Square wk = 0; wk < 64; ++wk)
        for (Square wq = 0; wq < 64; ++wq) {
            const int pair = wk * 64 + wq;
            for (Bitboard b = validWhite[pair]; b;) {
                const Square bk = PopLsb(b);
                const Bitboard occupied = Bit(wk) | Bit(wq) | Bit(bk) | Bit(pawn);
                const bool queenTakes =
                    (QueenTargets(wq, occupied) & Bit(pawn)) && QueenWinsAgainstBareKing(wk, pawn, bk);
                const bool kingTakes = (KingAttacks[wk] & Bit(pawn)) && !(KingAttacks[bk] & Bit(pawn)) &&
                                       QueenWinsAgainstBareKing(pawn, wq, bk);
                if (queenTakes || kingTakes) captureWins[pair] |= Bit(bk);
            }
        }

    for (bool changed = true; changed;) {
        changed = false;
        // Black to move.
        for (int pair = 0; pair < PAIRS; ++pair) {
            if (!validBlack[pair]) continue;
            const Bitboard targets = kingTargets[pair];
            const Bitboard kingEscapes = KingReach(targets & ~wonWhite[pair]);
            if (const Bitboard pending = validBlack[pair] & ~kingEscapes & ~analysed[pair]) {
                analysed[pair] |= pending;
                pawnEscapes[pair] |= PawnEscapes(pawn, Square(pair >> 6), Square(pair & 63), pending);
            }
            const Bitboard escapes = kingEscapes | pawnEscapes[pair];
            const Bitboard canMove = KingReach(targets) | pawnMoves[pair];
            const Bitboard won = validBlack[pair] & ~escapes & (canMove | checked[pair]);
            if (won != wonBlack[pair]) {
                wonBlack[pair] = won;
                changed = true;
            }
        }
        // White to move.
        for (Square wk = 0; wk < 64; ++wk)
            for (Square wq = 0; wq < 64; ++wq) {
                const int pair = wk * 64 + wq;
                if (!validWhite[pair]) continue;
                Bitboard won = captureWins[pair];
                const Bitboard occupied = Bit(wk) | Bit(pawn);
                for (Bitboard b = QueenTargets(wq, occupied) & ~Bit(wk) & ~Bit(pawn); b;) {
                    const Square to = PopLsb(b);
                    // The black king must not stand in the way or on the target.
                    won |= wonBlack[wk * 64 + to] & ~InBetween[wq][to] & ~Bit(to);
                }
                for (Bitboard b = KingAttacks[wk] & ~Bit(wq) & ~Bit(pawn); b;) {
                    const Square to = PopLsb(b);
                    won |= wonBlack[to * 64 + wq];
                }
                won &= validWhite[pair];
                if (won != wonWhite[pair]) {
                    wonWhite[pair] = won;
                    changed = true;
                }
            }
    }
    for (Square wk = 0; wk < 64; ++wk)
        for (Square wq = 0; wq < 64; ++wq) {
            KQKPBitbase[table][wk * 128 + wq * 2 + WHITE] = wonWhite[wk * 64 + wq];
            KQKPBitbase[table][wk * 128 + wq * 2 + BLACK] = wonBlack[wk * 64 + wq];
        }
}

} // namespace

std::atomic<bool> BitbasesReady{false};

void InitializeBitbases() {
    static std::once_flag once;
    // The generation takes tens of milliseconds and is needed only by a few endings: it runs beside
    // the start-up, and the first probe waits for it if it comes early. The thread only writes the
    // bitbases and the flag, which outlive it, so it may be left to run out on its own.
    std::call_once(once, [] {
        std::thread([] {
            GenerateKPK();
            GenerateKQKP(0, A2);
            GenerateKQKP(1, C2);
            BitbasesReady.store(true, std::memory_order_release);
            BitbasesReady.notify_all();
        }).detach();
    });
}

void WaitForBitbases() {
    InitializeBitbases();
    BitbasesReady.wait(false, std::memory_order_acquire);
}
