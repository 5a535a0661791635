#pragma once
// The engine as the protocol drivers and the front end use it: the transposition table, the option
// table, the search with its threads, and the steps that change what the search reads. The pawn table
// and the tablebase registry are process-wide (see their headers for why); the Engine is what changes
// them.

#include <atomic>
#include <memory>
#include <string>

#include "protocol/options.h"
#include "search/search.h"

class Engine {
  public:
    // Puts every option's default into effect, so that the engine starts with the values it lists.
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    settings::OptionTable& Options() { return options; }
    const settings::OptionTable& Options() const { return options; }
    Search& Searcher() { return *search; }
    // Sized by the "Hash" option.
    TranspositionTable& Table() { return table; }

    // The book step: the search gets the "BookFile" name when "OwnBook" is on, else none.
    void GiveBookToSearch();
    // A new game is a clean slate: the hash table, the pawn table and the search's ordering tables
    // are cleared and the book step is taken, so that a game is searched the same however many
    // came before it in this process. No search may be running.
    void NewGame();
    // Empties the hash and pawn tables and resets the search state that depends on them.
    void ClearHash();
    // Loads the tablebases along path and rebuilds the material table for them. A path without
    // tables is reported ("Couldn't find any Tablebase files!!") and the engine plays on without
    // tablebases: GUIs pass default paths, and an engine that ended would vanish mid-set-up.
    void LoadTablebases(const std::string& path);

    // Whether the GUI lets the engine ponder ("Ponder", or XBoard's "hard" and "easy"); read by
    // the engine thread when it reports.
    std::atomic<bool> PonderEnabled{false};
    // Whether UCI info lines with a score carry "wdl W D L" ("UCI_ShowWDL"); read by the engine thread.
    std::atomic<bool> ShowWinDrawLoss{false};

  private:
    TranspositionTable table;       // before the search, which holds a reference to it
    std::unique_ptr<Search> search; // before the options, whose defaults reach into it
    settings::OptionTable options;
};
