#include "board/initialize.h"

#include <string>

#include "board/bitboards.h"
#include "board/position.h"
#include "eval/material_table.h"
#include "eval/pawns.h"
#include "platform/clock.h"
#include "protocol/output.h"
#include "search/transposition_table.h"

void InitializeTables() {
    const int64_t start = NowMilliseconds();
    Chess960Mode = false;
    InitializeBoardTables();
    BuildMaterialTable();
    InitializeShadows();
    ClearPawnTable();
    AllocateTranspositionTable();
    WriteLine("Initialization Time: " + std::to_string(NowMilliseconds() - start) + "ms");
}
