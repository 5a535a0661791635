#pragma once
// The drivers' listeners of a search: they turn its reports into the lines of their protocol.

#include <atomic>
#include <mutex>
#include <string>

#include "search/info.h"

// UCI "info" lines: every report, the current move once a search has run 3 s past depth 5, and
// messages as "info string ".
class UciReport final : public SearchListener {
  public:
    // showWinDrawLoss (may be null: never) says whether scores carry "wdl W D L"; it must outlive
    // the report.
    explicit UciReport(const std::atomic<bool>* showWinDrawLoss = nullptr) : showWdl(showWinDrawLoss) {}
    void OnInfo(const Info& info) override;
    void OnCurrentMove(const CurrentMoveInfo& current) override;
    void OnMessage(const std::string& text, MessageKind kind) override;

  private:
    const std::atomic<bool>* showWdl;
};

// XBoard thinking output: with post on, the thinking lines of exact and bound reports from depth 5
// on and, in an analysis, the "stat01: " status of the move being searched; messages as "# "
// (thinking messages only with post on).
class XBoardReport final : public SearchListener {
  public:
    void OnInfo(const Info& info) override;
    void OnCurrentMove(const CurrentMoveInfo& current) override;
    void OnMessage(const std::string& text, MessageKind kind) override;

    void SetPost(bool on) { post.store(on); }
    bool Post() const { return post.load(); }
    // The last "stat01: " analysis status, empty when none was built.
    std::string AnalysisStatus() const;

  private:
    std::atomic<bool> post{false};
    mutable std::mutex statusMutex;
    std::string analysisStatus;
};

// The text of one UCI "info" line (without line end), and of an XBoard thinking line ("" when the
// report shows none). Moves are written in the notation of the game in play. With withWdl a searched
// score is followed by the win-rate model's " wdl W D L".
std::string UciInfoText(const Info& info, bool withWdl = false);
std::string XBoardThinkingText(const Info& info);
