#include "tablebases/probe.h"

#include "tablebases/decode.h"
#include "tablebases/registry.h"

namespace {

constexpr uint32_t KVK_MATERIAL_KEY = MATERIAL_KEY_BASE;

constexpr int Sign(int v) { return (v > 0) - (v < 0); }

bool IsCapture(const Position& pos, Move m) {
    return TypeOfMove(m) == ENPASSANT || (TypeOfMove(m) != CASTLING && pos.Board[To(m)] != BLANK);
}
bool IsZeroing(const Position& pos, Move m) {
    return IsCapture(pos, m) || TypeOf(pos.Board[From(m)]) == PAWN;
}

// The capture search: the best of the captures (with zeroingMoves, of every zeroing move) and the
// stored value. The children are probed with captures only.
std::optional<WDLResult> CaptureSearch(Position& pos, bool zeroingMoves) {
    WDLScore best = WDL_LOSS;
    int counted = 0;
    pos.GenerateLegalMoves();
    const int total = pos.MoveListSize();
    for (int i = 0; i < total; ++i) {
        const Move m = pos.Moves[i].move;
        if (!(zeroingMoves ? IsZeroing(pos, m) : IsCapture(pos, m))) continue;
        Position child(&pos);
        child.ApplyMove(m);
        const std::optional<WDLResult> reply = CaptureSearch(child, false);
        if (!reply) return std::nullopt;
        const WDLScore v = WDLScore(-reply->wdl);
        if (v > best) {
            if (v > WDL_CURSED_WIN) return WDLResult{v, true};
            best = v;
        }
        ++counted;
    }
    // Every move searched: the table could hold anything here (en passant is unknown to it).
    if (counted > 0 && counted == total) return WDLResult{best, true};
    const std::optional<WDLScore> v = ProbeWDLTable(pos);
    if (!v) return std::nullopt;
    if (best < *v) return WDLResult{*v, false};
    return WDLResult{best, best > WDL_DRAW};
}

// nested: a probe made by the one-ply search of a side change, which must not change sides again
// (only a corrupt table could make it, and it would recurse without end).
std::optional<int> DistanceToZeroing(Position& pos, bool nested) {
    const std::optional<WDLResult> result = CaptureSearch(pos, true);
    if (!result) return std::nullopt;
    const WDLScore wdl = result->wdl;
    if (wdl == WDL_DRAW) return 0;
    if (result->zeroingBest) return DTZBeforeZeroing(wdl);

    const TBRegistrySlot& slot = LookupTable(pos);
    if (!slot.dtz || !MapTable(*slot.dtz)) return std::nullopt;
    ProbeState state = PROBE_OK;
    const int dtz = ProbeTable(pos, *slot.dtz, wdl, state);
    if (state == PROBE_FAIL) return std::nullopt;
    if (state != PROBE_CHANGE_SIDE)
        return (dtz + (wdl == WDL_CURSED_WIN || wdl == WDL_BLESSED_LOSS ? 100 : 0)) * Sign(wdl);
    if (nested) return std::nullopt;

    // The table holds the other side to move: one ply deeper, the best distance of the moves that
    // keep the result.
    int best = 0xFFFF;
    pos.GenerateLegalMoves();
    const int total = pos.MoveListSize();
    for (int i = 0; i < total; ++i) {
        const Move m = pos.Moves[i].move;
        const bool zeroing = IsZeroing(pos, m);
        Position child(&pos);
        child.ApplyMove(m);
        std::optional<int> distance;
        if (!zeroing)
            distance = DistanceToZeroing(child, true);
        else if (const std::optional<WDLResult> reply = CaptureSearch(child, false))
            distance = DTZBeforeZeroing(reply->wdl);
        if (!distance) return std::nullopt;
        int d = *distance;
        if (d == -1 && child.Checked() && child.GetResult() == MATE) best = 1;
        d = -d;
        if (!zeroing) d += Sign(d);
        if (d < best && Sign(d) == Sign(wdl)) best = d;
    }
    return best == 0xFFFF ? -1 : best; // no legal move: mated
}

} // namespace

int DTZBeforeZeroing(WDLScore wdl) {
    static constexpr int DTZ[5] = {-1, -101, 0, 101, 1};
    return DTZ[wdl + 2];
}

std::optional<WDLScore> ProbeWDLTable(const Position& pos) {
    if (pos.MaterialKey == KVK_MATERIAL_KEY) return WDL_DRAW;
    const TBRegistrySlot& slot = LookupTable(pos);
    if (!slot.wdl || !MapTable(*slot.wdl)) return std::nullopt;
    ProbeState state = PROBE_OK;
    const int value = ProbeTable(pos, *slot.wdl, WDL_DRAW, state);
    if (state == PROBE_FAIL) return std::nullopt;
    return WDLScore(value);
}

// The tables know nothing of castling.
std::optional<WDLResult> ProbeWDLOwned(Position& pos) {
    if (pos.CastlingRights & 15) return std::nullopt;
    return CaptureSearch(pos, false);
}

std::optional<int> ProbeDTZOwned(Position& pos) {
    if (pos.CastlingRights & 15) return std::nullopt;
    return DistanceToZeroing(pos, false);
}

std::optional<WDLResult> ProbeWDL(const Position& pos) {
    Position work = pos;
    return ProbeWDLOwned(work);
}

std::optional<int> ProbeDTZ(const Position& pos) {
    Position work = pos;
    return ProbeDTZOwned(work);
}
