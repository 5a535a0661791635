#include "book/book.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace polyglot {

namespace {

constexpr uint64_t BigEndian(const unsigned char* bytes, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// The engine's promotion piece for the Polyglot promotion field 1..4.
constexpr PieceType PROMOTED[5] = {NO_TYPE, KNIGHT, BISHOP, ROOK, QUEEN};

// To-, from-square and promotion piece: what a book move and a list move must share. The type bits
// are left out, so en-passant and castling moves of the list agree with their plain from-to form.
constexpr Move COMPARED_BITS = 0x3FFF;

// Four 15-bit draws make the number a choice is taken from, so that any sum of weights a file can
// hold (below 2^16 per entry) is far below it and the choice follows the weights exactly.
constexpr int DRAW_BITS = 60;
constexpr uint64_t DRAW_SPAN = uint64_t(1) << DRAW_BITS;

} // namespace

Entry DecodeEntry(const unsigned char (&bytes)[ENTRY_SIZE]) {
    return {BigEndian(bytes, 8), uint16_t(BigEndian(bytes + 8, 2)), uint16_t(BigEndian(bytes + 10, 2)),
            uint32_t(BigEndian(bytes + 12, 4))};
}

std::optional<Move> DecodeMove(uint16_t m, const Position& pos) {
    const Square to = m & 0x3F;
    const Square from = (m >> 6) & 0x3F;
    const int promotion = (m >> 12) & 7;
    if (promotion > 4) return std::nullopt;
    if (promotion) return CreatePromotion(from, to, PROMOTED[promotion]);

    const Color us = pos.Side();
    const CastlingRules& rules = *pos.Rules;
    if (from == rules.kingSquare[us]) {
        const int shortIndex = us == WHITE ? W0_0 : B0_0;
        const int longIndex = us == WHITE ? W0_0_0 : B0_0_0;
        if (to == rules.rookSquare[shortIndex] && (pos.CastlingRights & (1 << shortIndex)))
            return CreateMove(from, us == WHITE ? G1 : G8, CASTLING);
        if (to == rules.rookSquare[longIndex] && (pos.CastlingRights & (1 << longIndex)))
            return CreateMove(from, us == WHITE ? C1 : C8, CASTLING);
    }
    return CreateMove(from, to);
}

Book::Book(const std::string& file) : Book(file, DefaultSeed()) {}

Book::Book(const std::string& file, uint32_t seed) : path(file), randomState(seed) { OpenFile(); }

uint32_t Book::DefaultSeed() { return uint32_t(uint64_t(getpid()) * uint64_t(std::time(nullptr))); }

void Book::Reopen(const std::string& file) {
    path = file;
    OpenFile();
}

void Book::OpenFile() {
    entryCount = 0;
    if (stream.is_open()) stream.close();
    stream.clear();
    // A directory opens and then fails every read; only a regular file can be a book.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return;
    // Unbuffered: a probe reads single entries at scattered offsets, and a buffer refilled at
    // every seek would read far more than it uses.
    stream.rdbuf()->pubsetbuf(nullptr, 0);
    stream.open(path, std::ios::binary);
    if (!stream.is_open()) return;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size > 0) entryCount = uint64_t(size) / ENTRY_SIZE; // a trailing partial entry is ignored
    stream.clear();
}

std::optional<Entry> Book::ReadEntry(uint64_t index) {
    unsigned char bytes[ENTRY_SIZE];
    stream.seekg(std::streamoff(index * ENTRY_SIZE));
    stream.read(reinterpret_cast<char*>(bytes), ENTRY_SIZE);
    if (!stream || stream.gcount() != std::streamsize(ENTRY_SIZE)) return std::nullopt;
    return DecodeEntry(bytes);
}

std::optional<std::vector<Entry>> Book::CollectEntries(const Entry& met, uint64_t index) {
    const uint64_t key = met.Key;
    // One read of the block around index. A position has at most 218 moves, so a key with more
    // entries than the block holds is a broken or hostile file, and its far entries are not read.
    const uint64_t first = index > MAX_KEY_ENTRIES ? index - MAX_KEY_ENTRIES : 0;
    const uint64_t beyond = std::min(entryCount, index + MAX_KEY_ENTRIES + 1);
    std::vector<unsigned char> block(size_t(beyond - first) * ENTRY_SIZE);
    stream.seekg(std::streamoff(first * ENTRY_SIZE));
    stream.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size()));
    if (!stream || stream.gcount() != std::streamsize(block.size())) return std::nullopt;
    const auto at = [&](uint64_t i) {
        unsigned char bytes[ENTRY_SIZE];
        std::copy_n(block.data() + (i - first) * ENTRY_SIZE, ENTRY_SIZE, bytes);
        return DecodeEntry(bytes);
    };
    std::vector<Entry> entries{met};
    for (uint64_t i = index; i-- > first;) {
        const Entry entry = at(i);
        if (entry.Key != key) break;
        entries.push_back(entry);
    }
    for (uint64_t i = index + 1; i < beyond; ++i) {
        const Entry entry = at(i);
        if (entry.Key != key) break;
        entries.push_back(entry);
    }
    return entries;
}

int Book::NextRandom() {
    randomState = randomState * 1103515245u + 12345u;
    return int(randomState >> 16) & 0x7FFF;
}

uint64_t Book::Draw(uint64_t bound) {
    // Draws above the largest multiple of bound are thrown away, so every remainder is equally likely.
    const uint64_t limit = bound <= DRAW_SPAN ? DRAW_SPAN - DRAW_SPAN % bound : DRAW_SPAN;
    uint64_t r;
    do {
        r = 0;
        for (int bits = 0; bits < DRAW_BITS; bits += 15) r = r << 15 | uint64_t(NextRandom());
    } while (r >= limit);
    return r % bound;
}

std::optional<Move> Book::Probe(const Position& position, bool deterministic, const ValuatedMove* moves,
                                int count) {
    if (!stream.is_open() || entryCount == 0) return std::nullopt;
    stream.clear(); // an earlier failed read must not stop this probe
    const uint64_t key = position.Hash;

    std::optional<Entry> entry;
    uint64_t lo = 0, hi = entryCount - 1;
    bool found = false;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        entry = ReadEntry(mid);
        if (!entry) return std::nullopt;
        if (entry->Key == key) {
            lo = mid;
            found = true;
            break;
        }
        if (key > entry->Key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!found) {
        entry = ReadEntry(lo);
        if (!entry || entry->Key != key) return std::nullopt;
    }

    const std::optional<std::vector<Entry>> collected = CollectEntries(*entry, lo);
    if (!collected) return std::nullopt;
    const std::vector<Entry>& entries = *collected;

    const Entry* best = &entries[0];
    uint64_t total = 0;
    for (const Entry& e : entries) {
        total += e.Weight;
        if (e.Weight > best->Weight) best = &e;
    }
    // Weight 0 means "never play": a position with nothing else is not in the book.
    if (total == 0) return std::nullopt;

    const Entry* chosen = best;
    if (!deterministic) {
        const uint64_t r = Draw(total);
        uint64_t sum = 0;
        for (const Entry& e : entries) {
            sum += e.Weight;
            if (sum > r) {
                chosen = &e;
                break;
            }
        }
    }

    const std::optional<Move> move = DecodeMove(chosen->Move, position);
    if (!move) return std::nullopt;
    for (int i = 0; i < count; ++i)
        if ((moves[i].move & COMPARED_BITS) == (*move & COMPARED_BITS)) return moves[i].move;
    return std::nullopt;
}

} // namespace polyglot
