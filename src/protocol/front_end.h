#pragma once
// The program entry: the command-line argument, then the command loop that runs until a protocol is
// chosen, "quit" or the end of standard input.

#include <string>
#include <string_view>
#include <vector>

// "Ostravik 5.00", with " (No Popcount)" in the build with the software population count.
std::string VersionText();

// The text of the "help" command (and of the "--help" argument), line ends included.
std::string HelpText();

// Decimal text as the C library reads it: optional leading white space and sign, then the leading
// digits, the rest ignored; no digits give 0. Values beyond the int range are clamped.
int ParseDecimal(std::string_view text);

// The words of a command line: the runs of characters between white space (spaces, tabs, a '\r'
// left from a line end). A line of white space has none.
std::vector<std::string> SplitWords(std::string_view line);

// The words of a command line joined by single spaces: the line as the commands read it.
std::string NormalizeLine(std::string_view line);

// Returns the process exit status. "--help" and "--version" as the first argument print their text
// and return 0 at once, before any table is built or any input is read.
int RunFrontEnd(int argc, char** argv);
