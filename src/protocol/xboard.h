#pragma once
// The XBoard (CECP) driver. Unlike the UCI driver it keeps the whole game itself: the moves of both
// sides, the clocks, the engine's colour and the force and analysis modes, and it decides when to
// move. Two threads cooperate: the input thread parses commands and changes the state word; one
// engine thread, living as long as the driver, waits for that state and runs the searches.
//
// Locking: `Lock` guards the game (position chain, moves, clocks, time control, mode, colour) and
// every change of `State`. The engine thread holds it except while it searches or waits, so the
// input thread is never blocked by a search; a command that changes the game first stops the
// running search and waits only for it to unwind. Each such change advances `gameEpoch`: the
// engine thread plays the result of a search only when the epoch is still the one it started
// with, so a stopped search never plays into a changed game nor overwrites the state set for it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "platform/thread.h"
#include "protocol/engine.h"
#include "protocol/game_history.h"
#include "protocol/search_report.h"
#include "search/search.h"

namespace cecp {

enum GameMode : int { MODE_PLAY = 0, MODE_FORCE = 1, MODE_ANALYZE = 2 };
enum EngineState : int { WAITING = 0, THINKING = 1, PONDERING = 2, QUIT = 3 };

class XBoard {
  public:
    // Needs the precomputed tables. Prints "# Waiting (constructor)" and starts the engine thread.
    // engine stays owned by the caller and must outlive the driver.
    explicit XBoard(Engine& engine);
    // Stops and joins the engine thread.
    ~XBoard();
    XBoard(const XBoard&) = delete;
    XBoard& operator=(const XBoard&) = delete;

    // Switches thinking output on, then handles the lines of input until "quit" or the end of input.
    void Run(std::istream& input);
    // One command line ("ping" included); false after "quit", which has stopped the engine thread.
    bool Dispatch(const std::string& line);

    void UserMove(const std::string& moveText);
    void Go();
    void NewGame();
    // Ends the engine thread (state QUIT) and waits for it; a second call does nothing more.
    void StopEngine();
    // "option NAME=VALUE": text is the part after "option ".
    void SetXBoardOption(const std::string& text);
    // "egtpath TYPE PATH": the words of the line.
    void SetTablebasePath(const std::vector<std::string>& words);
    // After one of the engine's own moves, and on its turn without a legal move: prints the result
    // and returns false when the game is over. Reads the game: call it on the engine thread, or
    // while no search runs.
    bool CheckGameEnd(Value score);
    // The time manager's set-up for the next search, from the clocks and the time control.
    void StartClock(bool ponder);
    // The seven "feature" lines answering "protover".
    void PrintFeatures();

    // Read by tests (take no lock: meaningful while the engine is idle).
    const Position& Game() const { return History.Current(); }
    const std::vector<Move>& Moves() const { return GameMoves; }
    Search& Searcher() { return search; }
    int CurrentState() const { return State.load(); }
    int CurrentMode() const { return Mode; }
    Color EngineSide() const { return EngineColor; }
    int64_t ClockOf(Color c) const { return Clock[c]; }
    int MovesPerSessionValue() const { return MovesPerSession; }
    int IncrementValue() const { return Increment; }
    int StTimeValue() const { return StTime; }
    int DepthLimitValue() const { return DepthLimit; }
    bool PonderOn() const { return engine.PonderEnabled.load(); }
    bool DrawPending() const { return DrawOffered.load(); }
    const std::vector<Move>& ExcludedRootMoves() const { return ExcludedMoves; }
    // The reply the engine ponders on (or last pondered on).
    Move ExpectedReply();
    // Blocks until the engine thread is between searches with nothing left to do for the current
    // state (WAITING, or QUIT), or the timeout passes; true when it got there.
    bool WaitUntilIdle(int timeoutMs);

  private:
    using GameLock = std::unique_lock<std::mutex>;

    // Engine thread.
    void EngineLoop();
    void ThinkPass(GameLock& lock);
    void PonderPass(GameLock& lock);
    // The search's root-move restriction for the coming search: in analysis the legal moves not
    // excluded; false when that leaves no move to analyse.
    bool RestrictRootMoves();
    // Runs Think on pos with the lock released; true when its result is for the current game.
    bool RunSearch(GameLock& lock, const Position& pos, ValuatedMove& result, Move& expectedReply);
    // The draw-offer answer, the "move " line and the move played on the game.
    void PlayBestMove();
    // Tasks queued while a search ran; run with the lock held between searches.
    void RunDeferred();
    void SetState(int state, const char* line);

    // Input thread; each needs the lock held.
    // Stops the running search, if any, and waits for it to unwind; its result is discarded.
    void InterruptSearch(GameLock& lock);
    // InterruptSearch, then WAITING ("# Waiting (reason)" when a search was on).
    void Halt(GameLock& lock, const char* reason);
    void GoLocked(GameLock& lock);
    // Runs a change of settings the search reads: at once when no search runs; a running analysis
    // is restarted around it; otherwise it waits for the end of the running search.
    void Configure(GameLock& lock, std::function<void()> task);
    // Takes back the newest game position; false when there is none before it.
    bool TakeBack();
    void SetBoard(GameLock& lock, const std::string& fen);
    // "exclude"/"include" with moves or "all"; a change restarts a running analysis.
    void ChangeExclusions(GameLock& lock, const std::vector<std::string>& words);
    void ClearGame();

    // Fields, in the order of the design.
    Engine& engine;
    Search& search;
    XBoardReport Report; // the search's listener while this driver lives
    GameHistory History;
    std::optional<Position> PonderPosition;
    std::vector<Move> GameMoves;
    std::unique_ptr<Thread> EngineThread;
    Move BestMove = MOVE_NONE;
    Value BestScore = 0;
    Move PonderMove = MOVE_NONE;
    Color EngineColor = BLACK;
    int64_t Clock[2] = {0, 0};
    int Mode = MODE_PLAY;
    int Increment = 0;
    int MovesPerSession = 0;
    int StTime = 0;
    int DepthLimit = MAX_PLY;
    std::condition_variable Wakeup;
    std::mutex Lock;
    std::atomic<int> State{WAITING};
    std::atomic<bool> DrawOffered{false};
    // Legal moves of the game position that the analysis leaves out; emptied whenever it
    // changes and when the analysis ends.
    std::vector<Move> ExcludedMoves;

    // Agreement between the threads (all under Lock).
    uint64_t gameEpoch = 0;      // advanced by every change that invalidates a running search
    bool searching = false;      // the engine thread is inside Think
    bool interrupting = false;   // the input thread waits for a stopped search to unwind
    bool ponderMissed = false;   // the opponent did not play the expected reply
    bool ponderPlyAdded = false; // GameHistoryPlies counts the expected reply of the ponder search
    std::vector<std::function<void()>> deferred;
};

} // namespace cecp
