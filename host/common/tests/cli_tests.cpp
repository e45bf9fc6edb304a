// The host tools' option parser: long and one-letter forms, other spellings,
// "-" as a file, and the faults it names.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cli.h"

namespace {

// Covers a flag with an alias, a value option with a one-letter form, a one-letter flag, a
// long-only value option ("dpi" takes a value by default) and help.
const std::vector<vmk::cli::OptionDef> kDefs = {{"color", false, 0, {"colour"}},
                                                {"output", true, 'o'},
                                                {"quiet", false, 'q'},
                                                {"dpi"},
                                                vmk::cli::HelpOption()};

// Puts a program name first and starts parsing at index 1, as a tool's main does.
std::optional<vmk::cli::Parsed> ParseLine(std::vector<const char*> args, std::string* error) {
    args.insert(args.begin(), "tool");
    return vmk::cli::Parse(static_cast<int>(args.size()), args.data(), 1, kDefs, error);
}

TEST(CliParse, FormsAndSpellingsEndInOneName) {
    std::string error;
    // "--colour" sets color and "-o -" sets output to "-". "-" and the undefined "-x" stay
    // positional. After "--", "--dpi" and "-h" are files, and "--dpi=600" gives 600.
    auto p = ParseLine({"--colour", "-o", "-", "-q", "--dpi=600", "-", "-x", "--", "--dpi", "-h"}, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(p->flags.count("color"));
    EXPECT_TRUE(p->flags.count("quiet"));
    EXPECT_EQ(p->Value("output"), "-");
    EXPECT_EQ(p->Value("dpi"), "600");
    EXPECT_FALSE(p->Has("help")); // after "--" every word is a file
    // "-" and a single-dash word that is no option's stay files.
    EXPECT_EQ(p->positional, (std::vector<std::string>{"-", "-x", "--dpi", "-h"}));
    // "-h" before any "--" sets help.
    p = ParseLine({"--output", "a", "-h"}, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(p->Has("help"));
    EXPECT_EQ(p->Value("output"), "a");
}

TEST(CliParse, FaultsNameTheOptionAsGiven) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Each message keeps the typed spelling, such as the alias "--colour", without any "=value",
    // and uses "-o" for the one-letter form.
    const Case cases[] = {
        {{"--colur"}, "unknown option --colur"},
        {{"--colour=1"}, "option --colour takes no value"},
        {{"-o"}, "option -o needs a value"},
        {{"--dpi"}, "option --dpi needs a value"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseLine(c.args, &error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
