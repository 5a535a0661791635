#include "tablebases/header.h"

#include <algorithm>
#include <vector>

#include "tablebases/index_tables.h"

namespace {

// Sequential reader over the table data (the file after its 4-byte magic number) that refuses to
// step past its end. Alignment refers to offsets in the file, the magic number included.
class Reader {
  public:
    Reader(const uint8_t* start, size_t length) : base(start), size(length) {}

    bool Failed() const { return failed; }
    const uint8_t* Here() const { return base + pos; }
    size_t Position() const { return pos; }

    // Steps over count bytes and returns where they start, or none when they run past the end.
    const uint8_t* Take(uint64_t count) {
        if (failed || count > size - pos) {
            failed = true;
            return nullptr;
        }
        const uint8_t* start = base + pos;
        pos += size_t(count);
        return start;
    }
    uint8_t Byte() {
        const uint8_t* p = Take(1);
        return p ? *p : 0;
    }
    uint16_t Word() {
        const uint8_t* p = Take(2);
        return p ? uint16_t(p[0] | p[1] << 8) : 0;
    }
    uint32_t Long() {
        const uint8_t* p = Take(4);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    }
    // Pads so that the file offset becomes a multiple of alignment. Padding may reach past the end
    // of a file whose last section has no blocks; only a later Take of data fails then.
    void Align(size_t alignment) {
        const size_t fileOffset = pos + 4;
        pos = std::min(size, pos + (alignment - fileOffset % alignment) % alignment);
    }

  private:
    const uint8_t* base;
    size_t size;
    size_t pos = 0;
    bool failed = false;
};

// Syzygy piece codes (1 pawn .. 6 king, +8 for Black) as engine Pieces; -1 for the unused codes.
constexpr int8_t CODE_TO_PIECE[16] = {-1,
                                      MakePiece(PAWN, WHITE),
                                      MakePiece(KNIGHT, WHITE),
                                      MakePiece(BISHOP, WHITE),
                                      MakePiece(ROOK, WHITE),
                                      MakePiece(QUEEN, WHITE),
                                      MakePiece(KING, WHITE),
                                      -1,
                                      -1,
                                      MakePiece(PAWN, BLACK),
                                      MakePiece(KNIGHT, BLACK),
                                      MakePiece(BISHOP, BLACK),
                                      MakePiece(ROOK, BLACK),
                                      MakePiece(QUEEN, BLACK),
                                      MakePiece(KING, BLACK),
                                      -1};

// The section lists exactly the record's men.
bool ListsMaterial(const TablebaseRecord& record, const TableSection& section) {
    int counts[12] = {};
    for (int i = 0; i < record.pieceCount; ++i) ++counts[section.pieces[i]];
    for (int p = 0; p < 12; ++p)
        if (counts[p] != record.material[p]) return false;
    return true;
}

// Splits the section's pieces into index groups and gives each group its multiplier; order0 and
// order1 are the encoding positions of the leading group and of the other colour's pawns.
bool SetGroups(const TablebaseRecord& record, TableSection& section, int order0, int order1, int file) {
    const int count = record.pieceCount;
    const bool bothPawns = record.hasPawns && record.pawnCounts[1] > 0;
    int groups = 0;
    if (record.hasPawns) {
        // The leading pawns: the run of pawns of one colour at the front.
        if (TypeOf(section.pieces[0]) != PAWN) return false;
        int length = 1;
        while (length < count && section.pieces[length] == section.pieces[0]) ++length;
        if (length > TB_MAX_LEADING_PAWNS || length != record.material[section.pieces[0]]) return false;
        section.groupLen[groups++] = uint8_t(length);
    } else {
        section.groupLen[groups++] = uint8_t(record.hasSinglePiece ? 3 : 2);
    }
    for (int i = section.groupLen[0]; i < count; ++i) {
        if (i > section.groupLen[0] && section.pieces[i] == section.pieces[i - 1])
            ++section.groupLen[groups - 1];
        else
            section.groupLen[groups++] = 1;
    }
    section.groupLen[groups] = 0;
    if (bothPawns) {
        // The second group must be every pawn of the other colour.
        const Piece other = section.pieces[0] ^ 1;
        if (groups < 2 || section.pieces[section.groupLen[0]] != other ||
            section.groupLen[1] != record.material[other])
            return false;
    }

    const int len0 = section.groupLen[0];
    int next = bothPawns ? 2 : 1;
    int freeSquares = 64 - len0 - (bothPawns ? section.groupLen[1] : 0);
    bool leadingSet = false, pawnsSet = !bothPawns;
    uint64_t multiplier = 1;
    for (int k = 0; next < groups || k == order0 || k == order1; ++k) {
        if (k == order0) {
            section.groupIdx[0] = multiplier;
            multiplier *= record.hasPawns         ? LeadPawnTableSize[len0][file]
                          : record.hasSinglePiece ? 31332
                                                  : 462;
            leadingSet = true;
        } else if (k == order1) {
            section.groupIdx[1] = multiplier;
            multiplier *= BinomialTable[section.groupLen[1]][48 - len0];
            pawnsSet = true;
        } else {
            if (next >= groups || section.groupLen[next] > 5) return false;
            section.groupIdx[next] = multiplier;
            multiplier *= BinomialTable[section.groupLen[next]][freeSquares];
            freeSquares -= section.groupLen[next++];
        }
    }
    if (!leadingSet || !pawnsSet || multiplier == 0) return false;
    section.groupIdx[groups] = multiplier;
    section.tableSize = multiplier;
    return true;
}

// The compression header of one section: block and index geometry and the canonical Huffman code.
bool ReadCompressionHeader(Reader& in, TableSection& section) {
    section.flags = in.Byte();
    if (section.flags & TB_FLAG_SINGLE_VALUE) {
        section.minSymLen = in.Byte();
        section.blocksNum = section.blockLengthSize = section.sparseIndexSize = 0;
        return !in.Failed();
    }
    const int blockLog = in.Byte(), spanLog = in.Byte();
    const int padding = in.Byte();
    section.blocksNum = in.Long();
    section.maxSymLen = in.Byte();
    section.minSymLen = in.Byte();
    if (in.Failed() || blockLog > 30 || spanLog > 30 || section.minSymLen < 1 ||
        section.maxSymLen < section.minSymLen || section.maxSymLen > 32)
        return false;
    section.blockSize = uint64_t(1) << blockLog;
    section.span = uint64_t(1) << spanLog;
    section.blockLengthSize = section.blocksNum + padding;
    section.sparseIndexSize = (section.tableSize + section.span - 1) / section.span;

    const int lengths = section.maxSymLen - section.minSymLen + 1;
    section.lowestSym.assign(lengths, 0);
    for (auto& sym : section.lowestSym) sym = in.Word();
    section.base64.assign(lengths, 0);
    for (int i = lengths - 2; i >= 0; --i)
        section.base64[i] = (section.base64[i + 1] + section.lowestSym[i] - section.lowestSym[i + 1]) / 2;
    for (int i = 0; i < lengths; ++i) section.base64[i] <<= 64 - i - section.minSymLen;

    const int symbols = in.Word();
    section.symTree = in.Take(3 * uint64_t(symbols));
    in.Take(symbols & 1);
    if (in.Failed()) return false;

    // The decoder gives a bit pattern the first length whose base it reaches, so the codes of a
    // length run from its base up to the lowest base before it; each must name a symbol.
    uint64_t top = ~uint64_t(0); // the highest pattern the shorter lengths leave over
    for (int i = 0; i < lengths; ++i) {
        if (section.base64[i] > top) continue; // no codes of this length
        const uint64_t last = (top - section.base64[i]) >> (64 - i - section.minSymLen); // its last code
        if (last + section.lowestSym[i] >= uint64_t(symbols)) return false;
        if (section.base64[i] == 0) break; // every pattern has its length
        top = section.base64[i] - 1;
    }

    // Expansion lengths from the tree, without recursion; a malformed tree (a cycle, a child out of
    // range, a symbol longer than any block) rejects the file.
    auto left = [&](int s) {
        const uint8_t* p = section.symTree + 3 * s;
        return p[0] | (p[1] & 0xF) << 8;
    };
    auto right = [&](int s) {
        const uint8_t* p = section.symTree + 3 * s;
        return p[1] >> 4 | p[2] << 4;
    };
    section.symLen.assign(symbols, 0);
    std::vector<uint8_t> state(symbols, 0); // 0 new, 1 open (on the current path), 2 done
    std::vector<int> stack;
    for (int root = 0; root < symbols; ++root) {
        if (state[root] == 2) continue;
        stack.assign(1, root);
        while (!stack.empty()) {
            const int s = stack.back();
            if (state[s] == 2) {
                stack.pop_back();
                continue;
            }
            if (right(s) == 0xFFF) { // a leaf
                section.symLen[s] = 0;
                state[s] = 2;
                stack.pop_back();
                continue;
            }
            const int l = left(s), r = right(s);
            if (l >= symbols || r >= symbols) return false;
            if (state[s] == 0) {
                state[s] = 1;
                for (int child : {l, r}) {
                    if (state[child] == 1) return false;
                    if (state[child] == 0) stack.push_back(child);
                }
                continue;
            }
            const int length = section.symLen[l] + section.symLen[r] + 1;
            if (length > 0xFFFF) return false;
            section.symLen[s] = uint16_t(length);
            state[s] = 2;
            stack.pop_back();
        }
    }
    return true;
}

} // namespace

bool ParseTableHeader(TablebaseRecord& record) {
    Reader in(record.viewBase, record.viewSize);
    const int sides = record.Sides(), files = record.Files();
    const bool bothPawns = record.hasPawns && record.pawnCounts[1] > 0;

    const uint8_t flags = in.Byte();
    if (in.Failed() || bool(flags & 2) != record.hasPawns) return false;
    if (record.type == WDL_TABLE && bool(flags & 1) != (sides == 2)) return false;
    if (record.pieceCount < 3 || record.pieceCount > TB_MAX_PIECES) return false;

    for (int f = 0; f < files; ++f) {
        const uint8_t order = in.Byte();
        const uint8_t pawnOrder = bothPawns ? in.Byte() : 0xFF;
        for (int k = 0; k < record.pieceCount; ++k) {
            const uint8_t codes = in.Byte();
            for (int side = 0; side < sides; ++side) {
                const int8_t piece = CODE_TO_PIECE[side ? codes >> 4 : codes & 0xF];
                if (piece < 0) return false;
                record.sections[side][f].pieces[k] = piece;
            }
        }
        if (in.Failed()) return false;
        for (int side = 0; side < sides; ++side) {
            TableSection& section = record.sections[side][f];
            const int order0 = side ? order >> 4 : order & 0xF;
            const int order1 = side ? pawnOrder >> 4 : pawnOrder & 0xF;
            if (!ListsMaterial(record, section) || !SetGroups(record, section, order0, order1, f))
                return false;
            // The probe takes the leading pawns from the first section.
            if (record.hasPawns && (section.pieces[0] != record.sections[0][0].pieces[0] ||
                                    section.groupLen[0] != record.sections[0][0].groupLen[0]))
                return false;
        }
    }
    in.Align(2);

    for (int f = 0; f < files; ++f)
        for (int side = 0; side < sides; ++side)
            if (!ReadCompressionHeader(in, record.sections[side][f])) return false;

    if (record.type == DTZ_TABLE) {
        record.map = in.Here();
        for (int f = 0; f < files; ++f) {
            TableSection& section = record.sections[0][f];
            if (!(section.flags & TB_FLAG_MAPPED)) continue;
            for (int i = 0; i < 4; ++i) {
                section.mapLen[i] = in.Byte();
                section.mapIdx[i] = uint32_t(in.Position() - size_t(record.map - record.viewBase));
                in.Take(section.mapLen[i]);
            }
        }
        in.Align(2);
    }

    for (int f = 0; f < files; ++f)
        for (int side = 0; side < sides; ++side) {
            TableSection& section = record.sections[side][f];
            section.sparseIndex = in.Take(6 * section.sparseIndexSize);
        }
    for (int f = 0; f < files; ++f)
        for (int side = 0; side < sides; ++side) {
            TableSection& section = record.sections[side][f];
            section.blockLength = in.Take(2 * section.blockLengthSize);
        }
    for (int f = 0; f < files; ++f)
        for (int side = 0; side < sides; ++side) {
            TableSection& section = record.sections[side][f];
            in.Align(64);
            // At most 2^32 blocks of at most 2^30 bytes: the product cannot overflow.
            section.data = in.Take(section.blocksNum * section.blockSize);
        }
    return !in.Failed();
}
