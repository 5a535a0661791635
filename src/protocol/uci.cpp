/*
 * Reads UCI commands line by line and runs each handler on the input thread, while the search
 * itself runs on an engine thread. Go turns the words into limits, hands them to the search and
 * its timer, and starts SearchTask, which thinks and prints the best move. Both threads use the
 * game history, the search object and two atomic flags. A handler that replaces any of this must
 * therefore stop the search first: StopEngine always signals and joins, StopRunningSearch does so
 * only while a task is active. Developer commands fall back to the start position where they can.
 */
#include "protocol/uci.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "board/notation.h"
#include "board/print_board.h"
#include "eval/evaluation.h"
#include "eval/tuning.h"
#include "platform/clock.h"
#include "protocol/front_end.h"
#include "protocol/options.h"
#include "protocol/output.h"
#include "search/seams.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"
#include "tools/benchmark.h"
#include "tools/perft.h"

namespace {

using Words = std::vector<std::string>;

constexpr int BENCH_DEPTH = 12;

// Looks the move up in the generated legal moves, so a caller can pass on whatever ParseMove
// returned, MOVE_NONE included.
bool IsLegal(Position& pos, Move m) {
    if (m == MOVE_NONE) return false;
    const MoveList legal = pos.LegalMoves();
    return std::any_of(legal.moves, legal.moves + legal.Size(),
                       [m](const ValuatedMove& v) { return v.move == m; });
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative time.
int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// "(none)": no move to play, as clients read it.
std::string UciMoveText(Move m, const CastlingRules& rules) {
    return m == MOVE_NONE ? "(none)" : MoveToText(m, rules);
}

} // namespace

UCIInterface::UCIInterface(Engine& owner) : engine(owner), search(owner.Searcher()) {}

UCIInterface::~UCIInterface() {
    // Has to come first: the engine thread uses this object's history, flags and report, which are
    // destroyed after this body.
    StopEngine();
    // Another listener may have been set since the handshake; only our own is taken out, as it is
    // about to disappear.
    if (search.Listener() == &Report) search.SetListener(nullptr);
}

std::vector<std::string> UCIInterface::Tokenize(const std::string& line) { return SplitWords(line); }

void UCIInterface::Run(std::istream& input) {
    Handshake();
    for (std::string line; std::getline(input, line);) {
        // Input with CRLF line ends leaves a carriage return that getline does not remove.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Dispatch(line)) return;
    }
    // The GUI has gone: nobody is left to wait for the move.
    StopEngine();
}

bool UCIInterface::Dispatch(const std::string& line) {
    const Words tokens = Tokenize(line);
    if (tokens.empty()) return true;
    const std::string& command = tokens[0];
    if (command == "uci") {
        Handshake();
    } else if (command == "isready") {
        IsReady();
    } else if (command == "setoption") {
        SetOption(tokens);
    } else if (command == "ucinewgame") {
        NewGame();
    } else if (command == "position") {
        SetPosition(tokens);
    } else if (command == "go") {
        Go(tokens);
    } else if (command == "stop") {
        LogLine("Trying to stop...");
        StopEngine();
    } else if (command == "ponderhit") {
        PonderHit();
    } else if (command == "quit") {
        StopEngine();
        return false;
    } else if (command == "print") {
        Print();
    } else if (command == "eval") {
        Evaluation();
    } else if (command == "perft") {
        PerftCommand(tokens, false);
    } else if (command == "divide") {
        PerftCommand(tokens, true);
    } else if (command == "bench") {
        Bench(tokens);
    } else if (command == "qscore") {
        QScore(tokens);
    } else if (command == "see") {
        See(tokens);
    } else if (command == "dumpTT") {
        DumpTT(tokens);
    }
    // "setvalue" and "tb" are known and do nothing here; anything else is ignored.
    return true;
}

// Lines of the settings file go through SetOption, so they meet the same checks as those sent by
// the GUI. "uciok" has to come last, since it tells the GUI that the list of options is complete.
void UCIInterface::Handshake() {
    search.SetListener(&Report);
    WriteLine("id name Ostravik");
    WriteLine("id author Velkarin");
    engine.Options().ReadSettingsFile([this](const settings::Tokens& tokens) { SetOption(tokens); });
    engine.Options().PrintUCIOptions();
    if (ShowTuningOptions) engine.Options().PrintTuningOptions();
    WriteLine("uciok");
}

// Answers during a search too, without stopping it. Handlers run one after another on the input
// thread, so the reply also means that earlier commands have been handled.
void UCIInterface::IsReady() { WriteLine("readyok"); }

void UCIInterface::SetOption(const Words& tokens) {
    if (tokens.size() < 4 || tokens[1] != "name") return;
    StopRunningSearch();
    engine.Options().ApplySetoption(tokens);
}

// Leaves the game history alone; the next "position" replaces it. StopEngine is called even when
// no task is active, which also clears away a finished thread.
void UCIInterface::NewGame() {
    GameStarted = true;
    StopEngine();
    engine.NewGame();
}

void UCIInterface::SetPosition(const Words& tokens) {
    StopRunningSearch();
    // Covers a GUI that sends no "ucinewgame" before its first position. NewGame sets the flag, so
    // this happens once.
    if (!GameStarted) NewGame();
    // Every "position" rebuilds the whole game from its start. The search reads these positions,
    // which is why it was stopped above.
    History.Clear();
    if (tokens.size() < 2) return;

    // Index of the word where "moves" is expected: 2 after "startpos", while the FEN loop below
    // moves it past the FEN.
    size_t scan = 2;
    if (tokens[1] == "startpos") {
        History.StartNew();
    } else if (tokens[1] == "fen") {
        std::string fen;
        for (; scan < tokens.size() && tokens[scan] != "moves"; ++scan) {
            if (tokens[scan].empty()) continue;
            if (!fen.empty()) fen += ' ';
            fen += tokens[scan];
        }
        // A rejected FEN leaves the game empty and its moves unread; a "go" after it would search
        // the start position.
        if (!History.StartNew().LoadFen(fen)) {
            LogLine("Illegal FEN: " + fen);
            History.Clear();
            return;
        }
    } else {
        return;
    }

    if (scan >= tokens.size() || tokens[scan] != "moves") return;
    for (size_t i = scan + 1; i < tokens.size(); ++i) {
        if (tokens[i].empty()) continue;
        const Move m = ParseMove(tokens[i], History.Current());
        // The moves before an illegal one stay played: "e2e4 e7e5 e1e3" ends at the position after
        // e7e5.
        if (!IsLegal(History.Current(), m)) {
            LogLine("Illegal move: " + tokens[i]);
            return;
        }
        History.Push(m);
        // Has to grow with each pushed move, to stay in step with the history.
        ++GameHistoryPlies;
    }
}

void UCIInterface::Go(const Words& tokens) {
    // Taken before anything else and handed to the timer as the start time, so that stopping the
    // old search and reading the words count as time used.
    const int64_t t0 = NowMilliseconds();
    // Not StopRunningSearch: a task that has ended by itself still leaves its thread object, which
    // must be joined before EngineThread is assigned again.
    StopEngine();
    if (History.Empty()) History.StartNew();
    const Position& game = History.Current();

    // Values for words that are not sent: 30 moves to go, the greatest depth, no node limit. Mode
    // 0 means that no special time mode was asked for.
    int time = 0, increment = 0, movesToGo = 30, depth = MAX_PLY, mateMoves = 0, mode = 0;
    int64_t nodeLimit = INT64_MAX;
    bool ponder = false, infinite = false, collecting = false;
    std::vector<Move> searchMoves;
    const bool white = game.Side() == WHITE;
    // Only the clock of the side to move is read. The opponent's words match no branch and are
    // passed over together with their numbers.
    const std::string timeWord = white ? "wtime" : "btime";
    const std::string incrementWord = white ? "winc" : "binc";

    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& word = tokens[i];
        // The value of a keyword; a missing or non-numeric one leaves the keyword without effect
        // and the word is read again as a word of its own.
        std::optional<int64_t> value;
        auto readValue = [&] {
            if (i + 1 < tokens.size()) value = settings::LeadingInteger(tokens[i + 1]);
            if (value) ++i;
            return value.has_value();
        };
        const bool keyword = word == timeWord || word == incrementWord || word == "depth" ||
                             word == "nodes" || word == "movestogo" || word == "movetime" || word == "mate" ||
                             word == "ponder" || word == "infinite";
        // A list of search moves has no end mark, so the next keyword closes it. In "searchmoves
        // e2e4 d2d4 depth 8" the two moves are collected and 8 is read as the depth.
        if (keyword) collecting = false;
        if (word == timeWord) {
            if (readValue()) time = ClampToInt(*value);
        } else if (word == incrementWord) {
            if (readValue()) increment = ClampToInt(*value);
        } else if (word == "depth") {
            // Depth 0 would only evaluate the root, and a negative one search nothing: the move
            // played is always one searched to at least depth 1.
            if (readValue()) depth = std::max(1, ClampToInt(*value));
        } else if (word == "nodes") {
            if (readValue()) nodeLimit = *value;
        } else if (word == "movestogo") {
            if (readValue()) movesToGo = ClampToInt(*value);
        } else if (word == "movetime") {
            if (readValue()) {
                time = ClampToInt(*value);
                // The whole time belongs to this one move instead of being shared among 30.
                movesToGo = 1;
                mode = TM_MOVE_TIME;
            }
        } else if (word == "mate") {
            // Until a mate in at most n moves is proven; "mate" alone: any mate.
            mateMoves = readValue() ? int(std::clamp<int64_t>(*value, 1, MAX_PLY / 2)) : MAX_PLY / 2;
        } else if (word == "ponder") {
            ponder = true;
        } else if (word == "infinite") {
            time = INT_MAX;
            movesToGo = 1;
            mode = TM_INFINITE;
            infinite = true;
        } else if (word == "searchmoves") {
            collecting = true;
        } else if (collecting) {
            const Move m = ParseMove(word, History.Current());
            // Words that are no legal move here are dropped without a message.
            if (IsLegal(History.Current(), m)) searchMoves.push_back(m);
        }
    }
    // With a node limit alone, the clock values of zero mean "not sent", not "no time left". "go
    // nodes 5000" gets this mode; "go nodes 5000 wtime 60000" keeps mode 0 for White and passes on
    // both limits.
    if (mode == 0 && time == 0 && increment == 0 && nodeLimit < INT64_MAX) mode = TM_NODES;

    search.Timer.Init(mode, depth, nodeLimit, time, increment, movesToGo, t0, ponder,
                      engine.Options().GetInt("Nodestime"));
    search.Timer.SetMateLimit(mateMoves);
    // The ponder flag, limits and root moves must all be in place before the thread starts, and
    // after StopEngine, which clears the ponder flag and resets the search.
    search.Ponder.store(ponder);
    search.SearchMoves = std::move(searchMoves);
    // StopEngine above raised this flag; left set, it would end the wait of an infinite search at
    // once.
    stopRequested.store(false);
    // Set before the thread exists: set afterwards, it could overwrite the false of a task that
    // had already finished, and the driver would seem busy.
    taskRunning.store(true);
    EngineThread = std::make_unique<Thread>([this, infinite] { SearchTask(infinite); });
    // Without a thread, no task will ever clear the flag.
    if (!EngineThread->Joinable()) taskRunning.store(false);
}

void UCIInterface::SearchTask(bool waitForStop) {
    // Reads the history without a lock. This relies on the input thread stopping the search before
    // it changes the game.
    const ValuatedMove best = search.Think(History.Current());
    // Neither an infinite nor a ponder search may end by itself: Think returns early when it has
    // no move to search (or the infinite search is done), and the GUI is not yet listening.
    while ((waitForStop && !stopRequested.load()) || search.Ponder.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::string text = "bestmove " + UciMoveText(best.move, *History.Current().Rules);
    // A ponder move is offered only if the best move leaves the opponent a reply, so none follows
    // a mating move. The reply is checked in a position built after the best move; if the search's
    // expected move is not legal there, the first legal one is named instead.
    if (engine.PonderEnabled.load() && best.move != MOVE_NONE) {
        Position child(&History.Current());
        if (child.ApplyMove(best.move)) {
            const MoveList legalChild = child.LegalMoves();
            const int count = legalChild.Size();
            if (count > 0) {
                const Move expected = search.PonderMove;
                const bool known =
                    std::any_of(legalChild.moves, legalChild.moves + count,
                                [expected](const ValuatedMove& v) { return v.move == expected; });
                text += " ponder " + MoveToText(known ? expected : legalChild.moves[0].move, *child.Rules);
            }
        }
    }
    // The flag is cleared last. From then on StopRunningSearch lets commands through without
    // joining, so output and reset must be done by that time.
    WriteLine(text);
    search.EndOfSearchReset();
    taskRunning.store(false);
}

// Three signals are needed before the join: RequestStop ends the thinking, while stopRequested and
// the cleared ponder flag end the wait that follows it in SearchTask. Missing one of the latter,
// the join could block for good.
void UCIInterface::StopEngine() {
    stopRequested.store(true);
    search.Ponder.store(false);
    search.RequestStop();
    if (EngineThread) {
        // Not joinable means that the thread could not be started in Go.
        if (EngineThread->Joinable())
            EngineThread->Join();
        else
            LogLine("Can't stop Engine Thread!");
        EngineThread.reset();
    }
    // The task resets too, but if it had already finished, the stop requested above came after its
    // reset and would otherwise remain for the next search.
    search.EndOfSearchReset();
}

// If the thinking is already over, clearing the flag lets the waiting task print its move within
// about 10 ms, unless the search is also infinite.
void UCIInterface::PonderHit() {
    search.Ponder.store(false);
    search.Timer.PonderHit();
}

// Leaves the object of a finished thread in place; the next StopEngine joins it.
void UCIInterface::StopRunningSearch() {
    if (taskRunning.load()) StopEngine();
}

// The reference may point into scratch, so the caller has to keep scratch alive as long as it uses
// the position.
Position& UCIInterface::PositionOrStart(std::optional<Position>& scratch) {
    if (!History.Empty()) return History.Current();
    // Built only when needed: building a position resets the castling rules of the game.
    return scratch.emplace();
}

void UCIInterface::Print() {
    StopRunningSearch();
    std::optional<Position> start;
    WriteLine(PrintBoard(PositionOrStart(start)));
}

void UCIInterface::Evaluation() {
    StopRunningSearch();
    std::optional<Position> start;
    WriteLine(EvaluationBreakdown(PositionOrStart(start)));
}

void UCIInterface::PerftCommand(const Words& tokens, bool divide) {
    if (tokens.size() < 2) {
        WriteLine("No depth specified!");
        return;
    }
    // Arguments are checked before the search is stopped, so a mistyped command does not end it.
    // "perft abc" is ignored silently, "perft 0" gets a message.
    const std::optional<int64_t> parsed = settings::LeadingInteger(tokens[1]);
    if (!parsed) return;
    const int depth = ClampToInt(*parsed);
    if (depth == 0) {
        WriteLine(tokens[1] + " is no valid depth!");
        return;
    }
    StopRunningSearch();
    std::optional<Position> start;
    Position& pos = PositionOrStart(start);
    // Started after the stop, so waiting for the engine thread is not measured.
    const int64_t begin = NowMilliseconds();
    if (divide) {
        Divide(pos, depth);
        WriteLine("Runtime: " + std::to_string(NowMilliseconds() - begin) + " ms\t");
    } else {
        ++PerftNodeCounter;
        const uint64_t count = Perft(pos, depth);
        WriteLine("Result: " + std::to_string(count) + "\t" + std::to_string(NowMilliseconds() - begin) +
                  " ms\t" + pos.Fen());
    }
}

void UCIInterface::Bench(const Words& tokens) {
    // The file name is the words after "bench"; a GUI may pad with spaces.
    std::string file;
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].empty()) continue;
        if (!file.empty()) file += ' ';
        file += tokens[i];
    }
    // Both kinds of benchmark use the engine's own hash table, which a running search would share.
    StopRunningSearch();
    if (file.empty()) {
        RunBenchmark(engine.Table(), BENCH_DEPTH, engine.Searcher().HelperThreads);
        return;
    }
    const std::string error =
        RunBenchmarkFile(engine.Table(), file, BENCH_DEPTH, engine.Searcher().HelperThreads);
    if (!error.empty()) LogLine(error);
}

void UCIInterface::QScore(const Words& tokens) {
    if (tokens.size() < 2) return;
    char* end = nullptr;
    const double result = std::strtod(tokens[1].c_str(), &end);
    if (end == tokens[1].c_str()) return;
    StopRunningSearch();

    std::optional<Position> start;
    std::vector<const Position*> game;
    // Previous leads from the newest position back to the oldest; the reversal restores the order
    // of play.
    for (const Position* p = &PositionOrStart(start); p; p = p->Previous) game.push_back(p);
    std::reverse(game.begin(), game.end());

    double sum = 0;
    int count = 0;
    for (const Position* p : game) {
        // Positions in check are left out, as are those where the two scores are more than 100
        // apart, because there the static evaluation says little about the position.
        if (p->Checked()) continue;
        const int q = search.QScore(*p);
        Position copy(*p);
        const int s = Evaluate(copy);
        if (std::abs(q - s) > 100) continue;
        // Scores are from the side to move, the result from White's: 40 with Black to move becomes
        // -40.
        const int w = p->Side() == WHITE ? q : -q;
        const double expected = ExpectedResult(w);
        sum += (result - expected) * (result - expected);
        ++count;
    }
    std::ostringstream text;
    // When every position was left out, the error is given as 0 instead of dividing by zero.
    text << "info string error " << (count ? sum / count : 0.0) << " count " << count;
    WriteLine(text.str());
}

void UCIInterface::See(const Words& tokens) {
    // Unlike the other commands on a position, this one does not fall back to the start position.
    if (History.Empty()) {
        WriteLine("No position specified!");
        return;
    }
    StopRunningSearch();
    Position& game = History.Current();
    // A missing word becomes MOVE_NONE, which fails the legality test and gets the same message as
    // an illegal move.
    const Move m = tokens.size() >= 2 ? ParseMove(tokens[1], game) : MOVE_NONE;
    // Only a legal move has an exchange to count.
    if (!IsLegal(game, m)) {
        WriteLine("No move specified!");
        return;
    }
    WriteLine("SEE: " + std::to_string(game.StaticExchange(m)));
}

void UCIInterface::DumpTT(const Words& tokens) {
    StopRunningSearch();
    std::optional<Position> start;
    const std::string file = tokens.size() >= 2 && !tokens[1].empty() ? tokens[1] : "dumpTT.dat";
    // The settings file is read at every "uci": a dump in its place would be taken for settings.
    if (std::filesystem::path(file).filename() == settings::SETTINGS_FILE) {
        LogLine("dumpTT: " + file + " is the settings file; not written");
        return;
    }
    const std::string error = engine.Table().Dump(file, PositionOrStart(start));
    if (!error.empty()) LogLine(error);
}
