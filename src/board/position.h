#pragma once
// Position: the complete board state. The search uses copy-make: a child is a copy of its parent
// with one move applied; nothing is ever unmade (except the null move, which is made twice).

#include <cstddef>
#include <cstring>
#include <string>

#include "board/bitboards.h"
#include "board/castling_rules.h"
#include "board/types.h"
#include "board/zobrist.h"
#include "eval/score.h"

struct MaterialEntry;
struct PawnEntry;
class TranspositionTable;

// Room for every stage of one node: all pseudo-legal moves (at most 16 pieces a side, which FEN
// reading enforces, give fewer than 420) plus the added underpromotions and the terminator.
constexpr int MAX_MOVES = 512;

// A list the generators write into, closed by a MOVE_NONE terminator. The appending generators
// write over the terminator, so a list can collect several kinds of moves one after the other.
// The entries are left uninitialised: only those below count are ever read.
struct MoveList {
    ValuatedMove moves[MAX_MOVES];
    int32_t count = 0;          // entries including the terminator; 0 before the first generation
    bool hasPromotions = false; // a generator has added a queen promotion

    int Size() const { return count > 0 ? count - 1 : 0; }
    const ValuatedMove* begin() const { return moves; }
    const ValuatedMove* end() const { return moves + Size(); }
};

// MaterialKey: MATERIAL_KEY_BASE (the bare kings) plus the factor of the Piece of every other man
// (kings and BLANK have factor 0).
// Each configuration of at most one queen, two rooks, two bishops, two knights and eight pawns a side
// has a key of its own in 1..MATERIAL_KEY_UNUSUAL - 1; any other material has MATERIAL_KEY_UNUSUAL.
constexpr uint32_t MATERIAL_KEY_BASE = 1839;
constexpr int MATERIAL_KEY_FACTOR[13] = {729, 1458, 486, -405, 279, -270, 246, -244, 2916, 26244, 0, 0, 0};
constexpr uint32_t MATERIAL_KEY_UNUSUAL = 239329;
constexpr uint32_t MATERIAL_TABLE_SIZE = MATERIAL_KEY_UNUSUAL + 1;

constexpr uint8_t CASTLING_LOST_WHITE = 16;
constexpr uint8_t CASTLING_LOST_BLACK = 32;

// Game moves the protocol driver has applied since the last set-up (for the repetition test).
extern int GameHistoryPlies;

// The outcome of reading FEN text: read, or rejected for the reason given.
struct FenResult {
    std::string reason; // empty when the text was read
    explicit operator bool() const { return reason.empty(); }
};

class alignas(64) Position {
  public:
    Position();                                // the standard start position
    explicit Position(const std::string& fen); // FEN text; the start position if it is rejected
    explicit Position(const Position* parent); // child of parent, ready for ApplyMove

    // Reads FEN text into this position, with the castling rules its castling field gives. Text that
    // describes no playable position is rejected with its reason, and the position stays as it was.
    [[nodiscard]] FenResult LoadFen(const std::string& fen);
    std::string Fen() const;
    void CopyDerivedState(const Position& other);
    void UpdateAttacks();

    // Move generation into the caller's list. The appending generators add to what the list holds,
    // the others (evasions, all, legal) start it afresh; each returns the first entry it added.
    ValuatedMove* GenerateGoodCaptures(MoveList& list) const;
    ValuatedMove* GenerateBadCaptures(MoveList& list) const;
    ValuatedMove* GenerateQuiets(MoveList& list) const;
    ValuatedMove* GenerateEvasions(MoveList& list) const;
    ValuatedMove* GenerateQuietChecks(MoveList& list) const;
    ValuatedMove* GenerateAll(MoveList& list) const;
    ValuatedMove* GenerateLegalMoves(MoveList& list) const;
    MoveList LegalMoves() const {
        MoveList list;
        GenerateLegalMoves(list);
        return list;
    }
    // Appends the knight, rook and bishop promotions of every queen promotion in the list.
    void AddUnderpromotions(MoveList& list) const;
    Bitboard AttackersTo(Square s, Color c) const;
    bool IsPseudoLegal(Move m) const;

    // Making moves, check and draw detection. A search names its table in prefetchFrom: the child's
    // cluster is then fetched while the attack maps are built.
    bool ApplyMove(Move m, const TranspositionTable* prefetchFrom = nullptr);
    // Perft's last ply, where the child is only counted: the move is made on the board with its hash,
    // castling rights, en-passant square, king squares and side to move, and its legality judged from
    // the parent's attack maps and pins (from the new board in check, for castling and en passant).
    // The piece-square score, pawn key, material, counters, captured piece and last move stay the
    // parent's, the derived state (attack maps, pins, pawn entry, drawn result) is not computed and the
    // transposition table is not touched. Same result as ApplyMove; the child serves for nothing but its
    // placement and hash, to be counted or to have leaf moves made from it (ApplyMoveBeforeLeaves).
    // Only for a child (Position(parent)) of a parent with its derived state. Inline, in
    // board/makemove.h.
    bool ApplyLeafMove(Move m);
    // Perft's last ply but one, whose children are all leaves: the move is made and judged as
    // ApplyLeafMove does, and a legal child gets only what its leaf moves are generated and judged
    // from: the attacks of each piece of the side to move, the squares the other side attacks and the
    // pins against the side to move's king. Under the same conditions as ApplyLeafMove.
    bool ApplyMoveBeforeLeaves(Move m);
    void ApplyNullMove(Square epSquare, Move lastMove);
    bool GivesCheck(Move m) const;
    ::Result GetResult();
    bool IsRepetition() const;
    bool HasEvasion() const;
    bool HasLegalMove() const;
    bool FewFlightSquares() const;

    // Static exchange evaluation.
    Value StaticExchange(Move m) const;
    Value StaticExchangeSign(Move m) const;

    // Convenience queries.
    bool Checked() const { return (AttackedByThem & PieceBB[KING] & OccupiedByColor[SideToMove]) != 0; }
    Bitboard Occupied() const { return OccupiedByColor[WHITE] | OccupiedByColor[BLACK]; }
    Bitboard Pieces(PieceType t, Color c) const { return PieceBB[t] & OccupiedByColor[c]; }
    Bitboard Empty() const { return ~Occupied(); }
    Color Side() const { return Color(SideToMove); }

    // Fields, in the order of the design.
    Bitboard OccupiedByColor[2];
    Bitboard PieceBB[6];
    uint64_t Hash;
    uint32_t MaterialKey;
    uint64_t PawnKey;
    uint8_t EPSquare;
    uint8_t CastlingRights;
    uint8_t DrawPlyCount;
    uint8_t SideToMove;
    int32_t Ply;
    uint8_t Board[64];
    const CastlingRules* Rules; // those of the game, shared by all its positions
    Eval PsqScore;
    uint8_t KingSquare[2];
    struct MaterialEntry* MaterialEntry;
    // The table slot of PawnKey, which may hold another structure until the evaluation reads it;
    // while the evaluation runs, its private verified copy.
    struct PawnEntry* PawnEntry;
    Position* Previous;
    Bitboard AttacksFrom[64]; // of each knight, bishop, rook, queen and king; pawns use PawnAttacks
    Bitboard AttackedByThem;
    Bitboard AttackedByUs;
    Bitboard DoubleAttacks[2];
    Bitboard AttacksByPiece[12];
    Bitboard Blockers[2];
    Bitboard KingSliders[2];
    int32_t Result;
    Move LastMove;
    uint8_t CapturedPiece;

  private:
    void ResetNode();
    const char* ReadFen(const std::string& fen);
    bool EnPassantEvasionExists() const;
    // The attack maps CalculateAttacks keeps: all of them, the attacks of each piece and their union,
    // or the union alone.
    enum class AttackMaps { ALL, EACH_PIECE, UNION };
    template <Color C, AttackMaps Kept = AttackMaps::ALL> Bitboard CalculateAttacks();
    void UpdateAttacksBeforeLeaves();
    void CalculatePins();
    void CalculatePins(Color c);
    template <bool Leaf> void PlayOnBoard(const Position& before, Move m);
    bool IsAttacked(Square s, Color by) const;
    void SetEPSquare(Square s);
    void ReplaceEPSquare(Square old, Square s);
    template <bool Leaf = false> void AddPiece(Piece p, Square s);
    template <bool Leaf> void RemovePiece(Piece p, Square s);
    template <bool Leaf> void MovePiece(Piece p, Square from, Square to);
    void UpdateCastlingRights(const Position& before, Square from, Square to);
    void UpdateMaterialAfterCapture(Piece captured);
    // The kind generators write from m on and return the end; those that can add a queen
    // promotion set promotions when they do.
    using Generator = ValuatedMove* (Position::*)(ValuatedMove*, bool&) const;
    template <Generator White, Generator Black> ValuatedMove* Generate(MoveList& list, bool fresh) const;
    template <Color Us> ValuatedMove* PawnCaptures(ValuatedMove* m, Bitboard victims, bool& promotions) const;
    template <Color Us> ValuatedMove* PawnPushes(ValuatedMove* m, Bitboard pawns, Bitboard target) const;
    template <Color Us>
    ValuatedMove* PromotionPushes(ValuatedMove* m, Bitboard target, bool& promotions) const;
    template <Color Us> ValuatedMove* EnPassants(ValuatedMove* m) const;
    template <Color Us> ValuatedMove* GoodCaptures(ValuatedMove* m, bool& promotions) const;
    template <Color Us> ValuatedMove* BadCaptures(ValuatedMove* m, bool& promotions) const;
    template <Color Us> ValuatedMove* Quiets(ValuatedMove* m, bool& promotions) const;
    template <Color Us> ValuatedMove* Evasions(ValuatedMove* m, bool& promotions) const;
    template <Color Us> ValuatedMove* QuietChecks(ValuatedMove* m, bool& promotions) const;
    template <Color Us> ValuatedMove* All(ValuatedMove* m, bool& promotions) const;
    template <Color Us> ValuatedMove* Castlings(ValuatedMove* m, bool onlyChecks) const;
};

// Defined here: a child is built for every move made, and the copy inlines into its caller.
inline Position::Position(const Position* parent) {
    ResetNode();
    // Everything from OccupiedByColor through PawnEntry is one block of whole cache lines: a copy of
    // constant size in aligned, non-overlapping full-width stores, which the compiler inlines.
    constexpr size_t copied =
        offsetof(Position, PawnEntry) + sizeof(PawnEntry) - offsetof(Position, OccupiedByColor);
    static_assert(offsetof(Position, OccupiedByColor) == 0 && copied % 64 == 0);
    std::memcpy(static_cast<void*>(OccupiedByColor), parent->OccupiedByColor, copied);
    Previous = const_cast<Position*>(parent);
}

inline void Position::ResetNode() {
    Hash = ZobristSide;
    PsqScore = EVAL_ZERO;
    Previous = nullptr;
    MaterialEntry = nullptr;
    PawnEntry = nullptr;
    DoubleAttacks[WHITE] = DoubleAttacks[BLACK] = 0;
    Blockers[WHITE] = Blockers[BLACK] = 0;
    Result = UNKNOWN;
    LastMove = MOVE_NONE;
    CapturedPiece = BLANK;
    Ply = 0;
}

uint32_t CalculateMaterialKey(const Position& pos);
bool IsUnusualMaterial(const Position& pos);
