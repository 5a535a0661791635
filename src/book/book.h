#pragma once
// Polyglot opening book: a flat file of 16-byte big-endian entries (key, move, weight, learn) sorted
// by key. Position keys are Polyglot keys, so a probe looks up Position::Hash directly.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"

namespace polyglot {

constexpr uint64_t ENTRY_SIZE = 16;
// A probe reads at most this many entries of its key on either side of the one it met first.
constexpr uint64_t MAX_KEY_ENTRIES = 2048;

struct Entry {
    uint64_t Key;
    uint16_t Move; // Polyglot encoding: to bits 0-5, from 6-11, promotion 12-14 (1 knight .. 4 queen)
    uint16_t Weight;
    uint32_t Learn;
};

// Reads entry bytes as stored in the file.
Entry DecodeEntry(const unsigned char (&bytes)[ENTRY_SIZE]);

// The Polyglot move m in the engine's encoding for pos: a promotion carries its piece, castling (the
// king taking its own rook) becomes the king's move to the g- or c-file while the right remains.
// None for a promotion field outside 1..4.
std::optional<Move> DecodeMove(uint16_t m, const Position& pos);

// The book owns its file: it is opened by the constructor and by Reopen, and closed by Reopen and
// the destructor. A book moved from is left closed and yields no move.
class Book {
  public:
    // Opens file and seeds the random choice with DefaultSeed(). A file that cannot be read as a
    // book leaves the book closed, and it then never yields a move.
    explicit Book(const std::string& file);
    // As above with a given seed, for reproducible choices.
    Book(const std::string& file, uint32_t seed);
    Book(Book&&) = default;
    Book& operator=(Book&&) = default;
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // A book move of position, as found in moves[0..count-1] (its legal moves); none when the book
    // has no usable entry. deterministic: the heaviest entry; otherwise an entry drawn in
    // proportion to the weights.
    std::optional<Move> Probe(const Position& position, bool deterministic, const ValuatedMove* moves,
                              int count);

    // Closes the current file and opens file in its place (a GUI may change the book between games),
    // reading it afresh even when it has the same name. The random generator carries on undisturbed.
    void Reopen(const std::string& file);

    bool IsOpen() const { return stream.is_open(); }
    const std::string& Path() const { return path; }
    uint64_t EntryCount() const { return entryCount; }
    void Seed(uint32_t seed) { randomState = seed; }

    // Process id times calendar seconds, kept to 32 bits.
    static uint32_t DefaultSeed();

  private:
    void OpenFile();
    std::optional<Entry> ReadEntry(uint64_t index);
    // The entries of met's key: met, found at index, then those that adjoin it within
    // MAX_KEY_ENTRIES, below it downwards, then above it upwards; none when a read failed.
    std::optional<std::vector<Entry>> CollectEntries(const Entry& met, uint64_t index);
    int NextRandom();              // 0..32767
    uint64_t Draw(uint64_t bound); // uniform in 0..bound-1, bound > 0

    std::ifstream stream;
    std::string path = "book.bin";
    uint64_t entryCount = 0;
    uint32_t randomState = 0;
};

} // namespace polyglot
