#pragma once
// Evaluators for drawn and technically decided material configurations, chosen per material by the
// material table. Each returns the score from the side to move's point of view. The templates take
// the strong side: the <BLACK> twin applies the rules of the <WHITE> one to the position with
// colours swapped and ranks mirrored.

#include "board/position.h"
#include "board/types.h"

// Bonus for the strong side by king distance 0..7.
extern const int PushClose[8];
// By square of the king to be driven: highest in the corners, lowest in the centre.
extern const int PushToEdge[64];
// By square of the king to be mated with bishop and knight: highest in the dark corners a1, h8.
extern const int PushToCorner[64];

// The draw score (the contempt blended by phase), for dead-drawn material.
Value EvaluateDraw(Position& pos);

// Strong side against a bare king (or king and queen against king and rook): drive the other king
// to the edge.
template <Color Strong> Value EvaluateKXK(Position& pos);
template <Color Strong> Value EvaluateKBNK(Position& pos);
template <Color Strong> Value EvaluateKPK(Position& pos);
// Bishop and pawn against a bare king: the rook pawn with the wrong bishop.
template <Color Strong> Value EvaluateKBPK(Position& pos);
// Bishop and pawn against any material.
template <Color Strong> Value EvaluateKBPX(Position& pos);
// Strong side has the queen (rook, knight, bishop), the other side one pawn.
template <Color Strong> Value EvaluateKQKP(Position& pos);
template <Color Strong> Value EvaluateKRKP(Position& pos);
template <Color Strong> Value EvaluateKNKP(Position& pos);
template <Color Strong> Value EvaluateKBKP(Position& pos);
// Strong side has one knight (bishop), the other side two or more pawns.
template <Color Strong> Value EvaluateKNKPs(Position& pos);
template <Color Strong> Value EvaluateKBKPs(Position& pos);
// Strong side has queen and pawn against queen.
template <Color Strong> Value EvaluateKQPKQ(Position& pos);
// Strong side has the queen against rook and pawn: recognises the fortress.
template <Color Strong> Value EvaluateKQKRP(Position& pos);

// Kings and pawns only: material, pawn structure and the race of the passed pawns.
Value EvaluatePawnEnding(Position& pos);
