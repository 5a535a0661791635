#include "protocol/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "protocol/option_state.h"

namespace {

using protocol_test::CapturedOutput;
using protocol_test::EngineState;
using settings::Tokens;

class OptionsTest : public ::testing::Test {
  protected:
    EngineState state;
};

std::vector<std::string> Listing() {
    CapturedOutput output;
    settings::PrintUCIOptions();
    return output.Lines();
}

Tokens SetoptionWords(const std::string& line) {
    Tokens words;
    size_t start = 0;
    for (size_t space; (space = line.find(' ', start)) != std::string::npos; start = space + 1)
        words.push_back(line.substr(start, space - start));
    words.push_back(line.substr(start));
    return words;
}

TEST_F(OptionsTest, UciListingIsExactAndShowsTheBuiltInDefaults) {
    settings::SetValue("Hash", "64"); // a set value changes nothing in the listing
    const std::vector<std::string> expected = {
        "option name BookFile type string default book.bin",
        "option name Clear Hash type button",
        "option name Contempt type spin default 10 min -1000 max 1000",
        "option name Hash type spin default 32 min 1 max 16384",
        "option name MoveOverhead type spin default 0 min 0 max 60000",
        "option name MultiPV type spin default 1 min 1 max 216",
        "option name OwnBook type check default false",
        "option name Ponder type check default false",
        "option name SyzygyPath type string",
        "option name SyzygyProbeDepth type spin default 1 min 0 max 129",
        "option name Threads type spin default 1 min 1 max 128",
        "option name UCI_Chess960 type check default false",
        "option name UCI_Opponent type string",
    };
    EXPECT_EQ(Listing(), expected);
    EXPECT_EQ(settings::GetInt("Hash"), 64);
    EXPECT_EQ(TT.SizeMB(), 64);
}

TEST_F(OptionsTest, SpinValuesAreReadAsLeadingIntegersAndClampedToTheirRange) {
    struct Case {
        const char* Text;
        bool Accepted;
        int Value; // after the Set, starting from 7
    };
    const Case cases[] = {
        {"12", true, 12},
        {"12abc", true, 12},
        {"  -5", true, 0},
        {"+100", true, 100},
        {"129", true, 129},
        {"130", true, 129},
        {"99999999999999999999", true, 129},
        {"abc", false, 7},
        {"", false, 7},
        {"-", false, 7},
        {" x1", false, 7},
    };
    settings::OptionSpin spin("SyzygyProbeDepth", 0, 0, 129);
    for (const Case& c : cases) {
        spin.value = 7;
        EXPECT_EQ(spin.Set(c.Text), c.Accepted) << '"' << c.Text << '"';
        EXPECT_EQ(spin.value, c.Value) << '"' << c.Text << '"';
    }
}

TEST_F(OptionsTest, SpecialisedSpinsPushTheirValueIntoTheEngine) {
    settings::SetValue("Threads", "4");
    EXPECT_EQ(HelperThreads, 3);
    settings::SetValue("Threads", "0"); // clamped to 1
    EXPECT_EQ(settings::GetInt("Threads"), 1);
    EXPECT_EQ(HelperThreads, 0);
    settings::SetValue("Threads", "many");
    EXPECT_EQ(HelperThreads, 0);

    settings::SetValue("Contempt", "-30");
    EXPECT_EQ(Parameters.Contempt, -30);
    settings::SetValue("Contempt", "5000");
    EXPECT_EQ(Parameters.Contempt, 1000);

    settings::SetValue("Hash", "2");
    EXPECT_EQ(TT.SizeMB(), 2);
}

// The first read of an unset option applies its listed default, which is the engine's own start
// value: reading changes nothing.
TEST_F(OptionsTest, FirstReadOfAnUnsetSpinAppliesItsDefault) {
    auto& contempt = static_cast<settings::OptionSpin&>(*settings::Find("Contempt"));
    contempt.value = settings::OptionSpin::NOT_SET;
    Parameters.Contempt = DefaultParameters().Contempt;
    EXPECT_EQ(settings::GetInt("Contempt"), DefaultParameters().Contempt);
    EXPECT_EQ(Parameters.Contempt, DefaultParameters().Contempt);
    auto& probeDepth = static_cast<settings::OptionSpin&>(*settings::Find("SyzygyProbeDepth"));
    probeDepth.value = settings::OptionSpin::NOT_SET;
    EXPECT_EQ(settings::GetInt("SyzygyProbeDepth"), TablebaseProbeDepth);
    // Threads starts as set: reading it pushes nothing.
    HelperThreads = 5;
    EXPECT_EQ(settings::GetInt("Threads"), 1);
    EXPECT_EQ(HelperThreads, 5);
}

TEST_F(OptionsTest, ChecksAreTrueOnlyForExactlyTrue) {
    for (const char* text : {"True", "1", "TRUE", " true", ""}) {
        settings::SetValue("OwnBook", "true");
        settings::SetValue("OwnBook", text);
        EXPECT_FALSE(settings::GetBool("OwnBook")) << '"' << text << '"';
    }
    settings::SetValue("OwnBook", "true");
    EXPECT_TRUE(settings::GetBool("OwnBook"));
}

TEST_F(OptionsTest, Chess960OptionSetsTheNotationAndKeepsItsStoredValue) {
    Chess960Notation = false;
    settings::SetValue("UCI_Chess960", "true");
    EXPECT_TRUE(Chess960Notation);
    EXPECT_FALSE(settings::GetBool("UCI_Chess960"));
    settings::SetValue("UCI_Chess960", "false");
    EXPECT_FALSE(Chess960Notation);
}

TEST_F(OptionsTest, SetoptionWordsGiveTheValue) {
    settings::Option& book = *settings::Find("BookFile");
    EXPECT_TRUE(book.ApplySetoption(SetoptionWords("setoption name BookFile value C:\\my books\\a.bin")));
    EXPECT_EQ(settings::GetString("BookFile"), "C:\\my books\\a.bin");
    book.ApplySetoption(SetoptionWords("setoption name BookFile value two  spaces"));
    EXPECT_EQ(settings::GetString("BookFile"), "two  spaces");
    book.ApplySetoption(SetoptionWords("setoption name BookFile value"));
    EXPECT_EQ(settings::GetString("BookFile"), "");

    // Spins and checks without a value word are left alone.
    settings::SetValue("MultiPV", "3");
    EXPECT_FALSE(settings::Find("MultiPV")->ApplySetoption(SetoptionWords("setoption name MultiPV value")));
    EXPECT_EQ(settings::GetInt("MultiPV"), 3);
    settings::SetValue("Ponder", "true");
    EXPECT_FALSE(settings::Find("Ponder")->ApplySetoption(SetoptionWords("setoption name Ponder")));
    EXPECT_TRUE(settings::GetBool("Ponder"));
    EXPECT_TRUE(
        settings::Find("Ponder")->ApplySetoption(SetoptionWords("setoption name Ponder value false")));
    EXPECT_FALSE(settings::GetBool("Ponder"));
}

TEST_F(OptionsTest, UnknownNamesFailForNumbersAndFlagsButNotForText) {
    for (const char* name : {"NoSuchOption", "hash", "BookFile"}) {
        try {
            settings::GetInt(name);
            ADD_FAILURE() << name;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
    EXPECT_THROW(settings::GetBool("NoSuchOption"), std::out_of_range);
    EXPECT_EQ(settings::GetString("NoSuchOption"), "");
}

TEST_F(OptionsTest, SetValueAddsStringOptionsThatBothListingsShow) {
    settings::SetValue("Foo", "bar");
    settings::SetValue("A_b", "1");
    settings::SetValue("Ab", "2");
    settings::SetValue("AB", "3");
    EXPECT_EQ(settings::GetString("Foo"), "bar");
    const std::vector<std::string> listing = Listing();
    // Byte order: upper case before "_" before lower case.
    const std::vector<std::string> head(listing.begin(), listing.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"option name AB type string", "option name A_b type string",
                                              "option name Ab type string",
                                              "option name BookFile type string default book.bin"}));
    EXPECT_NE(std::find(listing.begin(), listing.end(), "option name Foo type string"), listing.end());
    CapturedOutput output;
    settings::PrintOptionValues();
    const std::vector<std::string> values = output.Lines();
    EXPECT_NE(std::find(values.begin(), values.end(), "info string Foo bar"), values.end());
}

TEST_F(OptionsTest, ValueListingShowsEveryOptionWithItsCurrentValue) {
    settings::SetValue("Hash", "16");
    settings::SetValue("OwnBook", "true");
    settings::SetValue("BookFile", "my book.bin");
    auto& contempt = static_cast<settings::OptionSpin&>(*settings::Find("Contempt"));
    contempt.value = settings::OptionSpin::NOT_SET;
    Parameters.Contempt = 3;
    CapturedOutput output;
    settings::PrintOptionValues();
    const std::vector<std::string> expected = {
        "info string BookFile my book.bin",
        "info string Clear Hash ",
        "info string Contempt 10",
        "info string Hash 16",
        "info string MoveOverhead " + std::to_string(settings::GetInt("MoveOverhead")),
        "info string MultiPV " + std::to_string(settings::GetInt("MultiPV")),
        "info string Nodestime " + std::to_string(settings::GetInt("Nodestime")),
        "info string OwnBook 1",
        "info string Ponder " + std::string(settings::GetBool("Ponder") ? "1" : "0"),
        "info string Print Options ",
        "info string SyzygyPath " + settings::GetString("SyzygyPath"),
        "info string SyzygyProbeDepth " + std::to_string(settings::GetInt("SyzygyProbeDepth")),
        "info string Threads " + std::to_string(settings::GetInt("Threads")),
        "info string UCI_Chess960 0",
        "info string UCI_Opponent " + settings::GetString("UCI_Opponent"),
    };
    EXPECT_EQ(output.Lines(), expected);
    EXPECT_EQ(Parameters.Contempt, 10); // the unset option's default, applied by the read
}

TEST(SettingsFile, LinesAreSplitAtTheFirstEqualsSignWithoutTrimming) {
    const auto path =
        std::filesystem::temp_directory_path() / ("ostravik_settings_" + std::to_string(getpid()));
    {
        std::ofstream file(path, std::ios::binary);
        file << "; Hash=1\n"
                "Hash=256\n"
                "Hash = 64\n"
                "\n"
                "OwnBook=true\r\n"
                "BookFile=C:\\books\\main.bin\n"
                "SyzygyPath=a=b\n"
                "UCI_Opponent=GM 2700 human Some Player\n"
                "NoSuchOption=1\n"
                "Threads\n"
                " Threads=2\n"
                "Clear Hash=x\n"
                "Threads=";
    }
    const std::vector<Tokens> expected = {
        {"setoption", "name", "Hash", "value", "256"},
        {"setoption", "name", "OwnBook", "value", "true"},
        {"setoption", "name", "BookFile", "value", "C:\\books\\main.bin"},
        {"setoption", "name", "SyzygyPath", "value", "a=b"},
        {"setoption", "name", "UCI_Opponent", "value", "GM 2700 human Some Player"},
        {"setoption", "name", "Clear Hash", "value", "x"},
        {"setoption", "name", "Threads", "value", ""},
    };
    EXPECT_EQ(settings::ReadSettingsFile(path.string()), expected);
    std::filesystem::remove(path);
    EXPECT_TRUE(settings::ReadSettingsFile(path.string()).empty());
}

} // namespace
