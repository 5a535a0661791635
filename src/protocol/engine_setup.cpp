/*
 * Performs the set-up steps on a Search passed in by the caller, using the shared TT and the
 * settings functions. StartNewGame clears stored results before it reads the book options.
 */
#include "protocol/engine_setup.h"

#include "eval/material_table.h"
#include "eval/pawns.h"
#include "protocol/options.h"
#include "protocol/output.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "tablebases/registry.h"

void GiveBookToSearch(Search& search) {
    search.OwnBook = settings::GetBool("OwnBook");
    // BookFile is looked up only while OwnBook is on; otherwise any earlier name is dropped.
    if (search.OwnBook)
        search.BookFile = settings::GetString("BookFile");
    else
        search.BookFile.reset();
}

void StartNewGame(Search& search) {
    TT.Clear();
    ClearPawnTable();
    search.NewGameReset();
    GiveBookToSearch(search);
}

void LoadTablebases(const std::string& path) {
    InitTablebases(path);
    if (Tablebases.TBLargest < 3) {
        LogLine("Couldn't find any Tablebase files!!");
        InitTablebases("");
    }
    // Also after a failed load: the material table must forget the tables of an earlier path.
    BuildMaterialTable();
}
