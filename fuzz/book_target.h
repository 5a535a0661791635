#pragma once
// A Polyglot book file: probing it in positions with every kind of book move (castling, promotion,
// en passant) yields one of the position's legal moves or none.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "book/book.h"
#include "fuzz_support.h"

namespace fuzz {

// Positions of real books (the first five are the usual test positions of the key), castling both
// ways for both sides, promotions, and a Chess960 start last (it turns Chess960 mode on).
inline const std::vector<std::string>& BookPositions() {
    static const std::vector<std::string> positions = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "8/P5k1/8/8/8/8/1p4K1/8 w - - 0 1",
        "8/P5k1/8/8/8/8/1p4K1/8 b - - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    };
    return positions;
}

// The file the book reads: one per process, in memory where there is a RAM disk.
inline const std::string& BookFilePath() {
    static const std::string path = [] {
        const std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return (folder / ("ostravik_fuzz_book_" + std::to_string(getpid()) + ".bin")).string();
    }();
    return path;
}

inline int FuzzBook(const uint8_t* data, size_t size) {
    SetUp();
    // Removed again after each input: children of the regression test end without clean-up.
    struct Removal {
        ~Removal() { std::filesystem::remove(BookFilePath()); }
    } removal;
    {
        std::ofstream file(BookFilePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    polyglot::Book book(BookFilePath(), 1);
    Check(book.EntryCount() == size / polyglot::ENTRY_SIZE,
          "entry count of a file of " + std::to_string(size) + " bytes");

    for (const std::string& fen : BookPositions()) {
        Position pos(fen);
        pos.GenerateLegalMoves();
        const int count = pos.MoveListSize();
        std::vector<Move> legal;
        for (int i = 0; i < count; ++i) legal.push_back(pos.Moves[i].move);
        for (bool deterministic : {true, false}) {
            const std::optional<Move> m = book.Probe(pos, deterministic, pos.Moves, count);
            Check(!m || std::find(legal.begin(), legal.end(), *m) != legal.end(),
                  "book move not among the legal moves of " + fen);
        }
        // Every stored move decodes in every position, whatever its bits.
        for (size_t offset = 0; offset + polyglot::ENTRY_SIZE <= std::min<size_t>(size, 4096);
             offset += polyglot::ENTRY_SIZE) {
            unsigned char bytes[polyglot::ENTRY_SIZE];
            std::copy(data + offset, data + offset + polyglot::ENTRY_SIZE, bytes);
            polyglot::DecodeMove(polyglot::DecodeEntry(bytes).Move, pos);
        }
    }
    return 0;
}

} // namespace fuzz
