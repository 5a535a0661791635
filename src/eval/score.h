#pragma once
// Eval: a midgame/endgame pair of 16-bit scores, blended by the game phase (0 opening .. 256 endgame).

#include "board/types.h"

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
