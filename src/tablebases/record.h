#pragma once
// The data of one registered tablebase: its material identity, its mapped file and, once parsed,
// the decoding data of every section (one per leading-pawn file and side to move).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"
#include "platform/mapped_file.h"

// Values stored in a win/draw/loss table, for the side to move.
enum WDLScore : int {
    WDL_LOSS = -2,
    WDL_BLESSED_LOSS = -1, // lost, but drawn under the fifty-move rule
    WDL_DRAW = 0,
    WDL_CURSED_WIN = 1, // won, but drawn under the fifty-move rule
    WDL_WIN = 2
};

enum ProbeState : int {
    PROBE_CHANGE_SIDE = -1, // the distance table holds the other side to move
    PROBE_FAIL = 0,
    PROBE_OK = 1,
    PROBE_ZEROING_BEST = 2 // the best move found by the capture search zeroes the fifty-move counter
};

enum TableType : int { WDL_TABLE = 0, DTZ_TABLE = 1 };

constexpr int TB_MAX_PIECES = 6;

// Flags of a section.
constexpr uint8_t TB_FLAG_STM = 0x01;        // side to move of a distance table
constexpr uint8_t TB_FLAG_MAPPED = 0x02;     // distance values go through the byte map
constexpr uint8_t TB_FLAG_WIN_PLIES = 0x04;  // win distances are stored in plies, not moves
constexpr uint8_t TB_FLAG_LOSS_PLIES = 0x08; // loss distances are stored in plies, not moves
constexpr uint8_t TB_FLAG_SINGLE_VALUE = 0x80;

// Decoding data of one section. Pointers point into the record's mapped file; every region they
// name was checked to lie inside the mapping when the header was parsed.
struct TableSection {
    uint8_t flags = 0;
    int8_t pieces[TB_MAX_PIECES] = {};        // the table's piece order, as engine Pieces
    uint8_t groupLen[TB_MAX_PIECES + 1] = {}; // zero-terminated
    uint64_t groupIdx[TB_MAX_PIECES + 1] = {};
    uint64_t tableSize = 0; // number of indices
    uint64_t blockSize = 0; // bytes per compressed block
    uint64_t span = 0;      // indices between sparse-index entries
    uint64_t sparseIndexSize = 0, blockLengthSize = 0, blocksNum = 0;
    int minSymLen = 0, maxSymLen = 0;     // a single-value section keeps its value in minSymLen
    std::vector<uint16_t> lowestSym;      // by code length - minSymLen
    std::vector<uint64_t> base64;         // by code length - minSymLen, left-aligned
    std::vector<uint16_t> symLen;         // values a symbol expands to, minus one
    const uint8_t* symTree = nullptr;     // 3 bytes per symbol
    const uint8_t* sparseIndex = nullptr; // 6 bytes per entry: block (32 bits), offset (16 bits)
    const uint8_t* blockLength = nullptr; // 16 bits per block: values in it, minus one
    const uint8_t* data = nullptr;        // blocksNum blocks of blockSize bytes
    uint32_t mapIdx[4] = {};              // distance tables: start of each value list in the map
    uint8_t mapLen[4] = {};               // and its length
};

struct TablebaseRecord {
    TableType type = WDL_TABLE;
    std::string code;        // file name without extension, e.g. "KRPvKQ"
    uint64_t key = 0;        // material key with the first side White
    uint64_t keySwapped = 0; // the same with the colours exchanged
    int pieceCount = 0;
    bool hasPawns = false;
    bool hasSinglePiece = false;
    uint8_t pawnCounts[2] = {}; // leading colour, other colour
    uint8_t material[12] = {};  // men of each Piece, first side White

    std::atomic<bool> ready{false};
    platform::MappedFile mapping;
    const uint8_t* viewBase = nullptr; // table data after the magic number; none when missing
    size_t viewSize = 0;               // bytes from viewBase to the end of the mapping

    TableSection sections[2][4];  // [side][leading-pawn file]
    const uint8_t* map = nullptr; // distance tables: the value maps

    int Sides() const { return type == WDL_TABLE && key != keySwapped ? 2 : 1; }
    int Files() const { return hasPawns ? 4 : 1; }
};
