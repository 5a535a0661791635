#pragma once
// Where the opening book and the endgame tablebases meet the search.

#include <string>

#include "board/position.h"
#include "board/types.h"

// Tablebases.

// Men (kings included) of the largest loaded tablebase; 0 when none are loaded.
int MaxTablebasePieces();
// The "SyzygyProbeDepth" setting: below the root, tablebases are probed only at this remaining
// depth or more. Written only while no search runs.
extern int TablebaseProbeDepth;
// Win/draw/loss of pos for the side to move, -2 (loss) .. 2 (win); false when the probe failed.
bool ProbeWDL(Position& pos, int& wdl);
// Ranks the count root moves of root (best first) and gives the score of the first one; false
// when the root cannot be ranked (the moves are then unchanged).
bool RankRootMoves(Position& root, ValuatedMove* moves, int count, Value& score);

// Opening book.

struct OpeningBook;
// The book of path: book itself when it already reads that file, reopened when it reads another,
// a new one when book is null. Never null; an unusable file gives a book that yields no move.
OpeningBook* UseBook(OpeningBook* book, const std::string& path);
void CloseBook(OpeningBook* book);
// A book move for pos among its count legal moves (as found in that list), or MOVE_NONE.
// deterministic: the most frequent move; otherwise a random choice by weight.
Move ProbeBook(OpeningBook* book, const Position& pos, bool deterministic, const ValuatedMove* moves,
               int count);
