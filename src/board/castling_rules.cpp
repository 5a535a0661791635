#include "board/castling_rules.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// Squares from a to b on one rank, both included.
Bitboard RankSpan(Square a, Square b) {
    Bitboard span = 0;
    for (Square s = std::min(a, b); s <= std::max(a, b); ++s) span |= 1ull << s;
    return span;
}

CastlingRules Build(const Square (&kingSquare)[2], const Square (&rookSquare)[4]) {
    static constexpr Square KING_TARGET[4] = {G1, C1, G8, C8};
    static constexpr Square ROOK_TARGET[4] = {F1, D1, F8, D8};
    CastlingRules rules = {};
    for (int c = 0; c < 2; ++c) {
        rules.kingSquare[c] = kingSquare[c];
        rules.kingBB[c] = 1ull << kingSquare[c];
        if (kingSquare[c] != STANDARD_CASTLING.kingSquare[c]) rules.chess960 = true;
    }
    for (int c = 0; c < 4; ++c) {
        const Square king = kingSquare[c / 2], rook = rookSquare[c];
        rules.rookSquare[c] = rook;
        rules.rookMask[c] = 1ull << rook;
        rules.kingPath[c] = RankSpan(king, KING_TARGET[c]);
        rules.emptyMask[c] = (RankSpan(rook, ROOK_TARGET[c]) | RankSpan(king, KING_TARGET[c])) &
                             ~(1ull << rook | 1ull << king);
        if (rook != STANDARD_CASTLING.rookSquare[c]) rules.chess960 = true;
    }
    return rules;
}

} // namespace

const CastlingRules& CastlingRules::For(const Square (&kingSquare)[2], const Square (&rookSquare)[4]) {
    if (std::equal(kingSquare, kingSquare + 2, STANDARD_CASTLING.kingSquare) &&
        std::equal(rookSquare, rookSquare + 4, STANDARD_CASTLING.rookSquare))
        return STANDARD_CASTLING;
    // Built once per geometry and never freed, so that a position may point to its rules for as long
    // as it lives; a map never moves its elements. Geometries are bounded: each king and castling rook
    // has at most eight squares. Only building takes the lock; reading the rules needs none.
    using Key = std::tuple<Square, Square, Square, Square, Square, Square>;
    static std::mutex lock;
    static std::map<Key, CastlingRules> interned;
    const Key key{kingSquare[0], kingSquare[1], rookSquare[0], rookSquare[1], rookSquare[2], rookSquare[3]};
    const std::lock_guard guard(lock);
    auto found = interned.find(key);
    if (found == interned.end()) found = interned.emplace(key, Build(kingSquare, rookSquare)).first;
    return found->second;
}
