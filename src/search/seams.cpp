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

OpeningBook::OpeningBook() = default;
OpeningBook::~OpeningBook() = default;

std::optional<Move> OpeningBook::Probe(const std::string& file, const Position& pos, bool deterministic,
                                       const ValuatedMove* moves, int count) {
    if (!book)
        book = std::make_unique<polyglot::Book>(file);
    else if (book->Path() != file)
        book->Reopen(file);
    return book->Probe(pos, deterministic, moves, count);
}
