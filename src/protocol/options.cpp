/*
 * Builds the table of engine options and turns text from the GUI or a settings file into changes
 * of the engine. Set is the centre: it parses the text for the option's kind, stores the value and
 * then runs the option's change function, which may reach back through the engine and set another
 * option. The constructor only declares the options; ApplyDefaults has to run afterwards to push
 * the spin and check defaults into the engine. ApplySetoption and SetValue find an option by name
 * and end in Set, while ReadSettingsFile produces "setoption" words for its caller to apply. The
 * listings walk either the name-sorted map or the list of pointers into it that keeps the
 * declaration order.
 */
#include "protocol/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "board/notation.h"
#include "eval/parameters.h"
#include "protocol/engine.h"
#include "protocol/front_end.h"
#include "protocol/output.h"
#include "search/seams.h"
#include "search/search.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

namespace settings {

namespace {

// The default is kept twice: as the current number, and as the text that the UCI listing shows and
// ApplyDefaults parses back. The range is not tested here, only in Set.
Option Spin(std::string name, int defaultValue, int minimum, int maximum, OnChange onChange = nullptr) {
    Option option;
    option.name = std::move(name);
    option.kind = SPIN;
    option.minimum = minimum;
    option.maximum = maximum;
    option.number = defaultValue;
    option.defaultValue = std::to_string(defaultValue);
    option.onChange = onChange;
    return option;
}

// The default text has to be exactly "true" or "false", because ApplyDefaults feeds it to Set,
// which compares it with "true".
Option Check(std::string name, bool defaultValue, OnChange onChange = nullptr) {
    Option option;
    option.name = std::move(name);
    option.kind = CHECK;
    option.checked = defaultValue;
    option.defaultValue = defaultValue ? "true" : "false";
    option.onChange = onChange;
    return option;
}

Option Text(std::string name, std::string defaultValue, OnChange onChange = nullptr) {
    Option option;
    option.name = std::move(name);
    option.kind = STRING;
    // Copied here and moved on the next line; in the other order text would receive a moved-from
    // string.
    option.text = defaultValue;
    option.defaultValue = std::move(defaultValue);
    option.onChange = onChange;
    return option;
}

Option Button(std::string name, OnChange onChange) {
    Option option;
    option.name = std::move(name);
    option.kind = BUTTON;
    option.onChange = onChange;
    return option;
}

// Takes and returns the option by value, so that it can wrap a factory call inside the argument of
// Add.
Option XBoard(Option option, XBoardUse use) {
    option.xboard = use;
    return option;
}

Option Hidden(Option option) {
    option.hidden = true;
    return option;
}

// Being noreturn, it lets GetInt and GetBool use the option pointer right after their check.
[[noreturn]] void MissingKey() { throw std::out_of_range("invalid map<K, T> key"); }

} // namespace

// The options, each in one place. The declaration order is that of the XBoard feature lines; the
// UCI listing is sorted by name.
OptionTable::OptionTable(Engine& owner) : engine(owner) {
    // Sets the notation only; the option's own value stays its default.
    Add(Check("UCI_Chess960", false, [](Engine&, Option& o) {
        Chess960Notation = o.checked;
        // Set stores the value before it runs this change, so the reset wins: GetBool gives false
        // even while Chess960Notation is true.
        o.checked = false;
    }));
    Add(Spin("Hash", DEFAULT_HASH_MB, 1, 16384, [](Engine& e, Option& o) { e.Table().Resize(o.number); }));
    Add(XBoard(Button("Clear Hash", [](Engine& e, Option&) { e.ClearHash(); }), XBOARD_FEATURE));
    Add(Hidden(Button("Print Options", [](Engine& e, Option&) { e.Options().PrintOptionValues(); })));
    Add(XBoard(Spin("MultiPV", 1, 1, 216, [](Engine& e, Option& o) { e.Searcher().MultiPV = o.number; }),
               XBOARD_FEATURE));
    Add(XBoard(Check("UCI_LimitStrength", false,
                     [](Engine& e, Option& o) { e.Searcher().LimitStrength = o.checked; }),
               XBOARD_FEATURE));
    Add(XBoard(Spin("UCI_Elo", STRENGTH_ELO_DEFAULT, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX,
                    [](Engine& e, Option& o) { e.Searcher().StrengthElo = o.number; }),
               XBOARD_FEATURE));
    // One thread unless the GUI asks for more: a match runner that never sets the option must not
    // start one search thread per core per engine.
    Add(Spin("Threads", 1, 1, 128, [](Engine& e, Option& o) { e.Searcher().HelperThreads = o.number - 1; }));
    Add(Check("Ponder", false, [](Engine& e, Option& o) { e.PonderEnabled.store(o.checked); }));
    // UCI only: XBoard's thinking lines have no place for it.
    Add(Check("UCI_ShowWDL", false, [](Engine& e, Option& o) { e.ShowWinDrawLoss.store(o.checked); }));
    Add(XBoard(
        Spin("Contempt", 10, -1000, 1000, [](Engine&, Option& o) { Parameters.Contempt = Value(o.number); }),
        XBOARD_FEATURE));
    // No file name, no book.
    Option& book = Add(XBoard(Text("BookFile", "book.bin",
                                   [](Engine& e, Option& o) {
                                       // SetValue adds a string option for a name it does not
                                       // find, so "OwnBook" must exist when this runs. Declaring
                                       // it further down is early enough, since the constructor
                                       // runs no change.
                                       if (o.text.empty()) e.Options().SetValue("OwnBook", "false");
                                   }),
                              XBOARD_FEATURE));
    book.isFile = true;
    Add(XBoard(Check("OwnBook", false), XBOARD_FEATURE));
    // The value reads: title, rating, computer or human, name. The contempt follows the rating
    // when the GUI sends the value as words of its own (a settings-file value is one word).
    Add(Text("UCI_Opponent", "", [](Engine& e, Option& o) {
        const std::vector<std::string> words = SplitWords(o.text);
        // The first test stops a value that came as one word, even one with blanks inside; the
        // second protects the access to words[1].
        if (o.valueWords < 2 || words.size() < 2) return;
        const std::optional<int64_t> rating = LeadingInteger(words[1]);
        if (!rating) return;
        // Derived here, so brought into the option's range rather than refused.
        Option& contempt = *e.Options().Find("Contempt");
        // A rating of 2000 gives (2800 - 2000) / 10 = 80, and 3000 gives -20. The inner clamp
        // keeps the subtraction from overflowing when LeadingInteger has saturated; the outer one
        // makes sure that Set accepts the result.
        const int64_t value = std::clamp<int64_t>(
            (2800 - std::clamp<int64_t>(*rating, INT_MIN, INT_MAX)) / 10, contempt.minimum, contempt.maximum);
        // Goes through Set so that the change of "Contempt" updates Parameters.Contempt, which the
        // message then reads.
        e.Options().Set(contempt, std::to_string(value));
        WriteLine("info string Contempt set to " + std::to_string(Parameters.Contempt));
    }));
    Add(XBoard(Spin("MoveOverhead", 0, 0, 60000, [](Engine&, Option& o) { MoveOverhead.store(o.number); }),
               XBOARD_SETTABLE));
    Add(Hidden(Spin("Nodestime", 0, 0, INT_MAX)));
    // The trimmed path is written back to the option, so GetString returns it without the blanks
    // too.
    Add(Text("SyzygyPath", "", [](Engine& e, Option& o) {
        // A GUI may pad the path; the blanks would end up in the directory names.
        o.text = TrimBlanks(o.text);
        // An empty value unloads the tables, as "<empty>" does.
        if (o.text.empty() || o.text.size() >= 2) e.LoadTablebases(o.text);
    }));
    Add(XBoard(
        Spin("SyzygyProbeDepth", 1, 0, 129, [](Engine&, Option& o) { TablebaseProbeDepth = o.number; }),
        XBOARD_SETTABLE));
    for (const TunableParameter& parameter : TunableParameters()) {
        Option& option = Add(Hidden(Spin(parameter.name, parameter.Get(), parameter.low, parameter.high)));
        // Keeps the address of the list's own element, so the list must outlive this table.
        option.tunable = &parameter;
    }
}

// Each name should be added once: a second Add would overwrite the option in place and put its
// pointer into the declaration list twice. The returned reference stays valid because map nodes do
// not move when others are inserted.
Option& OptionTable::Add(Option option) {
    const std::string name = option.name;
    Option& added = options.insert_or_assign(name, std::move(option)).first->second;
    declared.push_back(&added);
    return added;
}

// Buttons are left out because Set would press them, clearing the hash and printing the values.
// Strings are left out because their changes would run too: "SyzygyPath" would call LoadTablebases
// with its empty default. Tunable parameters keep the values they have.
void OptionTable::ApplyDefaults() {
    for (Option* option : declared)
        if ((option->kind == SPIN || option->kind == CHECK) && !option->tunable)
            Set(*option, option->defaultValue);
}

// Saturating, so that an enormous number is still out of every range.
std::optional<int64_t> LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The digit must follow the sign directly: "-12x" gives -12, but "- 12" and a lone "+" give
    // nothing.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    // Up to (INT64_MAX - 9) / 10, ten times the value plus any digit still fits. Beyond that the
    // value becomes INT64_MAX, which is itself above the bound, so further digits leave it there.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (text[i] - '0');
    // Negating a saturated value cannot overflow: the lowest result is -INT64_MAX, one above
    // INT64_MIN.
    return negative ? -value : value;
}

std::optional<int> SpinValue(const std::string& name, const std::string& text, int minimum, int maximum) {
    const std::optional<int64_t> parsed = LeadingInteger(text);
    // Compared in 64 bits before narrowing: 4294967297 is refused instead of wrapping to 1.
    // Trailing text does not matter, so "64MB" gives 64.
    if (parsed && *parsed >= minimum && *parsed <= maximum) return int(*parsed);
    // A value read from a file may be a whole line: the message shows its start.
    constexpr size_t SHOWN = 40;
    const std::string shown = text.size() > SHOWN ? text.substr(0, SHOWN) + "..." : text;
    LogLine(name + " value \"" + shown + "\" refused: not an integer from " + std::to_string(minimum) +
            " to " + std::to_string(maximum));
    return std::nullopt;
}

std::string TrimBlanks(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    // Once a character other than a blank is known to exist, the search from the end cannot fail.
    // For "  /tb " it finds 4 and begin is 2, so 3 characters are kept.
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The match is exact, case included: "hash" does not find "Hash".
Option* OptionTable::Find(const std::string& name) {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
}

const Option* OptionTable::Find(const std::string& name) const {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
}

int OptionTable::GetInt(const std::string& name) const {
    const Option* option = Find(name);
    if (!option || option->kind != SPIN) MissingKey();
    // For a tunable parameter, number holds only what was last set through this table, so the live
    // value is read from the parameter.
    return option->tunable ? option->tunable->Get() : option->number;
}

bool OptionTable::GetBool(const std::string& name) const {
    const Option* option = Find(name);
    if (!option || option->kind != CHECK) MissingKey();
    return option->checked;
}

// Unlike GetInt and GetBool it does not throw; an option of another kind also gives "".
std::string OptionTable::GetString(const std::string& name) const {
    const Option* option = Find(name);
    return option && option->kind == STRING ? option->text : "";
}

bool OptionTable::Set(Option& option, const std::string& text, const std::string& shownName) {
    switch (option.kind) {
    case SPIN: {
        const std::optional<int> value =
            SpinValue(shownName.empty() ? option.name : shownName, text, option.minimum, option.maximum);
        if (!value) return false;
        option.number = *value;
        if (option.tunable) option.tunable->Set(*value);
        break;
    }
    case CHECK:
        // No text is refused here: "True" and "1" simply switch the check off.
        option.checked = text == "true";
        break;
    case STRING:
        option.text = text;
        break;
    case BUTTON:
        break;
    }
    // Runs last, so that the change finds the new value in the option and can still correct it, as
    // those of "UCI_Chess960" and "SyzygyPath" do. It also runs when the value is the same as
    // before.
    if (option.onChange) option.onChange(engine, option);
    return true;
}

void OptionTable::SetValue(const std::string& name, const std::string& text) {
    Option* option = Find(name);
    if (!option) option = &Add(Text(name, ""));
    // Must precede Set, because the change of "UCI_Opponent" reads the count. A refused spin value
    // leaves the old number, and the caller is not told.
    option->valueWords = 1;
    Set(*option, text);
}

bool OptionTable::ApplySetoption(const Tokens& tokens) {
    if (tokens.size() < 3) return false;
    Option* option = Find(tokens[2]);
    // Index of the first value word: 4 after a one-word name, 5 after a two-word one.
    size_t valueAt = 4;
    if (!option && tokens.size() >= 4) {
        // "setoption name Clear Hash" has no option "Clear", so the next word is joined to it and
        // looked up again.
        option = Find(tokens[2] + " " + tokens[3]);
        if (option && option->kind != BUTTON) option = nullptr;
        valueAt = 5;
    }
    if (!option) return false;
    // "setoption name UCI_Opponent value none 2000 computer X" has 8 words, which gives 8 - 4 = 4.
    // The test keeps the unsigned subtraction from wrapping when there is no value.
    option->valueWords = tokens.size() > valueAt ? tokens.size() - valueAt : 0;
    switch (option->kind) {
    case SPIN:
        return Set(*option, tokens.size() > valueAt ? tokens[valueAt] : "");
    case CHECK:
        // A missing value has to stop here, since Set would take the empty text as false and
        // switch the check off.
        return tokens.size() > valueAt && Set(*option, tokens[valueAt]);
    // With no value words the text stays empty and is still set, so a bare "SyzygyPath" line
    // unloads the tables.
    case STRING: {
        std::string text;
        for (size_t i = valueAt; i < tokens.size(); ++i) {
            if (i > valueAt) text += ' ';
            text += tokens[i];
        }
        return Set(*option, text);
    }
    case BUTTON:
        return Set(*option, "");
    }
    return false;
}

void OptionTable::PrintUCIOptions() const {
    for (const auto& [name, option] : options) {
        if (option.hidden) continue;
        std::string line = "option name " + name + " type ";
        // Leaves out the word along with an empty text, so a string without a default is listed
        // with no "default" at all.
        auto append = [&line](const char* word, const std::string& text) {
            if (!text.empty()) line += std::string(" ") + word + " " + text;
        };
        switch (option.kind) {
        case SPIN:
            line += "spin";
            append("default", option.defaultValue);
            append("min", std::to_string(option.minimum));
            append("max", std::to_string(option.maximum));
            break;
        case CHECK:
            line += "check";
            append("default", option.defaultValue);
            break;
        case BUTTON:
            line += "button";
            break;
        case STRING:
            line += "string";
            append("default", option.defaultValue);
            break;
        }
        WriteLine(line);
    }
}

void OptionTable::PrintTuningOptions() const {
    // Held over the whole list, so that output from other holders of this lock cannot fall between
    // its lines.
    std::lock_guard<std::mutex> guard(OutputLock());
    for (const Option* option : declared)
        if (option->tunable)
            std::cout << "option name " << option->name << " type spin default " << option->tunable->Get()
                      << std::endl;
}

void OptionTable::PrintOptionValues() const {
    for (const auto& [name, option] : options) {
        std::string text;
        switch (option.kind) {
        case SPIN:
            if (option.tunable) continue;
            text = std::to_string(option.number);
            break;
        case CHECK:
            text = option.checked ? "1" : "0";
            break;
        case STRING:
            text = option.text;
            break;
        case BUTTON:
            break;
        }
        WriteLine("info string " + name + " " + text);
    }
}

std::vector<std::string> OptionTable::XBoardFeatures() const {
    std::vector<std::string> lines;
    for (const Option* option : declared) {
        if (option->xboard != XBOARD_FEATURE) continue;
        std::string text = option->name;
        switch (option->kind) {
        case SPIN:
            // Current value, minimum, maximum: "MultiPV" at its default gives "MultiPV -spin 1 1
            // 216".
            text += " -spin " + std::to_string(option->number) + " " + std::to_string(option->minimum) + " " +
                    std::to_string(option->maximum);
            break;
        case CHECK:
            text += std::string(" -check ") + (option->checked ? "1" : "0");
            break;
        case BUTTON:
            text += " -button";
            break;
        case STRING:
            text += (option->isFile ? " -file " : " -string ") + option->text;
            break;
        }
        lines.push_back("feature option=\"" + text + "\"");
    }
    return lines;
}

void OptionTable::ReadSettingsFile(const std::function<void(const Tokens&)>& apply,
                                   const std::string& fileName) const {
    // Non-blocking, so that opening a FIFO without a writer returns at once; fstat then refuses it.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    // Asks about the open descriptor rather than the name, so the file tested is the one that is
    // read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        LogLine(fileName + " ignored: not a regular file");
        close(fd);
        return;
    }
    // A file of exactly 1048576 bytes is still read.
    if (status.st_size > SETTINGS_FILE_LIMIT) {
        LogLine(fileName + " ignored: larger than " + std::to_string(SETTINGS_FILE_LIMIT >> 20) + " MB");
        close(fd);
        return;
    }
    auto handle = [this, &apply](std::string& line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') return;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return;
        std::string name = line.substr(0, equals);
        // Unknown names are dropped here, whereas SetValue would add them as new options.
        if (!Find(name)) return;
        // The value stays one word even with blanks inside, so ApplySetoption counts one value
        // word for it. A name such as "Clear Hash" is one word too, and is found at the first
        // lookup.
        apply({"setoption", "name", std::move(name), "value", line.substr(equals + 1)});
    };
    // At most the limit, should the file grow while it is read.
    int64_t left = SETTINGS_FILE_LIMIT;
    bool first = true;
    std::string line;
    char chunk[65536];
    // Both the end of the file (0) and a read error (-1) end the loop; lines already handed to
    // apply stay applied.
    for (ssize_t n; left > 0 && (n = read(fd, chunk, size_t(std::min<int64_t>(left, sizeof chunk)))) > 0;) {
        left -= n;
        std::string_view text(chunk, size_t(n));
        if (first) {
            first = false;
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        }
        // line carries an unfinished line over to the next chunk: if one read ends in "Ha" and the
        // next begins with "sh=64", handle sees "Hash=64". Clearing it after each line keeps the
        // next one from being joined on.
        for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
            line.append(text.substr(0, end));
            handle(line);
            line.clear();
        }
        line.append(text);
    }
    close(fd);
    // A last line without a line end is still waiting here.
    if (!line.empty()) handle(line);
}

} // namespace settings
