// The search's view of the opening book and the endgame tablebases.

#include "search/seams.h"

#include "book/book.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"
#include "tablebases/root_ranking.h"

int TablebaseProbeDepth = 1;

int MaxTablebasePieces() { return Tablebases.TBLargest; }

bool ProbeWDL(Position& pos, int& wdl) {
    ProbeState state;
    wdl = ProbeWDL(static_cast<const Position&>(pos), state);
    return state != PROBE_FAIL;
}

bool RankRootMoves(Position& root, ValuatedMove* moves, int count, Value& score) {
    TBRootMove ranked[MAX_MOVES];
    for (int i = 0; i < count; ++i) ranked[i] = {moves[i].move, 0, 0};
    if (!RankRootMoves(static_cast<const Position&>(root), ranked, count)) return false;
    for (int i = 0; i < count; ++i) moves[i] = {ranked[i].move, ranked[i].tbScore};
    score = ranked[0].tbScore;
    return true;
}

struct OpeningBook : polyglot::Book {
    using polyglot::Book::Book;
};

OpeningBook* UseBook(OpeningBook* book, const std::string& path) {
    if (!book) return new OpeningBook(path);
    // A GUI may point "BookFile" elsewhere between games.
    if (book->Path() != path) book->Reopen(path);
    return book;
}

void CloseBook(OpeningBook* book) { delete book; }

Move ProbeBook(OpeningBook* book, const Position& pos, bool deterministic, const ValuatedMove* moves,
               int count) {
    return book ? book->Probe(pos, deterministic, moves, count) : MOVE_NONE;
}
