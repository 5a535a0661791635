/*
 * Checks the front end's number reader, its version text and its command line switches. The first
 * two compare returned values; the switches go through RunFrontEnd inside the test process, with
 * standard output captured and compared with the text functions.
 */
#include "protocol/front_end.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct DecimalCase {
    const char* Text;
    int Expected;
};

// Reading stops at the first character that cannot continue the number, so "4 2" gives 4, and text
// without a leading number gives 0 rather than an error.
TEST(ParseDecimal, ReadsLikeTheCLibraryAndClampsOutOfRangeValues) {
    const DecimalCase cases[] = {
        {"5", 5},
        {"  \t12", 12},
        {"+7", 7},
        {"-3", -3},
        {"42abc", 42},
        {"4 2", 4},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-1", 0},
        {" - 1", 0},
        {"0007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999999999", INT_MIN},
    };
    for (const DecimalCase& c : cases) EXPECT_EQ(ParseDecimal(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(VersionText, NamesTheEngineAndTheCountingBuild) {
#ifdef OSTRAVIK_POPCNT
    EXPECT_EQ(VersionText(), "Ostravik 5.00");
#else
    EXPECT_EQ(VersionText(), "Ostravik 5.00 (No Popcount)");
#endif
}

// The Unix switches answer without a console session: the same texts as the commands "help" and
// "version", and a zero exit status.
TEST(RunFrontEnd, HelpAndVersionSwitchesPrintTheirTextAndSucceed) {
    struct SwitchCase {
        const char* Argument;
        std::string Expected;
    };
    const SwitchCase cases[] = {{"--help", HelpText()}, {"--version", VersionText() + "\n"}};
    for (const SwitchCase& c : cases) {
        char program[] = "ostravik";
        std::string argument = c.Argument;
        // Laid out as main receives it: writable strings and a closing null pointer that the count
        // of 2 leaves out.
        char* argv[] = {program, argument.data(), nullptr};
        testing::internal::CaptureStdout();
        const int status = RunFrontEnd(2, argv);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Expected) << c.Argument;
        EXPECT_EQ(status, 0) << c.Argument;
    }
}

} // namespace
