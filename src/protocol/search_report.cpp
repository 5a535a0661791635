/*
 * Formats what a search reports as lines of the UCI or XBoard protocol. The free functions only
 * build text; the listener classes decide whether it is written. A UCI report goes out as it
 * comes, while an XBoard report has to pass the post switch and then a filter on kind and depth,
 * which returns an empty string for nothing to show. The XBoard analysis status is not written on
 * arrival but kept under a mutex until AnalysisStatus fetches a copy.
 */
#include "protocol/search_report.h"

#include "board/notation.h"
#include "eval/win_rate.h"
#include "platform/line_writer.h"
#include "protocol/score_text.h"

namespace {

std::string PvText(const Info& info) {
    std::string text;
    for (int i = 0; i < info.pvLength; ++i) {
        if (i > 0) text += ' ';
        text += MoveToText(info.pv[i], *info.rules);
    }
    return text;
}

// Starts with a space, so it can be appended straight to a score. The three numbers are shares of
// 1000.
std::string WdlText(WinDrawLoss odds) {
    return " wdl " + std::to_string(odds.win) + " " + std::to_string(odds.draw) + " " +
           std::to_string(odds.loss);
}

} // namespace

std::string UciInfoText(const Info& info, bool withWdl) {
    // Handled before the win-rate model is asked, because the result is certain: the side to move
    // has lost (0 0 1000) or the game is drawn (0 1000 0).
    if (info.kind == REPORT_NO_MOVE) {
        // Mated, or stalemate: the game is over.
        if (info.inCheck) return "info depth 0 score mate 0" + (withWdl ? WdlText({0, 0, 1000}) : "");
        return "info depth 0 score cp 0" + (withWdl ? WdlText({0, 1000, 0}) : "");
    }
    // Stays empty without withWdl, so the lines below can append it unconditionally.
    const std::string odds = withWdl ? WdlText(WinDrawLossOf(info.score, info.material)) : "";
    if (info.kind == REPORT_EVALUATION) return "info score " + UciEvaluationScore(info.score) + odds;
    std::string text = "info depth " + std::to_string(info.depth) + " seldepth " +
                       std::to_string(info.selDepth) + " multipv " + std::to_string(info.multiPv) +
                       " score " + UciScore(info.score) + odds;
    // The bound word has to follow the score it qualifies; an exact report gets neither word.
    if (info.kind == REPORT_UPPER_BOUND) text += " upperbound";
    if (info.kind == REPORT_LOWER_BOUND) text += " lowerbound";
    text += " nodes " + std::to_string(info.nodes) + " nps " + std::to_string(info.nps) + " hashfull " +
            std::to_string(info.hashFull) + " tbhits " + std::to_string(info.tbHits) + " time " +
            std::to_string(info.time) + " pv " + PvText(info);
    return text;
}

// Fields are depth, score, time, nodes and moves. Time is divided by 10 because XBoard counts in
// centiseconds: 1234 ms is shown as 123.
std::string XBoardThinkingText(const Info& info) {
    const bool searched =
        info.kind == REPORT_EXACT || info.kind == REPORT_UPPER_BOUND || info.kind == REPORT_LOWER_BOUND;
    if (!searched || info.depth < 5) return "";
    // The variation is plain moves: a client reads every word after the node count as one.
    return std::to_string(info.depth) + " " + std::to_string(XBoardScore(info.score)) + " " +
           std::to_string(info.time / 10) + " " + std::to_string(info.nodes) + " " + PvText(info);
}

void UciReport::OnInfo(const Info& info) { WriteLine(UciInfoText(info, showWdl && showWdl->load())); }

void UciReport::OnCurrentMove(const CurrentMoveInfo& current) {
    // Both limits are strict: the first line can appear at depth 6 and 3001 ms.
    if (current.depth > 5 && current.elapsed > 3000)
        WriteLine("info depth " + std::to_string(current.depth) + " currmove " +
                  MoveToText(current.move, *current.rules) + " currmovenumber " +
                  std::to_string(current.number));
}

void UciReport::OnMessage(const std::string& text, MessageKind) { WriteLine("info string " + text); }

void XBoardReport::OnInfo(const Info& info) {
    if (!Post()) return;
    const std::string text = XBoardThinkingText(info);
    if (!text.empty()) WriteLine(text);
}

// Moves left include the one being searched: count 20 and number 5 give 16 left and a total of 21.
void XBoardReport::OnCurrentMove(const CurrentMoveInfo& current) {
    if (!Post() || !current.analysing) return;
    // "stat01: time nodes depth moves-left total-moves move"
    std::string status = "stat01: " + std::to_string(current.elapsed / 10) + " " +
                         std::to_string(current.nodes) + " " + std::to_string(current.depth) + " " +
                         std::to_string(current.count - current.number + 1) + " " +
                         std::to_string(current.count + 1) + " " + MoveToText(current.move, *current.rules);
    // The text is finished before the lock is taken, so a reader waits only for the move of the
    // string.
    std::lock_guard<std::mutex> guard(statusMutex);
    analysisStatus = std::move(status);
}

void XBoardReport::OnMessage(const std::string& text, MessageKind kind) {
    if (kind == MESSAGE_NOTE || Post()) WriteLine("# " + text);
}

std::string XBoardReport::AnalysisStatus() const {
    // The returned copy is made before the guard is released, so a status arriving meanwhile
    // cannot change it halfway.
    std::lock_guard<std::mutex> guard(statusMutex);
    return analysisStatus;
}
