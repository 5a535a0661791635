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
WDLScore CaptureSearch(Position& pos, ProbeState& state, bool zeroingMoves) {
    WDLScore best = WDL_LOSS;
    int counted = 0;
    pos.GenerateLegalMoves();
    const int total = pos.MoveListSize();
    for (int i = 0; i < total; ++i) {
        const Move m = pos.Moves[i].move;
        if (!(zeroingMoves ? IsZeroing(pos, m) : IsCapture(pos, m))) continue;
        Position child(&pos);
        child.ApplyMove(m);
        const WDLScore v = WDLScore(-CaptureSearch(child, state, false));
        if (state == PROBE_FAIL) return WDL_DRAW;
        if (v > best) {
            if (v > WDL_CURSED_WIN) {
                state = PROBE_ZEROING_BEST;
                return v;
            }
            best = v;
        }
        ++counted;
    }
    // Every move searched: the table could hold anything here (en passant is unknown to it).
    if (counted > 0 && counted == total) {
        state = PROBE_ZEROING_BEST;
        return best;
    }
    state = PROBE_OK;
    const WDLScore v = ProbeWDLTable(pos, state);
    if (state == PROBE_FAIL) return WDL_DRAW;
    if (best < v) {
        state = PROBE_OK;
        return v;
    }
    state = best > WDL_DRAW ? PROBE_ZEROING_BEST : PROBE_OK;
    return best;
}

// nested: a probe made by the one-ply search of a side change, which must not change sides again
// (only a corrupt table could make it, and it would recurse without end).
int DistanceToZeroing(Position& pos, ProbeState& state, bool nested) {
    const WDLScore wdl = CaptureSearch(pos, state, true);
    if (state == PROBE_FAIL || wdl == WDL_DRAW) return 0;
    if (state == PROBE_ZEROING_BEST) return DTZBeforeZeroing(wdl);

    const TBRegistrySlot& slot = LookupTable(pos);
    if (!slot.dtz || !MapTable(*slot.dtz)) {
        state = PROBE_FAIL;
        return 0;
    }
    state = PROBE_OK;
    const int dtz = ProbeTable(pos, *slot.dtz, wdl, state);
    if (state == PROBE_FAIL) return 0;
    if (state != PROBE_CHANGE_SIDE)
        return (dtz + (wdl == WDL_CURSED_WIN || wdl == WDL_BLESSED_LOSS ? 100 : 0)) * Sign(wdl);
    if (nested) {
        state = PROBE_FAIL;
        return 0;
    }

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
        ProbeState childState = PROBE_OK;
        int d = zeroing ? DTZBeforeZeroing(CaptureSearch(child, childState, false))
                        : DistanceToZeroing(child, childState, true);
        if (d == -1 && child.Checked() && child.GetResult() == MATE) best = 1;
        d = -d;
        if (!zeroing) d += Sign(d);
        if (childState == PROBE_FAIL) {
            state = PROBE_FAIL;
            return 0;
        }
        if (d < best && Sign(d) == Sign(wdl)) best = d;
    }
    state = PROBE_OK;
    return best == 0xFFFF ? -1 : best; // no legal move: mated
}

} // namespace

int DTZBeforeZeroing(WDLScore wdl) {
    static constexpr int DTZ[5] = {-1, -101, 0, 101, 1};
    return DTZ[wdl + 2];
}

WDLScore ProbeWDLTable(const Position& pos, ProbeState& state) {
    if (pos.MaterialKey == KVK_MATERIAL_KEY) return WDL_DRAW;
    const TBRegistrySlot& slot = LookupTable(pos);
    if (!slot.wdl || !MapTable(*slot.wdl)) {
        state = PROBE_FAIL;
        return WDL_DRAW;
    }
    const int value = ProbeTable(pos, *slot.wdl, WDL_DRAW, state);
    return state == PROBE_FAIL ? WDL_DRAW : WDLScore(value);
}

WDLScore ProbeWDLOwned(Position& pos, ProbeState& state) {
    if (pos.CastlingRights & 15) {
        state = PROBE_FAIL;
        return WDL_DRAW;
    }
    state = PROBE_OK;
    return CaptureSearch(pos, state, false);
}

int ProbeDTZOwned(Position& pos, ProbeState& state) {
    if (pos.CastlingRights & 15) {
        state = PROBE_FAIL;
        return 0;
    }
    state = PROBE_OK;
    return DistanceToZeroing(pos, state, false);
}

WDLScore ProbeWDL(const Position& pos, ProbeState& state) {
    Position work = pos;
    return ProbeWDLOwned(work, state);
}

int ProbeDTZ(const Position& pos, ProbeState& state) {
    Position work = pos;
    return ProbeDTZOwned(work, state);
}
