#include "protocol/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "board/notation.h"
#include "board/position.h"
#include "eval/parameters.h"
#include "protocol/output.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace settings {

namespace {

std::map<std::string, std::unique_ptr<Option>> BuildOptions() {
    std::map<std::string, std::unique_ptr<Option>> table;
    auto add = [&table](Option* option) { table.emplace(option->name, std::unique_ptr<Option>(option)); };
    add(new Option960("UCI_Chess960", false));
    add(new OptionHash("Hash", DEFAULT_HASH_MB, 1, 16384));
    add(new OptionButton("Clear Hash"));
    add(new OptionButton("Print Options", true));
    add(new OptionSpin("MultiPV", 1, 1, 216));
    // One thread unless the GUI asks for more: a match runner that never sets the option must not
    // start one search thread per core per engine. Stored as already set, as HelperThreads starts
    // with 0, so reading it never pushes anything into the engine.
    auto* threads = new OptionThread("Threads", 1, 1, 128);
    threads->value = 1;
    add(threads);
    add(new OptionCheck("Ponder", false));
    // The defaults below are the engine's own start values (contempt 10, probe depth 1), so that
    // the first read of an unset option, which applies its default, changes nothing.
    add(new OptionContempt("Contempt", 10, -1000, 1000));
    add(new OptionString("BookFile", "book.bin"));
    add(new OptionCheck("OwnBook", false));
    add(new OptionString("UCI_Opponent", ""));
    add(new OptionSpin("MoveOverhead", 0, 0, 60000));
    add(new OptionSpin("Nodestime", 0, 0, INT_MAX, true));
    add(new OptionString("SyzygyPath", ""));
    add(new OptionSpin("SyzygyProbeDepth", 1, 0, 129));
    return table;
}

[[noreturn]] void MissingKey() { throw std::out_of_range("invalid map<K, T> key"); }

template <class Kind> Kind& Get(const std::string& name) {
    Kind* option = dynamic_cast<Kind*>(Find(name));
    if (!option) MissingKey();
    return *option;
}

} // namespace

std::map<std::string, std::unique_ptr<Option>> Options = BuildOptions();

// Saturating, so that an enormous number is still out of every range.
std::optional<int64_t> LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

std::optional<int> SpinValue(const std::string& name, const std::string& text, int minimum, int maximum) {
    const std::optional<int64_t> parsed = LeadingInteger(text);
    if (parsed && *parsed >= minimum && *parsed <= maximum) return int(*parsed);
    // A value read from a file may be a whole line: the message shows its start.
    constexpr size_t SHOWN = 40;
    const std::string shown = text.size() > SHOWN ? text.substr(0, SHOWN) + "..." : text;
    LogLine(name + " value \"" + shown + "\" refused: not an integer from " + std::to_string(minimum) +
            " to " + std::to_string(maximum));
    return std::nullopt;
}

std::optional<int> SpinValue(const std::string& name, const std::string& text) {
    const OptionSpin& spin = Get<OptionSpin>(name);
    return SpinValue(name, text, spin.minimum, spin.maximum);
}

std::string TrimBlanks(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

Option::Option(std::string optionName, OptionKind optionKind, std::string defaultText, std::string minText,
               std::string maxText, bool isHidden)
    : name(std::move(optionName)), kind(optionKind), defaultValue(std::move(defaultText)),
      minValue(std::move(minText)), maxValue(std::move(maxText)), hidden(isHidden) {}

OptionSpin::OptionSpin(const std::string& optionName, int defaultInt, int minInt, int maxInt, bool isHidden)
    : Option(optionName, SPIN, std::to_string(defaultInt), std::to_string(minInt), std::to_string(maxInt),
             isHidden),
      minimum(minInt), maximum(maxInt) {}

bool OptionSpin::Set(const std::string& text) {
    const std::optional<int> parsed = SpinValue(name, text, minimum, maximum);
    if (!parsed) return false;
    value = *parsed;
    return true;
}

bool OptionSpin::ApplySetoption(const Tokens& tokens) { return Set(tokens.size() >= 5 ? tokens[4] : ""); }

bool OptionHash::Set(const std::string& text) {
    if (!OptionSpin::Set(text)) return false;
    TT.Resize(value);
    return true;
}

bool OptionThread::Set(const std::string& text) {
    if (!OptionSpin::Set(text)) return false;
    HelperThreads = value - 1;
    return true;
}

bool OptionContempt::Set(const std::string& text) {
    if (!OptionSpin::Set(text)) return false;
    Parameters.Contempt = Value(value);
    return true;
}

OptionCheck::OptionCheck(const std::string& optionName, bool defaultBool)
    : Option(optionName, CHECK, defaultBool ? "true" : "false", "", "", false), value(defaultBool) {}

bool OptionCheck::Set(const std::string& text) {
    value = text == "true";
    return true;
}

bool OptionCheck::ApplySetoption(const Tokens& tokens) { return tokens.size() >= 5 && Set(tokens[4]); }

bool Option960::Set(const std::string& text) {
    Chess960Notation = text == "true";
    return true;
}

OptionString::OptionString(const std::string& optionName, const std::string& defaultText)
    : Option(optionName, STRING, defaultText, "", "", false), value(defaultText) {}

bool OptionString::Set(const std::string& text) {
    value = text;
    return true;
}

bool OptionString::ApplySetoption(const Tokens& tokens) {
    std::string text;
    for (size_t i = 4; i < tokens.size(); ++i) {
        if (i > 4) text += ' ';
        text += tokens[i];
    }
    return Set(text);
}

OptionButton::OptionButton(const std::string& optionName, bool isHidden)
    : Option(optionName, BUTTON, "", "", "", isHidden) {}

Option* Find(const std::string& name) {
    const auto it = Options.find(name);
    return it == Options.end() ? nullptr : it->second.get();
}

int GetInt(const std::string& name) {
    OptionSpin& spin = Get<OptionSpin>(name);
    if (spin.value == OptionSpin::NOT_SET) spin.Set(spin.defaultValue);
    return spin.value;
}

bool GetBool(const std::string& name) { return Get<OptionCheck>(name).value; }

std::string GetString(const std::string& name) {
    const auto* option = dynamic_cast<const OptionString*>(Find(name));
    return option ? option->value : "";
}

void SetValue(const std::string& name, const std::string& text) {
    Option* option = Find(name);
    if (!option) option = Options.emplace(name, std::make_unique<OptionString>(name, "")).first->second.get();
    option->Set(text);
}

void PrintUCIOptions() {
    for (const auto& [name, option] : Options) {
        if (option->hidden) continue;
        std::string line = "option name " + name + " type ";
        auto append = [&line](const char* word, const std::string& text) {
            if (!text.empty()) line += std::string(" ") + word + " " + text;
        };
        switch (option->kind) {
        case SPIN:
            line += "spin";
            append("default", option->defaultValue);
            append("min", option->minValue);
            append("max", option->maxValue);
            break;
        case CHECK:
            line += "check";
            append("default", option->defaultValue);
            break;
        case BUTTON:
            line += "button";
            break;
        case STRING:
            line += "string";
            append("default", option->defaultValue);
            break;
        }
        WriteLine(line);
    }
}

void PrintOptionValues() {
    for (const auto& [name, option] : Options) {
        std::string text;
        switch (option->kind) {
        case SPIN:
            text = std::to_string(GetInt(name));
            break;
        case CHECK:
            text = static_cast<const OptionCheck&>(*option).value ? "1" : "0";
            break;
        case STRING:
            text = static_cast<const OptionString&>(*option).value;
            break;
        case BUTTON:
            break;
        }
        WriteLine("info string " + name + " " + text);
    }
}

void ReadSettingsFile(const std::function<void(const Tokens&)>& apply, const std::string& fileName) {
    // Non-blocking, so that opening a FIFO without a writer returns at once; fstat then refuses it.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        LogLine(fileName + " ignored: not a regular file");
        close(fd);
        return;
    }
    if (status.st_size > SETTINGS_FILE_LIMIT) {
        LogLine(fileName + " ignored: larger than " + std::to_string(SETTINGS_FILE_LIMIT >> 20) + " MB");
        close(fd);
        return;
    }
    auto handle = [&apply](std::string& line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') return;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return;
        std::string name = line.substr(0, equals);
        if (!Find(name)) return;
        apply({"setoption", "name", std::move(name), "value", line.substr(equals + 1)});
    };
    // At most the limit, should the file grow while it is read.
    int64_t left = SETTINGS_FILE_LIMIT;
    bool first = true;
    std::string line;
    char chunk[65536];
    for (ssize_t n; left > 0 && (n = read(fd, chunk, size_t(std::min<int64_t>(left, sizeof chunk)))) > 0;) {
        left -= n;
        std::string_view text(chunk, size_t(n));
        if (first) {
            first = false;
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        }
        for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
            line.append(text.substr(0, end));
            handle(line);
            line.clear();
        }
        line.append(text);
    }
    close(fd);
    if (!line.empty()) handle(line);
}

} // namespace settings
