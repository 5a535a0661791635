#include "board/initialize.h"

#include <mutex>
#include <string>

#include "board/bitboards.h"
#include "board/position.h"
#include "eval/material_table.h"
#include "eval/pawns.h"
#include "platform/clock.h"
#include "platform/line_writer.h"
#include "search/transposition_table.h"

void InitializeTables() {
    const int64_t start = NowMilliseconds();
    // The board tables never change: built once, so that the bitbase generator, which starts with
    // the first material table, reads them undisturbed.
    static std::once_flag boardTables;
    std::call_once(boardTables, [] {
        InitializeBoardTables();
        InitializeShadows();
    });
    BuildMaterialTable();
    ClearPawnTable();
    LogLine("Initialization Time: " + std::to_string(NowMilliseconds() - start) + "ms");
}
