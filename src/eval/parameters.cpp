/*
 * Computes the default evaluation parameters at compile time, starts the writable global record
 * from them, and describes which of its fields tuning may change. MakeDefaults turns the
 * board-shaped tables and literal lists into one constant, DEFAULTS, which both initialises
 * Parameters and stays untouched as the reference for tuning ranges. The tunable list is built
 * once, on first request, and its entries hold pointers into Parameters, so a Set writes straight
 * into the live record. Piece values are also baked into the material table, so setting one
 * triggers a rebuild there.
 */
#include "eval/parameters.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "eval/material_table.h"

namespace {

using E = Eval;

// White piece-square tables as a board is read: row 0 is rank 8, row 7 is rank 1, files a..h.
// Index i of a table therefore belongs to square i ^ 56.
constexpr Eval QUEEN_TABLE[64] = {
    E(-7, -8),  E(-4, -5), E(-2, -2), E(0, 0),  E(0, 0),  E(-2, -2), E(-4, -5), E(-7, -8),
    E(-4, -5),  E(-2, -2), E(0, 0),   E(3, 2),  E(3, 2),  E(0, 0),   E(-2, -2), E(-4, -5),
    E(-2, -2),  E(0, 0),   E(3, 2),   E(5, 5),  E(5, 5),  E(3, 2),   E(0, 0),   E(-2, -2),
    E(0, 0),    E(3, 2),   E(5, 5),   E(8, 8),  E(8, 8),  E(5, 5),   E(3, 2),   E(0, 0),
    E(0, 0),    E(3, 2),   E(5, 5),   E(8, 8),  E(8, 8),  E(5, 5),   E(3, 2),   E(0, 0),
    E(-2, -2),  E(0, 0),   E(3, 2),   E(5, 5),  E(5, 5),  E(3, 2),   E(0, 0),   E(-2, -2),
    E(-4, -5),  E(-2, -2), E(0, 0),   E(3, 2),  E(3, 2),  E(0, 0),   E(-2, -2), E(-4, -5),
    E(-10, -8), E(-7, -5), E(-4, -2), E(-2, 0), E(-2, 0), E(-4, -2), E(-7, -5), E(-10, -8),
};

// Only rank 7 stands out; the other ranks repeat one row that slightly favours the central files.
// The endgame halves are all 0, so placement counts for a rook in the middlegame half alone.
constexpr Eval ROOK_TABLE[64] = {
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 8
    E(3, 0),  E(3, 0),  E(4, 0), E(6, 0), E(6, 0), E(4, 0), E(3, 0),  E(3, 0),  // rank 7
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 6
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 5
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 4
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 3
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 2
    E(-1, 0), E(-1, 0), E(0, 0), E(1, 0), E(1, 0), E(0, 0), E(-1, 0), E(-1, 0), // rank 1
};

// Close to the queen's table, but with a lower first rank in the middlegame half and raised b and
// g files on ranks 2 and 5: b2 and g2 get 3 where the queen gets -2.
constexpr Eval BISHOP_TABLE[64] = {
    E(-7, -8),  E(-4, -5),  E(-2, -2), E(0, 0),  E(0, 0),  E(-2, -2), E(-4, -5),  E(-7, -8),
    E(-4, -5),  E(-2, -2),  E(0, 0),   E(3, 2),  E(3, 2),  E(0, 0),   E(-2, -2),  E(-4, -5),
    E(-2, -2),  E(0, 0),    E(3, 2),   E(5, 5),  E(5, 5),  E(3, 2),   E(0, 0),    E(-2, -2),
    E(0, 0),    E(5, 2),    E(5, 5),   E(8, 8),  E(8, 8),  E(5, 5),   E(5, 2),    E(0, 0),
    E(0, 0),    E(3, 2),    E(5, 5),   E(8, 8),  E(8, 8),  E(5, 5),   E(3, 2),    E(0, 0),
    E(-2, -2),  E(0, 0),    E(3, 2),   E(5, 5),  E(5, 5),  E(3, 2),   E(0, 0),    E(-2, -2),
    E(-4, -5),  E(3, -2),   E(0, 0),   E(3, 2),  E(3, 2),  E(0, 0),   E(3, -2),   E(-4, -5),
    E(-12, -8), E(-10, -5), E(-7, -2), E(-4, 0), E(-4, 0), E(-7, -2), E(-10, -5), E(-12, -8),
};

// The endgame halves are the same seen from either end of the board, while the middlegame halves
// favour advanced squares: d6 has 36 against 15 for d3, both with 16 in the endgame.
constexpr Eval KNIGHT_TABLE[64] = {
    E(-19, -18), E(-14, -12), E(-8, -7), E(-3, -2), E(-3, -2), E(-8, -7), E(-14, -12), E(-19, -18),
    E(-14, -12), E(-8, -7),   E(-3, -2), E(4, 5),   E(4, 5),   E(-3, -2), E(-8, -7),   E(-14, -12),
    E(-8, -7),   E(-3, -2),   E(15, 5),  E(36, 16), E(36, 16), E(15, 5),  E(-3, -2),   E(-8, -7),
    E(-3, -2),   E(4, 5),     E(26, 16), E(31, 22), E(31, 22), E(26, 16), E(4, 5),     E(-3, -2),
    E(-3, -2),   E(4, 5),     E(15, 16), E(21, 22), E(21, 22), E(15, 16), E(4, 5),     E(-3, -2),
    E(-8, -7),   E(-3, -2),   E(4, 5),   E(15, 16), E(15, 16), E(4, 5),   E(-3, -2),   E(-8, -7),
    E(-14, -12), E(-8, -7),   E(-3, -2), E(4, 5),   E(4, 5),   E(-3, -2), E(-8, -7),   E(-14, -12),
    E(-19, -18), E(-14, -12), E(-8, -7), E(-3, -2), E(-3, -2), E(-8, -7), E(-14, -12), E(-19, -18),
};

// Rows 0 and 7 are 0 because no pawn can stand on the first or last rank. The endgame half depends
// on the rank alone, rising from -11 on rank 2 to 20 on rank 7.
constexpr Eval PAWN_TABLE[64] = {
    E(0, 0),     E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),
    E(22, 20),   E(22, 20),  E(22, 20),  E(22, 20),  E(22, 20),  E(22, 20),  E(22, 20),  E(22, 20),
    E(3, 9),     E(6, 9),    E(9, 9),    E(11, 9),   E(11, 9),   E(9, 9),    E(6, 9),    E(3, 9),
    E(-9, -3),   E(-7, -3),  E(-4, -3),  E(9, -3),   E(9, -3),   E(-4, -3),  E(-7, -3),  E(-9, -3),
    E(-17, -6),  E(-9, -6),  E(-7, -6),  E(6, -6),   E(6, -6),   E(-7, -6),  E(-9, -6),  E(-17, -6),
    E(-15, -9),  E(-12, -9), E(-7, -9),  E(-1, -9),  E(-1, -9),  E(-7, -9),  E(-12, -9), E(-15, -9),
    E(-17, -11), E(-9, -11), E(-7, -11), E(-9, -11), E(-9, -11), E(-7, -11), E(-9, -11), E(-17, -11),
    E(0, 0),     E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),    E(0, 0),
};

// The two halves pull in opposite directions: the middlegame half rewards the home ranks (17 on
// b1, -18 on b8), the endgame half the centre (28 on d4, -20 in the corners).
constexpr Eval KING_TABLE[64] = {
    E(-18, -20), E(-18, -15), E(-18, -9), E(-18, -4), E(-18, -4), E(-18, -9), E(-18, -15), E(-18, -20),
    E(-12, -15), E(-12, -9),  E(-18, -4), E(-18, 7),  E(-18, 7),  E(-18, -4), E(-12, -9),  E(-12, -15),
    E(-7, -9),   E(-7, -4),   E(-12, 7),  E(-18, 23), E(-18, 23), E(-12, 7),  E(-7, -4),   E(-7, -9),
    E(3, -4),    E(0, 7),     E(-2, 23),  E(-7, 28),  E(-7, 28),  E(-2, 23),  E(0, 7),     E(3, -4),
    E(8, -4),    E(8, 7),     E(3, 23),   E(-2, 28),  E(-2, 28),  E(3, 23),   E(8, 7),     E(8, -4),
    E(11, -9),   E(11, -4),   E(11, 7),   E(8, 23),   E(8, 23),   E(11, 7),   E(11, -4),   E(11, -9),
    E(16, -15),  E(16, -9),   E(14, -4),  E(11, 7),   E(11, 7),   E(14, -4),  E(16, -9),   E(16, -15),
    E(16, -20),  E(17, -15),  E(16, -9),  E(14, -4),  E(14, -4),  E(16, -9),  E(17, -15),  E(16, -20),
};

// Arrays cannot be assigned from a braced list, hence this copy. N is deduced from the target and
// from the list, so a list with one entry too many or too few does not compile.
template <int N> constexpr void Fill(Eval (&target)[N], const Eval (&source)[N]) {
    for (int i = 0; i < N; ++i) target[i] = source[i];
}
template <int N> constexpr void Fill(int (&target)[N], const int (&source)[N]) {
    for (int i = 0; i < N; ++i) target[i] = source[i];
}

// Value-initialising p sets every field to zero first, as a constant expression may not read an
// indeterminate value; a field not filled below therefore defaults to 0.
constexpr EvalParameters MakeDefaults() {
    EvalParameters p{};

    Fill(p.PIECEVAL,
         {E(1025, 1025), E(490, 550), E(325, 325), E(325, 325), E(80, 100), E(10000, 10000), E(0, 0)});

    // The order must follow the PieceType numbers, because the loop uses the type itself as the
    // index.
    const Eval* tables[6] = {QUEEN_TABLE, ROOK_TABLE, BISHOP_TABLE, KNIGHT_TABLE, PAWN_TABLE, KING_TABLE};
    for (int type = QUEEN; type <= KING; ++type) {
        const Piece white = MakePiece(PieceType(type), WHITE);
        const Piece black = MakePiece(PieceType(type), BLACK);
        for (Square s = 0; s < 64; ++s) {
            // The xor with 56 flips the rank and keeps the file. A white knight on e5 (square 36)
            // reads index 28, which is row 3, file e: E(31, 22). The same value, negated, goes to
            // the black knight on square 28, e4.
            const Eval value = tables[type][s ^ 56];
            p.PSQT[white][s] = value;
            // Black's entries carry the minus sign already, so adding the entries of all men gives
            // a score from White's point of view.
            p.PSQT[black][s ^ 56] = -value;
        }
    }

    // None of these imbalance terms is in the tunable list, so no Set rebuilds the material table
    // for them; code that writes one directly has to call BuildMaterialTable itself.
    p.BISHOP_PAIR = E(50, 50);
    p.BISHOP_PAIR_PAWN_FACTOR = E(0, 0);
    p.BISHOP_PAIR_NO_MINORS = E(10, 10);
    p.EXCHANGE_PAWN_FACTOR = E(0, 0);
    p.EXCHANGE_MAJOR_FACTOR = E(0, 0);
    p.QUEEN_VS_ROOK_KNIGHT = E(75, 75);
    p.QUEEN_VS_ROOK_BISHOP = E(75, 75);

    // The index is the square count itself, so each table has one entry more than the piece's
    // largest number of moves: 8 for a knight, 13 for a bishop, 14 for a rook, 27 for a queen. In
    // all four tables neither half ever falls as the count grows.
    Fill(p.MOBILITY_N,
         {E(-29, -23), E(-19, -14), E(-4, -4), E(1, 0), E(7, 4), E(12, 9), E(16, 12), E(19, 14), E(21, 15)});
    Fill(p.MOBILITY_B, {E(-23, -22), E(-12, -11), E(2, 0), E(9, 7), E(15, 14), E(22, 19), E(28, 25),
                        E(32, 29), E(33, 32), E(36, 33), E(37, 35), E(37, 36), E(39, 36), E(40, 37)});
    Fill(p.MOBILITY_R, {E(-22, -25), E(-14, -12), E(-2, 0), E(0, 7), E(2, 15), E(5, 22), E(8, 29), E(9, 37),
                        E(12, 44), E(14, 50), E(14, 53), E(15, 56), E(16, 57), E(16, 57), E(16, 58)});
    Fill(p.MOBILITY_Q, {E(-19, -18), E(-12, -11), E(-2, -2), E(0, 0),   E(2, 4),   E(5, 8),   E(5, 14),
                        E(8, 18),    E(9, 18),    E(9, 19),  E(9, 19),  E(9, 19),  E(9, 19),  E(11, 19),
                        E(11, 19),   E(11, 19),   E(11, 19), E(11, 19), E(11, 19), E(11, 19), E(11, 19),
                        E(11, 19),   E(11, 19),   E(11, 19), E(11, 19), E(11, 19), E(11, 19), E(11, 19)});
    p.KNIGHT_CENTER = E(3, 0);
    p.KNIGHT_EXTENDED_CENTER = E(3, 0);

    // The queen's entry is 0 in all four threat tables, and the two tables for defended targets
    // give nothing for a rook either.
    Fill(p.THREAT_MINOR_DEFENDED, {E(0, 0), E(0, 0), E(10, 18), E(12, 19), E(22, 49), E(18, 53)});
    Fill(p.THREAT_ROOK_DEFENDED, {E(0, 0), E(0, 0), E(5, 7), E(5, 7), E(4, 7), E(12, 24)});
    Fill(p.THREAT_MINOR_WEAK, {E(0, 0), E(0, 16), E(17, 21), E(16, 25), E(21, 50), E(18, 52)});
    Fill(p.THREAT_MAJOR_WEAK, {E(0, 0), E(0, 14), E(13, 29), E(13, 29), E(0, 22), E(12, 26)});
    p.HANGING = E(16, 13);
    p.KING_THREAT_ONE = E(1, 29);
    p.KING_THREAT_MULTIPLE = E(3, 63);

    p.ROOK_OPEN_FILE = E(10, 0);
    p.ROOK_HALF_OPEN_FILE = E(10, 0);
    // The halves have opposite signs, so this term changes direction between middlegame and
    // endgame.
    p.CASTLING_LOST = E(50, -50);
    // Index 0 is rank 2, so a passed pawn has no value before rank 4 (23) and reaches 101 on rank
    // 7.
    Fill(p.PASSED_PAWN, {E(0, 0), E(0, 0), E(23, 23), E(39, 39), E(81, 81), E(101, 101)});
    Fill(p.PASSED_PROTECTED, {E(0, 0), E(0, 0), E(0, 0), E(30, 30), E(30, 30), E(30, 30)});
    // Distance 1 reads 30 and distance 5 reads 0. A distance of 6 would index past the end, so it
    // must not be looked up.
    Fill(p.PASSED_BLOCKED, {E(30, 30), E(20, 20), E(10, 10), E(5, 5), E(0, 0)});
    p.ISOLATED = E(5, 5);
    p.BACKWARD = E(20, 20);
    p.PAWN_ISLAND = E(5, 5);
    p.CANDIDATE = E(5, 5);
    p.PAWN_LEVER = E(5, 5);
    p.DOUBLED = E(0, 20);
    Fill(p.PAWN_SHELTER, {E(30, -10), E(15, -8), E(8, -4)});
    Fill(p.PAWN_STORM, {E(10, 0), E(25, 0), E(15, 0), E(5, 0)});
    p.TEMPO = E(10, 5);

    Fill(p.ATTACK_WEIGHT, {53, 82, 23, 17});
    Fill(p.SAFE_CHECK, {800, 900, 450, 800});
    // This is a shift count, not a factor: 14 divides by 16384, and each step up halves the
    // result.
    p.KING_DANGER_SCALE = 14;
    p.KING_RING_ATTACK_FACTOR = 100;
    p.WEAK_SQUARES_FACTOR = 200;
    p.PINNED_FACTOR = 100;
    p.ATTACK_WITH_QUEEN = 900;

    p.Contempt = 10;

    // Each number from 1 to 30 occurs exactly once, so the entries form a strict ranking from
    // queen takes pawn's neighbour values up to king takes queen at 30. Queen takes pawn itself is
    // 0, the value shared by the king column and the non-pawn moves to an empty square. Keep the
    // numbers distinct when changing one, or two kinds of capture will tie.
    constexpr int16_t captureOrder[6][7] = {
        {25, 5, 7, 4, 0, 0, 0},      // queen takes Q, R, B, N, P, K, nothing
        {26, 20, 9, 6, 3, 0, 0},     // rook
        {27, 15, 21, 8, 1, 0, 0},    // bishop
        {28, 17, 19, 18, 2, 0, 0},   // knight
        {29, 22, 14, 16, 12, 0, 11}, // pawn (11: en passant and pushes to promotion)
        {30, 24, 23, 13, 10, 0, 0},  // king
    };
    for (int a = 0; a < 6; ++a)
        for (int v = 0; v < 7; ++v) p.CaptureOrder[a][v] = captureOrder[a][v];

    return p;
}

// Being constexpr, this makes the compiler run MakeDefaults, so an index out of bounds there is a
// build error.
constexpr EvalParameters DEFAULTS = MakeDefaults();

// How far tuning may move a parameter: ten times its default either way (at least 100). In these
// ranges the king-danger sum stays far inside 32 bits (below 2.5 million even with every square and
// piece counted), and a half of an Eval inside 16 bits.
TunableParameter AroundDefault(std::string name, int* whole, Value* half, int defaultValue) {
    // Taking the absolute value first gives negative defaults a positive reach: -29 yields
    // -290..290, while a default of 1 falls back to -100..100.
    const int reach = std::max(100, 10 * std::abs(defaultValue));
    // Callers pass exactly one of whole and half as non-null; Get and Set choose the field by
    // testing whole.
    return {std::move(name), whole, half, -reach, reach, false};
}

// Ranges come from DEFAULTS rather than from the current values, so they do not depend on what was
// changed before the first call.
std::vector<TunableParameter> BuildTunableParameters() {
    EvalParameters& p = Parameters;
    const EvalParameters& d = DEFAULTS;
    std::vector<TunableParameter> list;
    auto whole = [&list](std::string name, int& target, int defaultValue) {
        list.push_back(AroundDefault(std::move(name), &target, nullptr, defaultValue));
    };
    // Each half becomes a parameter of its own: HANGING gives HANGING_MG with -160..160 and
    // HANGING_EG with -130..130.
    auto halves = [&list](const std::string& name, Eval& target, const Eval& defaults) {
        list.push_back(AroundDefault(name + "_MG", nullptr, &target.mg, defaults.mg));
        list.push_back(AroundDefault(name + "_EG", nullptr, &target.eg, defaults.eg));
    };
    // The shift divides a 32-bit square.
    list.push_back({"KING_DANGER_SCALE", &p.KING_DANGER_SCALE, nullptr, 0, 30, false});
    for (int i = 0; i < 4; ++i) whole("SAFE_CHECK_" + std::to_string(i), p.SAFE_CHECK[i], d.SAFE_CHECK[i]);
    for (int i = 0; i < 4; ++i)
        whole("ATTACK_WEIGHT_" + std::to_string(i), p.ATTACK_WEIGHT[i], d.ATTACK_WEIGHT[i]);
    whole("KING_RING_ATTACK_FACTOR", p.KING_RING_ATTACK_FACTOR, d.KING_RING_ATTACK_FACTOR);
    whole("WEAK_SQUARES_FACTOR", p.WEAK_SQUARES_FACTOR, d.WEAK_SQUARES_FACTOR);
    whole("PINNED_FACTOR", p.PINNED_FACTOR, d.PINNED_FACTOR);
    whole("ATTACK_WITH_QUEEN", p.ATTACK_WITH_QUEEN, d.ATTACK_WITH_QUEEN);
    // Only queen..pawn are tunable: the king's value and the empty square's 0 stay fixed. A piece
    // is worth something.
    for (int i = 0; i < KING; ++i) {
        for (const bool midgame : {true, false}) {
            TunableParameter value =
                AroundDefault(std::string(midgame ? "PIECEVAL_MG_" : "PIECEVAL_EG_") + std::to_string(i),
                              nullptr, midgame ? &p.PIECEVAL[i].mg : &p.PIECEVAL[i].eg,
                              midgame ? d.PIECEVAL[i].mg : d.PIECEVAL[i].eg);
            // Replaces only the lower bound; the upper one stays at ten times the default, so the
            // pawn's middlegame value ranges over 0..800.
            value.low = 0;
            value.pieceValue = true;
            list.push_back(std::move(value));
        }
    }
    halves("HANGING", p.HANGING, d.HANGING);
    // The pointers carry no array length, so size must match the field's declared length. The
    // index comes after the half's suffix here, as in MOBILITY_N_MG_3, which is why halves is not
    // used.
    auto mobility = [&](const char* letter, Eval* table, const Eval* defaults, int size) {
        for (int i = 0; i < size; ++i) {
            const std::string prefix = std::string("MOBILITY_") + letter;
            list.push_back(
                AroundDefault(prefix + "_MG_" + std::to_string(i), nullptr, &table[i].mg, defaults[i].mg));
            list.push_back(
                AroundDefault(prefix + "_EG_" + std::to_string(i), nullptr, &table[i].eg, defaults[i].eg));
        }
    };
    mobility("Q", p.MOBILITY_Q, d.MOBILITY_Q, 28);
    mobility("R", p.MOBILITY_R, d.MOBILITY_R, 15);
    mobility("B", p.MOBILITY_B, d.MOBILITY_B, 14);
    mobility("N", p.MOBILITY_N, d.MOBILITY_N, 9);
    return list;
}

} // namespace

// constinit guarantees initialisation before any dynamic initialiser runs, so start-up code
// elsewhere can already read the record, which stays writable.
constinit EvalParameters Parameters = DEFAULTS;

const EvalParameters& DefaultParameters() { return DEFAULTS; }

// The names need run-time strings, so the list is built on the first call; initialisation of a
// local static is thread-safe, and later calls return the same list.
const std::vector<TunableParameter>& TunableParameters() {
    static const std::vector<TunableParameter> list = BuildTunableParameters();
    return list;
}

// Can be const because it writes through the pointer, not to the descriptor. The range is not
// checked here, and a half is narrowed to Value.
void TunableParameter::Set(int value) const {
    if (whole)
        *whole = value;
    else
        *half = Value(value);
    // Must follow the write, since the build reads Parameters. The table is read-only during a
    // search, so a piece value may only be set while none is running, and the board tables must
    // exist by then.
    if (pieceValue) BuildMaterialTable();
}
