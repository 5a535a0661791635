#pragma once
// Parsing the header of a mapped table file into the decoding data of its sections.

#include "tablebases/record.h"

// Fills record's sections and map from its mapped data (record.viewBase, record.viewSize). Every
// list and block the sections point to is checked to lie inside the mapping; false when the file
// is malformed (it does not describe the record's material, or it is cut short).
bool ParseTableHeader(TablebaseRecord& record);
