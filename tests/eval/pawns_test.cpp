#include "eval/pawns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "board/zobrist.h"
#include "eval/parameters.h"

namespace {

constexpr Bitboard Sq(Square s) { return 1ull << s; }

struct PawnCase {
    const char* what;
    const char* fen;
    Eval score;
    Bitboard passed;
    uint8_t openFiles, halfOpenWhite, halfOpenBlack;
};

// Scores worked out by hand from the default parameters.
const PawnCase PAWN_CASES[] = {
    {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Eval(0, 0), 0, 0, 0, 0},
    {"a2 b2 against a7 b7: one island each", "4k3/pp6/8/8/8/8/PP6/4K3 w - - 0 1", Eval(0, 0), 0, 0xFC, 0, 0},
    // e5 and d7 are both backward and both candidates without helpers; everything cancels.
    {"e5 against d7", "4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1", Eval(0, 0), 0, 0xE7, 0x08, 0x10},
    // f4 covers e6, so only d7 stays backward (+20); d7 is isolated (+5); f4 is passed on rank 4 (+23).
    {"e5 f4 against d7", "4k3/3p4/8/4P3/5P2/8/8/4K3 w - - 0 1", Eval(48, 48), Sq(F4), 0xC7, 0x08, 0x30},
    // e5 is a candidate: one sentry (d7), one helper (d3, two ranks or more below d7): 4 x 5. d7 isolated.
    {"candidate with a helper", "4k3/3p4/8/4P3/8/3P4/8/4K3 w - - 0 1", Eval(25, 25), 0, 0xE7, 0, 0x10},
    {"lever on the fifth rank", "4k3/8/3p4/4P3/8/8/8/4K3 w - - 0 1", Eval(5, 5), 0, 0xE7, 0x08, 0x10},
    {"lever on the sixth rank", "4k3/3p4/4P3/8/8/8/8/4K3 w - - 0 1", Eval(10, 10), 0, 0xE7, 0x08, 0x10},
    // Doubled twice, one island, one isolated file, c4 passed on rank 4.
    {"c2 c3 c4", "4k3/8/8/8/2P5/2P5/2P5/4K3 w - - 0 1", Eval(13, -27), Sq(C2) | Sq(C3) | Sq(C4), 0xFB, 0,
     0x04},
    // d7 gets 101 + 30 for the defending e6 pawn, e6 itself 81; one island costs 5.
    {"protected passed pawn on d7", "7k/3P4/4P3/8/8/8/8/K7 w - - 0 1", Eval(207, 207), Sq(D7) | Sq(E6), 0xE7,
     0, 0x18},
    // Black's mirror of the previous case.
    {"black protected passed pawn on d2", "k7/8/8/8/8/4p3/3p4/7K b - - 0 1", Eval(-207, -207),
     Sq(D2) | Sq(E3), 0xE7, 0x18, 0},
};

class PawnStructure : public ::testing::TestWithParam<PawnCase> {};

TEST_P(PawnStructure, ScoreAndMasks) {
    const PawnCase& c = GetParam();
    Position pos(c.fen);
    const std::string placement = std::string(c.fen).substr(0, std::string(c.fen).find(' '));
    ASSERT_EQ(pos.Fen().substr(0, placement.size()), placement) << "FEN rejected";
    const PawnEntry* entry = ProbePawnEntry(pos);
    EXPECT_EQ(entry->key, pos.PawnKey);
    EXPECT_EQ(entry->score.mg, c.score.mg);
    EXPECT_EQ(entry->score.eg, c.score.eg);
    EXPECT_EQ(entry->passedPawns, c.passed);
    EXPECT_EQ(entry->openFiles, c.openFiles);
    EXPECT_EQ(entry->halfOpenWhite, c.halfOpenWhite);
    EXPECT_EQ(entry->halfOpenBlack, c.halfOpenBlack);
}

INSTANTIATE_TEST_SUITE_P(Cases, PawnStructure, ::testing::ValuesIn(PAWN_CASES));

TEST(PawnStructure, FollowsTheParameters) {
    // The sixth-rank lever with another lever weight, and an isolated weight that cancels out. The
    // position is set up first: its set-up caches the entry with the parameters of the moment.
    const Position pos("4k3/3p4/4P3/8/8/8/8/4K3 w - - 0 1");
    const Eval lever = Parameters.PAWN_LEVER, isolated = Parameters.ISOLATED;
    Parameters.PAWN_LEVER = Eval(7, 3);
    Parameters.ISOLATED = Eval(40, 40);
    PawnEntry entry;
    ComputePawnEntry(pos, entry);
    Parameters.PAWN_LEVER = lever;
    Parameters.ISOLATED = isolated;
    EXPECT_EQ(entry.score, Eval(14, 6));
}

TEST(PawnTable, PawnlessPositionsUseTheZeroEntry) {
    Position pos("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    ASSERT_EQ(pos.PawnKey, 0u);
    const PawnEntry* entry = ProbePawnEntry(pos);
    EXPECT_EQ(entry->key, 0u);
    EXPECT_EQ(entry->score, EVAL_ZERO);
    EXPECT_EQ(entry->passedPawns, 0u);
    EXPECT_EQ(entry->openFiles | entry->halfOpenWhite | entry->halfOpenBlack, 0);
}

// Two positions with one white and one black pawn whose pawn keys share the table slot.
std::pair<std::string, std::string> CollidingPawnFens() {
    auto fenOf = [](Square w, Square b) {
        char board[64];
        for (char& c : board) c = '.';
        board[w] = 'P';
        board[b] = 'p';
        board[E8] = 'k';
        board[E1] = 'K';
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                char c = board[MakeSquare(file, rank)];
                if (c == '.') {
                    ++empty;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        return fen + " w - - 0 1";
    };
    std::vector<std::pair<uint64_t, std::string>> seen(PAWN_TABLE_SIZE);
    for (Square w = A3; w <= H6; ++w)
        for (Square b = A3; b <= H6; ++b) {
            if (w == b) continue;
            uint64_t key = ZobristPiece[MakePiece(PAWN, WHITE)][w] ^ ZobristPiece[MakePiece(PAWN, BLACK)][b];
            auto& slot = seen[key & PAWN_TABLE_MASK];
            if (!slot.second.empty() && slot.first != key) return {slot.second, fenOf(w, b)};
            slot = {key, fenOf(w, b)};
        }
    return {};
}

TEST(PawnTable, CollidingKeysOverwriteAndAreVerified) {
    auto [fenA, fenB] = CollidingPawnFens();
    ASSERT_FALSE(fenA.empty());
    Position a(fenA), b(fenB);
    ASSERT_NE(a.PawnKey, b.PawnKey);
    ASSERT_EQ(a.PawnKey & PAWN_TABLE_MASK, b.PawnKey & PAWN_TABLE_MASK);
    PawnEntry expectedA;
    ComputePawnEntry(a, expectedA);

    PawnEntry* slot = ProbePawnEntry(a);
    EXPECT_TRUE(PawnEntryHolds(slot, a.PawnKey));
    EXPECT_EQ(ProbePawnEntry(b), slot); // same slot, now rewritten for b
    EXPECT_TRUE(PawnEntryHolds(slot, b.PawnKey));
    EXPECT_FALSE(PawnEntryHolds(slot, a.PawnKey));

    // a still gets its own structure: the full key is compared, not the slot index.
    PawnEntry copy = ReadPawnEntry(a);
    EXPECT_EQ(copy.key, a.PawnKey);
    EXPECT_EQ(copy.score, expectedA.score);
    EXPECT_EQ(copy.passedPawns, expectedA.passedPawns);
    EXPECT_EQ(ProbePawnEntry(a), slot);
    EXPECT_TRUE(PawnEntryHolds(slot, a.PawnKey));
}

// Threads fighting over one slot: every copy handed out is one whole entry, never a mixture.
TEST(PawnTable, ConcurrentReadersNeverSeeAMixedEntry) {
    auto [fenA, fenB] = CollidingPawnFens();
    ASSERT_FALSE(fenA.empty());
    const Position a(fenA), b(fenB);
    PawnEntry expected[2];
    ComputePawnEntry(a, expected[0]);
    ComputePawnEntry(b, expected[1]);
    ASSERT_NE(expected[0].passedPawns, expected[1].passedPawns);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                const int which = (i + t) & 1;
                const Position& pos = which ? b : a;
                PawnEntry e = ReadPawnEntry(pos);
                if (i % 7 == 0) ProbePawnEntry(pos);
                const PawnEntry& x = expected[which];
                if (e.key != x.key || e.passedPawns != x.passedPawns || !(e.score == x.score) ||
                    e.openFiles != x.openFiles || e.halfOpenWhite != x.halfOpenWhite ||
                    e.halfOpenBlack != x.halfOpenBlack)
                    ++mismatches;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
