#pragma once
// Where the opening book and the endgame tablebases meet the search.

#include <memory>
#include <optional>
#include <string>

#include "board/position.h"
#include "board/types.h"

// Tablebases.

// Men (kings included) of the largest loaded tablebase; 0 when none are loaded.
int MaxTablebasePieces();
// The "SyzygyProbeDepth" setting: below the root, tablebases are probed only at this remaining
// depth or more. Written only while no search runs.
extern int TablebaseProbeDepth;
// Win/draw/loss of pos for the side to move, -2 (loss) .. 2 (win); none when the probe failed.
std::optional<int> ProbeTablebaseWDL(const Position& pos);
// Ranks the count root moves of root (best first) and gives the score of the first one; none
// when the root cannot be ranked (the moves are then unchanged).
std::optional<Value> RankTablebaseRootMoves(const Position& root, ValuatedMove* moves, int count);

// Opening book.

namespace polyglot {
class Book;
}

// The search's opening book. It opens its file on first use and keeps it open, and opens the new
// one in its place when it is asked for another (a GUI may point "BookFile" elsewhere between
// games); the file is closed with it. An unusable file gives a book that yields no move.
class OpeningBook {
  public:
    OpeningBook();
    ~OpeningBook();
    OpeningBook(const OpeningBook&) = delete;
    OpeningBook& operator=(const OpeningBook&) = delete;

    // A move of the book in file for pos among its count legal moves (as found in that list), or
    // none. deterministic: the most frequent move; otherwise a random choice by weight.
    std::optional<Move> Probe(const std::string& file, const Position& pos, bool deterministic,
                              const ValuatedMove* moves, int count);

  private:
    std::unique_ptr<polyglot::Book> book;
};
