#pragma once
// Playing strength a person can set (UCI_LimitStrength / UCI_Elo): a node budget per move and a
// margin within which the engine picks, at random, among root moves whose exact scores it knows.
// A weak setting thus plays moves that are nearly as good as the best one, never one that drops a
// piece: the margin stays well below the value of a minor piece.

#include <cstdint>
#include <random>

#include "board/types.h"
#include "eval/score.h"

constexpr int STRENGTH_ELO_MIN = 1000;
constexpr int STRENGTH_ELO_MAX = 2800;
constexpr int STRENGTH_ELO_DEFAULT = 1500;
// Root lines searched with exact scores while the strength is limited (at least the GUI's MultiPV),
// from the weakest settings' many to the few of the stronger ones.
constexpr int STRENGTH_LINES = 4;
constexpr int STRENGTH_LINES_WIDEST = 64;
// The node budget applies only once this depth is complete, so that a one-move tactic is seen.
constexpr int STRENGTH_MIN_DEPTH = 3;

struct StrengthLimit {
    int64_t nodes;     // per move, all threads
    int margin;        // centipawns below the best score a chosen move may have
    int lines;         // root lines to choose from
    double preference; // how much likelier the better of them are (0: all alike)
};

// The budget and margin of a setting, clamped to STRENGTH_ELO_MIN..STRENGTH_ELO_MAX, as calibrated
// by a match ladder against other engines (Fairy-Max 5.0b taken as 2000).
StrengthLimit StrengthFor(int elo);

// Picks the move to play among root lines sorted best first. Its generator is seeded with a fixed
// seed at construction and by Reset (every new game), so that a game is repeatable.
class StrengthChooser {
  public:
    StrengthChooser() { Reset(); }
    void Reset() { generator.seed(SEED); }

    // The index of the line to play among count lines (1 <= count <= MAX_ROOT_LINES, the search's
    // best first): one whose score is within margin of the highest, the better ones likelier
    // (weight exp(-preference * loss / margin)). Line 0 when its score is a mate or a known win or
    // loss, or the margin is 0; then the generator is left as it is.
    int Choose(const Value* scores, int count, int margin, double preference);

    static constexpr int MAX_ROOT_LINES = 256; // more than the legal moves of any position

  private:
    static constexpr uint32_t SEED = 20261221;
    std::mt19937 generator;
};
