/*
 * Counts the leaf positions of the legal move tree, to test move generation. CountGenerated takes
 * its moves from the plain generator and CountStaged from the search's move picker, while
 * CountVerified runs both below each move and reports where they differ. The public functions
 * handle depths below 1 and clamp large ones before they recurse. RunPerftTest compares the staged
 * count with a known figure and calls the verification only on a mismatch.
 */
#include "tools/perft.h"

#include <algorithm>

#include "board/makemove.h"
#include "board/move_picker.h"
#include "board/notation.h"
#include "platform/clock.h"
#include "platform/line_writer.h"

// Positions made, inner ones included, summed over calls; no function here resets it. A depth 2
// count from the starting position adds 20 + 400 = 420.
uint64_t PerftNodeCounter = 0;
PerftTotals PerftSuiteTotals;

namespace {

int ClampDepth(int depth) { return std::min(depth, MAX_PERFT_DEPTH); }

// No hash move, no killers, history or counter moves: the picker then hands out exactly the
// pseudo-legal moves, each once.
int ProgramFor(const Position& pos) { return pos.Checked() ? CHECK_EVASION + 1 : MAIN_SEARCH + 1; }

// The recursive counters take depth >= 1. At the last ply each move is made on a child that is only
// counted, so it gets the board and hash alone (ApplyLeafMove, inline here); deeper children get
// everything their moves are made from, or for the generator's count, one ply above the leaves, what
// leaf moves are made from (ApplyMoveBeforeLeaves).
uint64_t CountGenerated(Position& pos, int depth) {
    // The list ends with a MOVE_NONE entry, which is what stops the loops below.
    MoveList list;
    pos.GenerateAll(list);
    uint64_t nodes = 0;
    if (depth == 1) {
        for (const ValuatedMove* entry = list.moves; entry->move != MOVE_NONE; ++entry) {
            Position child(&pos);
            // Adds 1 for a legal move and 0 for one that leaves the king in check.
            nodes += child.ApplyLeafMove(entry->move);
        }
        PerftNodeCounter += nodes;
        return nodes;
    }
    for (const ValuatedMove* entry = list.moves; entry->move != MOVE_NONE; ++entry) {
        Position child(&pos);
        if (!(depth == 2 ? child.ApplyMoveBeforeLeaves(entry->move) : child.ApplyMove(entry->move))) continue;
        ++PerftNodeCounter;
        nodes += CountGenerated(child, depth - 1);
    }
    return nodes;
}

uint64_t CountStaged(Position& pos, int depth) {
    MovePicker picker(pos, ProgramFor(pos), MOVE_NONE);
    uint64_t nodes = 0;
    if (depth == 1) {
        for (Move move; (move = picker.Next()) != MOVE_NONE;) {
            Position child(&pos);
            nodes += child.ApplyLeafMove(move);
        }
        PerftNodeCounter += nodes;
        return nodes;
    }
    for (Move move; (move = picker.Next()) != MOVE_NONE;) {
        Position child(&pos);
        // The full ApplyMove even one ply above the leaves, unlike in CountGenerated: the picker
        // works on the child next.
        if (!child.ApplyMove(move)) continue;
        ++PerftNodeCounter;
        nodes += CountStaged(child, depth - 1);
    }
    return nodes;
}

uint64_t CountVerified(Position& pos, int depth) {
    MovePicker picker(pos, ProgramFor(pos), MOVE_NONE);
    uint64_t nodes = 0;
    for (Move move; (move = picker.Next()) != MOVE_NONE;) {
        Position child(&pos);
        if (!child.ApplyMove(move)) continue;
        ++PerftNodeCounter;
        const uint64_t staged = depth == 1 ? 1 : CountVerified(child, depth - 1);
        // Counted a second time because the child is walked twice, once by each method.
        ++PerftNodeCounter;
        const uint64_t generated = depth == 1 ? 1 : CountGenerated(child, depth - 1);
        // At depth 1 both sides are 1, so a difference between two move lists shows one ply
        // higher, where the child's moves are counted.
        if (generated != staged) {
            WriteLine("Error at Depth " + std::to_string(depth - 1) + "  " + child.Fen());
            WriteLine("  R1: " + std::to_string(generated) + " R3: " + std::to_string(staged) +
                      " Last Move " + MoveToText(move, *pos.Rules));
            WriteLine("  Pos before: " + pos.Fen());
            // The partial sum lacks this move and those after it, so the callers normally see a
            // mismatch as well. The reports then run from the deepest position up towards the
            // root.
            return nodes;
        }
        nodes += staged;
    }
    return nodes;
}

} // namespace

// A depth below 1 counts the position itself. It must not reach the recursion, which stops only at
// exactly 1.
uint64_t Perft(Position& pos, int depth) { return depth < 1 ? 1 : CountGenerated(pos, ClampDepth(depth)); }

uint64_t PerftStaged(Position& pos, int depth) { return depth < 1 ? 1 : CountStaged(pos, ClampDepth(depth)); }

uint64_t PerftVerify(Position& pos, int depth) {
    return depth < 1 ? 1 : CountVerified(pos, ClampDepth(depth));
}

uint64_t Divide(Position& pos, int depth) {
    // Perft of depth 0 is the root alone: no move to list, a total of 1.
    if (depth < 1) {
        WriteLine("Total: 1");
        return 1;
    }
    depth = ClampDepth(depth);
    MoveList list;
    pos.GenerateAll(list);
    uint64_t total = 0;
    for (const ValuatedMove* entry = list.moves; entry->move != MOVE_NONE; ++entry) {
        Position child(&pos);
        // The full ApplyMove is needed even at depth 1, because the child's FEN is printed and a
        // leaf move sets up only board and hash.
        if (!child.ApplyMove(entry->move)) continue;
        ++PerftNodeCounter;
        const uint64_t nodes = depth == 1 ? 1 : CountGenerated(child, depth - 1);
        total += nodes;
        WriteLine(MoveToText(entry->move, *pos.Rules) + "\t" + std::to_string(nodes) + "\t" + child.Fen());
    }
    WriteLine("Total: " + std::to_string(total));
    return total;
}

bool RunPerftTest(const std::string& fen, int depth, uint64_t expected) {
    // Incremented first, so test numbers start at 1.
    const int test = ++PerftSuiteTotals.Tests;
    Position pos(fen);
    // The root itself, which the recursive counters leave out.
    ++PerftNodeCounter;
    const int64_t start = NowMilliseconds();
    const uint64_t count = PerftStaged(pos, depth); // 1 at depth 0
    const int64_t elapsed = NowMilliseconds() - start;
    PerftSuiteTotals.Milliseconds += elapsed;
    PerftSuiteTotals.Expected += expected;
    const std::string head = std::to_string(test) + "\t";
    if (count == expected) {
        std::string line = head + "OK\t" + std::to_string(depth) + "\t" + std::to_string(count) + "\t" +
                           std::to_string(elapsed) + " ms\t";
        // Nodes per millisecond equal thousands of nodes per second. A test that took 0 ms shows
        // no speed, which also avoids dividing by zero.
        if (elapsed > 0) line += std::to_string(expected / uint64_t(elapsed)) + " kNodes/s\t";
        WriteLine(line);
        WriteLine("\t" + fen);
        return true;
    }
    // Run for its printed reports alone, which therefore come before the Error line; its time is
    // not in the totals, but its nodes are in PerftNodeCounter.
    PerftVerify(pos, depth);
    WriteLine(head + "Error\t" + std::to_string(depth) + "\t" + std::to_string(count) + "\texpected\t" +
              std::to_string(expected) + "\t" + fen);
    return false;
}
