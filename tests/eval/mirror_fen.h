#pragma once
// The colour mirror of a FEN: ranks flipped, colours, castling rights and side to move swapped, the
// en passant square mirrored, the move counters kept.

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace test_fen {

inline char SwapCase(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isupper(u) ? char(std::tolower(u)) : char(std::toupper(u));
}

inline std::string MirrorFen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep, half, full;
    in >> placement >> side >> castling >> ep >> half >> full;
    std::vector<std::string> ranks;
    std::string rank;
    for (char c : placement + "/") {
        if (c == '/') {
            ranks.insert(ranks.begin(), rank);
            rank.clear();
        } else {
            rank += SwapCase(c);
        }
    }
    std::string mirrored;
    for (size_t i = 0; i < ranks.size(); ++i) mirrored += (i ? "/" : "") + ranks[i];
    if (castling != "-") {
        // Swapping the colours turns "KQkq" into "kqKQ"; White's letters are written first.
        std::string white, black;
        for (char c : castling) (std::isupper(static_cast<unsigned char>(c)) ? black : white) += SwapCase(c);
        castling = white + black;
    }
    if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
    return mirrored + (side == "w" ? " b " : " w ") + castling + " " + ep + " " + half + " " + full;
}

} // namespace test_fen
