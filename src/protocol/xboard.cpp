#include "protocol/xboard.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "board/notation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "platform/clock.h"
#include "protocol/front_end.h"
#include "protocol/options.h"
#include "protocol/output.h"
#include "search/seams.h"
#include "search/time_manager.h"

namespace cecp {

namespace {

using Words = std::vector<std::string>;

// The integer of word i; none when the word is missing or does not start with a number.
std::optional<int64_t> NumberWord(const Words& words, size_t i) {
    if (i >= words.size()) return std::nullopt;
    return settings::LeadingInteger(words[i]);
}

int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

bool IsLegal(const Position& pos, Move m) {
    if (m == MOVE_NONE) return false;
    Position copy(pos);
    const MoveList legalCopy = copy.LegalMoves();
    return std::any_of(legalCopy.moves, legalCopy.moves + legalCopy.Size(),
                       [m](const ValuatedMove& v) { return v.move == m; });
}

const char DQ = '"';

// Commands of the protocol that need nothing from this engine: answers to its features, facts
// about the opponent and the game it does not use, requests it may leave unanswered ("hint",
// "bk"), and the colour commands of the first protocol version, which it announced it does not
// need (colors=0).
bool IsIgnoredCommand(const std::string& command) {
    static const char* const IGNORED[] = {"xboard", "accepted", "rejected", "random", "computer", "name",
                                          "ics",    "hint",     "bk",       "white",  "black"};
    return std::any_of(std::begin(IGNORED), std::end(IGNORED), [&](const char* c) { return command == c; });
}

} // namespace

XBoard::XBoard(Engine& owner) : engine(owner), search(owner.Searcher()) {
    History.StartNew();
    search.SetListener(&Report);
    WriteLine("# Waiting (constructor)");
    EngineThread = std::make_unique<Thread>([this] { EngineLoop(); });
}

XBoard::~XBoard() {
    StopEngine();
    if (search.Listener() == &Report) search.SetListener(nullptr);
}

void XBoard::Run(std::istream& input) {
    {
        GameLock lock(Lock);
        Configure(lock, [this] { Report.SetPost(true); });
    }
    for (std::string line; std::getline(input, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Dispatch(line)) return;
    }
}

bool XBoard::Dispatch(const std::string& text) {
    // The commands read their arguments from the line with its words one space apart.
    const std::string line = NormalizeLine(text);
    if (line.starts_with("ping")) {
        std::string reply = line;
        if (reply.size() > 1) reply[1] = 'o';
        WriteLine(reply);
        return true;
    }
    if (line.empty()) return true;
    if (line[0] == '.') {
        WriteLine(Report.AnalysisStatus());
        return true;
    }

    const Words words = SplitWords(line);
    const std::string& command = words[0];
    if (command == "usermove") {
        if (words.size() > 1) UserMove(words[1]);
    } else if (command == "draw") {
        DrawOffered.store(true);
    } else if (command == "time" || command == "otim") {
        const std::optional<int64_t> centiseconds = NumberWord(words, 1);
        if (!centiseconds) return true;
        GameLock lock(Lock);
        const Color side = command == "time" ? EngineColor : ~EngineColor;
        Clock[side] = 10 * std::clamp<int64_t>(*centiseconds, -INT64_MAX / 10, INT64_MAX / 10);
        // The ponder search must not outlast the clock the engine has left.
        if (command == "time" && State.load() == PONDERING)
            search.Timer.CapToClock(NowMilliseconds(), Clock[side], Increment);
    } else if (command == "level") {
        const std::optional<int64_t> moves = NumberWord(words, 1);
        if (!moves || words.size() < 4) return true;
        char* end = nullptr;
        const double seconds = std::strtod(words[3].c_str(), &end);
        if (end == words[3].c_str() || std::isnan(seconds)) return true;
        GameLock lock(Lock);
        MovesPerSession = std::clamp(ClampToInt(*moves), 0, INT_MAX);
        Increment = int(std::clamp(seconds * 1000, 0.0, double(INT_MAX)));
        StTime = 0;
    } else if (command == "st") {
        const std::optional<int64_t> seconds = NumberWord(words, 1);
        if (!seconds) return true;
        GameLock lock(Lock);
        StTime = ClampToInt(std::clamp<int64_t>(*seconds, 0, INT_MAX / 1000) * 1000);
        Increment = 0;
        MovesPerSession = 0;
    } else if (command == "sd") {
        const std::optional<int64_t> depth = NumberWord(words, 1);
        if (!depth) return true;
        GameLock lock(Lock);
        // Depth 0 would only evaluate the root and leave no move to play.
        DepthLimit = int(std::clamp<int64_t>(*depth, 1, MAX_PLY));
    } else if (command == "new") {
        NewGame();
    } else if (command == "result") {
        // The game is over: a running search ends without its move.
        GameLock lock(Lock);
        Halt(lock, "result");
    } else if (command == "protover") {
        PrintFeatures();
    } else if (command == "variant") {
        GameLock lock(Lock);
        Halt(lock, "variant");
        // The announced name has two r's; XBoard sends the CECP name with one.
        Chess960Notation = words.size() > 1 && (words[1] == "fischerandom" || words[1] == "fischerrandom");
    } else if (command == "go") {
        Go();
    } else if (command == "option") {
        SetXBoardOption(line.size() > 7 ? line.substr(7) : "");
    } else if (command == "?") {
        // Move now: only a search for the engine's own move has a move to play. Its search may not
        // have begun yet: the request waits for it, and the move is that of its first iteration.
        GameLock lock(Lock);
        if (State.load() == THINKING && Mode != MODE_ANALYZE) {
            search.Ponder.store(false);
            search.RequestStop();
        }
    } else if (command == "setboard") {
        GameLock lock(Lock);
        SetBoard(lock, line.size() > 9 ? line.substr(9) : "");
    } else if (command == "undo" || command == "remove") {
        GameLock lock(Lock);
        if (History.Size() < 2) return true;
        if (Mode == MODE_ANALYZE)
            InterruptSearch(lock);
        else
            Halt(lock, command.c_str());
        TakeBack();
        if (command == "remove" && !GameMoves.empty()) TakeBack();
        if (Mode == MODE_ANALYZE) GoLocked(lock);
    } else if (command == "memory") {
        // The Hash option refuses a value that is no number or out of its range.
        const std::string megabytes = words.size() > 1 ? words[1] : "";
        GameLock lock(Lock);
        Configure(lock,
                  [this, megabytes] { engine.Options().Set(*engine.Options().Find("Hash"), megabytes); });
    } else if (command == "cores") {
        // The Threads option, named as the command in a refusal.
        const std::string threads = words.size() > 1 ? words[1] : "";
        GameLock lock(Lock);
        Configure(lock, [this, threads] {
            engine.Options().Set(*engine.Options().Find("Threads"), threads, "cores");
        });
    } else if (command == "force" || command == "exit") {
        GameLock lock(Lock);
        Halt(lock, command.c_str());
        Mode = MODE_FORCE;
        // The moves left out belong to the analysis that ends here.
        if (command == "exit") ExcludedMoves.clear();
    } else if (command == "hard") {
        engine.PonderEnabled.store(true);
    } else if (command == "easy") {
        engine.PonderEnabled.store(false);
    } else if (command == "post" || command == "nopost") {
        const bool post = command == "post";
        GameLock lock(Lock);
        Configure(lock, [this, post] { Report.SetPost(post); });
    } else if (command == "exclude" || command == "include") {
        GameLock lock(Lock);
        ChangeExclusions(lock, words);
    } else if (command == "playother") {
        // The engine takes the side not on move and waits for the opponent's move.
        GameLock lock(Lock);
        if (Mode != MODE_ANALYZE) {
            Halt(lock, "playother");
            Mode = MODE_PLAY;
        }
        EngineColor = ~History.Current().Side();
    } else if (command == "analyze") {
        GameLock lock(Lock);
        Mode = MODE_ANALYZE;
        if (State.load() == THINKING)
            search.Timer.SetMode(TM_INFINITE);
        else
            GoLocked(lock);
    } else if (command == "rating") {
        const std::optional<int64_t> own = NumberWord(words, 1), opponent = NumberWord(words, 2);
        if (!own || !opponent) return true;
        // Within the int range, so that the difference cannot overflow.
        const auto rating = [](int64_t value, int64_t unknown) {
            return value ? std::clamp<int64_t>(value, INT_MIN, INT_MAX) : unknown;
        };
        const int64_t difference = rating(*own, 2700) - rating(*opponent, 2000);
        const Value contempt = Value(std::clamp<int64_t>(difference / 10, -1000, 1000));
        GameLock lock(Lock);
        Configure(lock, [contempt] { Parameters.Contempt = contempt; });
    } else if (command == "egtpath") {
        SetTablebasePath(words);
    } else if (command == "quit") {
        StopEngine();
        return false;
    } else if (!command.empty() && !IsIgnoredCommand(command)) {
        WriteLine("Error (unknown command): " + command);
    }
    return true;
}

void XBoard::PrintFeatures() {
    // The values shown are written under the lock (by a deferred task on the engine thread too).
    GameLock lock(Lock);
    WriteLine(
        std::string("feature ping=1 setboard=1 usermove=1 time=1 draw=1 sigint=0 sigterm=0 reuse=0 myname=") +
        DQ + VersionText() + DQ + " variants=" + DQ + "normal,fischerandom" + DQ +
        " colors=0 ics=1 name=1 exclude=1 memory=1 smp=1 egt=" + DQ + "syzygy" + DQ);
    for (const std::string& feature : engine.Options().XBoardFeatures()) WriteLine(feature);
    WriteLine("feature done=1");
}

void XBoard::SetXBoardOption(const std::string& text) {
    const size_t equals = text.find('=');
    settings::Option* option = engine.Options().Find(text.substr(0, equals));
    if (!option || option->xboard == settings::XBOARD_NONE) return;
    std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    // XBoard sends a check as 1 or 0.
    if (option->kind == settings::CHECK) value = value == "1" ? "true" : "false";
    GameLock lock(Lock);
    Configure(lock, [this, option, value] {
        engine.Options().Set(*option, value);
        // Between games too: XBoard sends its options before "new", and may change the book later.
        engine.GiveBookToSearch();
    });
}

void XBoard::SetTablebasePath(const std::vector<std::string>& words) {
    if (words.size() < 3) return;
    // The path is everything after the type word, so that it may hold spaces.
    std::string path = words[2];
    for (size_t i = 3; i < words.size(); ++i) path += " " + words[i];
    GameLock lock(Lock);
    Configure(lock, [this, path] { engine.Options().Set(*engine.Options().Find("SyzygyPath"), path); });
}

void XBoard::UserMove(const std::string& moveText) {
    GameLock lock(Lock);
    const Move m = ParseXBoardMove(moveText, History.Current());
    if (!IsLegal(History.Current(), m)) {
        // The game is unchanged, and so is whatever the engine does.
        WriteLine("Illegal move: " + moveText);
        return;
    }
    const int state = State.load();
    if (Mode == MODE_ANALYZE)
        InterruptSearch(lock);
    else if (state == THINKING)
        Halt(lock, "usermove"); // the search was for the position before this move

    History.Push(m);
    GameMoves.push_back(m);
    // A ponder search has counted the opponent's move already, whichever it turns out to be.
    if (ponderPlyAdded)
        ponderPlyAdded = false;
    else
        ++GameHistoryPlies;
    ExcludedMoves.clear();

    if (Mode == MODE_ANALYZE) {
        GoLocked(lock);
    } else if (Mode != MODE_FORCE) {
        if (State.load() == PONDERING) {
            search.Ponder.store(false);
            if (m == PonderMove) {
                SetState(THINKING, "# Thinking (usermove)");
                search.Timer.PonderHit();
            } else {
                search.RequestStop();
                ponderMissed = true;
                Wakeup.notify_all();
            }
        } else if (State.load() == WAITING) {
            GoLocked(lock);
        }
    }
}

void XBoard::Go() {
    GameLock lock(Lock);
    GoLocked(lock);
}

void XBoard::GoLocked(GameLock& lock) {
    InterruptSearch(lock);
    if (Mode == MODE_FORCE) Mode = MODE_PLAY;
    EngineColor = History.Current().Side();
    SetState(THINKING, "# Thinking (go)");
}

void XBoard::NewGame() {
    GameLock lock(Lock);
    InterruptSearch(lock);
    SetState(WAITING, "# Waiting (newGame)");
    ClearGame();
    History.StartNew();
    GameMoves.clear();
    EngineColor = BLACK;
    engine.NewGame();
    // The engine plays Black, out of force mode; an analysis goes on from the start position.
    if (Mode == MODE_ANALYZE)
        GoLocked(lock);
    else
        Mode = MODE_PLAY;
}

void XBoard::StopEngine() {
    {
        GameLock lock(Lock);
        ++gameEpoch;
        State.store(QUIT);
        search.Ponder.store(false);
        search.RequestStop();
    }
    Wakeup.notify_all();
    if (EngineThread) {
        if (EngineThread->Joinable())
            EngineThread->Join();
        else
            LogLine("Can't stop Engine Thread!");
        EngineThread.reset();
    }
    search.EndOfSearchReset();
}

void XBoard::SetBoard(GameLock& lock, const std::string& fen) {
    // The game the search reads is replaced, so no search may run meanwhile.
    if (Mode == MODE_ANALYZE)
        InterruptSearch(lock);
    else
        Halt(lock, "setboard");
    // Read into a copy: a rejected text leaves the game, and its castling rules, as they were.
    Position candidate(History.Current());
    if (candidate.LoadFen(fen)) {
        ClearGame();
        History.Reset(candidate);
        // The moves to the next time control count from this position.
        GameMoves.clear();
    } else {
        LogLine("Illegal FEN: " + fen);
        WriteLine("tellusererror Illegal position");
    }
    if (Mode == MODE_ANALYZE) GoLocked(lock);
}

bool XBoard::TakeBack() {
    if (!History.Pop()) return false;
    if (!GameMoves.empty()) GameMoves.pop_back();
    if (GameHistoryPlies > 0) --GameHistoryPlies;
    ExcludedMoves.clear();
    return true;
}

void XBoard::ChangeExclusions(GameLock& lock, const std::vector<std::string>& words) {
    const bool exclude = words[0] == "exclude";
    std::vector<Move> excluded = ExcludedMoves;
    if (words.size() > 1 && words[1] == "all") {
        excluded.clear();
        if (exclude) {
            const MoveList legal = History.Current().LegalMoves();
            for (int i = 0; i < legal.Size(); ++i) excluded.push_back(legal.moves[i].move);
        }
    } else {
        for (size_t i = 1; i < words.size(); ++i) {
            const Move m = ParseXBoardMove(words[i], History.Current());
            if (!IsLegal(History.Current(), m)) continue;
            const auto found = std::find(excluded.begin(), excluded.end(), m);
            if (exclude && found == excluded.end())
                excluded.push_back(m);
            else if (!exclude && found != excluded.end())
                excluded.erase(found);
        }
    }
    if (excluded == ExcludedMoves) return;
    if (Mode != MODE_ANALYZE) {
        ExcludedMoves = std::move(excluded);
        return;
    }
    // The analysis starts again on the moves now included.
    InterruptSearch(lock);
    ExcludedMoves = std::move(excluded);
    GoLocked(lock);
}

void XBoard::ClearGame() {
    PonderPosition.reset();
    ExcludedMoves.clear();
    History.Clear();
}

void XBoard::StartClock(bool ponder) {
    const int type = Mode == MODE_ANALYZE ? TM_INFINITE : StTime > 0 ? TM_MOVE_TIME : 0;
    int movesToGo = 30;
    if (MovesPerSession > 0) {
        // The engine's own moves of the game, the one searched for not yet counted: the game
        // moves hold both sides' moves, a ponder search's reply not yet.
        const int ownMoves = int((GameMoves.size() + (ponder ? 1 : 0)) / 2);
        movesToGo = MovesPerSession - ownMoves % MovesPerSession;
    }
    int64_t time = Clock[EngineColor];
    // With no clock sent, the time per move is the one "st" gave.
    if (type == TM_MOVE_TIME && time <= 0) time = StTime;
    search.Timer.Init(type, DepthLimit, INT64_MAX, ClampToInt(time), Increment, movesToGo, NowMilliseconds(),
                      ponder, 0);
}

bool XBoard::CheckGameEnd(Value score) {
    Position& pos = History.Current();
    const Result result = pos.GetResult();
    // Mate and stalemate end the game whatever the draw counters say, which that result looks at
    // first.
    if (pos.Checked() ? !pos.HasEvasion() : !pos.HasLegalMove()) {
        if (!pos.Checked())
            WriteLine("1/2-1/2 {Stalemate}");
        else
            WriteLine(pos.Side() == BLACK ? "1-0 {White mates}" : "0-1 {Black mates}");
        return false;
    }
    const bool noMatingMaterial = (pos.MaterialEntry->flags & MAT_DRAWN) != 0;
    // A draw by the rules is claimed as soon as it may be: 100 plies for the fifty-move rule, and
    // bare material, which the result of the position does not look at.
    if (result != DRAW && pos.DrawPlyCount < 100 && !noMatingMaterial) return true;

    const Value claimBelow = Value(-Parameters.Contempt);
    if (pos.DrawPlyCount >= 100) {
        if (score >= claimBelow) return true;
        WriteLine("1/2-1/2 {50-move rule}");
        return false;
    }
    if (noMatingMaterial) {
        WriteLine("1/2-1/2 {No mating material}");
        return false;
    }
    const int plies = std::min<int>(pos.DrawPlyCount, pos.Ply + GameHistoryPlies);
    if (plies >= 2) {
        int repetitions = 0;
        const Position* p = &pos;
        for (int back = 2; back <= plies; back += 2) {
            if (!p->Previous || !p->Previous->Previous) break;
            p = p->Previous->Previous;
            if (p->Hash == pos.Hash) ++repetitions;
        }
        // The position now on the board is the third occurrence.
        if (repetitions >= 2) {
            if (score >= claimBelow) return true;
            WriteLine("1/2-1/2 {3-fold Repetition}");
            return false;
        }
    }
    return true;
}

bool XBoard::WaitUntilIdle(int timeoutMs) {
    GameLock lock(Lock);
    return Wakeup.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        const int state = State.load();
        return !searching && (state == WAITING || state == QUIT);
    });
}

Move XBoard::ExpectedReply() {
    GameLock lock(Lock);
    return PonderMove;
}

void XBoard::SetState(int state, const char* line) {
    State.store(state);
    WriteLine(line);
    Wakeup.notify_all();
}

void XBoard::InterruptSearch(GameLock& lock) {
    ++gameEpoch;
    search.Ponder.store(false);
    if (searching) {
        search.RequestStop();
        interrupting = true;
        Wakeup.wait(lock, [this] { return !searching; });
        interrupting = false;
        // The engine thread waits for this command to end (it needs the lock to go on).
        Wakeup.notify_all();
    }
    if (ponderPlyAdded) {
        --GameHistoryPlies;
        ponderPlyAdded = false;
    }
}

void XBoard::Halt(GameLock& lock, const char* reason) {
    InterruptSearch(lock);
    const int state = State.load();
    if (state == THINKING || state == PONDERING)
        SetState(WAITING, ("# Waiting (" + std::string(reason) + ")").c_str());
}

void XBoard::Configure(GameLock& lock, std::function<void()> task) {
    if (!searching) {
        task();
    } else if (Mode == MODE_ANALYZE && State.load() == THINKING) {
        // The analysis starts again with the new setting.
        InterruptSearch(lock);
        task();
        GoLocked(lock);
    } else {
        deferred.push_back(std::move(task));
    }
}

void XBoard::RunDeferred() {
    std::vector<std::function<void()>> tasks;
    tasks.swap(deferred);
    for (auto& task : tasks) task();
}

// Engine thread.

void XBoard::EngineLoop() {
    GameLock lock(Lock);
    for (;;) {
        Wakeup.wait(lock, [this] { return !interrupting && State.load() != WAITING; });
        const int state = State.load();
        if (state == QUIT) break;
        if (state == THINKING)
            ThinkPass(lock);
        else if (state == PONDERING)
            PonderPass(lock);
    }
    lock.unlock();
    search.EndOfSearchReset();
}

bool XBoard::RunSearch(GameLock& lock, const Position& pos, ValuatedMove& result, Move& expectedReply) {
    const uint64_t epoch = gameEpoch;
    searching = true;
    lock.unlock();
    result = search.Think(pos);
    // The search learns its expected reply when it prints a variation, which the XBoard thinking
    // output does only with "post" and from depth 5 on.
    if (search.PonderMove == MOVE_NONE && result.move != MOVE_NONE)
        search.PrincipalVariationText(search.RootPosition, 2);
    expectedReply = search.PonderMove;
    // Before anyone learns that the search has ended, so that what the input thread sets up for
    // the next search is not reset.
    search.EndOfSearchReset();
    lock.lock();
    // A stop requested after that reset was meant for this search: left standing, it would end
    // the next one after its first iteration.
    search.ClearStop();
    searching = false;
    Wakeup.notify_all();
    RunDeferred();
    return epoch == gameEpoch;
}

void XBoard::ThinkPass(GameLock& lock) {
    search.Ponder.store(false);
    if (!RestrictRootMoves()) {
        SetState(WAITING, "# Waiting (run2)");
        return;
    }
    StartClock(false);
    ValuatedMove result;
    Move reply = MOVE_NONE;
    if (!RunSearch(lock, History.Current(), result, reply)) return; // the game has changed
    BestMove = result.move;
    BestScore = result.score;
    // An analysis that has finished has nothing to play. Without a legal move the game is over:
    // the result says so, as it does after a move that ends the game.
    if (Mode == MODE_ANALYZE || BestMove == MOVE_NONE) {
        if (Mode != MODE_ANALYZE) CheckGameEnd(BestScore);
        SetState(WAITING, "# Waiting (run2)");
        return;
    }
    PlayBestMove();
    if (CheckGameEnd(BestScore) && engine.PonderEnabled.load() && State.load() == THINKING &&
        reply != MOVE_NONE) {
        PonderMove = reply;
        SetState(PONDERING, "# Pondering (run1)");
    } else {
        SetState(WAITING, "# Waiting (run2)");
    }
}

bool XBoard::RestrictRootMoves() {
    search.SearchMoves.clear();
    if (Mode != MODE_ANALYZE || ExcludedMoves.empty()) return true;
    const MoveList legal = History.Current().LegalMoves();
    for (int i = 0; i < legal.Size(); ++i) {
        const Move m = legal.moves[i].move;
        if (std::find(ExcludedMoves.begin(), ExcludedMoves.end(), m) == ExcludedMoves.end())
            search.SearchMoves.push_back(m);
    }
    return !search.SearchMoves.empty();
}

void XBoard::PonderPass(GameLock& lock) {
    {
        const MoveList legalCurrent = History.Current().LegalMoves();
        const int count = legalCurrent.Size();
        const Move expected = PonderMove;
        if (count == 0)
            PonderMove = MOVE_NONE;
        else if (std::none_of(legalCurrent.moves, legalCurrent.moves + count,
                              [expected](const ValuatedMove& v) { return v.move == expected; }))
            PonderMove = legalCurrent.moves[0].move;
    }
    if (PonderMove == MOVE_NONE) {
        SetState(WAITING, "# Waiting (run3)");
        return;
    }
    PonderPosition.emplace(&History.Current());
    PonderPosition->ApplyMove(PonderMove);
    ++GameHistoryPlies;
    ponderPlyAdded = true;
    ponderMissed = false;

    search.Ponder.store(true);
    StartClock(true);
    search.ClearStop();
    const uint64_t epoch = gameEpoch;
    ValuatedMove result;
    Move reply = MOVE_NONE;
    if (!RunSearch(lock, *PonderPosition, result, reply)) return; // the game has changed
    // Only the opponent's move ends a ponder search, except at a root without legal moves, which
    // returns at once: wait for that move then.
    Wakeup.wait(lock, [&] { return gameEpoch != epoch || State.load() != PONDERING || ponderMissed; });
    if (gameEpoch != epoch) return;

    if (State.load() == THINKING) { // ponder hit: the game holds the expected reply now
        BestMove = result.move;
        BestScore = result.score;
        if (BestMove == MOVE_NONE) {
            SetState(WAITING, "# Waiting (run3)");
            return;
        }
        PlayBestMove();
        if (!CheckGameEnd(BestScore)) {
            SetState(WAITING, "# Waiting (run3)");
        } else if (engine.PonderEnabled.load() && reply != MOVE_NONE) {
            PonderMove = reply;
            SetState(PONDERING, "# Pondering (run4)");
        } else {
            SetState(WAITING, "# Waiting (run5)");
        }
    } else { // ponder miss: think on the real position
        SetState(THINKING, "# Thinking (run6)");
    }
}

void XBoard::PlayBestMove() {
    if (DrawOffered.load() && BestScore < Value(-Parameters.Contempt)) {
        WriteLine("offer draw");
        DrawOffered.store(false);
    }
    WriteLine("move " + MoveToXBoardText(BestMove, *History.Current().Rules));
    History.Push(BestMove);
    GameMoves.push_back(BestMove);
    ++GameHistoryPlies;
    ExcludedMoves.clear();
}

} // namespace cecp
