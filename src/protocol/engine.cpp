/*
 * Applies the steps that change what a search reads: clearing tables, choosing the book and
 * loading tablebases. NewGame also takes the book step, while ClearHash leaves the book as it is.
 */
#include "protocol/engine.h"

#include "eval/material_table.h"
#include "eval/pawns.h"
#include "protocol/output.h"
#include "search/transposition_table.h"
#include "tablebases/registry.h"

Engine::Engine() : search(std::make_unique<Search>(table)), options(*this) { options.ApplyDefaults(); }

void Engine::GiveBookToSearch() {
    search->OwnBook = options.GetBool("OwnBook");
    if (search->OwnBook)
        search->BookFile = options.GetString("BookFile");
    else
        search->BookFile.reset();
}

void Engine::NewGame() {
    // One more than the helpers: with 3 helpers, Clear receives 4.
    table.Clear(search->HelperThreads + 1);
    ClearPawnTable();
    search->NewGameReset();
    GiveBookToSearch();
}

void Engine::ClearHash() {
    table.Clear(search->HelperThreads + 1);
    ClearPawnTable();
    search->EndOfSearchReset();
}

void Engine::LoadTablebases(const std::string& path) {
    InitTablebases(path);
    // Two kings and one more piece make the smallest table, hence 3.
    if (Tablebases.TBLargest < 3) {
        LogLine("Couldn't find any Tablebase files!!");
        InitTablebases("");
    }
    // Also after a failed load: the material table must forget the tables of an earlier path.
    BuildMaterialTable();
}
