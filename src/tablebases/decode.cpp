#include "tablebases/decode.h"

#include <algorithm>
#include <utility>

#include "tablebases/index_tables.h"
#include "tablebases/registry.h"

namespace {

inline uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

// Big-endian bytes of a block from offset on; bytes beyond the block read as zero (a valid block
// never needs them, a corrupt one must not read past its end).
inline uint64_t ReadBigEndian(const uint8_t* block, uint64_t blockSize, uint64_t offset, int bytes) {
    uint64_t value = 0;
    if (offset + bytes <= blockSize) {
        for (int i = 0; i < bytes; ++i) value = value << 8 | block[offset + i];
        return value;
    }
    for (int i = 0; i < bytes; ++i) value = value << 8 | (offset + i < blockSize ? block[offset + i] : 0);
    return value;
}

inline int TreeLeft(const TableSection& d, int sym) {
    const uint8_t* p = d.symTree + 3 * sym;
    return p[0] | (p[1] & 0xF) << 8;
}
inline int TreeRight(const TableSection& d, int sym) {
    const uint8_t* p = d.symTree + 3 * sym;
    return p[1] >> 4 | p[2] << 4;
}

inline Square MirrorDiagonal(Square s) { return ((s >> 3) | (s << 3)) & 63; }

// Section map class of each WDL value (index wdl + 2).
constexpr int MAP_CLASS[5] = {1, 3, 0, 2, 0};

} // namespace

bool DecompressValue(const TableSection& d, uint64_t index, int& value) {
    if (d.flags & TB_FLAG_SINGLE_VALUE) {
        value = d.minSymLen;
        return true;
    }
    const uint64_t k = index / d.span;
    if (k >= d.sparseIndexSize) return false;
    const uint8_t* entry = d.sparseIndex + 6 * k;
    uint64_t block = Read32(entry);
    int64_t offset = int64_t(Read16(entry + 4)) + int64_t(index % d.span) - int64_t(d.span / 2);

    if (block >= d.blockLengthSize) return false;
    while (offset < 0) {
        if (block == 0) return false;
        --block;
        offset += int64_t(Read16(d.blockLength + 2 * block)) + 1;
    }
    while (offset > int64_t(Read16(d.blockLength + 2 * block))) {
        offset -= int64_t(Read16(d.blockLength + 2 * block)) + 1;
        if (++block >= d.blockLengthSize) return false;
    }
    if (block >= d.blocksNum) return false;

    const uint8_t* data = d.data + block * d.blockSize;
    uint64_t read = 8; // bytes of the block taken into buf
    uint64_t buf = ReadBigEndian(data, d.blockSize, 0, 8);
    int bits = 64;
    const int symbols = int(d.symLen.size());
    int sym;
    for (;;) {
        int len = 0; // code length - minSymLen; base64 ends with 0, so this stops
        while (buf < d.base64[len]) ++len;
        // Below 2^32: the shift is at least 32, as codes are 1 to 32 bits long.
        const uint64_t code = (buf - d.base64[len]) >> (64 - len - d.minSymLen);
        if (code + d.lowestSym[len] >= uint64_t(symbols)) return false;
        sym = int(code) + d.lowestSym[len];
        if (offset < d.symLen[sym] + 1) break;
        offset -= d.symLen[sym] + 1;
        len += d.minSymLen; // at most 32, so at least one bit stays in buf
        buf <<= len;
        bits -= len;
        if (bits <= 32) {
            bits += 32;
            buf |= ReadBigEndian(data, d.blockSize, read, 4) << (64 - bits);
            read += 4;
        }
    }
    // Expansion lengths shrink towards the leaves, so the descent ends.
    while (d.symLen[sym]) {
        const int left = TreeLeft(d, sym);
        if (offset < d.symLen[left] + 1) {
            sym = left;
        } else {
            offset -= d.symLen[left] + 1;
            sym = TreeRight(d, sym);
        }
    }
    value = TreeLeft(d, sym);
    return true;
}

int ProbeTable(const Position& pos, const TablebaseRecord& record, WDLScore wdl, ProbeState& state) {
    // Tables hold the material with the first side White; read the position with colours and
    // ranks flipped when Black has that side, or when a symmetric table is probed with Black to
    // move (it stores White to move).
    const bool symmetricBlackToMove = record.key == record.keySwapped && pos.SideToMove == BLACK;
    const bool blackStronger = TBKey(pos) != record.key;
    const bool flip = symmetricBlackToMove || blackStronger;
    const int flipColor = flip ? 1 : 0, flipSquares = flip ? 56 : 0;
    const int stm = (flip ? 1 : 0) ^ pos.SideToMove;

    Square squares[TB_MAX_PIECES];
    Piece pieces[TB_MAX_PIECES];
    int size = 0, leadCount = 0, file = 0;
    Bitboard leadPawns = 0;
    auto fail = [&] {
        state = PROBE_FAIL;
        return 0;
    };

    if (record.hasPawns) {
        // The leading pawns: every pawn of the colour the table lists first; the one furthest from
        // the centre and the promotion rank leads and chooses the file section.
        const Piece lead = record.sections[0][0].pieces[0] ^ flipColor;
        leadPawns = pos.Pieces(PAWN, ColorOf(lead));
        if (popcount(leadPawns) != record.sections[0][0].groupLen[0]) return fail();
        for (Bitboard b = leadPawns; b;) {
            squares[size] = PopLsb(b) ^ flipSquares;
            pieces[size++] = lead ^ flipColor;
        }
        leadCount = size;
        int best = 0;
        for (int i = 1; i < leadCount; ++i)
            if (PawnSquareOrder[squares[i]] > PawnSquareOrder[squares[best]]) best = i;
        std::swap(squares[0], squares[best]);
        file = std::min(FileOf(squares[0]), 7 - FileOf(squares[0]));
    }

    if (record.type == DTZ_TABLE && (record.sections[0][file].flags & TB_FLAG_STM) != stm &&
        !(record.key == record.keySwapped && !record.hasPawns)) {
        state = PROBE_CHANGE_SIDE;
        return 0;
    }

    const TableSection& d = record.sections[record.type == WDL_TABLE && record.Sides() == 2 ? stm : 0][file];

    for (Bitboard b = pos.Occupied() ^ leadPawns; b;) {
        const Square s = PopLsb(b);
        if (size == record.pieceCount) return fail();
        squares[size] = s ^ flipSquares;
        pieces[size++] = pos.Board[s] ^ flipColor;
    }
    if (size != record.pieceCount) return fail();

    // Put the men in the table's order.
    for (int i = leadCount; i < size - 1; ++i)
        for (int j = i + 1; j < size; ++j)
            if (d.pieces[i] == pieces[j]) {
                std::swap(pieces[i], pieces[j]);
                std::swap(squares[i], squares[j]);
                break;
            }
    for (int i = leadCount; i < size; ++i)
        if (pieces[i] != d.pieces[i]) return fail();

    if (FileOf(squares[0]) > 3)
        for (int i = 0; i < size; ++i) squares[i] ^= 7;

    uint64_t index;
    if (record.hasPawns) {
        index = LeadPawnIndex[leadCount][squares[0]];
        std::stable_sort(squares + 1, squares + leadCount,
                         [](Square a, Square b) { return PawnSquareOrder[a] < PawnSquareOrder[b]; });
        for (int i = 1; i < leadCount; ++i) index += BinomialTable[i][PawnSquareOrder[squares[i]]];
    } else {
        if (RankOf(squares[0]) > 3)
            for (int i = 0; i < size; ++i) squares[i] ^= 56;
        // The first man of the leading group off the diagonal must stand below it.
        for (int i = 0; i < d.groupLen[0]; ++i) {
            if (!OffDiagonal(squares[i])) continue;
            if (OffDiagonal(squares[i]) > 0)
                for (int j = i; j < size; ++j) squares[j] = MirrorDiagonal(squares[j]);
            break;
        }
        if (record.hasSinglePiece) {
            const Square s0 = squares[0], s1 = squares[1], s2 = squares[2];
            const int adjust1 = s1 > s0;
            const int adjust2 = (s2 > s0) + (s2 > s1);
            if (OffDiagonal(s0))
                index = (uint64_t(TriangleIndex[s0]) * 63 + (s1 - adjust1)) * 62 + (s2 - adjust2);
            else if (OffDiagonal(s1))
                index = (6 * 63 + uint64_t(RankOf(s0)) * 28 + DiagonalIndex[s1]) * 62 + (s2 - adjust2);
            else if (OffDiagonal(s2))
                index = 6 * 63 * 62 + 4 * 28 * 62 + RankOf(s0) * 7 * 28 + (RankOf(s1) - adjust1) * 28 +
                        DiagonalIndex[s2];
            else
                index = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + RankOf(s0) * 7 * 6 +
                        (RankOf(s1) - adjust1) * 6 + (RankOf(s2) - adjust2);
        } else {
            index = KingPairIndex[TriangleIndex[squares[0]]][squares[1]];
        }
    }

    // The other groups: each a combination of squares, counted without the squares taken by the
    // groups before it (the other colour's pawns also without the first rank).
    index *= d.groupIdx[0];
    bool remainingPawns = record.hasPawns && record.pawnCounts[1] > 0;
    int start = d.groupLen[0];
    for (int g = 1; d.groupLen[g]; ++g) {
        const int length = d.groupLen[g];
        std::sort(squares + start, squares + start + length);
        uint64_t n = 0;
        for (int i = 0; i < length; ++i) {
            const Square s = squares[start + i];
            int below = 0;
            for (int j = 0; j < start; ++j) below += squares[j] < s;
            const int free = s - below - (remainingPawns ? 8 : 0);
            if (free < 0) return fail();
            n += BinomialTable[i + 1][free];
        }
        remainingPawns = false;
        index += n * d.groupIdx[g];
        start += length;
    }
    if (index >= d.tableSize) return fail();

    int value;
    if (!DecompressValue(d, index, value)) return fail();

    if (record.type == WDL_TABLE) {
        if (value > 4) return fail();
        return value - 2;
    }
    if (d.flags & TB_FLAG_MAPPED) {
        const int cls = MAP_CLASS[wdl + 2];
        if (value >= d.mapLen[cls]) return fail();
        value = record.map[d.mapIdx[cls] + value];
    }
    // Distances are stored in moves unless the section says plies; fifty-move-rule results are
    // always stored in moves.
    if ((wdl == WDL_WIN && !(d.flags & TB_FLAG_WIN_PLIES)) ||
        (wdl == WDL_LOSS && !(d.flags & TB_FLAG_LOSS_PLIES)) || wdl == WDL_CURSED_WIN ||
        wdl == WDL_BLESSED_LOSS)
        value *= 2;
    return value + 1;
}
