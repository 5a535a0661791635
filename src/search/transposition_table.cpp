#include "search/transposition_table.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "board/position.h"
#include "platform/large_pages.h"
#include "protocol/output.h"
#include "search/search.h"

TranspositionTable TT;

namespace {

constexpr int64_t CLUSTERS_PER_MB = (int64_t(1) << 20) / int64_t(sizeof(TTCluster));
// 512 GB: larger requests are refused without asking the allocator (and keep the size arithmetic,
// and sanitizer builds, far from overflow).
constexpr int64_t MAX_CLUSTERS = int64_t(1) << 33;

// Used only when not even the minimum table can be allocated, so that the table is never absent.
alignas(64) TTCluster fallbackTable[MIN_CLUSTERS];

int64_t ClustersFor(int64_t megabytes) {
    if (megabytes > MAX_CLUSTERS / CLUSTERS_PER_MB) return 2 * MAX_CLUSTERS; // beyond any allocation
    const int64_t wanted = megabytes * CLUSTERS_PER_MB;
    if (wanted < MIN_CLUSTERS) return MIN_CLUSTERS;
    return int64_t(std::bit_floor(uint64_t(wanted)));
}

std::string SizeText(int64_t clusters) {
    const int64_t kb = clusters * int64_t(sizeof(TTCluster)) / 1024;
    return kb >= 1024 ? std::to_string(kb / 1024) + " MB" : std::to_string(kb) + " KB";
}

} // namespace

TranspositionTable::~TranspositionTable() { Release(); }

void TranspositionTable::Release() {
    platform::ReleaseLargePages(block, blockBytes);
    block = nullptr;
    table = nullptr;
}

bool TranspositionTable::Allocate(int64_t clusters) {
    if (clusters > MAX_CLUSTERS) return false;
    // Fresh zero pages from the system, taken only as the search fills the table. On huge pages
    // the bench runs some 10% faster than on small ones.
    const size_t bytes = size_t(clusters) * sizeof(TTCluster);
    void* raw = platform::AllocateLargePages(bytes);
    if (raw == nullptr) return false;
    Release();
    block = raw;
    blockBytes = bytes;
    table = static_cast<TTCluster*>(raw);
    mask = uint64_t(clusters) - 1;
    return true;
}

bool TranspositionTable::Resize(int64_t megabytes) {
    if (table != nullptr && megabytes == sizeMB) return true;
    const bool allocated = Allocate(ClustersFor(megabytes));
    if (allocated) {
        sizeMB = megabytes;
    } else if (table != nullptr) {
        LogLine("Hash table of " + std::to_string(megabytes) + " MB cannot be allocated, keeping " +
                SizeText(ClusterCount()));
        return false;
    } else {
        if (!Allocate(MIN_CLUSTERS)) {
            std::memset(static_cast<void*>(fallbackTable), 0, sizeof(fallbackTable));
            table = fallbackTable;
            mask = MIN_CLUSTERS - 1;
        }
        sizeMB = NO_SIZE; // not the requested size: the next Resize tries again
        LogLine("Hash table of " + std::to_string(megabytes) + " MB cannot be allocated, using " +
                SizeText(ClusterCount()));
    }
    probes = hits = filled = 0;
    return allocated;
}

void TranspositionTable::Clear() {
    const size_t bytes = size_t(ClusterCount()) * sizeof(TTCluster);
    if (block == nullptr || bytes < CLEAR_SPLIT_BYTES) {
        std::memset(static_cast<void*>(table), 0, bytes);
    } else {
        // Slices of whole huge pages, so that no thread splits one; the last takes the rest.
        constexpr size_t UNIT = size_t(2) << 20;
        const size_t threads = std::clamp<size_t>(size_t(std::max(HelperThreads, 0)) + 1, 1, bytes / UNIT);
        const size_t slice = bytes / threads / UNIT * UNIT;
        char* const start = reinterpret_cast<char*>(table);
        auto clearSlice = [start, slice, threads, bytes](size_t i) {
            platform::ZeroLargePages(start + i * slice, i + 1 == threads ? bytes - i * slice : slice);
        };
        std::vector<std::thread> workers;
        for (size_t i = 1; i < threads; ++i) {
            try {
                workers.emplace_back(clearSlice, i);
            } catch (const std::system_error&) {
                clearSlice(i); // no thread to be had: this one does the slice
            }
        }
        clearSlice(0);
        for (std::thread& worker : workers) worker.join();
    }
    filled = 0; // the occupancy count describes the slots, all empty again
}

Move TranspositionTable::LookupMove(uint64_t key) const {
    const TTEntry* cluster = table[key & mask].entry;
    for (int i = 0; i < 4; ++i) {
        const TTEntry e{Load(cluster[i].key), Load(cluster[i].data)};
        if (e.key != 0 && e.StoredKey(discipline) == key) return e.GetMove();
    }
    return MOVE_NONE;
}

int TranspositionTable::HashFull() const {
    if (discipline == TT_SINGLE_THREAD) return int(filled * 1000 / (4 * uint64_t(ClusterCount())));
    int used = 0;
    for (int c = 0; c < 250; ++c)
        for (const TTEntry& e : table[c].entry) used += Load(e.key) != 0;
    return used;
}

void TranspositionTable::Dump(const std::string& fileName, const std::string& fen) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) return;
    char header[96] = {};
    // At most 94 characters keep the terminating zero inside the 95 bytes before the size byte.
    std::memcpy(header, fen.data(), std::min<size_t>(fen.size(), 94));
    header[95] = char(std::popcount(mask));
    out.write(header, sizeof(header));
    for (int64_t c = 0; c < ClusterCount(); ++c) {
        for (const TTEntry& e : table[c].entry) {
            if (e.key == 0 || e.GetGeneration() != generation) continue;
            out.write(reinterpret_cast<const char*>(&e), sizeof(TTEntry));
        }
    }
}

void TranspositionTable::Dump(const std::string& fileName, const Position& position) const {
    Dump(fileName, position.Fen());
}

void AllocateTranspositionTable(int megabytes) { TT.Resize(megabytes); }
