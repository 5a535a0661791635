#pragma once
// A Syzygy table file: the header parser takes any bytes, and every probe of a table it accepts
// stays inside the file and yields a value in range or a failure.
//
// The input is one selector byte (bit 7: a distance table, else a win/draw/loss table; the rest
// picks the material) and then the file after its magic number, which the loader checks first.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz_support.h"
#include "tablebases/decode.h"
#include "tablebases/header.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace fuzz {

// Materials with tables in the usual 3- and 4-man sets, and a few larger ones.
inline const std::vector<std::string>& TableMaterials() {
    static const std::vector<std::string> codes = {
        "KBBvK",  "KBNvK",  "KBPvK",  "KBvK",    "KBvKB",   "KBvKN",   "KBvKP", "KNNvK", "KNPvK",
        "KNvK",   "KNvKN",  "KNvKP",  "KPPvK",   "KPvK",    "KPvKP",   "KQBvK", "KQNvK", "KQPvK",
        "KQQvK",  "KQRvK",  "KQvK",   "KQvKB",   "KQvKN",   "KQvKP",   "KQvKQ", "KQvKR", "KRBvK",
        "KRNvK",  "KRPvK",  "KRRvK",  "KRvK",    "KRvKB",   "KRvKN",   "KRvKP", "KRvKR", "KRPvKR",
        "KPPvKP", "KQRvKQ", "KBNPvK", "KRBNvKQ", "KPPvKPP", "KRPPvKR",
    };
    return codes;
}

// Registers every material of TableMaterials() through empty stand-in files, so that the records
// carry the engine's own idea of each material. Again when a test has cleared the registry.
inline void RegisterTableMaterials() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ostravik_fuzz_tables_" + std::to_string(getpid()));
    if (Tablebases.TBPaths == folder.string() && !Tablebases.WDLTables.empty()) return;
    std::filesystem::create_directories(folder);
    for (const std::string& code : TableMaterials()) std::ofstream(folder / (code + ".rtbw"));
    InitTablebases(folder.string());
    // Only the registration needs the files; a table looked for later is then missing, as it
    // should be.
    std::filesystem::remove_all(folder);
}

// A legal position of the record's material (colours swapped when swap is set), or none.
inline bool RandomTablePosition(const TablebaseRecord& record, bool swap, Random& random, Position& pos) {
    Piece board[64];
    std::fill(std::begin(board), std::end(board), Piece(BLANK));
    for (Piece p = 0; p < 12; ++p) {
        const Piece placed = swap ? Piece(p ^ 1) : p;
        for (int n = 0; n < record.material[p]; ++n) {
            for (int attempt = 0;; ++attempt) {
                if (attempt == 64) return false;
                const Square s = Square(random.Below(64));
                if (board[s] != BLANK) continue;
                if (TypeOf(placed) == PAWN && (s < 8 || s >= 56)) continue;
                board[s] = placed;
                break;
            }
        }
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Piece p = board[rank * 8 + file];
            if (p == BLANK) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += PIECE_LETTERS[p];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += random.Below(2) ? " b - - 0 1" : " w - - 0 1";
    return bool(pos.LoadFen(fen));
}

inline int FuzzSyzygy(const uint8_t* data, size_t size) {
    SetUp();
    RegisterTableMaterials();
    if (size < 1) return 0;
    const bool distances = data[0] & 0x80;
    // The registry keeps the materials in an order of its own.
    const std::string& code = TableMaterials()[(data[0] & 0x7F) % TableMaterials().size()];
    auto& tables = distances ? Tablebases.DTZTables : Tablebases.WDLTables;
    const auto found =
        std::find_if(tables.begin(), tables.end(), [&](const TablebaseRecord& r) { return r.code == code; });
    Check(found != tables.end(), "no record of " + code);
    TablebaseRecord& record = *found;

    // As a first probe's mapping leaves it, with the input in place of the mapped file.
    for (auto& side : record.sections)
        for (TableSection& section : side) section = TableSection{};
    record.map = nullptr;
    record.viewBase = data + 1;
    record.viewSize = size - 1;
    record.ready.store(true);
    if (!ParseTableHeader(record)) {
        record.viewBase = nullptr;
        record.viewSize = 0;
        return 0;
    }

    Random random(Fingerprint(data, size));
    Position pos;
    for (int n = 0; n < 16; ++n) {
        if (!RandomTablePosition(record, random.Below(2), random, pos)) continue;
        ProbeState state = PROBE_OK;
        if (!distances) {
            const int value = ProbeTable(pos, record, WDL_DRAW, state);
            Check(state == PROBE_FAIL || (value >= WDL_LOSS && value <= WDL_WIN),
                  "value out of range: " + pos.Fen());
            // The full probe: the capture search below, the other tables missing.
            if (const std::optional<WDLResult> result = ProbeWDL(pos))
                Check(result->wdl >= WDL_LOSS && result->wdl <= WDL_WIN, "probe out of range: " + pos.Fen());
        } else {
            for (WDLScore wdl : {WDL_LOSS, WDL_BLESSED_LOSS, WDL_CURSED_WIN, WDL_WIN}) {
                state = PROBE_OK;
                ProbeTable(pos, record, wdl, state);
            }
        }
    }
    record.viewBase = nullptr; // the input is gone after the call
    record.viewSize = 0;
    return 0;
}

} // namespace fuzz
