/*
 * Tests the option table through a real Engine: how text becomes a stored value, which values
 * reach the engine's settings, and how the table is listed for UCI, for XBoard and with its
 * current values. Values enter through SetValue, Set and ApplySetoption, while the settings file
 * reader only turns lines into setoption words and hands them to a callback. Results are read from
 * the table, from the engine and from captured std::cout. Some settings are process-wide, so an
 * EngineState is declared before each Engine: it saves them before the engine is built and
 * restores them after it is gone.
 */
#include "protocol/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

// gtest builds a new fixture object for each test, so every test starts with a fresh engine and
// table, and values set in one do not reach the next.
class OptionsTest : public ::testing::Test {
  protected:
    // The capture ends with this call, so a test can take the listing and then open a
    // CapturedOutput of its own for other output.
    std::vector<std::string> Listing() {
        CapturedOutput output;
        T().PrintUCIOptions();
        return output.Lines();
    }
    settings::OptionTable& T() { return engine.Options(); }

    // Declared first: put back last.
    EngineState state;
    Engine engine;
};

// Splits at each single space and keeps empty words: "two  spaces" becomes "two", "" and "spaces",
// which lets the receiver rebuild the double space. Reading with >> would lose it.
Tokens SetoptionWords(const std::string& line) {
    Tokens words;
    size_t start = 0;
    for (size_t space; (space = line.find(' ', start)) != std::string::npos; start = space + 1)
        words.push_back(line.substr(start, space - start));
    // What follows the last space is the last word; it is empty when the line ends in a space, and
    // it is the whole line when there is no space.
    words.push_back(line.substr(start));
    return words;
}

// The table also holds Nodestime and Print Options, which show up in the listing of current values
// below but are left out of this one.
TEST_F(OptionsTest, UciListingIsExactAndShowsTheBuiltInDefaults) {
    T().SetValue("Hash", "64"); // a set value changes nothing in the listing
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
        "option name UCI_Elo type spin default 1500 min 1000 max 2800",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Opponent type string",
        "option name UCI_ShowWDL type check default false",
    };
    EXPECT_EQ(Listing(), expected);
    // The listing still said 32, yet the new value is in force both in the table of options and in
    // the hash table's real size.
    EXPECT_EQ(T().GetInt("Hash"), 64);
    EXPECT_EQ(engine.Table().SizeMB(), 64);
}

// A value outside the range, or no number, is refused with one message and changes nothing.
TEST_F(OptionsTest, SpinValuesOutsideTheirRangeAreRefusedWithOneMessage) {
    struct Case {
        const char* Text;
        bool Accepted;
        int Value; // after the Set, starting from 7
    };
    // Leading blanks and a plus sign are accepted, and reading stops after the digits, so "12abc"
    // counts as 12. Text without digits is refused although 0 lies in the range, so it cannot pass
    // for a zero. 129 and 130 stand on either side of the upper bound, and the longer numbers do
    // not fit in an int.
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
    // The refusals expected below have the UCI form, so the protocol is fixed here; the fixture's
    // EngineState puts it back.
    Protocol = UCI_PROTOCOL;
    settings::Option& spin = *T().Find("SyzygyProbeDepth");
    for (const Case& c : cases) {
        // Written straight to the field, past Set, so each case starts from the same value
        // whatever the case before it did. No accepted case sets 7, which makes an unwanted change
        // visible.
        spin.number = 7;
        CapturedOutput output;
        EXPECT_EQ(T().Set(spin, c.Text), c.Accepted) << '"' << c.Text << '"';
        EXPECT_EQ(spin.number, c.Value) << '"' << c.Text << '"';
        const std::vector<std::string> lines = output.Lines();
        if (c.Accepted) {
            EXPECT_TRUE(lines.empty()) << '"' << c.Text << '"';
        } else {
            // Must stop the test on failure, because lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u) << '"' << c.Text << '"';
            EXPECT_TRUE(lines[0].starts_with("info string SyzygyProbeDepth value \"")) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("\" refused: not an integer from 0 to 129")) << lines[0];
            // The fixed words of the line take 75 characters, so the value of 60 digits printed in
            // full would make 135.
            EXPECT_LT(lines[0].size(), 120u) << "a long value is shortened";
        }
    }
}

// These values live twice, in the option table and in the part of the engine that uses them. A
// refused value has to leave both as they were, or the two would disagree.
TEST_F(OptionsTest, SpecialisedSpinsPushTheirValueIntoTheEngine) {
    T().SetValue("Threads", "4");
    // Threads counts the main search thread and HelperThreads does not, so 4 becomes 3.
    EXPECT_EQ(engine.Searcher().HelperThreads, 3);
    for (const char* refused : {"0", "129", "many"}) {
        T().SetValue("Threads", refused);
        EXPECT_EQ(T().GetInt("Threads"), 4) << refused;
        EXPECT_EQ(engine.Searcher().HelperThreads, 3) << refused;
    }

    T().SetValue("Contempt", "-30");
    EXPECT_EQ(Parameters.Contempt, -30);
    // Beyond the maximum of 1000: the value is refused, not clamped, so -30 stays.
    T().SetValue("Contempt", "5000");
    EXPECT_EQ(Parameters.Contempt, -30);

    T().SetValue("Hash", "2");
    EXPECT_EQ(engine.Table().SizeMB(), 2);
    // The range is 1 to 16384, so the first two lie just outside it; the third does not fit in an
    // int.
    for (const char* refused : {"0", "16385", "99999999999"}) {
        T().SetValue("Hash", refused);
        EXPECT_EQ(T().GetInt("Hash"), 2) << refused;
        EXPECT_EQ(engine.Table().SizeMB(), 2) << refused;
    }
}

// Only the ends are trimmed: blanks inside a path or beside a separator stay, and text of nothing
// but blanks becomes empty.
TEST(TrimBlanks, RemovesSpacesAndTabsAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tb", "/tb"},         {" /tb", "/tb"}, {"/tb ", "/tb"}, {"\t/tb\t", "/tb"},
        {" \t/a b\t ", "/a b"}, {"   ", ""},     {"", ""},        {"a;\tb", "a;\tb"},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(settings::TrimBlanks(text), trimmed) << '"' << text << '"';
}

// The value a listing line gives as default, "" when it gives none.
std::string ListedDefault(const std::string& line) {
    const size_t at = line.find(" default ");
    if (at == std::string::npos) return "";
    // 9 is the length of " default ", so begin is the first character of the value.
    const size_t begin = at + 9;
    // A spin's value ends before " min ": "default 32 min 1 max 16384" gives "32". Other kinds
    // have no " min "; find then returns npos, and the huge length makes substr take the rest of
    // the line, as for "book.bin".
    return line.substr(begin, line.find(" min ", begin) - begin);
}

// Cuts between the fixed start and the first " type ", so a name with a blank, such as "Clear
// Hash", comes out whole. The line must begin with "option name ".
std::string ListedName(const std::string& line) {
    const size_t begin = std::string("option name ").size();
    return line.substr(begin, line.find(" type ") - begin);
}

// Every listed default is what a fresh engine really uses, whatever an earlier engine of the
// process left in the engine-wide settings. An option not read here is used from its stored value.
TEST(EngineStart, EveryOptionStartsAtItsListedDefault) {
    EngineState state;
    // None of these four values is the listed default (10, 0, 1 and false), so a setting that the
    // Engine constructor failed to overwrite would be noticed below.
    Parameters.Contempt = 3;
    MoveOverhead.store(77);
    TablebaseProbeDepth = 9;
    Chess960Notation = true;
    Engine engine;
    // Read from where the engine uses each value, not from the option table, since agreement
    // between those two is what the test is about.
    const std::map<std::string, std::string> used = {
        {"Hash", std::to_string(engine.Table().SizeMB())},
        {"Threads", std::to_string(engine.Searcher().HelperThreads + 1)},
        {"Contempt", std::to_string(Parameters.Contempt)},
        {"MultiPV", std::to_string(engine.Searcher().MultiPV)},
        {"MoveOverhead", std::to_string(MoveOverhead.load())},
        {"SyzygyProbeDepth", std::to_string(TablebaseProbeDepth)},
        {"Ponder", engine.PonderEnabled.load() ? "true" : "false"},
        {"UCI_ShowWDL", engine.ShowWinDrawLoss.load() ? "true" : "false"},
        {"UCI_Chess960", Chess960Notation ? "true" : "false"},
        {"UCI_LimitStrength", engine.Searcher().LimitStrength ? "true" : "false"},
        {"UCI_Elo", std::to_string(engine.Searcher().StrengthElo)},
    };
    CapturedOutput output;
    engine.Options().PrintUCIOptions();
    size_t read = 0;
    for (const std::string& line : output.Lines()) {
        const std::string name = ListedName(line);
        const settings::Option& option = *engine.Options().Find(name);
        // Stays empty for a button, which has no value; its listing line gives no default either,
        // so the two agree.
        std::string stored;
        if (option.kind == settings::SPIN) stored = std::to_string(option.number);
        if (option.kind == settings::CHECK) stored = option.checked ? "true" : "false";
        if (option.kind == settings::STRING) stored = option.text;
        const auto it = used.find(name);
        EXPECT_EQ(it == used.end() ? stored : it->second, ListedDefault(line)) << line;
        if (it != used.end()) ++read;
    }
    // An entry of the map whose name no listing line carries would never be compared, and only
    // this count would show it.
    EXPECT_EQ(read, used.size()) << "every option read above is listed";
}

// Both protocols show one table: each XBoard option feature is the UCI listing line of the same
// option in the other protocol's words, and every option the table marks for XBoard has one.
TEST_F(OptionsTest, XBoardFeaturesAgreeWithTheUciListing) {
    std::map<std::string, std::string> listed;
    for (const std::string& line : Listing()) listed[ListedName(line)] = line;
    // The XBoard kind words and their UCI counterparts. UCI has no separate kind for files, so
    // -file and -string both map to string.
    const std::map<std::string, std::string> kinds = {{"-spin", "spin"},
                                                      {"-check", "check"},
                                                      {"-button", "button"},
                                                      {"-file", "string"},
                                                      {"-string", "string"}};
    std::set<std::string> featured;
    for (const std::string& feature : T().XBoardFeatures()) {
        const std::string prefix = "feature option=\"";
        ASSERT_TRUE(feature.starts_with(prefix) && feature.ends_with("\"")) << feature;
        const std::string body = feature.substr(prefix.size(), feature.size() - prefix.size() - 1);
        // The name may contain a blank, so it ends at the first " -", not at the first space, as
        // in "Clear Hash -button". A negative minimum such as -1000 comes later in the text and
        // does no harm.
        const size_t dash = body.find(" -");
        ASSERT_NE(dash, std::string::npos) << feature;
        const std::string name = body.substr(0, dash);
        std::vector<std::string> words;
        std::istringstream rest(body.substr(dash + 1));
        for (std::string word; rest >> word;) words.push_back(word);
        ASSERT_TRUE(kinds.count(words[0])) << feature;
        // Rebuilds the UCI line from the feature's words, to be compared whole: "Contempt -spin 10
        // -1000 1000" becomes "option name Contempt type spin default 10 min -1000 max 1000".
        std::string expected = "option name " + name + " type " + kinds.at(words[0]);
        if (words[0] == "-spin") {
            ASSERT_EQ(words.size(), 4u) << feature;
            expected += " default " + words[1] + " min " + words[2] + " max " + words[3];
        } else if (words[0] == "-check") {
            // XBoard writes a check's state as 1 or 0 where UCI writes true or false.
            expected += std::string(" default ") + (words.at(1) == "1" ? "true" : "false");
        } else if (words.size() > 1) {
            // Takes a single word, so this comparison works for text defaults without blanks, like
            // book.bin.
            expected += " default " + words[1];
        }
        ASSERT_TRUE(listed.count(name)) << feature;
        EXPECT_EQ(listed[name], expected) << feature;
        featured.insert(name);
    }
    // The other direction: a marked option without a feature fails here, and so does a feature of
    // an unmarked option.
    for (const auto& [name, option] : T().All())
        EXPECT_EQ(featured.count(name) == 1, option.xboard == settings::XBOARD_FEATURE) << name;
    // Spelled out as well, so an option marked for XBoard by mistake is caught; one added on
    // purpose needs its name here.
    EXPECT_EQ(featured, (std::set<std::string>{"BookFile", "Clear Hash", "Contempt", "MultiPV", "OwnBook",
                                               "UCI_Elo", "UCI_LimitStrength"}));
}
TEST_F(OptionsTest, ChecksAreTrueOnlyForExactlyTrue) {
    for (const char* text : {"True", "1", "TRUE", " true", ""}) {
        // Starts from true each time, so that a text which was ignored instead of being stored as
        // false would show.
        T().SetValue("OwnBook", "true");
        T().SetValue("OwnBook", text);
        EXPECT_FALSE(T().GetBool("OwnBook")) << '"' << text << '"';
    }
    T().SetValue("OwnBook", "true");
    EXPECT_TRUE(T().GetBool("OwnBook"));
}

TEST_F(OptionsTest, Chess960OptionSetsTheNotationAndKeepsItsStoredValue) {
    Chess960Notation = false;
    T().SetValue("UCI_Chess960", "true");
    EXPECT_TRUE(Chess960Notation);
    // Setting the option changes only the global notation, and the stored value stays false. Code
    // that wants the current state has to read Chess960Notation, not the table.
    EXPECT_FALSE(T().GetBool("UCI_Chess960"));
    T().SetValue("UCI_Chess960", "false");
    EXPECT_FALSE(Chess960Notation);
}

TEST_F(OptionsTest, SetoptionWordsGiveTheValue) {
    EXPECT_TRUE(T().ApplySetoption(SetoptionWords("setoption name BookFile value C:\\my books\\a.bin")));
    EXPECT_EQ(T().GetString("BookFile"), "C:\\my books\\a.bin");
    // The words after "value" are joined again with single spaces; the empty word between the two
    // spaces is what brings the second one back.
    T().ApplySetoption(SetoptionWords("setoption name BookFile value two  spaces"));
    EXPECT_EQ(T().GetString("BookFile"), "two  spaces");
    // For a string option, "value" with nothing behind it is a valid way to empty the text, unlike
    // for the spin further down.
    T().ApplySetoption(SetoptionWords("setoption name BookFile value"));
    EXPECT_EQ(T().GetString("BookFile"), "");

    // Spins and checks without a value word are left alone.
    T().SetValue("MultiPV", "3");
    EXPECT_FALSE(T().ApplySetoption(SetoptionWords("setoption name MultiPV value")));
    EXPECT_EQ(T().GetInt("MultiPV"), 3);
    T().SetValue("Ponder", "true");
    EXPECT_FALSE(T().ApplySetoption(SetoptionWords("setoption name Ponder")));
    EXPECT_TRUE(T().GetBool("Ponder"));
    EXPECT_TRUE(T().ApplySetoption(SetoptionWords("setoption name Ponder value false")));
    EXPECT_FALSE(T().GetBool("Ponder"));
}

TEST_F(OptionsTest, UnknownNamesFailForNumbersAndFlagsButNotForText) {
    // Names are case-sensitive, so "hash" is unknown, and BookFile exists but holds text, which
    // GetInt treats in the same way as a missing name.
    for (const char* name : {"NoSuchOption", "hash", "BookFile"}) {
        try {
            T().GetInt(name);
            ADD_FAILURE() << name;
        } catch (const std::out_of_range& e) {
            // The message is compared too, which is why this is a try block and not an
            // EXPECT_THROW.
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
    EXPECT_THROW(T().GetBool("NoSuchOption"), std::out_of_range);
    EXPECT_EQ(T().GetString("NoSuchOption"), "");
}

TEST_F(OptionsTest, SetValueAddsStringOptionsThatBothListingsShow) {
    // SetValue creates a string option for a name the table does not have. Such an option is
    // listed without a default, even though it has a value.
    T().SetValue("Foo", "bar");
    T().SetValue("A_b", "1");
    T().SetValue("Ab", "2");
    T().SetValue("AB", "3");
    EXPECT_EQ(T().GetString("Foo"), "bar");
    const std::vector<std::string> listing = Listing();
    // Byte order: upper case before "_" before lower case.
    const std::vector<std::string> head(listing.begin(), listing.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"option name AB type string", "option name A_b type string",
                                              "option name Ab type string",
                                              "option name BookFile type string default book.bin"}));
    EXPECT_NE(std::find(listing.begin(), listing.end(), "option name Foo type string"), listing.end());
    CapturedOutput output;
    T().PrintOptionValues();
    const std::vector<std::string> values = output.Lines();
    EXPECT_NE(std::find(values.begin(), values.end(), "info string Foo bar"), values.end());
}

TEST_F(OptionsTest, ValueListingShowsEveryOptionWithItsCurrentValue) {
    T().SetValue("Hash", "16");
    T().SetValue("OwnBook", "true");
    T().SetValue("BookFile", "my book.bin");
    // Opened after the values are set, so that it holds the listing alone.
    CapturedOutput output;
    T().PrintOptionValues();
    // A button prints its name and an empty value, hence the blank at the end of its line, and
    // checks print 1 or 0 here. Options the test does not set are mostly read back from the table,
    // so a changed default does not break the comparison.
    const std::vector<std::string> expected = {
        "info string BookFile my book.bin",
        "info string Clear Hash ",
        "info string Contempt 10",
        "info string Hash 16",
        "info string MoveOverhead " + std::to_string(T().GetInt("MoveOverhead")),
        "info string MultiPV " + std::to_string(T().GetInt("MultiPV")),
        "info string Nodestime " + std::to_string(T().GetInt("Nodestime")),
        "info string OwnBook 1",
        "info string Ponder " + std::string(T().GetBool("Ponder") ? "1" : "0"),
        "info string Print Options ",
        "info string SyzygyPath " + T().GetString("SyzygyPath"),
        "info string SyzygyProbeDepth " + std::to_string(T().GetInt("SyzygyProbeDepth")),
        "info string Threads " + std::to_string(T().GetInt("Threads")),
        "info string UCI_Chess960 0",
        "info string UCI_Elo " + std::to_string(T().GetInt("UCI_Elo")),
        "info string UCI_LimitStrength 0",
        "info string UCI_Opponent " + T().GetString("UCI_Opponent"),
        "info string UCI_ShowWDL 0",
    };
    EXPECT_EQ(output.Lines(), expected);
}

// Gives each test a folder of its own, made before the test and removed with its contents after
// it, and an engine whose option names decide which lines of a file count.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Replaces the whole file. The unnamed stream is closed at the end of its statement, so the
    // content is written out before the path is returned to a reader.
    std::string Write(const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // The process id keeps test processes running side by side out of each other's folder. Members
    // are initialized in the order of declaration, so dir has to stay above path, which is built
    // from it.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ostravik_settings_" + std::to_string(getpid()));
    const std::filesystem::path path = dir / "ostravik.ini";
    std::vector<Tokens> ReadAll(const std::string& fileName) {
        std::vector<Tokens> commands;
        // The callback only collects the commands, so reading a file here does not change the
        // engine's options.
        engine.Options().ReadSettingsFile([&commands](const Tokens& tokens) { commands.push_back(tokens); },
                                          fileName);
        return commands;
    }
    EngineState state;
    Engine engine;
};

TEST_F(SettingsFile, LinesAreSplitAtTheFirstEqualsSignWithoutTrimming) {
    // "Hash = 64" yields nothing because its name would be "Hash " with the blank, and " Threads"
    // fails in the same way; the unknown name and the line without an equals sign are dropped too.
    // A value keeps later equals signs and its blanks as one word, but loses the carriage return
    // of a Windows line end. The last line has no line end and still counts, with an empty value.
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
    // A missing file gives no commands and no exception.
    std::filesystem::remove(path);
    EXPECT_TRUE(ReadAll(path.string()).empty());
}

TEST_F(SettingsFile, AByteOrderMarkIsNoPartOfTheFirstName) {
    const std::vector<Tokens> hash = {{"setoption", "name", "Hash", "value", "8"}};
    // These three bytes are the UTF-8 byte order mark; kept in the name, they would make it match
    // no option. The escape \xBF ends before the H only because H is no hex digit: a name starting
    // with A to F would run into it.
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
    // Nothing opens this fifo for writing, so a reader that opened it in the ordinary blocking way
    // would wait forever and hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string line = "MultiPV=2\n";
    // Filled with as many whole lines as the limit allows. big.ini gets one line more, which takes
    // it just past the limit.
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
            // A missing file is as silent as one that was read, so this branch cannot tell the two
            // apart; the count after the loop does that for fits.ini.
            EXPECT_TRUE(output.Lines().empty()) << c.File;
        } else {
            EXPECT_EQ(output.Lines(), std::vector<std::string>{c.Message});
            EXPECT_TRUE(commands.empty()) << c.File;
        }
    }
    // One command for each line shows that the file just within the limit was read to its end, not
    // cut short.
    EXPECT_EQ(ReadAll((dir / "fits.ini").string()).size(), fits.size() / line.size());
}

} // namespace
