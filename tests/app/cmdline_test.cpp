// The command line: what each argument vector asks for, and the version it prints.
#include "app/cmdline.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs ParseCommandLine over a table of argument vectors and compares the action and error text it
// returns. Each row's arguments are put behind a made-up program path, since the parser skips the
// first entry. Further tests tie the parser to its surroundings: the options looked for in the
// help text must also be accepted by the parser, and the version constant must be what the window
// title ends with. The tests share no state and can run in any order.
TEST(ParseCommandLine, EachArgumentVector) {
    struct Case {
        const char* row;
        std::vector<const char*> args;  // after the program's own path
        CMDACTION action;
        const char* error;  // part of the error text, for CMD_BADUSAGE
    } cases[] = {
        {"nothing: the window, as always", {}, CMD_RUN, ""},
        {"--list", {"--list"}, CMD_LIST, ""},
        {"--log", {"--log"}, CMD_LOG, ""},
        {"--show", {"--show"}, CMD_SHOW, ""},
        {"--version", {"--version"}, CMD_VERSION, ""},
        {"--help", {"--help"}, CMD_HELP, ""},
        {"-V is --version", {"-V"}, CMD_VERSION, ""},
        {"-h is --help", {"-h"}, CMD_HELP, ""},
        {"an unknown option", {"--frobnicate"}, CMD_BADUSAGE, "unknown option '--frobnicate'"},
        {"a short option", {"-l"}, CMD_BADUSAGE, "unknown option '-l'"},
        {"-v is not -V", {"-v"}, CMD_BADUSAGE, "unknown option '-v'"},
        {"an option's prefix", {"--li"}, CMD_BADUSAGE, "unknown option '--li'"},
        {"a different case", {"--LIST"}, CMD_BADUSAGE, "unknown option '--LIST'"},
        {"a value glued on", {"--list=all"}, CMD_BADUSAGE, "unknown option '--list=all'"},
        {"an unknown option among words", {"file.txt", "--nosuch"}, CMD_BADUSAGE, "unknown option '--nosuch'"},
        // Words play no part, wherever they stand.
        {"a word that is no option", {"list"}, CMD_RUN, ""},
        {"a file a desktop passes", {"/home/u/notes.txt"}, CMD_RUN, ""},
        {"an empty argument", {""}, CMD_RUN, ""},
        {"a lone dash", {"-"}, CMD_RUN, ""},
        {"a word before an option", {"now", "--show"}, CMD_SHOW, ""},
        {"a word after an option", {"--list", "more"}, CMD_LIST, ""},
        {"words around an option", {"a", "-V", "b"}, CMD_VERSION, ""},
        {"after -- even a dash is a word", {"--", "--frobnicate"}, CMD_RUN, ""},
        {"an option before --", {"--log", "--", "-x"}, CMD_LOG, ""},
        {"two options", {"--list", "--show"}, CMD_BADUSAGE, "'--list' and '--show' cannot be given together"},
        {"one option twice", {"-h", "--help"}, CMD_BADUSAGE, "cannot be given together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::vector<const char*> argv = {"/opt/t/tavorine"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The vector has no closing nullptr as main's argv has, so the parser has to go by the
        // count: 3 for the row with "--list" and "more".
        CMDLINE cmd = ParseCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(cmd.action, c.action);
        // Only a bad usage carries an error text, compared in part so that the wording around it
        // may change; with any other action the text must be empty.
        if (c.action == CMD_BADUSAGE)
            EXPECT_NE(cmd.error.find(c.error), std::string::npos) << cmd.error;
        else
            EXPECT_TRUE(cmd.error.empty()) << cmd.error;
    }
}

TEST(ParseCommandLine, NoVectorAtAllIsAPlainStart) {
    EXPECT_EQ(ParseCommandLine(0, nullptr).action, CMD_RUN);
}

TEST(CommandLineHelp, NamesEveryOption) {
    std::string help = CommandLineHelp();
    for (const char* option : {"--list", "--log", "--show", "--version", "-V", "--help", "-h"}) {
        SCOPED_TRACE(option);
        // A long option is looked for as " --list " and a short one as " -V, ", so the help has to
        // keep that layout. A bare search for "-h" would already be met inside "--help".
        EXPECT_NE(help.find(std::string(" ") + option + (option[1] == '-' ? " " : ", ")), std::string::npos);
        // Every option the help names is one the parser takes.
        const char* argv[] = {"tavorine", option};
        EXPECT_NE(ParseCommandLine(2, argv).action, CMD_BADUSAGE);
    }
}

TEST(Version, IsTheOneInTheTitle) {
    const std::string title = MAIN_TITLE;
    const std::string version = TAVORINE_VERSION;
    // Without this check a title shorter than the version would make the unsigned difference below
    // wrap, and substr would throw.
    ASSERT_GE(title.size(), version.size());
    EXPECT_EQ(title.substr(title.size() - version.size()), version);
    EXPECT_EQ(version, "2.11");
}

}  // namespace
