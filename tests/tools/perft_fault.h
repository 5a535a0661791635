#pragma once
// Finds where the move picker and the move generator part: the first node, along a path of
// differing counts, whose legal moves differ between the two. For failure messages.

#include <map>
#include <sstream>
#include <string>

#include "board/move_picker.h"
#include "board/notation.h"
#include "board/position.h"
#include "tools/perft.h"

namespace perft_fault {

// Legal moves with the number of times each was handed out.
inline std::map<Move, int> LegalMoves(Position& pos, bool picker) {
    std::map<Move, int> moves;
    auto take = [&](Move move) {
        Position child(&pos);
        if (child.ApplyMove(move)) ++moves[move];
    };
    if (picker) {
        pos.ResetPicker(pos.Checked() ? CHECK_EVASION + 1 : MAIN_SEARCH + 1, MOVE_NONE);
        for (Move move; (move = pos.NextMove()) != MOVE_NONE;) take(move);
    } else {
        pos.GenerateAll();
        std::vector<Move> all;
        for (const ValuatedMove* entry = pos.Moves; entry->move != MOVE_NONE; ++entry)
            all.push_back(entry->move);
        for (Move move : all) take(move);
    }
    return moves;
}

inline std::string LocatePickerFault(Position& pos, int depth) {
    const std::map<Move, int> generated = LegalMoves(pos, false), picked = LegalMoves(pos, true);
    if (generated != picked) {
        std::ostringstream text;
        text << "move picker and generator differ in " << pos.Fen() << ":";
        for (const auto& [move, times] : generated)
            if (!picked.contains(move)) text << " picker misses " << MoveToText(move, *pos.Rules) << ";";
        for (const auto& [move, times] : picked) {
            if (!generated.contains(move)) text << " picker adds " << MoveToText(move, *pos.Rules) << ";";
            if (times > 1)
                text << " picker repeats " << MoveToText(move, *pos.Rules) << " " << times << " times;";
        }
        return text.str();
    }
    if (depth <= 1) return "";
    for (const auto& [move, times] : generated) {
        Position child(&pos);
        child.ApplyMove(move);
        if (Perft(child, depth - 1) != PerftStaged(child, depth - 1))
            return LocatePickerFault(child, depth - 1);
    }
    return "";
}

} // namespace perft_fault
