#include "search/transposition_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "board/position.h"
#include "platform/large_pages.h"
#include "platform/line_writer.h"
#include "search/search.h"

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

void TranspositionTable::Clear(int threads) {
    const size_t bytes = size_t(ClusterCount()) * sizeof(TTCluster);
    if (block == nullptr || bytes < CLEAR_SPLIT_BYTES) {
        std::memset(static_cast<void*>(table), 0, bytes);
    } else {
        // Slices of whole huge pages, so that no thread splits one; the last takes the rest.
        constexpr size_t UNIT = size_t(2) << 20;
        const size_t slices = std::clamp<size_t>(size_t(std::max(threads, 1)), 1, bytes / UNIT);
        const size_t slice = bytes / slices / UNIT * UNIT;
        char* const start = reinterpret_cast<char*>(table);
        auto clearSlice = [start, slice, slices, bytes](size_t i) {
            platform::ZeroLargePages(start + i * slice, i + 1 == slices ? bytes - i * slice : slice);
        };
        std::vector<std::thread> workers;
        for (size_t i = 1; i < slices; ++i) {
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

std::string TranspositionTable::Dump(const std::string& fileName, const std::string& fen) const {
    // A new file, or one that an earlier dump wrote: any other file is left as it is.
    FILE* out = std::fopen(fileName.c_str(), "wbx");
    if (!out) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(fileName, error)))
            return "dumpTT: " + fileName + " cannot be written";
        if (!IsDumpFile(fileName))
            return "dumpTT: " + fileName + " exists and is not a table dump; not overwritten";
        out = std::fopen(fileName.c_str(), "wb");
        if (!out) return "dumpTT: " + fileName + " cannot be written";
    }
    char header[DUMP_HEADER_SIZE] = {};
    // At most 94 characters keep the terminating zero inside the 95 bytes before the size byte.
    std::memcpy(header, fen.data(), std::min<size_t>(fen.size(), 94));
    header[95] = char(std::popcount(mask));
    bool written = std::fwrite(header, sizeof(header), 1, out) == 1;
    for (int64_t c = 0; c < ClusterCount() && written; ++c) {
        for (const TTEntry& e : table[c].entry) {
            if (e.key == 0 || e.GetGeneration() != generation) continue;
            written = written && std::fwrite(&e, sizeof(TTEntry), 1, out) == 1;
        }
    }
    written = std::fclose(out) == 0 && written;
    return written ? "" : "dumpTT: " + fileName + " cannot be written";
}

std::string TranspositionTable::Dump(const std::string& fileName, const Position& position) const {
    return Dump(fileName, position.Fen());
}

bool IsDumpFile(const std::string& fileName) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(fileName, error))) return false;
    const uintmax_t size = fs::file_size(fileName, error);
    if (error || size < DUMP_HEADER_SIZE || (size - DUMP_HEADER_SIZE) % sizeof(TTEntry) != 0) return false;
    char header[DUMP_HEADER_SIZE];
    std::ifstream in(fileName, std::ios::binary);
    if (!in.read(header, sizeof header)) return false;
    // Printable text, then zeros up to the size byte, which is a cluster count's logarithm.
    size_t length = 0;
    while (length < 95 && header[length] >= 0x20 && header[length] < 0x7F) ++length;
    if (length == 0 || length > 94) return false;
    if (std::any_of(header + length, header + 95, [](char c) { return c != 0; })) return false;
    if (uint8_t(header[95]) > 63) return false;
    // The text is a FEN: its first field a board of eight ranks.
    const std::string_view text(header, length);
    const std::string_view board = text.substr(0, text.find(' '));
    return std::count(board.begin(), board.end(), '/') == 7 &&
           board.find_first_not_of("pnbrqkPNBRQK12345678/") == std::string_view::npos;
}
