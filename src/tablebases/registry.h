#pragma once
// The process-wide registry of tablebases: which material has tables along the path list, and
// the lazy mapping of a table on its first probe.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "board/position.h"
#include "tablebases/record.h"

// Registry slots: a key's home slot is its low 12 bits; collisions walk upward. Insertion never
// uses the last slot, so every lookup walk ends at an empty slot inside the array.
constexpr int TB_REGISTRY_SIZE = 4096;

struct TBRegistrySlot {
    TablebaseRecord* dtz = nullptr;
    TablebaseRecord* wdl = nullptr; // none: an empty slot
    uint64_t key = 0;
};

struct TablebaseRegistry {
    std::string TBPaths; // the path list last given to InitTablebases
    int TBLargest = 0;   // most men (kings included) of a registered table; 0 when none
    // One WDL and one DTZ record per registered material; a deque, so records never move.
    std::deque<TablebaseRecord> WDLTables, DTZTables;
    TBRegistrySlot TBRegistry[TB_REGISTRY_SIZE];
};

// Process-wide: the files are mapped once and shared by every engine of the process, and the material
// table, itself process-wide, is built for the piece count they cover.
extern TablebaseRegistry Tablebases;

// Men of each Piece: the material a key describes.
using MaterialCounts = std::array<int, 12>;

// Table key of a material: the material-table key times an odd constant, or for material too
// unusual for that key the XOR of the piece keys indexed by count.
uint64_t TBKey(const MaterialCounts& counts);
uint64_t TBKey(const Position& pos);

// Forgets all tables (unmapping them), then, unless path is empty or "<empty>", registers every
// table of three to six men found along the path list and prints "Found N tablebases" as an engine
// message (LogLine).
// The material table learns the new largest size at its next build. Not while a search runs.
void InitTablebases(const std::string& path);

// Registers the material K + first v K + second when its WDL file exists (kinds strongest first).
void RegisterTable(const std::vector<PieceType>& first, const std::vector<PieceType>& second);

// The registry slot of the position's material; its wdl pointer is none without a table.
const TBRegistrySlot& LookupTable(const Position& pos);

// On the first call maps and parses the record's file; returns the table data, or none when the
// file is missing or corrupt (the failure is not retried). Safe from any search thread.
const uint8_t* MapTable(TablebaseRecord& record);
