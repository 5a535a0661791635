#pragma once
// The one process-wide record of evaluation parameters, holding its defaults from static
// initialisation on. A part of it is exported as UCI spin options for tuning.

#include <string>
#include <vector>

#include "board/types.h"
#include "eval/score.h"

struct EvalParameters {
    // Piece values by PieceType (Q, R, B, N, P, K, empty) and piece-square tables by Piece.
    Eval PIECEVAL[7];
    Eval PSQT[12][64];

    // Material imbalance (read when the material table is built).
    Eval BISHOP_PAIR;
    Eval BISHOP_PAIR_PAWN_FACTOR;
    Eval BISHOP_PAIR_NO_MINORS;
    Eval EXCHANGE_PAWN_FACTOR;
    Eval EXCHANGE_MAJOR_FACTOR;
    Eval QUEEN_VS_ROOK_KNIGHT;
    Eval QUEEN_VS_ROOK_BISHOP;

    // Mobility by number of counted target squares.
    Eval MOBILITY_N[9];
    Eval MOBILITY_B[14];
    Eval MOBILITY_R[15];
    Eval MOBILITY_Q[28];
    Eval KNIGHT_CENTER;
    Eval KNIGHT_EXTENDED_CENTER;

    // Threats by PieceType of the attacked piece (Q, R, B, N, P, K).
    Eval THREAT_MINOR_DEFENDED[6];
    Eval THREAT_ROOK_DEFENDED[6];
    Eval THREAT_MINOR_WEAK[6];
    Eval THREAT_MAJOR_WEAK[6];
    Eval HANGING;
    Eval KING_THREAT_ONE;
    Eval KING_THREAT_MULTIPLE;

    // Pieces and pawns.
    Eval ROOK_OPEN_FILE;
    Eval ROOK_HALF_OPEN_FILE;
    Eval CASTLING_LOST;
    Eval PASSED_PAWN[6];      // by rank - 1 (rank 2..7)
    Eval PASSED_PROTECTED[6]; // by rank - 1
    Eval PASSED_BLOCKED[5];   // by distance to promotion - 1
    Eval ISOLATED;
    Eval BACKWARD;
    Eval PAWN_ISLAND;
    Eval CANDIDATE;
    Eval PAWN_LEVER;
    Eval DOUBLED;
    Eval PAWN_SHELTER[3];
    Eval PAWN_STORM[4];
    Eval TEMPO;

    // King safety.
    int ATTACK_WEIGHT[4]; // by attacker Q, R, B, N
    int SAFE_CHECK[4];    // by checking piece Q, R, B, N
    int KING_DANGER_SCALE;
    int KING_RING_ATTACK_FACTOR;
    int WEAK_SQUARES_FACTOR;
    int PINNED_FACTOR;
    int ATTACK_WITH_QUEEN;

    // Engine-wide contempt setting in centipawns (the "Contempt" option writes it).
    Value Contempt;

    // Move ordering: CaptureOrder[attacker type][victim type, 6 = empty square].
    int16_t CaptureOrder[6][7];

    bool operator==(const EvalParameters&) const = default;

    // Search settings (read by the search; specified with it).
    // Added by the search when it lands.
};

extern EvalParameters Parameters;
// The record as it is at program start.
const EvalParameters& DefaultParameters();

// A tunable evaluation parameter: a field of Parameters (a whole int, or a half of an Eval) and the
// range tuning may move it in: the shift 0..30, a piece value 0 to ten times its default, anything
// else within ten times its default either way (at least 100).
struct TunableParameter {
    std::string name;
    int* whole;
    Value* half;
    int low, high;
    bool pieceValue; // a change rebuilds the material table

    int Get() const { return whole ? *whole : *half; }
    // value must lie in low..high.
    void Set(int value) const;
};
// Every tunable parameter, in the order they are listed.
const std::vector<TunableParameter>& TunableParameters();
