#include "protocol/front_end.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "board/print_board.h"
#include "eval/tuning.h"
#include "protocol/engine.h"
#include "protocol/output.h"
#include "protocol/uci.h"
#include "protocol/xboard.h"
#include "search/search.h"
#include "tools/benchmark.h"
#include "tools/crash_dump.h"
#include "tools/perft.h"
#include "tools/perft_suite.h"

std::string VersionText() {
#ifdef OSTRAVIK_POPCNT
    return "Ostravik 5.00";
#else
    return "Ostravik 5.00 (No Popcount)";
#endif
}

int ParseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT_MAX) + 1);
    if (negative) return int(-value);
    return int(std::min<int64_t>(value, INT_MAX));
}

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (size_t i = 0; i < line.size();) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && !isSpace(line[end])) ++end;
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

std::string NormalizeLine(std::string_view line) {
    std::string text;
    for (const std::string& word : SplitWords(line)) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

namespace {

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct HelpLine {
    const char* Command;
    const char* Description;
};

constexpr HelpLine HELP_LINES[] = {
    {"uci", "Starts engine in UCI mode"},
    {"xboard", "Starts engine in XBoard mode"},
    {"version", "Outputs the current version of the engine"},
    {"position <fen>", "Sets the engine's position using the FEN-String <fen>"},
    {"perft <depth>", "Calculates the Perft count of depth <depth> for the current position"},
    {"divide <depth>", "Calculates the Perft count at depth <depth> - 1 for all legal moves"},
    {"bench [<depth>]", "Searches a fixed set of position at fixed depth <depth> (default depth is 11)"},
    {"print", "Outputs the internal board with some information like evaluation and hash keys"},
    {"setvalue <name> <value> ...", "Sets the options or tuning parameters <name> to <value>, pair by pair"},
    {"help", "Prints out this help lines"},
    {"quit", "Exits the program"},
};

// A depth below 1 searches nothing, and no statistic of the table would have data.
std::string BenchDepthError(const std::string& text) {
    return "Bench depth \"" + text + "\" is not a number from 1 up";
}

struct FrontEnd {
    Position position;
    Engine engine;
};

// Each action gets the whole line; it returns false to end the program.
using Action = bool (*)(FrontEnd&, const std::string& line);

bool Version(FrontEnd&, const std::string&) {
    WriteLine(VersionText());
    return true;
}

bool SetPosition(FrontEnd& frontEnd, const std::string& line) {
    const std::string fen = line.size() > 9 ? line.substr(9) : START_FEN;
    if (!frontEnd.position.LoadFen(fen)) LogLine("Illegal FEN: " + fen);
    return true;
}

bool PerftCommand(FrontEnd& frontEnd, const std::string& line) {
    const int depth = ParseDecimal(std::string_view(line).substr(6));
    ++PerftNodeCounter;
    const uint64_t count = Perft(frontEnd.position, depth); // 1 below depth 1
    WriteLine("Perft:\t" + std::to_string(count) + "\t" + frontEnd.position.Fen());
    return true;
}

bool DivideCommand(FrontEnd& frontEnd, const std::string& line) {
    Divide(frontEnd.position, ParseDecimal(std::string_view(line).substr(7)));
    return true;
}

bool Bench(FrontEnd& frontEnd, const std::string& line) {
    const int depth = line.size() < 7 ? 11 : ParseDecimal(std::string_view(line).substr(6));
    if (depth < 1)
        LogLine(BenchDepthError(line.substr(6)));
    else
        RunBenchmark(frontEnd.engine.Table(), depth, frontEnd.engine.Searcher().HelperThreads);
    return true;
}

bool Print(FrontEnd& frontEnd, const std::string&) {
    WriteLine(PrintBoard(frontEnd.position));
    return true;
}

bool Help(FrontEnd&, const std::string&) {
    WriteText(HelpText());
    return true;
}

bool Quit(FrontEnd&, const std::string&) { return false; }

// Hands standard input to the UCI driver for the rest of the run; the program ends with it.
bool Uci(FrontEnd& frontEnd, const std::string&) {
    Protocol = UCI_PROTOCOL;
    UCIInterface driver(frontEnd.engine);
    driver.Run(std::cin);
    return false;
}

// Hands standard input to the XBoard driver; when it returns, its engine thread is stopped and the
// driver destroyed before the program ends.
bool Xboard(FrontEnd& frontEnd, const std::string&) {
    Protocol = XBOARD_PROTOCOL;
    // After the protocol is chosen, so that the time it prints is an XBoard comment.
    InitializeTables();
    auto driver = std::make_unique<cecp::XBoard>(frontEnd.engine);
    driver->Run(std::cin);
    driver->StopEngine();
    driver.reset();
    return false;
}

// "setvalue NAME VALUE NAME VALUE ...": a last unpaired word is ignored.
bool SetValues(FrontEnd& frontEnd, const std::string& line) {
    const std::vector<std::string> words = SplitWords(line);
    for (size_t i = 1; i + 1 < words.size(); i += 2)
        frontEnd.engine.Options().SetValue(words[i], words[i + 1]);
    return true;
}

struct Command {
    std::string_view Prefix;
    bool InitializesTables; // rebuilds every table (and prints the time) each time it is used
    Action Run;
};

// A line runs the first command whose text it begins with, so the order matters: "uci" and
// "xboard" come first, "bench" after "divide ", "setvalue" last.
// clang-format off
constexpr Command COMMANDS[] = {
    {"uci",      true,  Uci},
    {"xboard",   false, Xboard}, // builds the tables itself
    {"version",  false, Version},
    {"position", true,  SetPosition},
    {"perft ",   true,  PerftCommand},
    {"divide ",  true,  DivideCommand},
    {"bench",    true,  Bench},
    {"print",    true,  Print},
    {"help",     false, Help},
    {"quit",     false, Quit},
    {"setvalue", false, SetValues},
};
// clang-format on

bool Dispatch(FrontEnd& frontEnd, const std::string& line) {
    for (const Command& command : COMMANDS) {
        if (!line.starts_with(command.Prefix)) continue;
        if (command.InitializesTables) InitializeTables();
        return command.Run(frontEnd, line);
    }
    return true; // not a command: ignored
}

} // namespace

std::string HelpText() {
    // The third line of the introduction is empty, and an empty line follows it.
    std::string text = "Ostravik is a chess engine supporting both UCI and XBoard protocol. To play\n"
                       "chess with it you need a GUI (like arena or winboard)\n"
                       "\n"
                       "\n";
    for (const HelpLine& help : HELP_LINES) {
        std::string command = help.Command;
        command.resize(std::max<size_t>(command.size() + 1, 20), ' ');
        text += command + help.Description + "\n";
    }
    return text;
}

int RunFrontEnd(int argc, char** argv) {
    bool tablesBuilt = false;
    const std::string_view argument = argc > 1 ? argv[1] : "";
    // The Unix conventions, for users and packaging scripts: nothing is built and nothing read.
    if (argument == "--help") {
        WriteText(HelpText());
        return 0;
    }
    if (argument == "--version") {
        WriteLine(VersionText());
        return 0;
    }
    // Hidden developer switch, not in the help: faults on purpose to check the crash report.
    if (argument == "--crash-test") return CrashOnPurpose(argc > 2 ? argv[2] : "");
    if (argument == "bench") {
        InitializeTables();
        const int depth = argc > 2 ? ParseDecimal(argv[2]) : 12;
        if (depth < 1) {
            std::cerr << BenchDepthError(argv[2]) << std::endl;
            return 1;
        }
        TranspositionTable table(DEFAULT_HASH_MB);
        if (argc <= 3) {
            RunBenchmark(table, depth);
            return 0;
        }
        const std::string error = RunBenchmarkFile(table, argv[3], depth);
        if (error.empty()) return 0;
        std::cerr << error << std::endl;
        return 1;
    }
    if (argument == "-q") {
        const std::optional<double> error = ComputeTuningError(argc > 2 ? argv[2] : "");
        if (!error) return 1;
        std::ostringstream text;
        text << *error;
        WriteLine(text.str());
        return 0;
    }
    if (argument == "-e") ShowTuningOptions = true;
    if (argument == "perft") {
        InitializeTables();
        tablesBuilt = true;
        PerftSuite();
    }
    // The start position reads its attack data from the tables.
    if (!tablesBuilt) InitializeTables();

    FrontEnd frontEnd;
    std::string line;
    while (std::getline(std::cin, line))
        if (!Dispatch(frontEnd, NormalizeLine(line))) break;
    return 0;
}
