// The search's view of the opening book and the endgame tablebases.

#include "search/seams.h"

#include "book/book.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"
#include "tablebases/root_ranking.h"

// Adapts the tablebase and book modules to the search: results become optionals of its own types,
// a failed probe or ranking comes back as nullopt, and only the book keeps state between calls.
int TablebaseProbeDepth = 1;

int MaxTablebasePieces() { return Tablebases.TBLargest; }

std::optional<int> ProbeTablebaseWDL(const Position& pos) {
    const std::optional<WDLResult> result = ProbeWDL(pos);
    if (!result) return std::nullopt;
    return result->wdl;
}

std::optional<Value> RankTablebaseRootMoves(const Position& root, ValuatedMove* moves, int count) {
    Move list[MAX_MOVES];
    for (int i = 0; i < count; ++i) list[i] = moves[i].move;
    const std::optional<std::vector<TBRootMove>> ranked = RankRootMoves(root, {list, size_t(count)});
    if (!ranked) return std::nullopt;
    // Written back only once ranking has succeeded; the result must hold an entry for each of the
    // count moves.
    for (int i = 0; i < count; ++i) moves[i] = {(*ranked)[i].move, (*ranked)[i].tbScore};
    return ranked->empty() ? Value(0) : ranked->front().tbScore;
}

// Defined here because unique_ptr must see the complete polyglot::Book to delete it, and the
// header only forward-declares it.
OpeningBook::OpeningBook() = default;
OpeningBook::~OpeningBook() = default;

std::optional<Move> OpeningBook::Probe(const std::string& file, const Position& pos, bool deterministic,
                                       const ValuatedMove* moves, int count) {
    // Think's second probe, for the expected reply, names the same file and so skips both
    // branches.
    if (!book)
        book = std::make_unique<polyglot::Book>(file);
    else if (book->Path() != file)
        book->Reopen(file);
    return book->Probe(pos, deterministic, moves, count);
}
