#include "search/seams.h"

int TablebaseProbeDepth = 1;

int MaxTablebasePieces() { return 0; }

bool ProbeWDL(Position&, int& wdl) {
    wdl = 0;
    return false;
}

bool RankRootMoves(Position&, ValuatedMove*, int, Value&) { return false; }

OpeningBook* OpenBook(const std::string&) { return nullptr; }

void CloseBook(OpeningBook*) {}

Move ProbeBook(OpeningBook*, const Position&, bool, const ValuatedMove*, int) { return MOVE_NONE; }
