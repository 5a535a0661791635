#pragma once
// The positions of a game, oldest first, owned by value. Each position's Previous points to the
// one before it, for the repetition test; a deque keeps those addresses valid while the game grows
// and shrinks at its end, so a search may go on reading them while a move is added.

#include <cstddef>
#include <deque>

#include "board/position.h"

class GameHistory {
  public:
    bool Empty() const { return positions.empty(); }
    size_t Size() const { return positions.size(); }
    // The newest position; the history must not be empty.
    Position& Current() { return positions.back(); }
    const Position& Current() const { return positions.back(); }

    void Clear() { positions.clear(); }
    // Forgets the game and starts a new one from the start position, which it returns.
    Position& StartNew() {
        positions.clear();
        return positions.emplace_back();
    }
    // Forgets the game and starts a new one from a copy of pos, with no history behind it.
    void Reset(const Position& pos) {
        positions.clear();
        positions.push_back(pos);
        positions.back().Previous = nullptr;
    }
    // Applies m, a legal move of the newest position, as the new newest position.
    void Push(Move m) {
        Position& parent = positions.back();
        positions.emplace_back(&parent).ApplyMove(m);
    }
    // Takes back the newest position; false when it is the only one (or there is none).
    bool Pop() {
        if (positions.size() < 2) return false;
        positions.pop_back();
        return true;
    }

  private:
    std::deque<Position> positions;
};
