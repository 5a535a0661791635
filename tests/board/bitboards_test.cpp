/*
 * Checks the attack and geometry tables against a slow ray walk and against squares written out by
 * hand. The slider test goes through every subset of each square's blocker mask and compares the
 * table lookup with Walk, which steps from square to square without the tables. The other tests
 * pin table sizes, single entries and the bit scans. Nothing here fills the tables, so they have
 * to hold their values before the first test runs.
 */
#include <gtest/gtest.h>

#include "board/bitboards.h"

namespace {

Bitboard Squares(std::initializer_list<Square> squares) {
    Bitboard b = 0;
    for (Square s : squares) b |= 1ull << s;
    return b;
}

// Independent ray walk: step from s until the edge or the first occupied square (included).
Bitboard Walk(Square s, Bitboard occupied, bool rook) {
    Bitboard result = 0;
    for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr) {
            // A step with both parts nonzero is diagonal, so this drops the diagonals for a rook
            // and the straight steps for a bishop. The null step has to go too, since it would
            // never leave s.
            if ((df == 0 && dr == 0) || ((df != 0 && dr != 0) == rook)) continue;
            for (int f = FileOf(s) + df, r = RankOf(s) + dr; f >= 0 && f < 8 && r >= 0 && r < 8;
                 f += df, r += dr) {
                result |= 1ull << (8 * r + f);
                if (occupied & (1ull << (8 * r + f))) break;
            }
        }
    return result;
}

TEST(Bitboards, MagicLookupEqualsRayWalkForEverySubset) {
    for (Square s = 0; s < 64; ++s) {
        for (bool rook : {true, false}) {
            Bitboard mask = rook ? RookMask[s] : BishopMask[s];
            Bitboard subset = 0;
            do {
                Bitboard expected = Walk(s, subset, rook);
                ASSERT_EQ(rook ? RookTargets(s, subset) : BishopTargets(s, subset), expected) << s;
                // Occupancy outside the mask never changes the answer.
                ASSERT_EQ(rook ? RookTargets(s, subset | ~mask) : BishopTargets(s, subset | ~mask),
                          Walk(s, subset | ~mask, rook));
                // Steps to the next subset of mask by letting the borrow run through the bits
                // outside it. For mask 0b101 the values are 0, 1, 4, 5 and then 0 again, which is
                // why the loop tests at its end: the empty subset is both the first case and the
                // stop value.
                subset = (subset - mask) & mask;
            } while (subset);
        }
    }
}

TEST(Bitboards, AttackArraysHaveTheirExactSizes) {
    EXPECT_EQ(sizeof(RookAttackTable) / sizeof(Bitboard), 88576u);
    EXPECT_EQ(sizeof(BishopAttackTable) / sizeof(Bitboard), 4800u);
    // The last square's offset plus its 2^(64 - shift) slots must land exactly on the table's end.
    EXPECT_EQ(RookOffset[63] + (1u << (64 - RookShift[63])), 88576u);
    EXPECT_EQ(BishopOffset[63] + (1u << (64 - BishopShift[63])), 4800u);
    // Bishop a1 uses fewer index bits than its mask has: the magic makes equal attack sets share slots.
    EXPECT_EQ(popcount(BishopMask[A1]), 6);
    EXPECT_EQ(64 - BishopShift[A1], 5u);
    EXPECT_EQ(popcount(RookMask[A8]), 12);
    EXPECT_EQ(64 - RookShift[A8], 11u);
}

TEST(Bitboards, SliderExamples) {
    EXPECT_EQ(RookTargets(A1, 0), (FileMask[0] | RankMask[0]) & ~Squares({A1}));
    EXPECT_EQ(BishopTargets(D4, Squares({E5, C3})), Squares({E5, C3, C5, B6, A7, E3, F2, G1}));
    EXPECT_EQ(QueenTargets(D4, Squares({E5, C3})), BishopTargets(D4, Squares({E5, C3})) | RookTargets(D4, 0));
}

TEST(Bitboards, LeaperAndLineTables) {
    EXPECT_EQ(PawnAttacks[WHITE][A1], 0u);
    EXPECT_EQ(PawnAttacks[BLACK][H8], 0u);
    EXPECT_EQ(PawnAttacks[WHITE][A2], Squares({B3}));
    EXPECT_EQ(PawnAttacks[BLACK][E5], Squares({D4, F4}));
    EXPECT_EQ(KnightAttacks[A1], Squares({B3, C2}));
    EXPECT_EQ(KingAttacks[H8], Squares({G8, G7, H7}));
    EXPECT_EQ(InBetween[A1][H8], Squares({B2, C3, D4, E5, F6, G7}));
    EXPECT_EQ(InBetween[H8][A1], InBetween[A1][H8]);
    EXPECT_EQ(InBetween[A1][B3], 0u);
    EXPECT_EQ(InBetween[A1][B2], 0u);
    EXPECT_EQ(Line[B2][D4], Squares({A1, B2, C3, D4, E5, F6, G7, H8}));
    EXPECT_EQ(Line[E1][E1], 0u);
    EXPECT_EQ(Line[A1][B3], 0u);
    EXPECT_EQ(Line[A8][B7], Squares({A8, B7, C6, D5, E4, F3, G2, H1}));
    EXPECT_EQ(Shadow[A1][C3], Squares({D4, E5, F6, G7, H8}));
    // A1 is a corner, so seen from C3 no square lies beyond it.
    EXPECT_EQ(Shadow[C3][A1], 0u);
    EXPECT_EQ(Shadow[E4][E6], Squares({E7, E8}));
    EXPECT_EQ(Distance[A1][H8], 7);
    EXPECT_EQ(Distance[B2][C4], 2);
}

TEST(Bitboards, PopulationCountAndScans) {
    EXPECT_EQ(popcount(0), 0);
    EXPECT_EQ(popcount(~0ull), 64);
    EXPECT_EQ(popcount(0x8000000000000001ull), 2);
    EXPECT_EQ(lsb(0x8000000000000100ull), 8);
    EXPECT_EQ(msb(0x8000000000000100ull), 63);
}

} // namespace
