#pragma once
// The searching machine: the root position and root moves of the current search, the ordering
// tables, the clock, the counters and flags, and the threads. A protocol driver owns one Search
// for the whole run and calls Think on an engine thread of its own (see platform/thread.h: the
// engine thread needs SEARCH_STACK_SIZE).
//
// Parallel search is a shared-table scheme: the thread running Think is the main search thread and
// the only one whose result counts; HelperThreads helper threads search the same root with their
// own ordering tables and help only through the transposition table and the shared CounterMoves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "platform/thread.h"
#include "search/helper_pool.h"
#include "search/info.h"
#include "search/seams.h"
#include "search/statistics.h"
#include "search/strength.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

constexpr int MAX_PLY_DEPTH = MAX_PLY - 1; // remaining depth is clamped to this (the table's depth byte)
constexpr int PV_LENGTH = 32;              // moves of a principal-variation buffer
constexpr int MAX_ROOT_MOVES = 219;        // 218 legal moves at most, plus a spare slot
constexpr size_t CACHE_LINE = 64;          // fields one thread writes and others read get lines of their own
constexpr int MAX_HELPERS = 127;           // the "Threads" option goes up to 128

using PrincipalVariation = Move[PV_LENGTH];

// The ply at which any node returns its static evaluation, so that no line, however extended, runs
// past the per-ply arrays (killers are written at ply + 2). Real searches stay far below it: even
// long analysis completes iterations of a few dozen plies, and the selective depth with quiescence
// stays well under 100.
constexpr int SEARCH_PLY_LIMIT = MAX_PLY;

// The root lines a limited strength chose its move from: those of the last complete iteration, in
// the search's order (best first), each with its exact score.
struct StrengthChoice {
    int lines = 0;   // 0: no iteration was complete, the search's own move is played
    int depth = 0;   // of that iteration
    int chosen = -1; // the line played; 0 keeps the search's own best move
    Value scores[MAX_ROOT_MOVES] = {};
    Move pv[MAX_ROOT_MOVES][PV_LENGTH] = {};
};

// What one helper thread counts. Only its helper writes it; the main thread reads it for the
// reports while the helper runs, hence relaxed atomics (plain loads and stores on x86), each on a
// cache line of its own.
struct alignas(CACHE_LINE) HelperCounters {
    std::atomic<int64_t> Nodes{0};
    std::atomic<int64_t> TablebaseHits{0};
};

class Search {
  public:
    // Needs the precomputed tables (the root position is the start position until a search). Searches
    // with table, which must outlive this object, be allocated (Resize) and not be resized or cleared
    // while a search runs.
    explicit Search(TranspositionTable& table);
    // Stops and joins any thread still using this object.
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    TranspositionTable& Table() { return tt; }

    // Searches pos with the limits set in Timer and returns the best move with its score; also
    // available afterwards in BestMove, with PonderMove, RootPV, IterationDepth and IterationTime.
    // Tells the installed listener of its iterations and messages. Holds the think mutex throughout.
    ValuatedMove Think(const Position& pos);

    // After a search has been reported (and by "Clear Hash"): clears the result, counters, flags,
    // killers, root principal variation and search-moves restriction, and halves the histories.
    // Waits for a running Think to end first, so no search ever sees half-reset state.
    void EndOfSearchReset();
    // EndOfSearchReset, then forgets the histories and counter moves too.
    void NewGameReset();

    // Asks the search to stop: every search routine returns at its next check and Think ends with
    // the best result it has. A request that comes before the first iteration has a result (even
    // before Think has begun) takes effect once it has one, well under a millisecond later, so
    // that the move played has always been searched. Safe from any thread at any moment.
    void RequestStop() {
        stopRequested.store(true);
        if (interruptible.load()) StopFlag.store(true);
    }
    // Forgets a stop request of no search (the next one starts afresh).
    void ClearStop() {
        stopRequested.store(false);
        StopFlag.store(false);
    }
    bool Stopping() const { return StopFlag.load(std::memory_order_relaxed); }

    // Nodes and tablebase hits of all threads of the running (or last) search: the main thread's
    // counters plus those of its helpers.
    int64_t TotalNodes() const;
    int64_t TotalTablebaseHits() const;
    // The counters of helper i of the running (or last) search, 0 <= i < ActiveHelpers().
    const HelperCounters& Helper(int i) const { return helperCounters[i]; }
    int ActiveHelpers() const { return activeHelpers; }

    // The quiescent score of pos for the side to move: QSearch with the full window at
    // depth 0 ("qscore", the tuning-error tool). Counts no nodes and uses the lock-free table
    // discipline, so several Search objects may do this concurrently. Not while Think runs.
    Value QScore(const Position& pos);

    // The principal variation from pos (a copy): the root variation as far as it stays legal, then
    // moves from the transposition table; at most maxLength moves. Sets PonderMove to the second.
    std::string PrincipalVariationText(Position pos, int maxLength);
    // Reports root line pvIndex to the listener, with BestMove's score and RootPV.
    void ReportIteration(const Position& pos, int pvIndex, ReportKind kind);
    // To the listener; without one a note is an engine message (LogLine) and thinking is dropped.
    void Message(const std::string& text, MessageKind kind);

    // The listener of the reports (null: none). The driver installs it, and keeps it alive, before
    // it starts a search.
    void SetListener(SearchListener* l) { listener.store(l); }
    SearchListener* Listener() const { return listener.load(); }

    // Main-thread ordering tables (their CounterMoves are shared with the helpers).
    OrderingStatistics& Tables() { return *tables; }

    // Helper threads a search starts (the "Threads" option - 1): none for a new Search, so that its
    // node counts are repeatable. Written only while no search runs.
    int HelperThreads = 0;

    // Flags.
    bool ReportCurrentMove = true;   // current-move reports to the listener; off in the benchmark
    std::atomic<bool> Ponder{false}; // cleared by the driver on ponder hit or stop

    // Result of the search: best move and score; move 0 and VALUE_UNKNOWN before one.
    ValuatedMove BestMove{MOVE_NONE, VALUE_UNKNOWN};
    // The counters are written by the main thread at every node and the stop flag is read by every
    // thread at every node: each has a cache line of its own, so the helpers' reads do not keep
    // stealing the line the main thread writes (and the main thread is the one that is timed).
    alignas(CACHE_LINE) int64_t Nodes = 0; // main thread only
    int64_t QNodes = 0;                    // quiescence nodes, main thread only
    int SelDepth = 0;                      // deepest ply reached in quiescence

    alignas(CACHE_LINE) std::atomic<bool> StopFlag{false};

    // Book: used when OwnBook is set and a file name is given (the UCI new-game step gives it).
    alignas(CACHE_LINE) bool OwnBook = false;
    std::optional<std::string> BookFile;

    int RootMoveCount = 0;
    ValuatedMove RootMoves[MAX_ROOT_MOVES] = {};
    Position RootPosition;
    // UCI "searchmoves": the root moves of the next search; entries that are not legal moves of
    // the root are dropped. Consumed by Think.
    std::vector<Move> SearchMoves;
    int MultiPV = 1;
    // Playing strength (search/strength.h): while LimitStrength is set, a search with a choice of
    // moves searches the setting's lines (at least MultiPV), stops at the setting's node budget and
    // plays a move picked among the lines near the best. Book, tablebase and single moves stay as
    // they are.
    bool LimitStrength = false;
    int StrengthElo = STRENGTH_ELO_DEFAULT;
    // What the last limited search chose from.
    const StrengthChoice& LastStrengthChoice() const { return strengthChoice; }

    TimeManager Timer;

    Move RootPV[PV_LENGTH] = {};
    Move PonderMove = MOVE_NONE;
    int IterationDepth = 0;    // depth of the last reported iteration
    int64_t IterationTime = 0; // ms since the search started at that report, at least 1
    // Main-thread node count at the end of iteration d (cancelled or not), at index d - 1, for
    // branching factors; entries beyond IterationDepth are stale.
    int64_t IterationNodes[MAX_ITERATIONS] = {};

    // Hits of the main thread (helpers count theirs); the flag is read by every thread at every node.
    alignas(CACHE_LINE) int64_t TablebaseHits = 0;
    alignas(CACHE_LINE) bool ProbeTablebases = true; // tablebase probing below the root, decided per search

    // Root-move bias: 0, or -10 x the promotion piece code for an under-promotion.
    int16_t RootBias(Move m) const {
        const auto it = rootBias.find(m);
        return it == rootBias.end() ? 0 : it->second;
    }

    // The search of one helper thread, with its own zeroed ordering tables.
    void HelperSearch(OrderingStatistics& own);

  private:
    TranspositionTable& tt;

    // Stops the search at once, whether or not it has a result (the end of Think, destruction).
    void Halt() { StopFlag.store(true); }
    // The first iteration has a result: from now on a stop request stops the search.
    void AllowInterruption();
    // EndOfSearchReset with the think mutex held.
    void ResetAfterSearch();
    void StartHelpers(int count);
    void ClearHelperCounters();
    void StopHelpers();
    // Iterative deepening over the root moves to at most maxDepth, for the SINGLE_THREAD or
    // MAIN_THREAD variant.
    template <int Variant> void IterativeDeepening(int maxDepth);
    // The moves of PrincipalVariationText for any variation, into out (maxLength moves at most);
    // returns their number. ponder receives the second.
    int LineMoves(Position pos, int maxLength, const Move* line, Move* ponder, Move* out) const;
    void Report(const Position& pos, int pvIndex, ReportKind kind, Value score, const Move* line);
    // After a limited search: plays the chosen line's move and reports that line as the first.
    void PlayChosenLine();

    int activeHelpers = 0; // helper threads of the running (or last) search
    // A stop has been asked for; it is carried out (StopFlag) once the search may be interrupted.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> interruptible{false};
    std::atomic<int> nextHelperSlot{0}; // hands each helper its counters
    HelperCounters helperCounters[MAX_HELPERS];
    Move linePV[PV_LENGTH] = {}; // variation of the MultiPV line being searched, beyond the first
    // The root moves as the helpers start from them; unchanged while they run.
    ValuatedMove helperRoot[MAX_ROOT_MOVES] = {};
    int helperRootCount = 0;

    // The strength is limited in this search. The lines of the iteration under way go to
    // strengthLines and are copied to strengthChoice when it is complete.
    bool weakening = false;
    StrengthChooser strengthChooser;
    StrengthChoice strengthLines;
    StrengthChoice strengthChoice;

    std::unique_ptr<OrderingStatistics> tables;
    std::unordered_map<Move, int16_t> rootBias;
    OpeningBook book;

    std::mutex thinkMutex;
    HelperPool helpers;
    std::atomic<SearchListener*> listener{nullptr};
};
