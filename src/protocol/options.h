#pragma once
// The engine options as a GUI sees them: one process-wide table sorted by name. Some kinds push
// their value into an engine-wide setting the moment they are set; the others are stored values
// that the protocol drivers copy into the engine at fixed points.

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace settings {

enum OptionKind : int { SPIN = 0, CHECK = 1, BUTTON = 2, STRING = 3 };

// The words of a "setoption" line: [0] "setoption", [1] "name", [2] the option name, [3] "value",
// [4...] the value.
using Tokens = std::vector<std::string>;

class Option {
  public:
    Option(std::string optionName, OptionKind optionKind, std::string defaultText, std::string minText,
           std::string maxText, bool isHidden);
    virtual ~Option() = default;
    Option(const Option&) = delete;
    Option& operator=(const Option&) = delete;

    // Both return false when the text is no value for this option; the option is then unchanged.
    virtual bool Set(const std::string& text) = 0;
    virtual bool ApplySetoption(const Tokens& tokens) = 0;

    std::string name;
    OptionKind kind;
    std::string defaultValue; // "" = none
    std::string minValue;     // "" = none (spins only)
    std::string maxValue;     // "" = none (spins only)
    bool hidden;              // left out of the UCI listing
};

class OptionSpin : public Option {
  public:
    static constexpr int NOT_SET = INT_MIN;

    OptionSpin(const std::string& optionName, int defaultInt, int minInt, int maxInt, bool isHidden = false);
    // Stores the value SpinValue reads from text; text that gives none changes nothing.
    bool Set(const std::string& text) override;
    // The value word; a line without one is refused like any other text that is no number.
    bool ApplySetoption(const Tokens& tokens) override;

    int value = NOT_SET;
    int minimum;
    int maximum;
};

// "Hash": resizes the transposition table (MB).
class OptionHash : public OptionSpin {
  public:
    using OptionSpin::OptionSpin;
    bool Set(const std::string& text) override;
};

// "Threads": HelperThreads = value - 1.
class OptionThread : public OptionSpin {
  public:
    using OptionSpin::OptionSpin;
    bool Set(const std::string& text) override;
};

// "Contempt": the engine's contempt in centipawns.
class OptionContempt : public OptionSpin {
  public:
    using OptionSpin::OptionSpin;
    bool Set(const std::string& text) override;
};

class OptionCheck : public Option {
  public:
    OptionCheck(const std::string& optionName, bool defaultBool);
    // Exactly "true" is true (case-sensitive); any other text is false.
    bool Set(const std::string& text) override;
    // Needs a value word; a line without one changes nothing.
    bool ApplySetoption(const Tokens& tokens) override;

    bool value;
};

// "UCI_Chess960": sets Chess960Notation; its own stored value stays the default.
class Option960 : public OptionCheck {
  public:
    using OptionCheck::OptionCheck;
    bool Set(const std::string& text) override;
};

class OptionString : public Option {
  public:
    OptionString(const std::string& optionName, const std::string& defaultText);
    bool Set(const std::string& text) override;
    // The value is every word after "value" joined with single spaces; no value word gives "".
    bool ApplySetoption(const Tokens& tokens) override;

    std::string value;
};

class OptionButton : public Option {
  public:
    explicit OptionButton(const std::string& optionName, bool isHidden = false);
    bool Set(const std::string&) override { return true; }
    bool ApplySetoption(const Tokens&) override { return true; }
};

// Optional leading white space and sign, then at least one digit (the rest ignored); nothing when
// there is no digit. Values beyond the 64-bit range saturate.
std::optional<int64_t> LeadingInteger(const std::string& text);

// The value of text for a setting of range minimum..maximum: its leading integer when that lies in
// the range. Otherwise nothing, and one engine message names the setting, the text and the range;
// the caller keeps the value it had.
std::optional<int> SpinValue(const std::string& name, const std::string& text, int minimum, int maximum);
// The same in the range of the spin option of that name (which must be one).
std::optional<int> SpinValue(const std::string& name, const std::string& text);

// text without the spaces and tabs at both ends.
std::string TrimBlanks(const std::string& text);

// Ordered by byte-wise comparison of the names; built before any command is read, never shrinks.
extern std::map<std::string, std::unique_ptr<Option>> Options;

// The option with that name, null when there is none.
Option* Find(const std::string& name);

// The spin value; an option never set first gets its default through Set (so a specialised spin
// pushes it into the engine). A name not in the table, or not a spin, throws std::out_of_range.
int GetInt(const std::string& name);
// The stored value of a check option; throws std::out_of_range as GetInt does.
bool GetBool(const std::string& name);
// The stored value of a string option; "" when there is none of that name.
std::string GetString(const std::string& name);
// Sets the option by name, adding a string option when the name is new.
void SetValue(const std::string& name, const std::string& text);

// "option name ..." lines of every option not hidden, in table order.
void PrintUCIOptions();
// "info string NAME VALUE" lines of every option, hidden ones included.
void PrintOptionValues();

// Reads the settings file and hands apply, line by line as they are read, the "setoption" words of
// every line "NAME=VALUE" (nothing trimmed, split at the first "=") whose NAME is an option:
// {"setoption", "name", NAME, "value", VALUE}. Empty lines and lines starting with ";" are skipped,
// and so is a UTF-8 byte-order mark before the first line. A file that cannot be opened gives
// nothing; one that is no regular file (a FIFO or a device would block or never end) or is larger
// than SETTINGS_FILE_LIMIT is refused whole with one engine message.
inline constexpr const char* SETTINGS_FILE = "ostravik.ini";
constexpr int64_t SETTINGS_FILE_LIMIT = int64_t(1) << 20;
void ReadSettingsFile(const std::function<void(const Tokens&)>& apply,
                      const std::string& fileName = SETTINGS_FILE);

} // namespace settings
