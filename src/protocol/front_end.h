#pragma once
// The program entry: the command-line argument, then the command loop that runs until a protocol is
// chosen, "quit" or the end of standard input.

#include <string>
#include <string_view>

// "Ostravik 5.00", with " (No Popcount)" in the build with the software population count.
std::string VersionText();

// The text of the "help" command (and of the "--help" argument), line ends included.
std::string HelpText();

// Decimal text as the C library reads it: optional leading white space and sign, then the leading
// digits, the rest ignored; no digits give 0. Values beyond the int range are clamped.
int ParseDecimal(std::string_view text);

// Returns the process exit status. "--help" and "--version" as the first argument print their text
// and return 0 at once, before any table is built or any input is read.
int RunFrontEnd(int argc, char** argv);
