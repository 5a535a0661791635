#include "board/position.h"

#include <algorithm>
#include <cstring>

#include "board/makemove.h"
#include "board/zobrist.h"
#include "eval/material_table.h"
#include "eval/pawns.h"

int GameHistoryPlies = 0;

namespace {

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

uint32_t CalculateMaterialKey(const Position& pos) {
    int key = int(MATERIAL_KEY_BASE);
    for (Piece p = 0; p < 10; ++p)
        key += popcount(pos.Pieces(TypeOf(p), ColorOf(p))) * MATERIAL_KEY_FACTOR[p];
    return uint32_t(key);
}

bool IsUnusualMaterial(const Position& pos) {
    for (Color c : {WHITE, BLACK})
        if (popcount(pos.Pieces(QUEEN, c)) > 1 || popcount(pos.Pieces(ROOK, c)) > 2 ||
            popcount(pos.Pieces(BISHOP, c)) > 2 || popcount(pos.Pieces(KNIGHT, c)) > 2)
            return true;
    return false;
}

Position::Position() : Rules(&STANDARD_CASTLING) {
    ResetNode();
    (void)LoadFen(START_FEN);
}

Position::Position(const std::string& fen) : Rules(&STANDARD_CASTLING) {
    ResetNode();
    if (!LoadFen(fen)) (void)LoadFen(START_FEN);
}

FenResult Position::LoadFen(const std::string& fen) {
    Position scratch = *this;
    if (const char* reason = scratch.ReadFen(fen)) return {reason};
    *this = scratch;
    // Written only when it changes: threads that read FEN side by side (the tuning tool) then
    // never write it.
    if (GameHistoryPlies != 0) GameHistoryPlies = 0;
    return {};
}

// The reason the text is rejected, or nullptr when it was read.
const char* Position::ReadFen(const std::string& fen) {
    std::fill(std::begin(Board), std::end(Board), uint8_t(BLANK));
    for (auto& b : PieceBB) b = 0;
    OccupiedByColor[WHITE] = OccupiedByColor[BLACK] = 0;
    EPSquare = SQUARE_NONE;
    DrawPlyCount = 0;
    SideToMove = WHITE;
    CastlingRights = 0;
    Hash = ZobristSide;
    PsqScore = EVAL_ZERO;
    Previous = nullptr;
    LastMove = MOVE_NONE;
    CapturedPiece = BLANK;
    Result = UNKNOWN;

    size_t i = 0;
    const size_t n = fen.size();

    // Placement, from a8: exactly eight ranks of exactly eight squares.
    int rank = 7, file = 0;
    for (; i < n && !IsSpace(fen[i]); ++i) {
        char c = fen[i];
        if (c >= '0' && c <= '9') {
            file += c - '0';
            if (file > 8) return "a rank of more than eight squares";
        } else if (c == '/') {
            if (file != 8) return "a rank of fewer than eight squares";
            if (rank == 0) return "more than eight ranks";
            --rank;
            file = 0;
        } else if (const char* letter = std::strchr(PIECE_LETTERS, c); letter && c) {
            if (file >= 8) return "a rank of more than eight squares";
            AddPiece(Piece(letter - PIECE_LETTERS), MakeSquare(file, rank));
            ++file;
        }
    }
    if (rank != 0) return "fewer than eight ranks";
    if (file != 8) return "a rank of fewer than eight squares";
    for (Color c : {WHITE, BLACK}) {
        if (popcount(Pieces(KING, c)) != 1) return "not one king a side";
        if (popcount(OccupiedByColor[c]) > 16) return "more than 16 pieces a side";
        if (popcount(Pieces(PAWN, c)) > 8) return "more than 8 pawns a side";
        KingSquare[c] = uint8_t(lsb(Pieces(KING, c)));
    }
    if (PieceBB[PAWN] & (RankMask[0] | RankMask[7])) return "a pawn on the first or last rank";

    // Side to move.
    if (i < n) ++i;
    if (i < n) {
        if (fen[i] != 'w') {
            SideToMove = BLACK;
            Hash ^= ZobristSide;
        }
        ++i;
    }

    // Castling rights. The geometry starts from the standard squares at every reading: a game's
    // castling rules come from its own FEN alone.
    if (i < n) ++i;
    Square kingSquare[2] = {E1, E8};
    Square rookSquare[4] = {H1, A1, H8, A8};
    for (; i < n && !IsSpace(fen[i]); ++i) {
        char c = fen[i];
        Color color = (c >= 'a' && c <= 'z') ? BLACK : WHITE;
        char upper = char(color == BLACK ? c - 32 : c);
        Square king = KingSquare[color];
        int backRank = color == WHITE ? 0 : 7;
        bool known = upper == 'K' || upper == 'Q' || (upper >= 'A' && upper <= 'H');
        // A right needs the king on its own back rank; any other letter is ignored.
        if (!known || RankOf(king) != backRank) continue;
        int index;
        Square rook = SQUARE_NONE;
        if (upper == 'K' || upper == 'Q') {
            // The outermost rook on that side of the king, as X-FEN reads these letters.
            index = 2 * color + (upper == 'Q');
            int step = upper == 'K' ? -1 : 1;
            for (int f = upper == 'K' ? 7 : 0; f != FileOf(king); f += step)
                if (Board[MakeSquare(f, backRank)] == MakePiece(ROOK, color)) {
                    rook = MakeSquare(f, backRank);
                    break;
                }
        } else {
            int f = upper - 'A';
            index = 2 * color + (f < FileOf(king));
            if (Board[MakeSquare(f, backRank)] == MakePiece(ROOK, color)) rook = MakeSquare(f, backRank);
        }
        // A right without its rook could never be used: it is dropped, so that the key and the FEN
        // written back do not carry it.
        if (rook == SQUARE_NONE) continue;
        rookSquare[index] = rook;
        kingSquare[color] = king;
        CastlingRights |= uint8_t(1 << index);
    }
    Hash ^= ZobristCastle[0] ^ ZobristCastle[CastlingRights & 15];
    Rules = &CastlingRules::For(kingSquare, rookSquare);

    // En passant: kept only where a capture onto it is possible (our pawn beside theirs, which just
    // passed the empty square), so that the key equals the book key and no capture can go astray.
    if (i < n) ++i;
    if (i + 1 < n && fen[i] >= 'a' && fen[i] <= 'h' && (fen[i + 1] == '3' || fen[i + 1] == '6')) {
        Color us = Side();
        int f = fen[i] - 'a';
        Square ep = MakeSquare(f, fen[i + 1] - '1');
        Square pushed = us == WHITE ? ep - 8 : ep + 8;
        bool rightRank = RankOf(ep) == (us == WHITE ? 5 : 2);
        if (rightRank && Board[pushed] == MakePiece(PAWN, ~us) && Board[ep] == BLANK &&
            (EnPassantNeighbours[us == WHITE ? 1 : 0][f] & Pieces(PAWN, us)))
            SetEPSquare(ep);
        i += 2;
    } else {
        while (i < n && !IsSpace(fen[i])) ++i;
    }

    // Half-move counter: leading digits of the next token; the move number is not read.
    while (i < n && IsSpace(fen[i])) ++i;
    int count = 0;
    for (; i < n && fen[i] >= '0' && fen[i] <= '9'; ++i) count = std::min(255, count * 10 + (fen[i] - '0'));
    DrawPlyCount = uint8_t(count);

    for (auto& a : AttacksFrom) a = 0;
    PawnKey = 0;
    for (Bitboard pawns = PieceBB[PAWN]; pawns; pawns &= pawns - 1)
        PawnKey ^= ZobristPiece[Board[lsb(pawns)]][lsb(pawns)];
    UpdateAttacks();
    // The side that has just moved may not stand in check.
    if (AttackedByUs & Pieces(KING, ~Side())) return "the side that has just moved stands in check";
    Ply = 0;
    PawnEntry = ProbePawnEntry(*this);
    if (IsUnusualMaterial(*this)) {
        MaterialKey = MATERIAL_KEY_UNUSUAL;
        MaterialEntry = BuildFallbackEntry(*this);
    } else {
        MaterialKey = CalculateMaterialKey(*this);
        MaterialEntry = GetMaterialEntry(MaterialKey);
    }
    return nullptr;
}

std::string Position::Fen() const {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            Piece p = Board[MakeSquare(file, rank)];
            if (p == BLANK) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty), empty = 0;
            fen += PIECE_LETTERS[p];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += SideToMove == WHITE ? " w " : " b ";
    if (!(CastlingRights & 15)) fen += '-';
    static constexpr char LETTER[4] = {'K', 'Q', 'k', 'q'};
    for (int c = 0; c < 4; ++c) {
        if (!(CastlingRights & (1 << c))) continue;
        Color color = Color(c / 2);
        char letter = LETTER[c];
        if (Rules->chess960) {
            // K and Q name the outermost rook on their side; any other castling rook is named by its
            // file (a rook of that colour stands beyond it on the back rank).
            const int rookFile = FileOf(Rules->rookSquare[c]);
            Bitboard beyond = 0;
            for (int f = (c & 1) ? 0 : rookFile + 1; f < ((c & 1) ? rookFile : 8); ++f)
                beyond |= 1ull << MakeSquare(f, color == WHITE ? 0 : 7);
            if (Pieces(ROOK, color) & beyond) letter = char((color == WHITE ? 'A' : 'a') + rookFile);
        }
        fen += letter;
    }
    if (EPSquare == SQUARE_NONE) {
        fen += " - ";
    } else {
        fen += ' ';
        fen += char('a' + FileOf(EPSquare));
        fen += char('1' + RankOf(EPSquare));
        fen += ' ';
    }
    fen += std::to_string(DrawPlyCount) + " 1";
    return fen;
}

void Position::CopyDerivedState(const Position& other) {
    std::memcpy(AttacksFrom, other.AttacksFrom, sizeof(AttacksFrom));
    std::memcpy(AttacksByPiece, other.AttacksByPiece, sizeof(AttacksByPiece));
    AttackedByThem = other.AttackedByThem;
    AttackedByUs = other.AttackedByUs;
    LastMove = other.LastMove;
    Blockers[WHITE] = other.Blockers[WHITE];
    Blockers[BLACK] = other.Blockers[BLACK];
    KingSliders[WHITE] = other.KingSliders[WHITE];
    KingSliders[BLACK] = other.KingSliders[BLACK];
}

template <Color C, Position::AttackMaps Kept> Bitboard Position::CalculateAttacks() {
    constexpr bool allMaps = Kept == AttackMaps::ALL;
    const Bitboard occupied = Occupied();
    const Bitboard own = OccupiedByColor[C];
    Bitboard all = 0, twice = 0;
    // One set of attacks joins the running union; squares the union already holds are attacked twice.
    auto join = [&](Bitboard attacks) {
        if constexpr (allMaps) twice |= all & attacks;
        all |= attacks;
    };
    // One kind of piece: each attack set is also kept per square and per piece.
    auto kind = [&](PieceType t, auto attacksOf) {
        Bitboard byPiece = 0;
        for (Bitboard b = PieceBB[t] & own; b; b &= b - 1) {
            const Square s = lsb(b);
            const Bitboard attacks = attacksOf(s);
            if constexpr (Kept != AttackMaps::UNION) AttacksFrom[s] = attacks;
            byPiece |= attacks;
            join(attacks);
        }
        if constexpr (allMaps) AttacksByPiece[MakePiece(t, C)] = byPiece;
    };
    kind(ROOK, [&](Square s) { return RookTargets(s, occupied); });
    kind(BISHOP, [&](Square s) { return BishopTargets(s, occupied); });
    kind(QUEEN, [&](Square s) { return QueenTargets(s, occupied); });
    kind(KNIGHT, [](Square s) { return KnightAttacks[s]; });
    kind(KING, [](Square s) { return KingAttacks[s]; });
    // Pawns all at once: every pawn's two captures are one square of each shifted set, so a square
    // in both sets is attacked by two pawns.
    const Bitboard pawns = PieceBB[PAWN] & own;
    const Bitboard west = C == WHITE ? (pawns & ~FileMask[0]) << 7 : (pawns & ~FileMask[0]) >> 9;
    const Bitboard east = C == WHITE ? (pawns & ~FileMask[7]) << 9 : (pawns & ~FileMask[7]) >> 7;
    if constexpr (allMaps) twice |= west & east;
    join(west | east);
    if constexpr (allMaps) {
        AttacksByPiece[MakePiece(PAWN, C)] = west | east;
        DoubleAttacks[C] = twice;
    }
    return all;
}

void Position::UpdateAttacks() {
    const Bitboard white = CalculateAttacks<WHITE>(), black = CalculateAttacks<BLACK>();
    AttackedByUs = Side() == WHITE ? white : black;
    AttackedByThem = Side() == WHITE ? black : white;
    CalculatePins();
}

void Position::CalculatePins() {
    CalculatePins(WHITE);
    CalculatePins(BLACK);
}

void Position::CalculatePins(Color c) {
    const Square k = KingSquare[c];
    const Color them = ~c;
    Blockers[c] = 0;
    KingSliders[c] = ((Pieces(ROOK, them) | Pieces(QUEEN, them)) & RookEmptyAttacks[k]) |
                     ((Pieces(BISHOP, them) | Pieces(QUEEN, them)) & BishopEmptyAttacks[k]);
    const Bitboard occupied = Occupied();
    for (Bitboard sliders = KingSliders[c]; sliders; sliders &= sliders - 1) {
        Bitboard between = InBetween[lsb(sliders)][k] & occupied;
        if (between && !(between & (between - 1))) Blockers[c] |= between;
    }
}

// What the moves of a node whose children are all leaves are generated and judged from: the attacks
// of each piece of the side to move, only the union of the other side's (where the king may not go)
// and the pins against the side to move's king.
void Position::UpdateAttacksBeforeLeaves() {
    if (Side() == WHITE) {
        AttackedByUs = CalculateAttacks<WHITE, AttackMaps::EACH_PIECE>();
        AttackedByThem = CalculateAttacks<BLACK, AttackMaps::UNION>();
    } else {
        AttackedByUs = CalculateAttacks<BLACK, AttackMaps::EACH_PIECE>();
        AttackedByThem = CalculateAttacks<WHITE, AttackMaps::UNION>();
    }
    CalculatePins(Side());
}
