#pragma once
// The engine options as a GUI sees them. Each is declared once, in the table an Engine owns: its
// name, kind, range, default and what a change does. The UCI listing and "setoption", the settings
// file, and the XBoard option features and the XBoard commands that set options all go through it.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class Engine;
struct TunableParameter;

namespace settings {

enum OptionKind : int { SPIN = 0, CHECK = 1, BUTTON = 2, STRING = 3 };

// How the XBoard driver sees an option: not at all, settable by "option NAME=VALUE", or also
// announced by a "feature option=" line.
enum XBoardUse : int { XBOARD_NONE = 0, XBOARD_SETTABLE = 1, XBOARD_FEATURE = 2 };

// The words of a "setoption" line: [0] "setoption", [1] "name", [2] the option name, [3] "value",
// [4...] the value.
using Tokens = std::vector<std::string>;

struct Option;
// What a change does, run after every accepted value and every press of a button.
using OnChange = void (*)(Engine& engine, Option& option);

struct Option {
    std::string name;
    OptionKind kind = STRING;
    int minimum = 0, maximum = 0; // spins
    std::string defaultValue;     // as listed; "" = none
    OnChange onChange = nullptr;  // none: the value is only stored, and read where it is used
    bool hidden = false;          // left out of the UCI listing
    XBoardUse xboard = XBOARD_NONE;
    bool isFile = false; // a string naming a file: XBoard offers a file chooser
    // An evaluation parameter: its value lives in Parameters, and it is listed only on request.
    const TunableParameter* tunable = nullptr;

    // The current value of its kind.
    int number = 0;
    bool checked = false;
    std::string text;
    // The words the last value came in: a "setoption" line gives any number, the settings file
    // and the other commands one.
    size_t valueWords = 1;
};

// Optional leading white space and sign, then at least one digit (the rest ignored); nothing when
// there is no digit. Values beyond the 64-bit range saturate.
std::optional<int64_t> LeadingInteger(const std::string& text);

// The value of text for a setting of range minimum..maximum: its leading integer when that lies in
// the range. Otherwise nothing, and one engine message names the setting, the text and the range;
// the caller keeps the value it had.
std::optional<int> SpinValue(const std::string& name, const std::string& text, int minimum, int maximum);

// text without the spaces and tabs at both ends.
std::string TrimBlanks(const std::string& text);

inline constexpr const char* SETTINGS_FILE = "ostravik.ini";
constexpr int64_t SETTINGS_FILE_LIMIT = int64_t(1) << 20;

class OptionTable {
  public:
    // Every declared option with its default value; nothing is run (see ApplyDefaults).
    explicit OptionTable(Engine& owner);
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    // Sets every spin and check to its default through its change, so that the engine uses
    // exactly the values the listing shows.
    void ApplyDefaults();

    // The option with that name, null when there is none.
    Option* Find(const std::string& name);
    const Option* Find(const std::string& name) const;

    // The value of the spin, or check, of that name; a name not in the table, or not of that kind,
    // throws std::out_of_range.
    int GetInt(const std::string& name) const;
    bool GetBool(const std::string& name) const;
    // The value of a string option; "" when there is none of that name.
    std::string GetString(const std::string& name) const;

    // Sets the option from text and runs its change; false when text is no value for it (a spin
    // then names shownName, or its own name, in one refusal message) and the option is unchanged.
    // A check is true for exactly "true".
    bool Set(Option& option, const std::string& text, const std::string& shownName = "");
    // Sets the option by name, adding a string option when the name is new.
    void SetValue(const std::string& name, const std::string& text);
    // The words of a "setoption" line. The name is one word, or two for a button ("Clear Hash");
    // a spin takes the word after "value" (none is refused like any text that is no number), a
    // check needs one, a string takes every word after "value" joined with single spaces. False,
    // changing nothing, when the line names no option or gives no value.
    bool ApplySetoption(const Tokens& tokens);

    // "option name ..." lines of every option not hidden, ordered by byte-wise comparison of the
    // names.
    void PrintUCIOptions() const;
    // "option name NAME type spin default VALUE" of every tunable parameter, in their order, with
    // their current values.
    void PrintTuningOptions() const;
    // "info string NAME VALUE" lines of every option, hidden ones included, tunable parameters not.
    void PrintOptionValues() const;
    // The "feature option=..." lines, in the order the options are declared, with their current
    // values.
    std::vector<std::string> XBoardFeatures() const;

    // Every option in byte-wise order of the names.
    const std::map<std::string, Option>& All() const { return options; }

    // Reads the settings file and hands apply, line by line as they are read, the "setoption" words
    // of every line "NAME=VALUE" (nothing trimmed, split at the first "=") whose NAME is an option:
    // {"setoption", "name", NAME, "value", VALUE}. Empty lines and lines starting with ";" are
    // skipped, and so is a UTF-8 byte-order mark before the first line. A file that cannot be
    // opened gives nothing; one that is no regular file (a FIFO or a device would block or never
    // end) or is larger than SETTINGS_FILE_LIMIT is refused whole with one engine message.
    void ReadSettingsFile(const std::function<void(const Tokens&)>& apply,
                          const std::string& fileName = SETTINGS_FILE) const;

  private:
    Option& Add(Option option);

    Engine& engine;
    // Never shrinks, so that pointers to options stay valid.
    std::map<std::string, Option> options;
    std::vector<Option*> declared; // declaration order
};

} // namespace settings
