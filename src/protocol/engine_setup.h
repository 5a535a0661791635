#pragma once
// Settings that both protocol drivers hand to the engine in the same way.

#include <string>

class Search;

// The new-game book step: the search gets the "BookFile" name when "OwnBook" is on, else none.
void GiveBookToSearch(Search& search);

// A new game is a clean slate: the hash table, the pawn table and the search's ordering tables are
// cleared and the book step is taken, so that a game is searched the same however many came before
// it in this process. No search may be running.
void StartNewGame(Search& search);

// Loads the tablebases along path and rebuilds the material table for them. A path without tables
// is reported ("Couldn't find any Tablebase files!!") and the engine plays on without tablebases:
// GUIs pass default paths, and an engine that ended would vanish mid-set-up.
void LoadTablebases(const std::string& path);
