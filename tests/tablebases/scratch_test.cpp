/*
 * Prints what the tablebase probes return for chosen positions, how material keys spread over a
 * 4096-slot hash table, and where the parts of a mapped table lie; nothing is asserted. Tests on
 * the Scratch fixture are skipped without the reference tables. The ScratchCastle tests load none
 * themselves, so their castling probe can be compared with the fixture's.
 */
#include "board/types.h"
#include "random_positions.h"
#include "syzygy_data.h"
#include "tablebases/probe.h"
#include <iostream>
#include <set>
using namespace syzygy_test;
class Scratch : public LoadedTables {};
TEST_F(Scratch, Print) {
    std::cout << "largest " << Tablebases.TBLargest << " count " << Tablebases.WDLTables.size() << "\n";
    for (const char* fen :
         {"8/8/8/8/8/4k3/8/KQ6 w - - 0 1", "8/8/8/8/8/4k3/8/KQ6 b - - 0 1", "8/8/8/8/8/8/2k5/K2Q4 b - - 0 1",
          "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", "4k3/4P3/4K3/8/8/8/8/8 b - - 0 1",
          "7k/8/6K1/7P/8/8/8/8 w - - 0 1", "8/8/8/8/8/2k5/8/KBN5 w - - 0 1",
          "8/8/4k3/8/8/8/3p4/KR6 w - - 0 1", "8/8/4k3/8/8/8/3p4/KR6 b - - 0 1"}) {
        Position pos(fen);
        ProbeState s1, s2;
        int w = ProbeWDL(pos, s1);
        int d = ProbeDTZ(pos, s2);
        std::cout << fen << " wdl " << w << " st " << s1 << " dtz " << d << " st " << s2 << "\n";
    }
}
// Edge cases in order: Black mated, mate in one, a single legal reply to check, stalemate, and en
// passant on d6.
TEST_F(Scratch, Print2) {
    for (const char* fen :
         {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "1k6/8/1K6/8/8/8/8/7Q w - - 0 1", "k7/8/1K6/8/8/8/8/7Q b - - 0 1",
          "k7/8/1Q6/8/8/8/8/K7 b - - 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"}) {
        Position pos(fen);
        ProbeState s1, s2;
        int w = ProbeWDL(pos, s1);
        int d = ProbeDTZ(pos, s2);
        std::cout << fen << " wdl " << w << " st " << s1 << " dtz " << d << " st " << s2 << "\n";
    }
}
// Stores the keys of both colourings of each material in a trial table to see how far linear
// probing runs.
TEST(ScratchKeys, Overflow) {
    std::vector<std::pair<std::vector<int>, std::vector<int>>> combos;
    auto add = [&](std::vector<int> a, std::vector<int> b) { combos.push_back({a, b}); };
    for (int s1 = 0; s1 < 5; ++s1) {
        add({s1}, {});
        // Numbers within a side never rise, so each set of men appears once: {3, 1}, not {1, 3}.
        for (int s2 = 0; s2 <= s1; ++s2) {
            add({s1, s2}, {});
            add({s1}, {s2});
            for (int s3 = 0; s3 < 5; ++s3) add({s1, s2}, {s3});
            for (int s3 = 0; s3 <= s2; ++s3) {
                add({s1, s2, s3}, {});
                for (int s4 = 0; s4 <= s3; ++s4) add({s1, s2, s3, s4}, {});
                for (int s4 = 0; s4 < 5; ++s4) add({s1, s2, s3}, {s4});
            }
            // The second pair may not outrank the first, which avoids mirrored duplicates: {3, 1}
            // against {3, 2} is left out here and added as {3, 2} against {3, 1}.
            for (int s3 = 0; s3 <= s1; ++s3)
                for (int s4 = 0; s4 <= (s3 == s1 ? s2 : s3); ++s4) add({s1, s2}, {s3, s4});
        }
    }
    // Not counting kings: 5 + 15 + 35 + 70 against a bare king, 15 + 75 + 175 against one man, and
    // 120 for two against two, 510 in all.
    std::cout << "combos " << combos.size() << "\n";
    std::vector<uint64_t> slots(4096, 0);
    std::vector<bool> used(4096, false);
    int maxSlot = 0, homes4095 = 0;
    std::set<uint64_t> keys;
    for (auto& [a, b] : combos) {
        for (int sw = 0; sw < 2; ++sw) {
            MaterialCounts c{};
            c[MakePiece(KING, WHITE)] = c[MakePiece(KING, BLACK)] = 1;
            for (int s : a) ++c[MakePiece(PieceType(PAWN - s), sw ? BLACK : WHITE)];
            for (int s : b) ++c[MakePiece(PieceType(PAWN - s), sw ? WHITE : BLACK)];
            uint64_t k = TBKey(c);
            keys.insert(k);
            // The low 12 bits give the home slot. Equal sides yield the same key for both
            // colourings, so the probe stops at an equal key and reuses its slot.
            int slot = k & 4095;
            if (slot == 4095) ++homes4095;
            while (used[slot] && slots[slot] != k) ++slot;
            used[slot] = true;
            slots[slot] = k;
            maxSlot = std::max(maxSlot, slot);
        }
    }
    std::cout << "keys " << keys.size() << " max slot " << maxSlot << " homes at 4095: " << homes4095 << "\n";
}
TEST_F(Scratch, FindDtz15) {
    int found = 0;
    // Each loop tests found, so the third hit ends the whole search.
    for (int wk = 0; wk < 64 && found < 3; ++wk)
        for (int wr = 0; wr < 64 && found < 3; ++wr)
            for (int bk = 0; bk < 64 && found < 3; ++bk) {
                if (wk == wr || wk == bk || wr == bk) continue;
                syzygy_test::Placement p;
                p.board[wk] = MakePiece(KING, WHITE);
                p.board[wr] = MakePiece(ROOK, WHITE);
                p.board[bk] = MakePiece(KING, BLACK);
                // White is to move by default, so this drops positions with Black in check, and
                // adjacent kings too, since the white king attacks the black one.
                if (p.OtherKingAttacked()) continue;
                Position pos(p.Fen());
                ProbeState s;
                if (ProbeDTZ(pos, s) == 15) {
                    std::cout << p.Fen() << "\n";
                    ++found;
                }
            }
}
TEST(ScratchCastle, P) {
    Position p("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    std::cout << int(p.CastlingRights) << " " << p.Fen() << "\n";
}
TEST(ScratchCastle, Q) {
    Position p("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    Position q = p;
    std::cout << int(q.CastlingRights) << "\n";
    ProbeState s;
    int w = ProbeWDL(p, s);
    std::cout << w << " " << s << "\n";
}
TEST_F(Scratch, Castle) {
    Position p("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    std::cout << int(p.CastlingRights) << "\n";
    ProbeState s;
    int w = ProbeWDL(p, s);
    std::cout << w << " " << s << "\n";
}
TEST_F(Scratch, Layout) {
    TablebaseRecord& r = Tablebases.WDLTables[0];
    // MapTable must run before the section is read; subtracting the start of the mapping turns the
    // section's pointers into file offsets.
    for (auto& rec : Tablebases.WDLTables) if (rec.code == "KQvK") { MapTable(rec);
      const TableSection& s = rec.sections[1][0];
      std::cout << "size " << rec.mapping.Size() << " data " << (s.data - rec.mapping.Data()) << " blocks " << s.blocksNum << " bs " << s.blockSize << " sparse " << (s.sparseIndex - rec.mapping.Data()) << " n " << s.sparseIndexSize << " bl " << (s.blockLength - rec.mapping.Data()) << " n " << s.blockLengthSize << " tsize " << s.tableSize << "\n"; }
    (void)r;
}
