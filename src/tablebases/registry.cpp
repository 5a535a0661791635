/*
 * Finds out which materials have tablebase files and hands out their data on demand.
 * InitTablebases empties the registry, enumerates the materials and calls RegisterTable for each,
 * which creates a WDL and a DTZ record and enters them under two keys, one per assignment of the
 * colours. LookupTable later turns a position into such a key and walks the slots, and MapTable
 * maps a record's file at first use. The two TBKey functions must agree on equal material, or a
 * registered table cannot be found.
 */
#include "tablebases/registry.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "board/zobrist.h"
#include "eval/material_table.h"
#include "platform/line_writer.h"
#include "tablebases/files.h"
#include "tablebases/header.h"
#include "tablebases/index_tables.h"

TablebaseRegistry Tablebases;

namespace {

std::mutex TablebaseMutex; // serialises the lazy mappings

constexpr uint64_t TB_KEY_MULTIPLIER = 0xCBF29CE484222325ull;

// Kinds by strength for the registration loops: 0 pawn .. 4 queen.
constexpr PieceType KindOfStrength(int strength) { return PieceType(PAWN - strength); }

// Linear probing: with slots 5 and 6 held by other keys, a key with home slot 5 goes to slot 7. A
// key already present is overwritten, so material equal on both sides, whose two keys coincide,
// takes one slot.
void Insert(uint64_t key, TablebaseRecord* wdl, TablebaseRecord* dtz) {
    for (int slot = int(key & (TB_REGISTRY_SIZE - 1)); slot < TB_REGISTRY_SIZE - 1; ++slot) {
        TBRegistrySlot& entry = Tablebases.TBRegistry[slot];
        if (!entry.wdl || entry.key == key) {
            // The initialiser follows the field order of TBRegistrySlot, dtz before wdl, the
            // reverse of the parameters.
            entry = {dtz, wdl, key};
            return;
        }
    }
    std::cerr << "TB hash table size too low!" << std::endl;
    std::exit(1);
}

bool IsUnusual(const MaterialCounts& c) {
    for (Color color : {WHITE, BLACK})
        if (c[MakePiece(QUEEN, color)] > 1 || c[MakePiece(ROOK, color)] > 2 ||
            c[MakePiece(BISHOP, color)] > 2 || c[MakePiece(KNIGHT, color)] > 2)
            return true;
    return false;
}

MaterialCounts CountsOf(const Position& pos) {
    MaterialCounts counts{};
    for (Piece p = 0; p < 12; ++p) counts[p] = popcount(pos.Pieces(TypeOf(p), ColorOf(p)));
    return counts;
}

} // namespace

uint64_t TBKey(const MaterialCounts& c) {
    if (IsUnusual(c)) {
        uint64_t key = 0;
        // The count stands where a square normally would, and a count of zero contributes too.
        // Kings are included, so their entries must be filled in.
        for (Piece p = 0; p < 12; ++p) key ^= ZobristPiece[p][c[p]];
        return key;
    }
    auto n = [&](PieceType t, Color color) { return c[MakePiece(t, color)]; };
    const uint32_t materialKey =
        MaterialKeyOf(n(QUEEN, WHITE), n(QUEEN, BLACK), n(ROOK, WHITE), n(ROOK, BLACK), n(BISHOP, WHITE),
                      n(BISHOP, BLACK), n(KNIGHT, WHITE), n(KNIGHT, BLACK), n(PAWN, WHITE), n(PAWN, BLACK));
    // The product wraps at 64 bits; as the multiplier is odd, different material keys still give
    // different products.
    return materialKey * TB_KEY_MULTIPLIER;
}

uint64_t TBKey(const Position& pos) {
    if (pos.MaterialKey != MATERIAL_KEY_UNUSUAL) return pos.MaterialKey * TB_KEY_MULTIPLIER;
    return TBKey(CountsOf(pos));
}

void RegisterTable(const std::vector<PieceType>& first, const std::vector<PieceType>& second) {
    std::vector<PieceType> strong = first, weak = second;
    // Strongest first: QUEEN has the lowest PieceType.
    std::sort(strong.begin(), strong.end());
    std::sort(weak.begin(), weak.end());
    std::string code = "K";
    for (PieceType t : strong) code += PIECE_LETTERS[MakePiece(t, WHITE)];
    code += "vK";
    for (PieceType t : weak) code += PIECE_LETTERS[MakePiece(t, WHITE)];

    // Only the WDL file is looked for here; a missing DTZ file shows when MapTable tries to map
    // it.
    if (!TBFile(Tablebases.TBPaths, code + ".rtbw").IsOpen()) return;

    const int pieceCount = int(strong.size() + weak.size()) + 2;
    Tablebases.TBLargest = std::max(Tablebases.TBLargest, pieceCount);

    // The same material with the colours exchanged, so that a position with Black as the stronger
    // side finds the table too.
    MaterialCounts counts{}, swapped{};
    counts[MakePiece(KING, WHITE)] = counts[MakePiece(KING, BLACK)] = 1;
    swapped = counts;
    for (PieceType t : strong) ++counts[MakePiece(t, WHITE)], ++swapped[MakePiece(t, BLACK)];
    for (PieceType t : weak) ++counts[MakePiece(t, BLACK)], ++swapped[MakePiece(t, WHITE)];

    TablebaseRecord& wdl = Tablebases.WDLTables.emplace_back();
    wdl.type = WDL_TABLE;
    wdl.code = code;
    wdl.key = TBKey(counts);
    wdl.keySwapped = TBKey(swapped);
    wdl.pieceCount = pieceCount;
    const int whitePawns = counts[MakePiece(PAWN, WHITE)], blackPawns = counts[MakePiece(PAWN, BLACK)];
    wdl.hasPawns = whitePawns + blackPawns > 0;
    for (Piece p = 0; p < 12; ++p) {
        wdl.material[p] = uint8_t(counts[p]);
        // One man of its kind and colour is enough: KRvKR sets the flag, KRRvK does not.
        if (TypeOf(p) != KING && counts[p] == 1) wdl.hasSinglePiece = true;
    }
    // A side without pawns cannot lead; if both have some, the one with fewer does, White on a
    // tie. KPPvKP gives pawnCounts {1, 2}, KRvKP gives {1, 0}.
    const bool whiteLeads = blackPawns == 0 || (whitePawns > 0 && blackPawns >= whitePawns);
    wdl.pawnCounts[0] = uint8_t(whiteLeads ? whitePawns : blackPawns);
    wdl.pawnCounts[1] = uint8_t(whiteLeads ? blackPawns : whitePawns);

    TablebaseRecord& dtz = Tablebases.DTZTables.emplace_back();
    dtz.type = DTZ_TABLE;
    dtz.code = wdl.code;
    dtz.key = wdl.key;
    dtz.keySwapped = wdl.keySwapped;
    dtz.pieceCount = wdl.pieceCount;
    dtz.hasPawns = wdl.hasPawns;
    dtz.hasSinglePiece = wdl.hasSinglePiece;
    std::copy(std::begin(wdl.pawnCounts), std::end(wdl.pawnCounts), dtz.pawnCounts);
    std::copy(std::begin(wdl.material), std::end(wdl.material), dtz.material);

    Insert(wdl.key, &wdl, &dtz);
    Insert(wdl.keySwapped, &wdl, &dtz);
}

void InitTablebases(const std::string& path) {
    // The slots are emptied first because they point into the two deques cleared next.
    for (auto& slot : Tablebases.TBRegistry) slot = TBRegistrySlot{};
    Tablebases.WDLTables.clear();
    Tablebases.DTZTables.clear();
    Tablebases.TBLargest = 0;
    Tablebases.TBPaths = path;
    // Comes before the early return, so that an empty path also resets the piece count.
    SetTablebasePieceCount(0);
    if (path.empty() || path == "<empty>") return;

    InitIndexTables();

    // Every material of three to six men once, each side's kinds strongest first.
    for (int s1 = 0; s1 < 5; ++s1) {
        // A full set is 5 + 30 + 110 + 365 = 510 materials, hence at most 1020 insertions into the
        // 4096 slots.
        const PieceType p1 = KindOfStrength(s1);
        RegisterTable({p1}, {});
        for (int s2 = 0; s2 <= s1; ++s2) {
            const PieceType p2 = KindOfStrength(s2);
            RegisterTable({p1, p2}, {});
            RegisterTable({p1}, {p2});
            // Sides of unequal size cannot mirror each other, so the lone piece runs over all five
            // kinds.
            for (int s3 = 0; s3 < 5; ++s3) RegisterTable({p1, p2}, {KindOfStrength(s3)});
            for (int s3 = 0; s3 <= s2; ++s3) {
                const PieceType p3 = KindOfStrength(s3);
                RegisterTable({p1, p2, p3}, {});
                for (int s4 = 0; s4 <= s3; ++s4) RegisterTable({p1, p2, p3, KindOfStrength(s4)}, {});
                for (int s4 = 0; s4 < 5; ++s4) RegisterTable({p1, p2, p3}, {KindOfStrength(s4)});
            }
            // The second pair must not outrank the first, or a material would come up twice. For
            // s1 = 3, s2 = 1 and s3 = 3, s4 stops at 1; the pair 3, 2 has its turn as the first
            // side, with 3, 1 against it.
            for (int s3 = 0; s3 <= s1; ++s3)
                for (int s4 = 0; s4 <= (s3 == s1 ? s2 : s3); ++s4)
                    RegisterTable({p1, p2}, {KindOfStrength(s3), KindOfStrength(s4)});
        }
    }

    SetTablebasePieceCount(Tablebases.TBLargest);
    LogLine("Found " + std::to_string(Tablebases.WDLTables.size()) + " tablebases");
}

const TBRegistrySlot& LookupTable(const Position& pos) {
    const uint64_t key = TBKey(pos);
    int slot = int(key & (TB_REGISTRY_SIZE - 1));
    while (Tablebases.TBRegistry[slot].wdl && Tablebases.TBRegistry[slot].key != key) ++slot;
    // An empty slot ends the walk as well, so callers must test wdl first.
    return Tablebases.TBRegistry[slot];
}

const uint8_t* MapTable(TablebaseRecord& record) {
    // Pairs with the release store at the end: a thread that sees ready also sees the finished
    // view, without taking the lock.
    if (record.ready.load(std::memory_order_acquire)) return record.viewBase;
    std::lock_guard<std::mutex> lock(TablebaseMutex);
    // Another thread may have mapped the table while this one waited. The mutex already orders the
    // data, so a relaxed load is enough.
    if (record.ready.load(std::memory_order_relaxed)) return record.viewBase;

    const TBFile file(Tablebases.TBPaths, record.code + (record.type == WDL_TABLE ? ".rtbw" : ".rtbz"));
    if (const uint8_t* data = file.Map(record.type, record.mapping)) {
        record.viewBase = data;
        record.viewSize = record.mapping.Size() - 4;
        // The view is set beforehand because the parser is given nothing but the record.
        if (!ParseTableHeader(record)) {
            ReportCorruptTable(file.Path());
            record.mapping.Unmap();
            record.viewBase = nullptr;
            record.viewSize = 0;
        }
    }
    // Must stay the last write, since readers skip the lock once it is set. After a corrupt file
    // it publishes the null viewBase.
    record.ready.store(true, std::memory_order_release);
    return record.viewBase;
}
