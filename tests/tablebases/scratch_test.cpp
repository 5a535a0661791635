#include "tablebases/probe.h"
#include "tablebases/syzygy_data.h"
#include <iostream>
using namespace syzygy_test;
class Scratch : public LoadedTables {};
TEST_F(Scratch, Print) {
    std::cout << "largest " << Tablebases.TBLargest << " count " << Tablebases.WDLTables.size() << "\n";
    for (const char* fen : {"8/8/8/8/8/4k3/8/KQ6 w - - 0 1", "8/8/8/8/8/4k3/8/KQ6 b - - 0 1", "8/8/8/8/8/8/2k5/K2Q4 b - - 0 1",
                            "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", "4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", "7k/8/6K1/7P/8/8/8/8 w - - 0 1",
                            "8/8/8/8/8/2k5/8/KBN5 w - - 0 1", "8/8/4k3/8/8/8/3p4/KR6 w - - 0 1", "8/8/4k3/8/8/8/3p4/KR6 b - - 0 1"}) {
        Position pos(fen);
        ProbeState s1, s2;
        int w = ProbeWDL(pos, s1);
        int d = ProbeDTZ(pos, s2);
        std::cout << fen << " wdl " << w << " st " << s1 << " dtz " << d << " st " << s2 << "\n";
    }
}
TEST_F(Scratch, Print2) {
    for (const char* fen : {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "1k6/8/1K6/8/8/8/8/7Q w - - 0 1", "k7/8/1K6/8/8/8/8/7Q b - - 0 1", "k7/8/1Q6/8/8/8/8/K7 b - - 0 1","4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"}) {
        Position pos(fen);
        ProbeState s1, s2;
        int w = ProbeWDL(pos, s1);
        int d = ProbeDTZ(pos, s2);
        std::cout << fen << " wdl " << w << " st " << s1 << " dtz " << d << " st " << s2 << "\n";
    }
}
