// "make install" as users and packagers run it, into a temporary folder: the engine and its manual
// page land where PREFIX and DESTDIR say, the engine runs from there, and man finds the page in
// section 6 and renders it without a warning.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/process.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

#ifdef OSTRAVIK_POPCNT
const std::string VERSION = "Ostravik 5.00";
#else
const std::string VERSION = "Ostravik 5.00 (No Popcount)";
#endif

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Only what a formatter writes on its standard error: the warnings.
std::string Warnings(const std::string& command) {
    return test_process::Run(command + " 2>&1 >/dev/null", "").Output;
}

bool Executable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(Install, PutsTheEngineAndItsManualPageUnderPrefixAndDestdir) {
    if (test_process::FindProgram("make").empty()) GTEST_SKIP() << "make is not installed";
    const fs::path binary = OSTRAVIK_BINARY;
    // The Makefile installs the engine of its build folder, under the name CMake gives it.
    if (binary.filename() != "ostravik") GTEST_SKIP() << "the engine is built as " << binary.string();
    const fs::path source = OSTRAVIK_SOURCE_DIR;
    const test_files::TemporaryFolder folder("ostravik_install_");

    struct InstallCase {
        std::string Variables; // beside BUILD
        fs::path Prefix;       // where the files must land
    };
    const InstallCase cases[] = {
        {"PREFIX=" + Quoted(folder.Path() / "local"), folder.Path() / "local"},
        {"PREFIX=/usr DESTDIR=" + Quoted(folder.Path() / "stage"), folder.Path() / "stage" / "usr"},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.Variables);
        // "-o build": the engine under test is already built; install only.
        const test_process::Outcome outcome = test_process::Run(
            "make -s -C " + Quoted(source) + " -o build install BUILD=" + Quoted(binary.parent_path()) + " " +
                c.Variables + " 2>&1",
            "");
        ASSERT_EQ(outcome.ExitStatus, 0) << outcome.Output;

        const fs::path engine = c.Prefix / "bin" / "ostravik";
        const fs::path page = c.Prefix / "share" / "man" / "man6" / "ostravik.6";
        ASSERT_TRUE(fs::is_regular_file(engine)) << engine.string();
        ASSERT_TRUE(fs::is_regular_file(page)) << page.string();
        EXPECT_TRUE(Executable(engine));
        EXPECT_FALSE(Executable(page));
        EXPECT_EQ(test_files::ReadFile(page), test_files::ReadFile(source / "doc" / "ostravik.6"));

        const test_process::Outcome version = test_process::Run(Quoted(engine) + " --version", "");
        EXPECT_EQ(version.Output, VERSION + "\n");
        EXPECT_EQ(version.ExitStatus, 0);
    }

    const fs::path manuals = folder.Path() / "local" / "share" / "man";
    if (test_process::FindProgram("man").empty()) {
        GTEST_SKIP() << "man is not installed (apt-get install man-db): the page was not rendered";
    }
    // man looks the page up in section 6 of the installed tree, as "man ostravik" does.
    const test_process::Outcome shown =
        test_process::Run("MANWIDTH=80 man -M " + Quoted(manuals) + " 6 ostravik 2>&1", "");
    EXPECT_EQ(shown.ExitStatus, 0) << shown.Output;
    EXPECT_NE(shown.Output.find("chess engine for UCI and XBoard graphical interfaces"), std::string::npos)
        << shown.Output;
    EXPECT_NE(shown.Output.find("OSTRAVIK(6)"), std::string::npos) << shown.Output;
    EXPECT_EQ(Warnings("MANWIDTH=80 man --warnings -M " + Quoted(manuals) + " 6 ostravik"), "");
    if (!test_process::FindProgram("groff").empty()) {
        EXPECT_EQ(Warnings("groff -ww -man -Tutf8 " + Quoted(manuals / "man6" / "ostravik.6")), "");
    }
}

} // namespace
