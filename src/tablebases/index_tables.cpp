/*
 * Fills the lookup tables that number king pairs, piece groups and leading pawns. Later steps read
 * earlier ones: king pairs need TriangleIndex, and the pawn tables need BinomialTable and
 * PawnSquareOrder. InitIndexTables must run before ParseTableHeader, which takes its group
 * multipliers from these tables and would otherwise multiply by zeros.
 */
#include "tablebases/index_tables.h"

#include <cstdlib>
#include <vector>

int DiagonalIndex[64];
int TriangleIndex[64];
int KingPairIndex[10][64];
uint64_t BinomialTable[6][64];
int PawnSquareOrder[64];
uint64_t LeadPawnIndex[TB_MAX_LEADING_PAWNS + 1][64];
uint64_t LeadPawnTableSize[TB_MAX_LEADING_PAWNS + 1][4];

namespace {

bool Touching(int a, int b) { return std::abs((a & 7) - (b & 7)) <= 1 && std::abs((a >> 3) - (b >> 3)) <= 1; }

} // namespace

void InitIndexTables() {
    for (int s = 0, n = 0; s < 64; ++s) DiagonalIndex[s] = OffDiagonal(s) < 0 ? n++ : 0;

    int n = 0;
    for (int s = 0; s < 64; ++s) {
        TriangleIndex[s] = 0;
        if ((s & 7) <= 3 && (s >> 3) <= 3 && OffDiagonal(s) < 0) TriangleIndex[s] = n++;
    }
    for (int s : {0, 9, 18, 27}) TriangleIndex[s] = n++;

    // Pairs with both kings on the diagonal are numbered after all others.
    int code = 0;
    std::vector<std::pair<int, int>> bothOnDiagonal;
    for (auto& row : KingPairIndex)
        for (int& entry : row) entry = 0;
    for (int i = 0; i < 10; ++i)
        for (int s1 = 0; s1 < 64; ++s1) {
            // Squares above the diagonal also hold 0 in TriangleIndex, so the geometry tests are
            // needed to tell them from b1.
            const bool inClass =
                (s1 & 7) <= 3 && (s1 >> 3) <= 3 && OffDiagonal(s1) <= 0 && TriangleIndex[s1] == i;
            if (!inClass || (i == 0 && s1 != 1)) continue;
            for (int s2 = 0; s2 < 64; ++s2) {
                if (Touching(s1, s2)) continue; // the same square or next to it
                // Mirroring along the diagonal keeps the first king in place, so a second king
                // above it is the same case as one below.
                if (OffDiagonal(s1) == 0 && OffDiagonal(s2) > 0) continue;
                if (OffDiagonal(s1) == 0 && OffDiagonal(s2) == 0)
                    bothOnDiagonal.emplace_back(i, s2);
                else
                    KingPairIndex[i][s2] = code++;
            }
        }
    // The 21 pairs kept back take codes 441 to 461.
    for (auto [i, s2] : bothOnDiagonal) KingPairIndex[i][s2] = code++;

    for (auto& row : BinomialTable)
        for (auto& entry : row) entry = 0;
    BinomialTable[0][0] = 1;
    // Pascal's rule: [2][4] = [2][3] + [1][3] = 3 + 3 = 6.
    for (int k = 0; k < 6; ++k)
        for (int m = 1; m < 64; ++m)
            BinomialTable[k][m] = BinomialTable[k][m - 1] + (k > 0 ? BinomialTable[k - 1][m - 1] : 0);

    for (int& entry : PawnSquareOrder) entry = 0;
    int available = 47;
    for (int file = 0; file < 4; ++file)
        for (int rank = 1; rank <= 6; ++rank) {
            const int s = 8 * rank + file;
            PawnSquareOrder[s] = available--;
            PawnSquareOrder[s ^ 7] = available--;
        }

    for (auto& row : LeadPawnIndex)
        for (auto& entry : row) entry = 0;
    for (int k = 1; k <= TB_MAX_LEADING_PAWNS; ++k)
        for (int file = 0; file < 4; ++file) {
            // Restarts for each file, as each leading-pawn file has its own section.
            uint64_t index = 0;
            for (int rank = 1; rank <= 6; ++rank) {
                const int s = 8 * rank + file;
                LeadPawnIndex[k][s] = index;
                // The other k - 1 pawns stand on squares ranked below the leader's. For k = 2, a
                // leader on a2 leaves 47 choices, so a3 starts at 47; file a totals 47 + 45 + 43 +
                // 41 + 39 + 37 = 252.
                index += BinomialTable[k - 1][PawnSquareOrder[s]];
            }
            LeadPawnTableSize[k][file] = index;
        }
}
