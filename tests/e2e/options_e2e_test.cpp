// Option values and the settings file as a GUI meets them: the real binary, its answers read line
// by line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/engine_process.h"
#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;
using test_process::EngineProcess;
using Lines = std::vector<std::string>;

using test_process::Contains;

// The "info string NAME VALUE" lines of "Print Options", up to "readyok".
Lines OptionValues(EngineProcess& engine) {
    engine.Send("setoption name Print Options");
    engine.Send("isready");
    return engine.ReadUntil("readyok");
}

// A working directory of its own, so that the engine finds the ostravik.ini made for the test.
class UciSettingsFileKinds : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    const fs::path dir = fs::temp_directory_path() / ("ostravik_ini_kinds_" + std::to_string(getpid()));
    const fs::path ini = dir / "ostravik.ini";
};

// A FIFO would block the handshake, a device never end or grow memory without bound; each is
// refused with one message and the handshake goes on to "uciok".
TEST_F(UciSettingsFileKinds, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
    struct Case {
        const char* Kind;
        std::string Message;
    };
    const Case cases[] = {
        {"fifo", "info string ostravik.ini ignored: not a regular file"},
        {"/dev/zero", "info string ostravik.ini ignored: not a regular file"},
        {"/dev/urandom", "info string ostravik.ini ignored: not a regular file"},
        {"directory", "info string ostravik.ini ignored: not a regular file"},
        {"large", "info string ostravik.ini ignored: larger than 1 MB"},
    };
    for (const Case& c : cases) {
        fs::remove_all(ini);
        const std::string kind = c.Kind;
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
        } else if (kind == "directory") {
            fs::create_directory(ini);
        } else if (kind == "large") {
            std::ofstream file(ini, std::ios::binary);
            for (int i = 0; i < 200000; ++i) file << "Hash=8\n"; // 1.4 MB
        } else {
            fs::create_symlink(kind, ini);
        }
        EngineProcess engine(dir.string());
        const Lines handshake = engine.Handshake();
        EXPECT_EQ(handshake.back(), "uciok") << kind;
        EXPECT_EQ(std::count(handshake.begin(), handshake.end(), c.Message), 1) << kind;
        EXPECT_TRUE(Contains(OptionValues(engine), "info string Hash 32")) << kind;
        engine.Send("quit");
        EXPECT_EQ(engine.Finish(), 0) << kind;
    }
}

TEST_F(UciSettingsFileKinds, ByteOrderMarkIsSkippedAndRefusedValuesAreNamed) {
    std::ofstream(ini, std::ios::binary) << "\xEF\xBB\xBFHash=4\n"
                                            "Threads=99999999999\n"
                                            "MultiPV=0\n"
                                            "SyzygyProbeDepth=7\n";
    EngineProcess engine(dir.string());
    const Lines handshake = engine.Handshake();
    EXPECT_EQ(handshake.back(), "uciok");
    EXPECT_TRUE(Contains(handshake,
                         "info string Threads value \"99999999999\" refused: not an integer from 1 to 128"));
    EXPECT_TRUE(Contains(handshake, "info string MultiPV value \"0\" refused: not an integer from 1 to 216"));
    const Lines values = OptionValues(engine);
    for (const char* line : {"info string Hash 4", "info string Threads 1", "info string MultiPV 1",
                             "info string SyzygyProbeDepth 7"})
        EXPECT_TRUE(Contains(values, line)) << line;
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
}

// Every spin option refuses a value outside its range, or no number, with one line and keeps its
// value; before, an absurd Hash became a 16 GB table.
TEST(UciSpinOptions, ValuesOutsideTheRangeAreRefusedAndTheOptionKept) {
    const Lines refused = {
        "setoption name Hash value 99999999999",
        "setoption name Hash value 123456789012345678901234567890123456789012345678901234567890",
        "setoption name Hash value 0",
        "setoption name Threads value 129",
        "setoption name MultiPV value 217",
        "setoption name Contempt value -1001",
        "setoption name MoveOverhead value lots",
        "setoption name SyzygyProbeDepth value 130",
        "setoption name Nodestime value -1",
        "setoption name KING_DANGER_SCALE value 2147483647",
        "setoption name ATTACK_WITH_QUEEN value -2147483648",
    };
    EngineProcess engine;
    engine.Handshake();
    const Lines before = OptionValues(engine);
    for (const std::string& line : refused) {
        engine.Send(line);
        engine.Send("isready");
        const Lines answer = engine.ReadUntil("readyok");
        ASSERT_EQ(answer.size(), 2u) << line;
        EXPECT_TRUE(answer[0].starts_with("info string ") &&
                    answer[0].find(" refused: ") != std::string::npos)
            << line << ": " << answer[0];
    }
    EXPECT_EQ(OptionValues(engine), before);
    // The tuning parameters keep theirs: the search still runs (and, under the sanitizers, without
    // an overflow in the king safety).
    engine.Send("position fen r1b2rk1/ppp2ppp/2n5/3qN3/3P4/2PB1Q2/P4PPP/R3R1K1 w - - 0 1");
    engine.Send("go depth 6");
    EXPECT_TRUE(engine.Await("bestmove ").starts_with("bestmove ")) << engine.Remaining();
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
}

TEST(XBoardSpinOptions, MemoryCoresAndOptionValuesOutsideTheRangeAreRefused) {
    EngineProcess engine;
    engine.Send("xboard");
    engine.Send("protover 2");
    engine.Await("feature done=1");
    for (const std::string line : {"memory 99999999999", "cores 0", "option MultiPV=999"}) {
        engine.Send(line);
        engine.Send("ping 1");
        const Lines answer = engine.ReadUntil("pong 1");
        ASSERT_EQ(answer.size(), 2u) << line;
        EXPECT_TRUE(answer[0].starts_with("# ") && answer[0].find(" refused: ") != std::string::npos)
            << line << ": " << answer[0];
    }
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
}

// What a fresh engine lists is what it has: each listed default is the value "Print Options"
// reports at start-up, and each XBoard option feature shows the same option with the same range and
// value.
TEST(OptionDefaults, AreTheStartValuesUnderBothProtocols) {
    EngineProcess uci;
    std::map<std::string, std::string> listed; // name -> the listing line's words after "type"
    for (const std::string& line : uci.Handshake()) {
        const size_t type = line.find(" type ");
        if (!line.starts_with("option name ") || type == std::string::npos) continue;
        listed[line.substr(12, type - 12)] = line.substr(type + 6);
    }
    std::map<std::string, std::string> reported;
    for (const std::string& line : OptionValues(uci)) {
        if (!line.starts_with("info string ")) continue;
        // Hidden options are reported too; only the listed ones are compared.
        for (const auto& [name, kind] : listed)
            if (line.starts_with("info string " + name + " ")) reported[name] = line.substr(13 + name.size());
    }
    uci.Send("quit");
    EXPECT_EQ(uci.Finish(), 0);
    ASSERT_GE(listed.size(), 13u);
    for (const auto& [name, kind] : listed) {
        const size_t at = kind.find(" default ");
        std::string value = at == std::string::npos ? "" : kind.substr(at + 9, kind.find(" min ") - at - 9);
        if (kind.starts_with("check")) value = value == "true" ? "1" : "0";
        ASSERT_TRUE(reported.count(name)) << name;
        EXPECT_EQ(reported[name], value) << name << ": listed " << kind;
    }

    EngineProcess xboard;
    xboard.Send("xboard");
    xboard.Send("protover 2");
    const Lines features = xboard.ReadUntil("feature done=1");
    xboard.Send("quit");
    EXPECT_EQ(xboard.Finish(), 0);
    int options = 0;
    for (const std::string& line : features) {
        if (!line.starts_with("feature option=\"")) continue;
        ++options;
        const std::string body = line.substr(16, line.size() - 17);
        const size_t dash = body.find(" -");
        const std::string name = body.substr(0, dash);
        ASSERT_TRUE(listed.count(name)) << line;
        std::istringstream words(body.substr(dash + 2));
        std::string type, first, minimum, maximum;
        words >> type >> first >> minimum >> maximum;
        const std::string expected =
            type == "spin"     ? "spin default " + first + " min " + minimum + " max " + maximum
            : type == "check"  ? std::string("check default ") + (first == "1" ? "true" : "false")
            : type == "button" ? "button"
                               : "string" + (first.empty() ? "" : " default " + first);
        EXPECT_EQ(listed[name], expected) << line;
    }
    EXPECT_EQ(options, 7);
}

// Blanks around a tablebase path, as a GUI's text field leaves them, are not part of it.
TEST(TablebasePathBlanks, AreTrimmedUnderBothProtocols) {
    const std::string tables = (test_process::TestDataDir() / "syzygy").string();
    if (!fs::exists(tables + "/KQvK.rtbw")) GTEST_SKIP() << "no tables in " << tables;
    for (const std::string& padded :
         {" " + tables, tables + " ", "\t" + tables + "\t", "  " + tables + " \t "}) {
        EngineProcess uci;
        uci.Handshake();
        uci.Send("setoption name SyzygyPath value " + padded);
        EXPECT_EQ(uci.Await("info string Found", 30000), "info string Found 35 tablebases")
            << '"' << padded << '"';
        uci.Send("setoption name Print Options");
        EXPECT_EQ(uci.Await("info string SyzygyPath"), "info string SyzygyPath " + tables);
        uci.Send("quit");
        EXPECT_EQ(uci.Finish(), 0);

        EngineProcess xboard;
        xboard.Send("xboard");
        xboard.Send("egtpath syzygy " + padded);
        EXPECT_EQ(xboard.Await("# Found", 30000), "# Found 35 tablebases") << '"' << padded << '"';
        xboard.Send("quit");
        EXPECT_EQ(xboard.Finish(), 0);
    }
}

} // namespace
