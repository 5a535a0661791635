// The evaluation must not depend on which colour plays which side: a position and its colour mirror
// (ranks flipped, colours and side to move swapped) evaluate alike for the side to move.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/mirror_fen.h"

namespace {

using test_fen::MirrorFen;

struct Sample {
    std::string fen;
    uint8_t lostFlags; // the lost-castling bits, which FEN text does not carry
};

// Random games from the start and from a few sparse set-ups, so that every phase and the special
// endgame evaluators are reached.
std::vector<Sample> RandomPlay(int wanted) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/pppq1ppp/2n1bn2/3p4/3P4/2N1BN2/PPPQ1PPP/R3K2R w KQkq - 0 1",
        "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
        "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
        "4k3/pppp1ppp/8/8/8/8/PPPP1PPP/4K3 w - - 0 1",
        "2r1k3/p4pp1/1p6/8/8/1P6/P4PP1/2R1K3 w - - 0 1",
        "4k3/1p3b2/8/8/8/8/2B3P1/4K3 w - - 0 1",
        "4k3/p4b2/8/8/8/8/2B4P/4K3 w - - 0 1",
        "3qk3/4p3/8/8/8/8/3P4/3QK3 w - - 0 1",
        "4k3/3n4/8/2p5/5P2/8/4B3/4K3 w - - 0 1",
        "4k3/8/8/3r4/8/8/4P3/3QK3 w - - 0 1",
    };
    std::mt19937 rng(20240611);
    std::vector<Sample> samples;
    for (int game = 0; int(samples.size()) < wanted; ++game) {
        std::vector<std::unique_ptr<Position>> chain;
        chain.push_back(std::make_unique<Position>(starts[game % std::size(starts)]));
        for (int ply = 0; ply < 200 && int(samples.size()) < wanted; ++ply) {
            Position& pos = *chain.back();
            samples.push_back(
                {pos.Fen(), uint8_t(pos.CastlingRights & (CASTLING_LOST_WHITE | CASTLING_LOST_BLACK))});
            pos.GenerateLegalMoves();
            const int count = pos.MoveListSize();
            if (count == 0 || pos.DrawPlyCount > 100) break;
            const Move move = pos.Moves[rng() % count].move;
            auto child = std::make_unique<Position>(&pos);
            if (!child->ApplyMove(move)) break;
            chain.push_back(std::move(child));
        }
    }
    return samples;
}

uint8_t SwapLostFlags(uint8_t flags) {
    return uint8_t(((flags & CASTLING_LOST_WHITE) ? CASTLING_LOST_BLACK : 0) |
                   ((flags & CASTLING_LOST_BLACK) ? CASTLING_LOST_WHITE : 0));
}

// The rook pawn with the bishop of the wrong colour, the defending king on or next to the promotion
// square: the pattern in which the bishop-and-pawn side cannot win.
bool WrongRookPawnPattern(const Position& pos, Color c) {
    const Bitboard pawn = pos.Pieces(PAWN, c), bishop = pos.Pieces(BISHOP, c);
    const Square p = lsb(pawn), b = lsb(bishop);
    if (FileOf(p) != 0 && FileOf(p) != 7) return false;
    const Square promotion = MakeSquare(FileOf(p), c == WHITE ? 7 : 0);
    const bool promotionDark = (FileOf(promotion) + RankOf(promotion)) % 2 == 0;
    const bool bishopDark = (FileOf(b) + RankOf(b)) % 2 == 0;
    return promotionDark != bishopDark && Distance[pos.KingSquare[~c]][promotion] <= 1;
}

// With exactly a bishop and a pawn on each side, the material entry applies the wrong-rook-pawn draw
// rule for White's pair only (White's pair is looked at first), so a position in which that pattern
// stands on the board for either side and its mirror may be judged differently. The only cases left
// out of the comparison.
bool OnlyWhitesDrawRuleApplies(const Position& pos) {
    for (Color c : {WHITE, BLACK})
        if (popcount(pos.OccupiedByColor[c]) != 3 || popcount(pos.Pieces(PAWN, c)) != 1 ||
            popcount(pos.Pieces(BISHOP, c)) != 1)
            return false;
    return WrongRookPawnPattern(pos, WHITE) || WrongRookPawnPattern(pos, BLACK);
}

TEST(EvaluationSymmetry, MirroredPositionsEvaluateAlike) {
    ContemptEval = EVAL_ZERO;
    const std::vector<Sample> samples = RandomPlay(12000);
    int checked = 0, excluded = 0, opening = 0, endgame = 0, special = 0, failures = 0;
    for (const Sample& s : samples) {
        const std::string mirroredFen = MirrorFen(s.fen);
        // One position at a time: positions with unusual material share the thread's fallback entry.
        Position pos(s.fen);
        pos.CastlingRights |= s.lostFlags;
        if (OnlyWhitesDrawRuleApplies(pos)) {
            ++excluded;
            continue;
        }
        const Value v = Evaluate(pos);
        const int phase = pos.MaterialEntry->phase;
        const bool standard = pos.MaterialEntry->evaluate == &EvaluateStandard;
        Position mirrored(mirroredFen);
        ASSERT_EQ(MirrorFen(mirrored.Fen()), pos.Fen()) << s.fen;
        mirrored.CastlingRights |= SwapLostFlags(s.lostFlags);
        const Value w = Evaluate(mirrored);
        ++checked;
        opening += phase < 64;
        endgame += phase > 192;
        special += !standard;
        if (v != w && ++failures <= 10)
            ADD_FAILURE() << s.fen << " evaluates to " << v << ", its mirror " << mirroredFen << " to " << w;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GE(checked, 10000);
    EXPECT_LT(excluded, checked / 100);
    // The sample must really span the phases and reach the special endgame evaluators.
    EXPECT_GE(opening, 1000);
    EXPECT_GE(endgame, 1000);
    EXPECT_GE(special, 100);
}

} // namespace
