#include "protocol/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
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

// A value outside the range, or no number, is refused with one message and changes nothing.
TEST_F(OptionsTest, SpinValuesOutsideTheirRangeAreRefusedWithOneMessage) {
    struct Case {
        const char* Text;
        bool Accepted;
        int Value; // after the Set, starting from 7
    };
    const Case cases[] = {
        {"12", true, 12},
        {"12abc", true, 12},
        {"  0", true, 0},
        {"+100", true, 100},
        {"129", true, 129},
        {"130", false, 7},
        {"  -5", false, 7},
        {"2147483648", false, 7},
        {"-2147483649", false, 7},
        {"99999999999999999999", false, 7},
        {"123456789012345678901234567890123456789012345678901234567890", false, 7},
        {"abc", false, 7},
        {"", false, 7},
        {"-", false, 7},
        {" x1", false, 7},
    };
    Protocol = UCI_PROTOCOL;
    settings::OptionSpin spin("SyzygyProbeDepth", 0, 0, 129);
    for (const Case& c : cases) {
        spin.value = 7;
        CapturedOutput output;
        EXPECT_EQ(spin.Set(c.Text), c.Accepted) << '"' << c.Text << '"';
        EXPECT_EQ(spin.value, c.Value) << '"' << c.Text << '"';
        const std::vector<std::string> lines = output.Lines();
        if (c.Accepted) {
            EXPECT_TRUE(lines.empty()) << '"' << c.Text << '"';
        } else {
            ASSERT_EQ(lines.size(), 1u) << '"' << c.Text << '"';
            EXPECT_TRUE(lines[0].starts_with("info string SyzygyProbeDepth value \"")) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("\" refused: not an integer from 0 to 129")) << lines[0];
            EXPECT_LT(lines[0].size(), 120u) << "a long value is shortened";
        }
    }
}

TEST_F(OptionsTest, SpecialisedSpinsPushTheirValueIntoTheEngine) {
    settings::SetValue("Threads", "4");
    EXPECT_EQ(HelperThreads, 3);
    for (const char* refused : {"0", "129", "many"}) {
        settings::SetValue("Threads", refused);
        EXPECT_EQ(settings::GetInt("Threads"), 4) << refused;
        EXPECT_EQ(HelperThreads, 3) << refused;
    }

    settings::SetValue("Contempt", "-30");
    EXPECT_EQ(Parameters.Contempt, -30);
    settings::SetValue("Contempt", "5000");
    EXPECT_EQ(Parameters.Contempt, -30);

    settings::SetValue("Hash", "2");
    EXPECT_EQ(TT.SizeMB(), 2);
    for (const char* refused : {"0", "16385", "99999999999"}) {
        settings::SetValue("Hash", refused);
        EXPECT_EQ(settings::GetInt("Hash"), 2) << refused;
        EXPECT_EQ(TT.SizeMB(), 2) << refused;
    }
}

TEST(TrimBlanks, RemovesSpacesAndTabsAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tb", "/tb"},         {" /tb", "/tb"}, {"/tb ", "/tb"}, {"\t/tb\t", "/tb"},
        {" \t/a b\t ", "/a b"}, {"   ", ""},     {"", ""},        {"a;\tb", "a;\tb"},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(settings::TrimBlanks(text), trimmed) << '"' << text << '"';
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

std::vector<Tokens> ReadAll(const std::string& fileName) {
    std::vector<Tokens> commands;
    settings::ReadSettingsFile([&commands](const Tokens& tokens) { commands.push_back(tokens); }, fileName);
    return commands;
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ostravik_settings_" + std::to_string(getpid()));
    const std::filesystem::path path = dir / "ostravik.ini";
    EngineState state;
};

TEST_F(SettingsFile, LinesAreSplitAtTheFirstEqualsSignWithoutTrimming) {
    Write("; Hash=1\n"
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
          "Threads=");
    const std::vector<Tokens> expected = {
        {"setoption", "name", "Hash", "value", "256"},
        {"setoption", "name", "OwnBook", "value", "true"},
        {"setoption", "name", "BookFile", "value", "C:\\books\\main.bin"},
        {"setoption", "name", "SyzygyPath", "value", "a=b"},
        {"setoption", "name", "UCI_Opponent", "value", "GM 2700 human Some Player"},
        {"setoption", "name", "Clear Hash", "value", "x"},
        {"setoption", "name", "Threads", "value", ""},
    };
    EXPECT_EQ(ReadAll(path.string()), expected);
    std::filesystem::remove(path);
    EXPECT_TRUE(ReadAll(path.string()).empty());
}

TEST_F(SettingsFile, AByteOrderMarkIsNoPartOfTheFirstName) {
    const std::vector<Tokens> hash = {{"setoption", "name", "Hash", "value", "8"}};
    EXPECT_EQ(ReadAll(Write("\xEF\xBB\xBFHash=8\n")), hash);
    EXPECT_EQ(ReadAll(Write("\xEF\xBB\xBFHash=8")), hash);
    // Only at the very start.
    EXPECT_TRUE(ReadAll(Write("\n\xEF\xBB\xBFHash=8\n")).empty());
}

// Files that would block the reader, never end, or cost memory without bound are refused whole,
// with one message and without waiting.
TEST_F(SettingsFile, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
    Protocol = UCI_PROTOCOL;
    const std::string fifo = (dir / "fifo.ini").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string line = "MultiPV=2\n";
    std::string fits;
    while (fits.size() + line.size() <= size_t(settings::SETTINGS_FILE_LIMIT)) fits += line;
    {
        std::ofstream(dir / "big.ini", std::ios::binary) << fits << line;
        std::ofstream(dir / "fits.ini", std::ios::binary) << fits;
    }
    struct Case {
        std::string File;
        std::string Message; // "" = read
    };
    const Case cases[] = {
        {fifo, "info string " + fifo + " ignored: not a regular file"},
        {"/dev/zero", "info string /dev/zero ignored: not a regular file"},
        {"/dev/urandom", "info string /dev/urandom ignored: not a regular file"},
        {dir.string(), "info string " + dir.string() + " ignored: not a regular file"},
        {(dir / "big.ini").string(),
         "info string " + (dir / "big.ini").string() + " ignored: larger than 1 MB"},
        {(dir / "fits.ini").string(), ""},
        {(dir / "missing.ini").string(), ""},
    };
    for (const Case& c : cases) {
        CapturedOutput output;
        const std::vector<Tokens> commands = ReadAll(c.File);
        if (c.Message.empty()) {
            EXPECT_TRUE(output.Lines().empty()) << c.File;
        } else {
            EXPECT_EQ(output.Lines(), std::vector<std::string>{c.Message});
            EXPECT_TRUE(commands.empty()) << c.File;
        }
    }
    EXPECT_EQ(ReadAll((dir / "fits.ini").string()).size(), fits.size() / line.size());
}

} // namespace
