#pragma once
// The UCI driver: the handshake, options, the game position, searches on an engine thread of their
// own with "bestmove ... ponder ...", and the developer commands.

#include <atomic>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/position.h"
#include "platform/thread.h"
#include "protocol/engine.h"
#include "protocol/game_history.h"
#include "protocol/search_report.h"
#include "search/search.h"

class UCIInterface {
  public:
    // engine stays owned by the caller and must outlive the driver.
    explicit UCIInterface(Engine& engine);
    // Stops a running search.
    ~UCIInterface();
    UCIInterface(const UCIInterface&) = delete;
    UCIInterface& operator=(const UCIInterface&) = delete;

    // Answers the "uci" that selected this driver, then handles the lines of input until "quit" or
    // the end of input; either stops a running search before returning.
    void Run(std::istream& input);
    // One command line; false after "quit".
    bool Dispatch(const std::string& line);

    // The words of a command line, split at every run of white space.
    static std::vector<std::string> Tokenize(const std::string& line);

    void Handshake();
    void IsReady();
    void SetOption(const std::vector<std::string>& tokens);
    void NewGame();
    void SetPosition(const std::vector<std::string>& tokens);
    void Go(const std::vector<std::string>& tokens);
    // Stops the search (ponder flag cleared, stop flag raised), waits for the engine thread, which
    // prints its "bestmove" before it ends, and resets the search state.
    void StopEngine();
    void PonderHit();

    // Newest position of the game, linked to the older ones through Previous; null before any
    // "position" or "go".
    const Position* Game() const { return History.Empty() ? nullptr : &History.Current(); }
    bool PonderOn() const { return engine.PonderEnabled.load(); }

  private:
    // Runs on the engine thread: Think, the wait an infinite search owes the GUI, "bestmove".
    void SearchTask(bool waitForStop);
    // The game position, or the start position (built in scratch) when there is none.
    Position& PositionOrStart(std::optional<Position>& scratch);
    // Stops a search still running, so a command that changes the game, the options or the
    // tables never pulls them away from under it. GUIs send such commands only between searches.
    void StopRunningSearch();

    void Print();
    void Evaluation();
    void PerftCommand(const std::vector<std::string>& tokens, bool divide);
    void Bench(const std::vector<std::string>& tokens);
    void QScore(const std::vector<std::string>& tokens);
    void See(const std::vector<std::string>& tokens);
    void DumpTT(const std::vector<std::string>& tokens);

    Engine& engine;
    Search& search;
    UciReport Report{&engine.ShowWinDrawLoss}; // the search's listener from the handshake on
    GameHistory History;
    std::unique_ptr<Thread> EngineThread;
    bool GameStarted = false;

    // Set by StopEngine: ends the wait of an infinite search that finished by itself.
    std::atomic<bool> stopRequested{false};
    // True from the start of a search task until it has printed "bestmove".
    std::atomic<bool> taskRunning{false};
};
