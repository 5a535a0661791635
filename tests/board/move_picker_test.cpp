/*
 * Tests the staged move picker by running it to its end and recording each move with the stage
 * that produced it. The broad tests walk small position trees and compare the picked moves, as
 * sorted sets, with what the generators and the legality check give. The narrower ones fill hash
 * move, killers, counter move or history tables and check where single moves come out. Most of
 * them go through Pick, which takes a starting stage and a callback that fills the picker's
 * tables. The history expectations rest on exact score sums, so a change to the scoring terms can
 * reorder them.
 */
#include "board/move_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/bitboards.h"
#include "board/initialize.h"
#include "board/notation.h"
#include "board/position.h"

namespace {

// The stage is kept beside the move because the order alone does not show why a move came when it
// did: a bad capture and a killer can both come out first.
struct Picked {
    Move move;
    int stage; // the stage code current right after NextMove returned the move
};

// Ordering tables as the search hands them to the picker, all zero to start with.
struct Tables {
    // Indexed by moving piece, from square and to square.
    int16_t History[12][64][64];
    // The first two indices are the piece and target square of the last move, the other two those
    // of the candidate move. FollowUpHistory has the same layout but is keyed by the move before
    // the last one.
    int16_t CounterMoveHistory[12][64][12][64];
    int16_t FollowUpHistory[12][64][12][64];
    // Indexed by ply, then by side to move, then by slot.
    KillerSlots Killers[130];
};

class MovePickerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (KnightAttacks[A1] == 0) InitializeTables();
    }

    // The position of fen; fails when the text was not taken as written.
    static Position Load(const std::string& fen) {
        // The function returns a value, so it can only use EXPECT; the ASSERT macros need a void
        // function. After a mismatch the test is marked as failed but still runs on with the
        // position it got. Only the placement field is compared, so tests that depend on en
        // passant or Chess960 check that themselves.
        Position pos(fen);
        EXPECT_EQ(pos.Fen().substr(0, pos.Fen().find(' ')), fen.substr(0, fen.find(' '))) << fen;
        return pos;
    }

    // Runs the program from start to its end; `configure` chooses the tables the picker gets.
    template <class Configure>
    static std::vector<Picked> Pick(const Position& pos, int start, Move hashMove, Configure configure) {
        // start is the stage code to begin with. Tests that pass a hash move begin at the program
        // constant itself, those without one begin one stage later. configure also gets the
        // position, because the killer slots depend on its ply and side to move.
        PickerTables ordering;
        configure(ordering, pos);
        MovePicker picker(pos, start, hashMove, ordering);
        std::vector<Picked> picked;
        for (Move m; (m = picker.Next()) != MOVE_NONE;) {
            picked.push_back({m, picker.CurrentStage()});
            // The cap lies far above the number of moves in these positions, so a picker that
            // repeats itself gives a failed comparison instead of a hanging test.
            if (picked.size() > 1000) break; // a picker that never ends
        }
        return picked;
    }
    static std::vector<Picked> Pick(const Position& pos, int start, Move hashMove = MOVE_NONE) {
        return Pick(pos, start, hashMove, [](PickerTables&, const Position&) {});
    }

    static std::vector<Move> Moves(const std::vector<Picked>& picked) {
        std::vector<Move> moves;
        for (const Picked& p : picked) moves.push_back(p.move);
        return moves;
    }
    static std::vector<Move> ListOf(const MoveList& list) {
        std::vector<Move> moves;
        for (const ValuatedMove& vm : list) moves.push_back(vm.move);
        return moves;
    }
    static std::vector<Move> AllOf(const Position& pos) {
        MoveList all;
        pos.GenerateAll(all);
        return ListOf(all);
    }
    // Takes its argument by value, so the caller's list keeps the order in which the moves were
    // picked.
    static std::vector<Move> Sorted(std::vector<Move> moves) {
        std::sort(moves.begin(), moves.end());
        return moves;
    }
    static std::vector<Move> Legal(const Position& pos, const std::vector<Move>& moves) {
        std::vector<Move> legal;
        for (Move m : moves) {
            // ApplyMove changes the position, so every move gets a new child and pos stays as it
            // was.
            Position child(&pos);
            if (child.ApplyMove(m)) legal.push_back(m);
        }
        return legal;
    }
    // Moves are compared as text so that a failure shows readable moves. The position's own rules
    // are passed along because castling is written differently in Chess960.
    static std::string Text(const std::vector<Move>& moves, const Position& pos) {
        std::string text;
        for (Move m : moves) text += MoveToText(m, *pos.Rules) + " ";
        return text;
    }
    // Gives the first place at which m was picked, or -1 when it never was. Callers that index
    // with the result have to rule out -1 first.
    static int IndexOf(const std::vector<Picked>& picked, Move m) {
        for (size_t i = 0; i < picked.size(); ++i)
            if (picked[i].move == m) return int(i);
        return -1;
    }

    // Compares the picker with the generators at pos: out of check the main program yields the
    // moves of GenerateAll, in check the evasion program those of GenerateEvasions with the
    // underpromotions; each once, and the legal ones are exactly the legal moves.
    static void CompareWithGenerators(const Position& pos) {
        SCOPED_TRACE(pos.Fen());
        MoveList generated;
        std::vector<Move> picked;
        if (pos.Checked()) {
            pos.GenerateEvasions(generated);
            // GenerateEvasions leaves the underpromotions out, while the evasion program hands
            // them out at its end, so they are added before the two lists are compared.
            pos.AddUnderpromotions(generated);
            picked = Moves(Pick(pos, CHECK_EVASION + 1));
        } else {
            pos.GenerateAll(generated);
            picked = Moves(Pick(pos, MAIN_SEARCH + 1));
        }
        const std::vector<Move> sorted = Sorted(picked);
        // Sorting puts equal moves side by side, so one pass over neighbours finds any move that
        // was picked twice.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << "twice: " << Text(picked, pos);
        EXPECT_EQ(Text(sorted, pos), Text(Sorted(ListOf(generated)), pos));
        // The picker yields pseudo-legal moves, so the illegal ones are filtered out before the
        // comparison with the legal list.
        EXPECT_EQ(Text(Sorted(Legal(pos, picked)), pos), Text(Sorted(ListOf(pos.LegalMoves())), pos));
    }

    // pos and every position up to depth plies below it.
    template <class Visit> static int Walk(const Position& pos, int depth, Visit visit) {
        // The position itself is visited first and counts as a node, also at depth 0. From the
        // initial position, depth 2 gives 1 + 20 + 400 = 421 visits.
        visit(pos);
        int nodes = 1;
        if (depth == 0) return nodes;
        for (const ValuatedMove& vm : pos.LegalMoves()) {
            Position child(&pos);
            if (child.ApplyMove(vm.move)) nodes += Walk(child, depth - 1, visit);
        }
        return nodes;
    }

    // Each continuation table holds 768 x 768 entries of two bytes, about 1.2 MB, which is too
    // much for a test's stack. make_unique also sets all entries to zero, so a test only writes
    // the ones it needs.
    static std::unique_ptr<Tables> NewTables() { return std::make_unique<Tables>(); }
    // The picker's tables refer to the arrays inside t, so t has to outlive every picker that uses
    // them. With killers set to false the killer slots are left alone, and no quiet move can leave
    // the quiet stages through them.
    static void Attach(PickerTables& ordering, const Position& pos, Tables& t, bool killers = true) {
        ordering.history = t.History;
        ordering.counterMoveHistory = t.CounterMoveHistory;
        ordering.followUpHistory = t.FollowUpHistory;
        if (killers) ordering.killers = t.Killers[pos.Ply][pos.SideToMove];
    }
};

TEST_F(MovePickerTest, YieldsEveryGeneratedMoveOnceOverPositionTrees) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "r4K2/1P6/8/8/8/8/8/4k3 w - - 0 1",                              // promotions as evasions
        "4k3/8/8/8/8/5n2/8/4K2r w - - 0 1",                              // double check
        "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", // mate
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    };
    int nodes = 0;
    for (const char* fen : fens) nodes += Walk(Load(fen), 2, CompareWithGenerators);
    // Guards against an empty success: if the legal move lists came out short, the walk would
    // visit few positions and every comparison might still hold.
    EXPECT_GT(nodes, 5000);
}

TEST_F(MovePickerTest, YieldsEveryGeneratedMoveOnceInChess960) {
    const char* fens[] = {
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "1r2k2r/8/8/8/8/8/8/R3K1R1 w GAhb - 0 1",
        "rk5r/8/8/8/8/8/8/RK5R b HAha - 0 1",
    };
    for (const char* fen : fens) {
        Position pos = Load(fen);
        // The castling letters name rook files. Without this check a position read under the
        // standard rules would pass through the walk and test nothing about Chess960.
        ASSERT_TRUE(pos.Rules->chess960);
        Walk(pos, 2, CompareWithGenerators);
    }
}

TEST_F(MovePickerTest, CaptureProgramYieldsCapturesAndQueenPromotionsOnly) {
    // Captures (en passant included) and queen promotions of either kind, but no underpromotions.
    for (const char* fen : {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                            "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
                            "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"}) {
        SCOPED_TRACE(fen);
        Position pos(fen);
        std::vector<Move> expected;
        for (Move m : AllOf(pos)) {
            // Castling is excluded because its target square can hold the mover's own rook. En
            // passant needs its own test, since the square it moves to is empty.
            const bool capture =
                (pos.Board[To(m)] != BLANK && TypeOfMove(m) != CASTLING) || TypeOfMove(m) == ENPASSANT;
            const bool queenPromotion = TypeOfMove(m) == PROMOTION && PromotionType(m) == QUEEN;
            // A promotion is judged by its piece alone: capturing on the last rank with a knight
            // promotion stays out, while a queen promotion counts with or without a capture.
            if ((capture && TypeOfMove(m) != PROMOTION) || queenPromotion) expected.push_back(m);
        }
        EXPECT_EQ(Text(Sorted(Moves(Pick(pos, QSEARCH + 1))), pos), Text(Sorted(expected), pos));
    }
}

TEST_F(MovePickerTest, QuietCheckProgramAddsQuietChecksAfterTheCaptures) {
    // exd5 is the only capture, Bb5+ the only quiet check.
    Position pos = Load("rnbqkbnr/ppp2ppp/8/3pp3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3");
    const std::vector<Picked> picked = Pick(pos, QSEARCH_WITH_CHECKS + 1);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(MoveToText(picked[0].move, STANDARD_CASTLING), "e4d5");
    EXPECT_EQ(picked[0].stage, STAGE_GOOD_CAPTURES);
    EXPECT_EQ(MoveToText(picked[1].move, STANDARD_CASTLING), "f1b5");
    EXPECT_EQ(picked[1].stage, STAGE_QUIET_CHECKS);
}

TEST_F(MovePickerTest, PickersOfOnePositionRunIndependently) {
    // The search runs a capture picker on a node and then the main one; a picker started while
    // another is half-way leaves the first one's moves and stages as they would have been.
    const Position pos = Load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const std::vector<Picked> alone = Pick(pos, MAIN_SEARCH + 1);
    // The second picker is started after the fifth move, so there must be clearly more than five
    // for the first one to be interrupted half-way.
    ASSERT_GT(alone.size(), 10u);
    MovePicker first(pos, MAIN_SEARCH + 1, MOVE_NONE);
    std::vector<Picked> interrupted;
    for (Move m; (m = first.Next()) != MOVE_NONE;) {
        interrupted.push_back({m, first.CurrentStage()});
        if (interrupted.size() == 5) {
            // This picker works on the same position and runs to its end while the first one
            // waits. Anything the two shared would show up in the comparison below.
            EXPECT_FALSE(Pick(pos, QSEARCH_WITH_CHECKS + 1).empty());
        }
        if (interrupted.size() > 1000) break;
    }
    ASSERT_EQ(interrupted.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(interrupted[i].move, alone[i].move) << i;
        EXPECT_EQ(interrupted[i].stage, alone[i].stage) << i;
    }
}

TEST_F(MovePickerTest, ProgramWithoutPromotionsEndsAtUnderpromotionStageWithoutGenerating) {
    Position pos = Load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    MovePicker picker(pos, MAIN_SEARCH + 1, MOVE_NONE);
    int picked = 0;
    while (picker.Next() != MOVE_NONE) ++picked;
    EXPECT_EQ(picked, picker.List().Size());
    EXPECT_EQ(picker.CurrentStage(), STAGE_UNDERPROMOTIONS);
    // count includes the closing MOVE_NONE, which is why the last check reads the entry at count -
    // 1. Asking again after the end must neither add moves nor write a second closing entry.
    const int count = picker.List().count;
    EXPECT_EQ(picker.Next(), MOVE_NONE);
    EXPECT_EQ(picker.List().count, count);
    EXPECT_EQ(picker.List().moves[count - 1].move, MOVE_NONE); // still closed
}

TEST_F(MovePickerTest, UnderpromotionsComeLastInTheirOwnStage) {
    Position pos = Load("8/1P4k1/8/8/8/8/8/4K3 w - - 0 1");
    const std::vector<Picked> picked = Pick(pos, MAIN_SEARCH + 1);
    // The loop below starts at size() - 3, which is unsigned and would wrap around for a shorter
    // list. Here nine moves are expected: the queen promotion, five king steps and three
    // underpromotions, so the loop covers 6 to 8.
    ASSERT_GE(picked.size(), 4u);
    EXPECT_EQ(MoveToText(picked.front().move, STANDARD_CASTLING), "b7b8q");
    EXPECT_EQ(picked.front().stage, STAGE_GOOD_CAPTURES);
    std::vector<std::string> last;
    for (size_t i = picked.size() - 3; i < picked.size(); ++i) {
        EXPECT_EQ(picked[i].stage, STAGE_UNDERPROMOTIONS);
        last.push_back(MoveToText(picked[i].move, STANDARD_CASTLING));
    }
    EXPECT_EQ(last, (std::vector<std::string>{"b7b8n", "b7b8r", "b7b8b"}));
}

TEST_F(MovePickerTest, HashMoveComesFirstAndOnlyOnce) {
    Position start = Load("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8");
    // Quiet moves, castling, captures, a queen promotion and an underpromotion as hash moves.
    for (const char* text : {"e2g3", "e1g1", "c4f7", "e1f2", "d1d6", "d7c8q", "d7c8r", "h2h4"}) {
        SCOPED_TRACE(text);
        Position pos = start;
        const Move hash = ParseMove(text, pos);
        // A hash move that failed this test would not be returned at all, and the checks below
        // would then blame the picker for a badly chosen example.
        ASSERT_TRUE(pos.IsPseudoLegal(hash));
        const std::vector<Move> picked = Moves(Pick(pos, MAIN_SEARCH, hash));
        ASSERT_FALSE(picked.empty());
        EXPECT_EQ(picked.front(), hash);
        EXPECT_EQ(std::count(picked.begin(), picked.end(), hash), 1);
        // Together with the count of one, this shows that moving the hash move to the front
        // neither loses nor adds a move in the later stages.
        EXPECT_EQ(Text(Sorted(picked), pos), Text(Sorted(AllOf(start)), pos));
    }
}

TEST_F(MovePickerTest, HashMoveThatIsNotPseudoLegalIsNotReturned) {
    Position pos = Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // In order: a move of the other side's pawn, a move from an empty square, a pawn step no pawn
    // can make, and a queen move through her own pawn.
    for (const char* text : {"e7e5", "e3e4", "e2e5", "d1d3"}) {
        const Move hash = ParseMove(text, pos);
        const std::vector<Move> picked = Moves(Pick(pos, MAIN_SEARCH, hash));
        // The initial position has 16 pawn moves and 4 knight moves. All 20 must still come out
        // when the hash move is rejected.
        EXPECT_EQ(picked.size(), 20u) << text;
        EXPECT_EQ(std::count(picked.begin(), picked.end(), hash), 0) << text;
    }
}

TEST_F(MovePickerTest, KillersComeAfterGoodCapturesAndAreNotRepeated) {
    auto tables = NewTables();
    Position pos = Load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const Move k0 = ParseMove("a2a3", pos);
    const Move k1 = ParseMove("e1g1", pos);
    // Attach looks the slots up by the position's ply, and a position loaded from a FEN stands at
    // ply 0, so the killers must be written to that row.
    tables->Killers[0][WHITE][0] = k0;
    tables->Killers[0][WHITE][1] = k1;
    const std::vector<Picked> picked = Pick(
        pos, MAIN_SEARCH + 1, MOVE_NONE, [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    const int i0 = IndexOf(picked, k0), i1 = IndexOf(picked, k1);
    ASSERT_GE(i0, 0);
    // The second slot follows the first directly, with no other move between them.
    EXPECT_EQ(i1, i0 + 1);
    EXPECT_EQ(picked[i0].stage, STAGE_KILLERS);
    for (int i = 0; i < i0; ++i)
        EXPECT_EQ(picked[i].stage, STAGE_GOOD_CAPTURES) << MoveToText(picked[i].move, STANDARD_CASTLING);
    // The killers are also in the generated quiet moves, so the quiet stages have to leave them
    // out. This checks that no move comes twice, and the next comparison that none is missing.
    const std::vector<Move> sorted = Sorted(Moves(picked));
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << Text(Moves(picked), pos);
    EXPECT_EQ(Text(sorted, pos), Text(Sorted(AllOf(pos)), pos));
}

TEST_F(MovePickerTest, KillerEqualToHashMoveIsReturnedOnce) {
    auto tables = NewTables();
    Position pos = Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const Move hash = ParseMove("g1f3", pos);
    tables->Killers[0][WHITE][0] = hash;
    tables->Killers[0][WHITE][1] = ParseMove("e2e4", pos);
    const std::vector<Picked> picked =
        Pick(pos, MAIN_SEARCH, hash, [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    const std::vector<Move> moves = Moves(picked);
    EXPECT_EQ(moves.size(), 20u);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), hash), 1);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], hash);
    // The initial position has no captures, so nothing comes between the hash move and the
    // killers. The first slot repeats the hash move and is passed over, which makes e2e4 the
    // second move.
    EXPECT_EQ(MoveToText(moves[1], STANDARD_CASTLING), "e2e4"); // the other killer, straight after
    EXPECT_EQ(picked[1].stage, STAGE_KILLERS);
}

TEST_F(MovePickerTest, KillerThatCannotBePlayedHereIsSkipped) {
    auto tables = NewTables();
    Position pos = Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    tables->Killers[0][WHITE][0] = ParseMove("e4e5", pos); // no piece there
    // Attach takes the slots of the side to move, White here, so the picker is never given this
    // entry.
    tables->Killers[0][BLACK][1] = ParseMove("e7e5", pos); // the other side's slot
    const std::vector<Picked> picked = Pick(
        pos, MAIN_SEARCH + 1, MOVE_NONE, [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    EXPECT_EQ(picked.size(), 20u);
    for (const Picked& p : picked) EXPECT_NE(p.stage, STAGE_KILLERS) << MoveToText(p.move, STANDARD_CASTLING);
}

TEST_F(MovePickerTest, KillersAreSkippedOnlyAfterTheKillerStage) {
    auto tables = NewTables();
    // Qxd5 is a bad capture (the pawn is defended); as a killer it is still handed out by a
    // program without a killer stage.
    Position pos = Load("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1");
    const Move killer = ParseMove("d1d5", pos);
    tables->Killers[0][WHITE][0] = killer;
    std::vector<Picked> picked = Pick(pos, QSEARCH_WITH_CHECKS + 1, MOVE_NONE,
                                      [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    // Qxd5 is the only capture and not a good one, so the good-capture stage yields nothing. The
    // bad captures come before the quiet checks in this program, which puts the move at index 0.
    ASSERT_EQ(IndexOf(picked, killer), 0);
    EXPECT_EQ(picked[0].stage, STAGE_BAD_CAPTURES);
    // The main program returns it among the killers, and not again as a bad capture.
    picked = Pick(pos, MAIN_SEARCH + 1, MOVE_NONE,
                  [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    const std::vector<Move> moves = Moves(picked);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), killer), 1);
    EXPECT_EQ(picked[IndexOf(picked, killer)].stage, STAGE_KILLERS);
}

TEST_F(MovePickerTest, CounterMoveIsTheFirstQuietMove) {
    auto tables = NewTables();
    Position pos = Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const Move counter = ParseMove("h2h3", pos);
    // A score higher than that of any other quiet move here, so that in the second round the
    // counter move has to beat a strong history move and not only moves of similar score.
    tables->History[MakePiece(KNIGHT, WHITE)][G1][F3] = 1999;
    for (bool withHistory : {false, true}) {
        SCOPED_TRACE(withHistory);
        const std::vector<Picked> picked =
            Pick(pos, MAIN_SEARCH + 1, MOVE_NONE, [&](PickerTables& t, const Position& p) {
                // Killers stay off, as a move returned in the killer stage would come before the
                // counter move.
                if (withHistory) Attach(t, p, *tables, false);
                t.counterMove = counter;
            });
        ASSERT_EQ(picked.size(), 20u);
        EXPECT_EQ(picked[0].move, counter);
        EXPECT_EQ(picked[0].stage, STAGE_GOOD_QUIETS);
        if (withHistory) {
            EXPECT_EQ(MoveToText(picked[1].move, STANDARD_CASTLING), "g1f3");
        }
    }
}

TEST_F(MovePickerTest, QuietMovesFollowTheHistoryScores) {
    auto tables = NewTables();
    Position pos = Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const Piece knight = MakePiece(KNIGHT, WHITE), pawn = MakePiece(PAWN, WHITE);
    // Scores add 500 for an unattacked square and subtract the distance to the enemy king. Nf3
    // gets 1000 - 5 + 500 = 1495 and Nc3 795, while d2d4 falls to -1500 - 4 + 500 = -1004 and e2e4
    // to -1304. Quiet moves need a score of at least 1 to count as good, so the two pushes drop
    // into the later stage.
    tables->History[knight][B1][C3] = 300;
    tables->History[knight][G1][F3] = 1000;
    tables->History[pawn][D2][D4] = -1500;
    tables->History[pawn][E2][E4] = -1800;
    const std::vector<Picked> picked = Pick(
        pos, MAIN_SEARCH + 1, MOVE_NONE, [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    ASSERT_EQ(picked.size(), 20u);
    EXPECT_EQ(MoveToText(picked[0].move, STANDARD_CASTLING), "g1f3");
    EXPECT_EQ(MoveToText(picked[1].move, STANDARD_CASTLING), "b1c3");
    // Every other square is safe, so the untouched moves stay positive; the two punished
    // pushes end up among the other quiets, best first.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(picked[i].stage, STAGE_GOOD_QUIETS) << i;
    EXPECT_EQ(MoveToText(picked[18].move, STANDARD_CASTLING), "d2d4");
    EXPECT_EQ(MoveToText(picked[19].move, STANDARD_CASTLING), "e2e4");
    EXPECT_EQ(picked[18].stage, STAGE_OTHER_QUIETS);
    EXPECT_EQ(picked[19].stage, STAGE_OTHER_QUIETS);
}

// Plays the moves (coordinate text) from fen, each on a child of the one before.
struct MoveSequence {
    // Held by pointer so that the positions keep their addresses when the vector grows. Each child
    // is built from the address of its parent, and the parent reference in the constructor stays
    // valid across push_back.
    std::vector<std::unique_ptr<Position>> positions;
    MoveSequence(const char* fen, std::initializer_list<const char*> moves) {
        positions.push_back(std::make_unique<Position>(fen));
        for (const char* text : moves) {
            const Position& parent = *positions.back();
            auto child = std::make_unique<Position>(&parent);
            // The text is parsed against the parent, where the move has not been made yet. A
            // constructor cannot use ASSERT, so after an illegal move the sequence is marked as
            // failed but still continues.
            EXPECT_TRUE(child->ApplyMove(ParseMove(text, parent))) << text;
            positions.push_back(std::move(child));
        }
    }
    Position& Last() { return *positions.back(); }
};

TEST_F(MovePickerTest, ContinuationHistoriesCountTwice) {
    auto tables = NewTables();
    MoveSequence line("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                      {"e2e4", "e7e5", "g1f3", "b8c6"});
    Position& pos = line.Last();
    const Piece whiteBishop = MakePiece(BISHOP, WHITE), whitePawn = MakePiece(PAWN, WHITE);
    // Keyed by the last move (black knight on c6) and by the move before it (white knight on f3).
    tables->CounterMoveHistory[MakePiece(KNIGHT, BLACK)][C6][whiteBishop][B5] = 700;
    tables->FollowUpHistory[MakePiece(KNIGHT, WHITE)][F3][whitePawn][A3] = 600;
    // This value lies between the single and the doubled continuation scores. With doubling the
    // totals are 1897 for Bb5, 1795 for h3 and 1695 for a3; if the continuation entries counted
    // once, Bb5 would have 1197 and h3 would come first.
    tables->History[whitePawn][H2][H3] = 1300;
    const std::vector<Picked> picked = Pick(
        pos, MAIN_SEARCH + 1, MOVE_NONE, [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    ASSERT_GE(picked.size(), 4u);
    EXPECT_EQ(MoveToText(picked[0].move, STANDARD_CASTLING),
              "f3e5"); // the bad capture comes before the quiets
    EXPECT_EQ(MoveToText(picked[1].move, STANDARD_CASTLING), "f1b5"); // 2 x 700 - 3 + 500 (safe)
    EXPECT_EQ(MoveToText(picked[2].move, STANDARD_CASTLING), "h2h3"); // 1300 - 5 + 500 (safe)
    EXPECT_EQ(MoveToText(picked[3].move, STANDARD_CASTLING),
              "a2a3"); // 2 x 600 - 5 + 500 (attacked but defended)
    EXPECT_EQ(picked[3].stage, STAGE_GOOD_QUIETS);
}

TEST_F(MovePickerTest, ThreatenedPiecesMoveFirstAndUnsafePushesLast) {
    auto tables = NewTables();
    // Ra8 attacks the knight on a3; the g4 pawn covers h3.
    MoveSequence line("1r2k3/8/8/8/6p1/N7/7P/7K b - - 0 1", {"b8a8"});
    const std::vector<Picked> picked =
        Pick(line.Last(), MAIN_SEARCH + 1, MOVE_NONE,
             [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    // The tables are all zero, so only the fixed terms count. The knight moves score 597, 596, 594
    // and 593, then h2h4 496, h1g2 494 and h1g1 493. h2h3 has nothing but its distance, -5, and so
    // misses the good quiets.
    std::vector<std::string> texts;
    for (const Picked& p : picked) texts.push_back(MoveToText(p.move, STANDARD_CASTLING));
    // Every move scores 500 for a safe (or covered) square less the distance to the enemy king;
    // the knight's escapes add 100. h3 is attacked and not covered: no 500, so it comes last.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"a3b5", "a3c4", "a3c2", "a3b1", "h2h4", "h1g2", "h1g1", "h2h3"}));
    ASSERT_EQ(picked.size(), 8u);
    EXPECT_EQ(picked[6].stage, STAGE_GOOD_QUIETS);
    EXPECT_EQ(picked[7].stage, STAGE_OTHER_QUIETS);
}

TEST_F(MovePickerTest, CapturesComeBestFirstWithEnPassantAtItsFixedScore) {
    // exf6 (pawn takes pawn, 12), exd6 e.p. (11), Nxa5 (knight takes an undefended pawn, 2).
    Position pos = Load("4k3/8/5p2/p2pP3/8/1N4P1/8/4K3 w - d6 0 1");
    // Load compares the placement only. If the en passant square were dropped on reading, the test
    // would lose the capture it is about, so this is checked separately.
    ASSERT_EQ(pos.EPSquare, D6);
    const std::vector<Picked> picked = Pick(pos, QSEARCH + 1);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(MoveToText(picked[0].move, STANDARD_CASTLING), "e5f6");
    EXPECT_EQ(MoveToText(picked[1].move, STANDARD_CASTLING), "e5d6");
    // The text e5d6 would look the same for an ordinary pawn move, so the move type is checked as
    // well.
    EXPECT_EQ(TypeOfMove(picked[1].move), ENPASSANT);
    EXPECT_EQ(MoveToText(picked[2].move, STANDARD_CASTLING), "b3a5");
}

TEST_F(MovePickerTest, EvasionsPutTacticalMovesFirst) {
    // Ra8 checks the king on f8: bxa8=Q takes the checker (22 + 2), b8=Q interposes (11 + 2);
    // Rc8 and the king steps are quiet.
    Position pos = Load("r4K2/1P6/8/8/2R5/8/8/4k3 w - - 0 1");
    ASSERT_TRUE(pos.Checked());
    const std::vector<Picked> picked = Pick(pos, CHECK_EVASION + 1);
    std::vector<std::string> texts;
    for (const Picked& p : picked) texts.push_back(MoveToText(p.move, STANDARD_CASTLING));
    // Two queen promotions, five quiet evasions and six underpromotions make 13. The fixed offsets
    // 2 and 7 below depend on this count.
    ASSERT_EQ(texts.size(), 13u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "b7a8q");
    EXPECT_EQ(texts[1], "b7b8q");
    std::vector<std::string> quiet(texts.begin() + 2, texts.begin() + 7);
    // The order among the quiet evasions is not part of this test, so they are sorted before the
    // comparison.
    std::sort(quiet.begin(), quiet.end());
    // f8g8 is in the list although it is illegal: the rook on a8 still reaches g8 once the king
    // has left f8. The evasion program returns pseudo-legal moves, and the caller finds the
    // illegal ones when it makes them.
    EXPECT_EQ(quiet, (std::vector<std::string>{"c4c8", "f8e7", "f8f7", "f8g7", "f8g8"}));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(picked[i].stage, STAGE_EVASIONS) << texts[i];
    std::vector<std::string> under(texts.begin() + 7, texts.end());
    EXPECT_EQ(under, (std::vector<std::string>{"b7a8n", "b7a8r", "b7a8b", "b7b8n", "b7b8r", "b7b8b"}));
}

TEST_F(MovePickerTest, QuietEvasionsFollowHistory) {
    auto tables = NewTables();
    Position pos = Load("4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1");
    ASSERT_TRUE(pos.Checked());
    const Piece king = MakePiece(KING, WHITE);
    // The two king steps get opposite scores, so f1 must come before d1. Taking the rook on e2 has
    // no entry and must still come first, because captures go ahead of quiet evasions whatever the
    // history says.
    tables->History[king][E1][F1] = 50;
    tables->History[king][E1][D1] = -50;
    const std::vector<Picked> picked =
        Pick(pos, CHECK_EVASION + 1, MOVE_NONE,
             [&](PickerTables& t, const Position& p) { Attach(t, p, *tables); });
    std::vector<std::string> texts;
    for (const Picked& p : picked) texts.push_back(MoveToText(p.move, STANDARD_CASTLING));
    EXPECT_EQ(texts, (std::vector<std::string>{"e1e2", "e1f1", "e1d1"}));
}

} // namespace

// The good quiet moves come out in the order a stable sort of their generation order by score gives,
// ties included, and a picker that has handed out only the first of them shows the same order in its
// list when asked for it.
TEST_F(MovePickerTest, GoodQuietsComeInStableScoreOrderAndTheListShowsIt) {
    auto tables = NewTables();
    Position pos = Load("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    const Piece bishop = MakePiece(BISHOP, WHITE), knight = MakePiece(KNIGHT, WHITE);
    tables->History[bishop][C4][B5] = 400;
    tables->History[bishop][C4][D3] = 400;
    tables->History[knight][B1][C3] = 900;
    tables->History[knight][F3][G5] = 900;
    PickerTables ordering;
    // Without killers, every quiet move stays in the quiet stages, where its place depends on its
    // score alone.
    Attach(ordering, pos, *tables, false);

    MovePicker full(pos, MAIN_SEARCH + 1, MOVE_NONE, ordering);
    std::vector<Move> good;
    for (Move m; (m = full.Next()) != MOVE_NONE;)
        if (full.CurrentStage() == STAGE_GOOD_QUIETS) good.push_back(m);

    MoveList generated;
    // Supplies the generation order, which decides between moves of equal score.
    pos.GenerateQuiets(generated);
    // Reads the score the picker itself gave a move from the list of the finished run, so the test
    // does not repeat the scoring formula. A move not found there counts as 0 and falls below the
    // limit for good quiets.
    auto scoreOf = [&](Move m) {
        for (const ValuatedMove& vm : full.List())
            if (vm.move == m) return int(vm.score);
        return 0;
    };
    std::vector<ValuatedMove> expected;
    for (const ValuatedMove& vm : generated)
        if (scoreOf(vm.move) >= 1) expected.push_back({vm.move, int16_t(scoreOf(vm.move))});
    // The sort has to be stable: moves with equal scores must stay in generation order, which is
    // the order the picker is expected to follow.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ValuatedMove& a, const ValuatedMove& b) { return a.score > b.score; });
    // The loops below index both lists by the same i, so the sizes must agree before they run.
    ASSERT_GE(good.size(), 8u);
    ASSERT_EQ(good.size(), expected.size());
    int ties = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        EXPECT_EQ(MoveToText(good[i], STANDARD_CASTLING), MoveToText(expected[i].move, STANDARD_CASTLING))
            << i;
        if (i > 0 && expected[i].score == expected[i - 1].score) ++ties;
    }
    EXPECT_GE(ties, 3); // else the order of equal scores would go unchecked

    MovePicker early(pos, MAIN_SEARCH + 1, MOVE_NONE, ordering);
    // Stops as soon as the first good quiet move has been handed out. The others have not been
    // asked for yet, so their order in the list has to come from OrderedList.
    for (Move m; (m = early.Next()) != MOVE_NONE;)
        if (early.CurrentStage() == STAGE_GOOD_QUIETS) break;
    const MoveList& list = early.OrderedList(MAX_MOVES);
    // The first good quiet is searched for, so the test does not depend on how many entries of
    // earlier stages lie in front of it.
    const ValuatedMove* first =
        std::find_if(list.begin(), list.end(), [&](const ValuatedMove& vm) { return vm.move == good[0]; });
    // Keeps the loop inside the list. If the move was not found, first equals the end and the test
    // stops here, since good holds at least eight moves.
    ASSERT_LE(first + good.size(), list.end());
    for (size_t i = 0; i < good.size(); ++i)
        EXPECT_EQ(MoveToText(first[i].move, STANDARD_CASTLING), MoveToText(good[i], STANDARD_CASTLING)) << i;
}
