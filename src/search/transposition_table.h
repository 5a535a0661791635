#pragma once
// The transposition table: 16-byte entries in 64-byte clusters of four.
//
// Two disciplines share one layout. Single-thread: the key word is the position key and the table
// counts probes, hits and filled slots. Lock-free (helper threads running): the key word is the key
// XOR the data word, so an entry torn by two concurrent writers decodes to neither key and reads as a
// miss; nothing but table slots is written.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/types.h"
#include "eval/score.h"

class Position;

enum Bound : uint8_t { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

enum TTDiscipline : int { TT_SINGLE_THREAD = 0, TT_LOCK_FREE = 1 };

static_assert(std::endian::native == std::endian::little, "entry words are laid out little-endian");

// Data word, bytes 8..15 of an entry: move (bits 0-15), value (16-31), eval (32-47),
// generation | bound (48-55), depth (56-63).
struct TTEntry {
    uint64_t key; // 0 = empty slot
    uint64_t data;

    Move GetMove() const { return Move(data); }
    Value GetValue() const { return Value(uint16_t(data >> 16)); }
    Value GetEval() const { return Value(uint16_t(data >> 32)); }
    Bound GetBound() const { return Bound((data >> 48) & 3); }
    uint8_t GetGeneration() const { return uint8_t(data >> 48) & 0xFC; }
    int GetDepth() const { return int8_t(data >> 56); }
    // The position key this entry was written for, decoded under the given discipline.
    uint64_t StoredKey(TTDiscipline d) const { return d == TT_LOCK_FREE ? key ^ data : key; }

    static constexpr uint64_t Pack(Move move, Value value, Value eval, uint8_t generationBound, int depth) {
        return uint64_t(move) | uint64_t(uint16_t(value)) << 16 | uint64_t(uint16_t(eval)) << 32 |
               uint64_t(generationBound) << 48 | uint64_t(uint8_t(int8_t(depth))) << 56;
    }
};
static_assert(sizeof(TTEntry) == 16);

// What a probe finds: the slot a store for the key goes to (its own entry, an empty one or the one to
// replace) and, when found, a copy of the entry as read (all zero otherwise).
struct TTProbe {
    TTEntry* slot;
    TTEntry entry;
    bool found;
};

struct alignas(64) TTCluster {
    TTEntry entry[4];
};
static_assert(sizeof(TTCluster) == 64);

constexpr Value ValueToTT(int value, int ply) {
    return Value(value < -VALUE_MATE_THRESHOLD  ? value - ply
                 : value > VALUE_MATE_THRESHOLD ? value + ply
                                                : value);
}
constexpr Value ValueFromTT(int value, int ply) {
    return Value(value < -VALUE_MATE_THRESHOLD  ? value + ply
                 : value > VALUE_MATE_THRESHOLD ? value - ply
                                                : value);
}

// Key of a node searched without one move (singular test), used for both probe and store.
constexpr uint64_t ExclusionKey(uint64_t key, Move excludedMove) {
    return key ^ (uint64_t(excludedMove) * 0xCBF29CE484222325ull);
}

constexpr int DEFAULT_HASH_MB = 32;
constexpr size_t CLEAR_SPLIT_BYTES = size_t(64) << 20;
constexpr int64_t MIN_CLUSTERS = 1024;

// Holds no memory until the first Resize, which every other operation needs.
class TranspositionTable {
  public:
    TranspositionTable() = default;
    // Resize(megabytes) at once.
    explicit TranspositionTable(int64_t megabytes) { Resize(megabytes); }
    ~TranspositionTable();
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // Allocates a zeroed table of the largest power-of-two cluster count that fits megabytes (at least
    // MIN_CLUSTERS) and resets the counters; nothing happens when the size equals the current one. When
    // the memory cannot be had the previous table stays (the minimum one if there was none), a message
    // says so and false is returned.
    bool Resize(int64_t megabytes);
    // Zeroes every slot and the occupancy count. A table of CLEAR_SPLIT_BYTES or more is split into
    // one slice per thread (at most threads), each cleared by a thread of its own by giving
    // its pages back to the system: so the call returns within a fraction of a second whatever the
    // size, without writing the table or committing memory for its unused part, and the command
    // thread answers "isready" at once after it. A smaller table is written over with zeros here.
    void Clear(int threads = 1);
    void NewSearch() { generation = uint8_t(generation + 4); }
    // Chosen per search: lock-free while helper threads run. Read by LookupMove and HashFull.
    void SetDiscipline(TTDiscipline d) { discipline = d; }
    TTDiscipline Discipline() const { return discipline; }

    // Returns the slot for key: the matching one (found; its generation refreshed), else the first
    // empty one, else the one to replace. copy receives the slot's contents (zeros when not found).
    template <TTDiscipline D> TTProbe Probe(uint64_t key);
    template <TTDiscipline D>
    void Store(TTEntry* slot, uint64_t key, Value value, Bound bound, int depth, Move move, Value eval);

    // Brings the cluster of key into cache ahead of its probe.
    void Prefetch(uint64_t key) const { __builtin_prefetch(&table[key & mask]); }

    // Move of the entry for key under the current discipline, 0 if none; neither refreshes nor counts.
    Move LookupMove(uint64_t key) const;
    // Occupancy in per mille: counted in the single-thread discipline, sampled from the first 1000
    // slots in the lock-free one.
    int HashFull() const;

    // Writes a 96-byte header (FEN, zero-filled, byte 95 = log2 of the cluster count) followed by the
    // raw 16 bytes of every entry of the current generation. Writes only a new file or one that holds
    // a dump (IsDumpFile). Returns why nothing or not all was written, empty when all was.
    std::string Dump(const std::string& fileName, const std::string& fen) const;
    std::string Dump(const std::string& fileName, const Position& position) const;

    uint64_t Probes() const { return probes; }
    uint64_t Hits() const { return hits; }
    uint64_t Filled() const { return filled; }
    uint8_t Generation() const { return generation; }
    int64_t ClusterCount() const { return int64_t(mask) + 1; }
    int64_t SizeMB() const { return sizeMB; }
    const TTCluster* Clusters() const { return table; }

  private:
    static uint64_t Load(const uint64_t& word) {
        return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_relaxed);
    }
    static void Write(uint64_t& word, uint64_t value) {
        std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed);
    }
    bool Allocate(int64_t clusters);
    void Release();

    TTCluster* table = nullptr;
    void* block = nullptr; // owned allocation holding table; null for the built-in fallback
    size_t blockBytes = 0;
    uint64_t mask = 0;
    int64_t sizeMB = NO_SIZE;
    uint8_t generation = 0;
    TTDiscipline discipline = TT_SINGLE_THREAD;
    // Single-thread discipline only; plain counters, reset by Resize.
    uint64_t probes = 0;
    uint64_t hits = 0;
    uint64_t filled = 0;

    static constexpr int64_t NO_SIZE = INT64_MIN;
};

constexpr size_t DUMP_HEADER_SIZE = 96;
// Whether fileName is a regular file (not a link) of the form Dump writes: a header of FEN text,
// zero-padded, with its size byte, followed by whole entries.
bool IsDumpFile(const std::string& fileName);

template <TTDiscipline D> TTProbe TranspositionTable::Probe(uint64_t key) {
    if constexpr (D == TT_SINGLE_THREAD) ++probes;
    TTEntry* const cluster = table[key & mask].entry;
    for (int i = 0; i < 4; ++i) {
        TTEntry e{Load(cluster[i].key), Load(cluster[i].data)};
        if (e.key == 0) {
            return {&cluster[i], e, false};
        }
        if (e.StoredKey(D) == key) {
            // Refreshed only when it belongs to an older search: a hit on a current entry writes
            // nothing, so threads sharing hot entries do not keep taking each other's cache lines.
            if (e.GetGeneration() != generation) {
                e.data = (e.data & ~(uint64_t(0xFC) << 48)) | uint64_t(generation) << 48;
                Write(cluster[i].data, e.data);
                if constexpr (D == TT_LOCK_FREE) {
                    e.key = key ^ e.data; // the key word follows the refreshed data word
                    Write(cluster[i].key, e.key);
                }
            }
            if constexpr (D == TT_SINGLE_THREAD) ++hits;
            return {&cluster[i], e, true};
        }
    }
    // Full cluster of other positions: an entry of an older search or a shallower one goes first.
    // The candidate counts an exact bound like the current generation; the incumbent does not.
    TTEntry* replace = &cluster[0];
    uint64_t replaceData = Load(replace->data);
    for (int i = 1; i < 4; ++i) {
        const TTEntry e{0, Load(cluster[i].data)};
        const TTEntry r{0, replaceData};
        const int score = int(e.GetGeneration() == generation || e.GetBound() == BOUND_EXACT) -
                          int(r.GetGeneration() == generation) - int(e.GetDepth() < r.GetDepth());
        if (score < 0) {
            replace = &cluster[i];
            replaceData = e.data;
        }
    }
    return {replace, TTEntry{0, 0}, false};
}

template <TTDiscipline D>
void TranspositionTable::Store(TTEntry* slot, uint64_t key, Value value, Bound bound, int depth, Move move,
                               Value eval) {
    const TTEntry old{Load(slot->key), Load(slot->data)};
    if (move == MOVE_NONE && old.StoredKey(D) == key) move = old.GetMove();
    const uint64_t data = TTEntry::Pack(move, value, eval, uint8_t(bound | generation), depth);
    if constexpr (D == TT_SINGLE_THREAD) {
        if (old.key == 0) ++filled;
    }
    const uint64_t keyWord = D == TT_LOCK_FREE ? key ^ data : key;
    if (old.key == keyWord && old.data == data) return; // already there: leave the line shared
    Write(slot->data, data);
    // Key word last: a lock-free reader pairing it with another thread's data word decodes a miss.
    Write(slot->key, keyWord);
}
