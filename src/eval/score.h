#pragma once
// Scores, in centipawns from the side to move's view: the bounds, mate and tablebase-win scores every
// part of the engine uses, and Eval, a midgame/endgame pair of 16-bit scores blended by the game phase
// (0 opening .. 256 endgame).

#include "board/types.h"

constexpr Value VALUE_DRAW = 0;
// Added by the endgame evaluators to a won ending; a score at or beyond it counts as decided.
constexpr Value VALUE_KNOWN_WIN = 10000;
// A side mated at ply p from the root scores MatedIn(p) = p - VALUE_MATE.
constexpr Value VALUE_MATE = 32000;
// The full window (-VALUE_INFINITE, VALUE_INFINITE) holds every score; also the initial best score.
constexpr Value VALUE_INFINITE = VALUE_MATE;
// Beyond every score: the outer clamp of a narrowed window (an int, as window bounds are).
constexpr int VALUE_BEYOND_INFINITE = VALUE_INFINITE + 1;
// A tablebase win at ply p scores VALUE_TB_WIN - p, below every mate (mates lie within MAX_PLY plies).
constexpr Value VALUE_TB_WIN = VALUE_MATE - MAX_PLY;
// Scores beyond it are mate or tablebase-win scores, which the table keeps relative to the node.
constexpr Value VALUE_MATE_THRESHOLD = 31000;
static_assert(VALUE_TB_WIN - MAX_PLY > VALUE_MATE_THRESHOLD);
// Not computed (bit pattern 0x8001); never a score.
constexpr Value VALUE_UNKNOWN = -32767;

constexpr Value MateIn(int ply) { return Value(VALUE_MATE - ply); }
constexpr Value MatedIn(int ply) { return Value(ply - VALUE_MATE); }
// Mating or being mated, as opposed to a tablebase win or loss or an ordinary score.
constexpr bool IsMateScore(int score) { return score > VALUE_TB_WIN || score < -VALUE_TB_WIN; }
// Moves to mate of a mate score, as a GUI shows them: n when mating in n moves, -n when mated in n.
constexpr int MateMoves(int score) {
    return score > 0 ? (VALUE_MATE + 1 - score) / 2 : (-VALUE_MATE - score) / 2;
}

// What a GUI is shown: a tablebase win at ply p as TB_WIN_SHOWN - p centipawns (far from any real
// score, and no client takes it for a mate); under XBoard, a mate in n moves as XBOARD_MATE_SHOWN + n
// and being mated in n as -XBOARD_MATE_SHOWN - n.
constexpr int TB_WIN_SHOWN = 20000;
constexpr int XBOARD_MATE_SHOWN = 100000;

struct Eval {
    Value mg = 0;
    Value eg = 0;

    constexpr Eval() = default;
    constexpr Eval(int mgValue, int egValue) : mg(Value(mgValue)), eg(Value(egValue)) {}
    constexpr explicit Eval(int v) : mg(Value(v)), eg(Value(v)) {}

    constexpr Eval operator+(Eval o) const { return Eval(mg + o.mg, eg + o.eg); }
    constexpr Eval operator-(Eval o) const { return Eval(mg - o.mg, eg - o.eg); }
    constexpr Eval operator-() const { return Eval(-mg, -eg); }
    constexpr Eval operator*(int k) const { return Eval(mg * k, eg * k); }
    constexpr Eval& operator+=(Eval o) { return *this = *this + o; }
    constexpr Eval& operator-=(Eval o) { return *this = *this - o; }
    constexpr bool operator==(const Eval&) const = default;

    // ((256 - phase) * mg + phase * eg) / 256, truncating toward zero.
    constexpr Value Blend(int phase) const { return Value(((256 - phase) * mg + phase * eg) / 256); }
};

constexpr Eval EVAL_ZERO = Eval(0, 0);
