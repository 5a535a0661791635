/*
 * Computes the board's geometry and slider attacks in advance, so that later queries are array
 * reads. InitializeBoardTables walks rays square by square and stores each slider result under an
 * index made by multiplying the relevant blockers by a magic constant and shifting right;
 * RookTargets and BishopTargets repeat that arithmetic to find it again. The tables are globals
 * holding zeros until filled, so no query may come earlier. InitializeShadows has to run second,
 * because it reads Line and InBetween.
 */
#include "board/bitboards.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

Bitboard SquareMask[64];
uint8_t Distance[64][64];
// Squares strictly between two aligned squares. Neighbours give an empty set just as unaligned
// pairs do, so emptiness says nothing about alignment; Line answers that.
Bitboard InBetween[64][64];
// The edge-to-edge line through two squares, both included, or zero when they are equal or share
// no rank, file or diagonal.
Bitboard Line[64][64];
// Not symmetric: [s][t] lies behind t as seen from s, so swapping the indices gives the squares
// behind s.
Bitboard Shadow[64][64];
Bitboard KnightAttacks[64];
Bitboard KingAttacks[64];
Bitboard PawnAttacks[2][64];
Bitboard RookEmptyAttacks[64];
Bitboard BishopEmptyAttacks[64];
Bitboard RookMask[64];
Bitboard BishopMask[64];
uint32_t RookOffset[64];
uint32_t BishopOffset[64];
// Both table sizes are the sum over all squares of 1 << (64 - shift), so changing a shift changes
// the size needed.
Bitboard RookAttackTable[88576];
Bitboard BishopAttackTable[4800];

// A multiplier is valid only together with its square's mask and shift: blocker sets that land on
// the same index must have identical attacks. Change one of the three and the others must be
// matched to it again.
const Bitboard RookMagic[64] = {
    0x8880004002208A10ull, 0x0840100040042004ull, 0x0180281000802000ull, 0x0180048010000800ull,
    0x060020A200100408ull, 0x210002880C000100ull, 0x0100420024008900ull, 0x808001288014C100ull,
    0x0004800040042480ull, 0x0801002100804000ull, 0x0003004500200010ull, 0x0008800800809000ull,
    0x0944801400080080ull, 0x0960800600040081ull, 0x201A00112C0A0008ull, 0x0006000041811204ull,
    0x0012208000804000ull, 0x0001404008A01000ull, 0x0000820040220150ull, 0x00419B0010002100ull,
    0x0184008080040800ull, 0x3481010004000208ull, 0x440844001850014Aull, 0x0005C200004A8401ull,
    0x0080010100204084ull, 0x0011610900400481ull, 0x0001023100200040ull, 0x10021001000B0020ull,
    0x0000240080180082ull, 0x8132400801100420ull, 0x1051000300044600ull, 0x2040008A00204904ull,
    0x2080002000404000ull, 0x0004806000804002ull, 0xC009002005001040ull, 0x2010020800801080ull,
    0x2080880080800400ull, 0x8080020080800400ull, 0x0014020804000110ull, 0x4C30004106001084ull,
    0x0080014420004000ull, 0x0403201003404001ull, 0x1080408200720020ull, 0xC210010148110020ull,
    0x00C0080100910004ull, 0x4001000400030008ull, 0x0006880201940010ull, 0x00190004B0430002ull,
    0x48FFFE99FECFAA00ull, 0x48FFFE99FECFAA00ull, 0x497FFFADFF9C2E00ull, 0x613FFFDDFFCE9200ull,
    0xFFFFFFE9FFE7CE00ull, 0xFFFFFFF5FFF3E600ull, 0x01000A1008018400ull, 0x510FFFF5F63C96A0ull,
    0xEBFFFFB9FF9FC526ull, 0x61FFFEDDFEEDAEAEull, 0x53BFFFEDFFDEB1A2ull, 0x127FFFB9FFDFB5F6ull,
    0x411FFFDDFFDBF4D6ull, 0x0042007008010402ull, 0x0003FFEF27EEBE74ull, 0x7645FFFECBFEA79Eull};

const Bitboard BishopMagic[64] = {
    0xFFEDF9FD7CFCFFFFull, 0xFC0962854A77F576ull, 0x0004080200501010ull, 0x0084140181222400ull,
    0x0214104404000006ull, 0x0108822021880802ull, 0xFC0A66C64A7EF576ull, 0x7FFDFDFCBD79FFFFull,
    0xFC0846A64A34FFF6ull, 0xFC087A874A3CF7F6ull, 0x0208424A00450000ull, 0x00022404018C0440ull,
    0x0100520210C00014ull, 0x0000019010280501ull, 0xFC0864AE59B4FF76ull, 0x3C0860AF4B35FF76ull,
    0x73C01AF56CF4CFFBull, 0x41A01CFAD64AAFFCull, 0x2002200108010100ull, 0x4C88000401202000ull,
    0x0001800400A00820ull, 0x0A60805840504024ull, 0x7C0C028F5B34FF76ull, 0xFC0A028E5AB4DF76ull,
    0x4150041830200A40ull, 0x0041100020620A42ull, 0x9004208424010400ull, 0x0000808008020006ull,
    0x00018400A0812001ull, 0x0108044102044200ull, 0x4116020501B80100ull, 0x082A620401028200ull,
    0x0001201041200444ull, 0x00011410100A1006ull, 0x2444020800430045ull, 0x00000A0080080180ull,
    0x0802008024020200ull, 0x0004D00100408080ull, 0x0A0C24044C240110ull, 0x020609A064410400ull,
    0xDCEFD9B54BFCC09Full, 0xF95FFA765AFD602Bull, 0x8041002090008848ull, 0x404004A018003300ull,
    0x0000080504020A42ull, 0x8010A01800408020ull, 0x43FF9A5CF4CA0C01ull, 0x4BFFCD8E7C587601ull,
    0xFC0FF2865334F576ull, 0xFC0BF6CE5924F576ull, 0x00080854040400C0ull, 0x0020204142020045ull,
    0x10C800300A088008ull, 0x1322082108008000ull, 0xC3FFB7DC36CA8C89ull, 0xC3FF8A54F4CA2C89ull,
    0xFFFFFCFCFD79EDFFull, 0xFC0863FCCB147576ull, 0x100D203E83480802ull, 0x0108142048420200ull,
    0x4040000110420200ull, 0x1480001020010104ull, 0xFC087E8E4BB2F736ull, 0x43FF9E4EF4CA2C89ull};

// 64 minus the index bits of each square's block.
const uint32_t RookShift[64] = {52, 53, 53, 53, 53, 53, 53, 52, 53, 54, 54, 54, 54, 54, 54, 53, //
                                53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54, 54, 54, 54, 53, //
                                53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54, 54, 54, 54, 53, //
                                54, 55, 55, 55, 55, 55, 54, 54, 53, 54, 54, 54, 54, 53, 54, 53};
// A shift of 55 leaves 9 index bits, or 512 entries, and 59 leaves 32. Some blocks have fewer
// entries than blocker sets: a1 has 6 relevant squares, hence 64 sets sharing 32 entries.
const uint32_t BishopShift[64] = {59, 60, 59, 59, 59, 59, 60, 59, 60, 60, 59, 59, 59, 59, 60, 60, //
                                  60, 60, 57, 57, 57, 57, 60, 60, 59, 59, 57, 55, 55, 57, 59, 59, //
                                  59, 59, 57, 55, 55, 57, 59, 59, 60, 60, 57, 57, 57, 57, 60, 60, //
                                  60, 60, 59, 59, 59, 59, 60, 60, 59, 60, 59, 59, 59, 59, 60, 59};

// Files a and h have a single neighbour, so a lookup by file cannot wrap round to the other edge
// of the board.
const Bitboard EnPassantNeighbours[2][8] = {
    {1ull << B4, 1ull << A4 | 1ull << C4, 1ull << B4 | 1ull << D4, 1ull << C4 | 1ull << E4,
     1ull << D4 | 1ull << F4, 1ull << E4 | 1ull << G4, 1ull << F4 | 1ull << H4, 1ull << G4},
    {1ull << B5, 1ull << A5 | 1ull << C5, 1ull << B5 | 1ull << D5, 1ull << C5 | 1ull << E5,
     1ull << D5 | 1ull << F5, 1ull << E5 | 1ull << G5, 1ull << F5 | 1ull << H5, 1ull << G5}};

namespace {

constexpr int ROOK_DIRECTIONS[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
constexpr int BISHOP_DIRECTIONS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

bool OnBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Attacks along four rays from s, each ray stopping after the first square in blockers.
Bitboard RayAttacks(Square s, Bitboard blockers, const int (&directions)[4][2]) {
    Bitboard attacks = 0;
    for (const auto& d : directions) {
        int file = FileOf(s) + d[0], rank = RankOf(s) + d[1];
        while (OnBoard(file, rank)) {
            Bitboard bit = 1ull << MakeSquare(file, rank);
            attacks |= bit;
            // Tested after the square is added, so the blocker itself counts as attacked, whatever
            // its colour; callers mask out the pieces they don't want.
            if (blockers & bit) break;
            file += d[0];
            rank += d[1];
        }
    }
    return attacks;
}

Bitboard LeaperAttacks(Square s, const int (*steps)[2], int count) {
    Bitboard attacks = 0;
    for (int i = 0; i < count; ++i) {
        // File and rank are stepped separately so that leaving the board shows. On plain square
        // numbers, a knight on h1 (7) moving one file right and two ranks up would land on 24,
        // which is a4.
        int file = FileOf(s) + steps[i][0], rank = RankOf(s) + steps[i][1];
        if (OnBoard(file, rank)) attacks |= 1ull << MakeSquare(file, rank);
    }
    return attacks;
}

// The relevant occupancy: the empty-board rays without their final square at the edge.
Bitboard RelevantMask(Square s, const int (&directions)[4][2]) {
    Bitboard mask = 0;
    for (const auto& d : directions) {
        int file = FileOf(s) + d[0], rank = RankOf(s) + d[1];
        // Looks one step ahead, which drops the last square of each ray: a piece there cannot
        // shorten the ray. A rook on a1 keeps a2-a7 and b1-g1, 12 squares, matching its shift of
        // 52.
        while (OnBoard(file + d[0], rank + d[1])) {
            mask |= 1ull << MakeSquare(file, rank);
            file += d[0];
            rank += d[1];
        }
    }
    return mask;
}

void FillAttackTable(Bitboard* table, const uint32_t* offset, const Bitboard* mask, const Bitboard* magic,
                     const uint32_t* shift, const int (&directions)[4][2]) {
    for (Square s = 0; s < 64; ++s) {
        Bitboard subset = 0;
        do {
            // Sets sharing an index overwrite each other here, which is harmless only while their
            // attacks are equal.
            table[offset[s] + uint32_t((subset * magic[s]) >> shift[s])] = RayAttacks(s, subset, directions);
            // Steps through all subsets of the mask in increasing order, returning to zero after
            // the full mask. With mask 101 in binary: 000, 001, 100, 101, then 000. The do-while
            // lets the empty set be stored before that zero ends the loop.
            subset = (subset - mask[s]) & mask[s];
        } while (subset);
    }
}

// Marks every pair of distinct squares on the given line with the whole line.
void AddLine(Bitboard line) {
    for (Bitboard a = line; a; a &= a - 1)
        for (Bitboard b = line; b; b &= b - 1)
            if (lsb(a) != lsb(b)) Line[lsb(a)][lsb(b)] = line;
}

} // namespace

void InitializeBoardTables() {
    static const int KNIGHT_STEPS[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static const int KING_STEPS[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                         {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

    for (Square s = 0; s < 64; ++s) SquareMask[s] = 1ull << s;

    for (Square a = 0; a < 64; ++a) {
        for (Square b = 0; b < 64; ++b) {
            int df = FileOf(b) - FileOf(a), dr = RankOf(b) - RankOf(a);
            Distance[a][b] = uint8_t(std::max(std::abs(df), std::abs(dr)));
            InBetween[a][b] = 0;
            // The walk below stops only on reaching b, so unaligned pairs must be skipped; from
            // them it would run off the board.
            if (a == b || (df != 0 && dr != 0 && std::abs(df) != std::abs(dr))) continue;
            int stepFile = (df > 0) - (df < 0), stepRank = (dr > 0) - (dr < 0);
            for (int f = FileOf(a) + stepFile, r = RankOf(a) + stepRank; MakeSquare(f, r) != b;
                 f += stepFile, r += stepRank)
                InBetween[a][b] |= 1ull << MakeSquare(f, r);
        }
        KingAttacks[a] = LeaperAttacks(a, KING_STEPS, 8);
        KnightAttacks[a] = LeaperAttacks(a, KNIGHT_STEPS, 8);
    }
    for (Square s = 0; s < 64; ++s) {
        PawnAttacks[WHITE][s] = PawnAttacks[BLACK][s] = 0;
        // Skipping the back ranks also keeps every shift below within 0 to 63.
        if (s < 8 || s > 55) continue;
        // The file tests prevent wrapping: a4 (24) plus 7 would be h4 (31). From e4 (28), White
        // attacks 35 and 37, Black 19 and 21.
        if (FileOf(s) > 0) PawnAttacks[WHITE][s] |= 1ull << (s + 7), PawnAttacks[BLACK][s] |= 1ull << (s - 9);
        if (FileOf(s) < 7) PawnAttacks[WHITE][s] |= 1ull << (s + 9), PawnAttacks[BLACK][s] |= 1ull << (s - 7);
    }

    for (Square s = 0; s < 64; ++s) {
        RookEmptyAttacks[s] = RayAttacks(s, 0, ROOK_DIRECTIONS);
        BishopEmptyAttacks[s] = RayAttacks(s, 0, BISHOP_DIRECTIONS);
    }
    for (auto& row : Line)
        for (auto& entry : row) entry = 0;
    for (int i = 0; i < 8; ++i) AddLine(RankMask[i]), AddLine(FileMask[i]);
    for (Square s = 0; s < 64; ++s) {
        // Each diagonal through the square, from edge to edge.
        for (const auto& d : {std::pair{1, 1}, std::pair{1, -1}}) {
            Bitboard line = 1ull << s;
            // Seven steps either way span the longest diagonal from any starting square. Each
            // diagonal is met once per square on it, rewriting the same values.
            for (int k = -7; k <= 7; ++k)
                if (OnBoard(FileOf(s) + k * d.first, RankOf(s) + k * d.second))
                    line |= 1ull << MakeSquare(FileOf(s) + k * d.first, RankOf(s) + k * d.second);
            if (popcount(line) > 1) AddLine(line);
        }
    }

    RookOffset[0] = BishopOffset[0] = 0;
    for (Square s = 1; s < 64; ++s) {
        // Running sums place the blocks end to end: a1 takes 4096 entries and b1 2048, so c1
        // starts at 6144.
        RookOffset[s] = RookOffset[s - 1] + (1u << (64 - RookShift[s - 1]));
        BishopOffset[s] = BishopOffset[s - 1] + (1u << (64 - BishopShift[s - 1]));
    }
    for (Square s = 0; s < 64; ++s) {
        RookMask[s] = RelevantMask(s, ROOK_DIRECTIONS);
        BishopMask[s] = RelevantMask(s, BISHOP_DIRECTIONS);
    }
    // Filling needs the offsets and masks above to be complete.
    FillAttackTable(BishopAttackTable, BishopOffset, BishopMask, BishopMagic, BishopShift, BISHOP_DIRECTIONS);
    FillAttackTable(RookAttackTable, RookOffset, RookMask, RookMagic, RookShift, ROOK_DIRECTIONS);
}

void InitializeShadows() {
    for (Square s = 0; s < 64; ++s)
        for (Square t = 0; t < 64; ++t) {
            Shadow[s][t] = 0;
            if (s == t || !Line[s][t]) continue;
            // The line squares beyond t seen from s: on the line, not between s and t, not on s's side.
            for (Bitboard b = Line[s][t]; b; b &= b - 1) {
                Square u = lsb(b);
                // Requiring t between s and u leaves just the far side. For s = a1 and t = c3 that
                // is d4 to h8; if t is on the edge, nothing remains.
                if (u != t && u != s && (InBetween[s][u] & (1ull << t))) Shadow[s][t] |= 1ull << u;
            }
        }
}
