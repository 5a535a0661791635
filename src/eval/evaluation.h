#pragma once
// Static evaluation: Evaluate caches the value in the position, settles drawn and mated positions and
// calls the evaluator chosen by the material entry; EvaluateStandard sums seven terms.

#include <string>

#include "board/position.h"
#include "eval/score.h"

// The seven terms of the standard evaluation, all from White's point of view.
struct EvalTerms {
    Eval material;
    Eval mobility;
    Eval threats;
    Eval kingSafety;
    Eval pieces;
    Eval psqt;
    Eval pawns;
};

// Added to every evaluation from White's point of view; (0, 0) until the root search sets it from
// the contempt setting and the side to move at the root. Written only while no search runs.
extern Eval ContemptEval;

// Value for the side to move; mated and drawn positions need no evaluator. (The search keeps it per
// ply, so that a node evaluates its position once.)
Value Evaluate(Position& pos);
// The evaluator of most material entries: CombineTerms(ComputeEvalTerms(pos), pos).
Value EvaluateStandard(Position& pos);
EvalTerms ComputeEvalTerms(const Position& pos);
// Sums the terms with the contempt, scales the endgame half, blends by phase; side to move's view.
Value CombineTerms(const EvalTerms& terms, const Position& pos);
// 0..128: endgame scaling for opposite-coloured bishops, 128 otherwise.
int ScaleFactor(const Position& pos);

Eval EvaluateMobility(const Position& pos);         // White minus Black
Eval EvaluateKingSafety(const Position& pos);       // both kings, White minus Black
Eval EvaluateThreats(const Position& pos, Color c); // threats made by colour c, c's point of view
Eval EvaluatePieces(const Position& pos, Color c);  // rook, passed-pawn and castling terms of c

// The term-by-term text of the "eval" command.
std::string EvaluationBreakdown(Position& pos);
