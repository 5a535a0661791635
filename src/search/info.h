#pragma once
// What a search tells its driver while it runs: the lines of its iterations, the root move being
// searched, and messages. The driver installs a SearchListener on the Search and turns these into
// the text of its protocol; the search itself writes no protocol text.

#include <cstdint>
#include <string>

#include "board/castling_rules.h"
#include "board/types.h"

// What an Info reports.
enum ReportKind : int {
    REPORT_EXACT = 0,
    REPORT_UPPER_BOUND = 1, // fail low
    REPORT_LOWER_BOUND = 2, // fail high
    REPORT_TABLEBASE = 3,
    REPORT_NO_MOVE = 4,
    REPORT_BOOK = 5,
    REPORT_EVALUATION = 6 // a search of depth 0: the static evaluation of the root, nothing else
};

// Longest variation an Info carries: an iteration shows as many moves as its depth.
constexpr int INFO_PV_LENGTH = 128;

// One line of an iteration (or the decision that replaces the search). For REPORT_NO_MOVE only
// inCheck is set, for REPORT_EVALUATION only score.
struct Info {
    ReportKind kind = REPORT_EXACT;
    int depth = 0;
    int selDepth = 0; // at least depth
    int multiPv = 1;  // 1 for the line played
    Value score = 0;  // search score of the side to move; mates and tablebase results as searched
    bool inCheck = false;
    int64_t nodes = 0; // of all threads
    int64_t nps = 0;
    int64_t tbHits = 0;
    int hashFull = 0; // permille
    int material = 0; // of the searched position, as the win-rate model counts it (WinRateMaterial)
    int64_t time = 0; // ms since the search started, at least 1
    // The castling rules of the searched game, which its moves are written in.
    const CastlingRules* rules = &STANDARD_CASTLING;
    int pvLength = 0;
    Move pv[INFO_PV_LENGTH] = {};
};

// The root move the main thread starts to search.
struct CurrentMoveInfo {
    int depth = 0;
    Move move = MOVE_NONE;
    // The castling rules of the searched game, which move is written in.
    const CastlingRules* rules = &STANDARD_CASTLING;
    int number = 0;         // 1 for the first root move
    int count = 0;          // root moves of the search
    int64_t elapsed = 0;    // ms since the search started
    int64_t nodes = 0;      // of all threads
    bool analysing = false; // an infinite search, as opposed to one for a move
};

enum MessageKind : int {
    MESSAGE_NOTE = 0,    // always shown ("Book move", "Only one valid move!")
    MESSAGE_THINKING = 1 // part of the thinking output, shown only with it ("Iteration cancelled!")
};

// Called by the main search thread only, at its reports (never per node), while Think runs.
class SearchListener {
  public:
    virtual void OnInfo(const Info& info) = 0;
    virtual void OnCurrentMove(const CurrentMoveInfo& current) = 0;
    virtual void OnMessage(const std::string& text, MessageKind kind) = 0;

  protected:
    ~SearchListener() = default;
};
