#pragma once
// Reading one value of a mapped table: the position's index in the table and the decompression of
// the value stored there.

#include <cstdint>

#include "board/position.h"
#include "tablebases/record.h"

// The value of pos in record's table, which MapTable must have mapped. WDL tables give a WDLScore;
// DTZ tables give the distance to zeroing in plies (its sign is the caller's: that of wdl, the
// position's WDL value). state becomes PROBE_CHANGE_SIDE when the DTZ table holds the other side
// to move, PROBE_FAIL when the data is inconsistent; otherwise it is left as it was.
int ProbeTable(const Position& pos, const TablebaseRecord& record, WDLScore wdl, ProbeState& state);

// The value stored at index in section; false when the data is inconsistent (a corrupt file).
bool DecompressValue(const TableSection& section, uint64_t index, int& value);
