// The opener's scope: which addresses the page may hand to the browser.
// Addresses that only look like an allowed one as text must fail.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace lumerand {
namespace {

using namespace std::string_view_literals;

// Puts addresses to opener_allows and compares its verdict with the expected one. The table runs
// against one fixed scope of two https hosts with open paths, so its rows vary only the address.
// The last test varies the scope as well, with a path limit, unusable patterns and an empty list.
struct ScopeCase {
  const char* name;
  // A view, so that an address can hold a NUL and still keep its full length.
  std::string_view url;
  bool allowed;
};

// How a case reads in the test list: its address, not the record's bytes.
void PrintTo(const ScopeCase& row, std::ostream* out) { *out << '"' << row.url << '"'; }

class OpenerScope : public testing::TestWithParam<ScopeCase> {};

TEST_P(OpenerScope, AllowsOnlyHttpsOnTheConfiguredHosts) {
  const std::vector<std::string> scope = {"https://maker.example/*", "https://product.example/*"};
  EXPECT_EQ(opener_allows(scope, GetParam().url), GetParam().allowed) << GetParam().name;
}

// In AllowedAsUserInfo the host is evil.test, since what stands before the @ is user info.
// BackslashTrick can be read two ways: browsers take the backslash as a slash and go to evil.test,
// while a parser that does not sees maker.example after the @. NulInside needs the sv suffix:
// without it the view would end at the NUL and leave the very address that Root allows.
INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenerScope,
    testing::Values(ScopeCase{"Root", "https://maker.example/", true},
                    ScopeCase{"NoPath", "https://maker.example", true},
                    ScopeCase{"DeepPathQueryFragment", "https://product.example/a/b?c=d#e", true},
                    ScopeCase{"HostInCapitals", "https://MAKER.example/help", true},
                    ScopeCase{"PlainHttp", "http://maker.example/", false},
                    ScopeCase{"OtherScheme", "file:///etc/passwd", false},
                    ScopeCase{"OtherHost", "https://elsewhere.example/", false},
                    ScopeCase{"SubdomainOfAllowed", "https://www.maker.example/", false},
                    ScopeCase{"AllowedAsPrefixOfHost", "https://maker.example.evil.test/", false},
                    ScopeCase{"AllowedAsUserInfo", "https://maker.example@evil.test/", false},
                    ScopeCase{"UserInfoOnAllowedHost", "https://user:pw@maker.example/", false},
                    ScopeCase{"ExplicitPort", "https://maker.example:8443/", false},
                    ScopeCase{"DefaultPortWritten", "https://maker.example:443/", false},
                    ScopeCase{"BackslashTrick", "https://evil.test\\@maker.example/", false},
                    ScopeCase{"SpaceInHost", "https://maker.example /", false},
                    ScopeCase{"Relative", "//maker.example/", false},
                    ScopeCase{"Empty", "", false},
                    ScopeCase{"NulInside", "https://maker.example/\0.evil"sv, false}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

TEST(OpenerScopeConfig, APatternWithAPathLimitsThePathAndBadPatternsAllowNothing) {
  // The unusable patterns stand beside a good one, which must go on working.
  const std::vector<std::string> scope = {"https://maker.example/docs/*", "not a pattern", "http://plain.example/*",
                                          "https://user@named.example/*"};
  EXPECT_TRUE(opener_allows(scope, "https://maker.example/docs/start"));
  EXPECT_FALSE(opener_allows(scope, "https://maker.example/blog"));
  EXPECT_FALSE(opener_allows(scope, "https://plain.example/"));
  // Scheme and host equal the pattern's here, yet plain http stays refused.
  EXPECT_FALSE(opener_allows(scope, "http://plain.example/"));
  EXPECT_FALSE(opener_allows(scope, "https://named.example/"));
  EXPECT_FALSE(opener_allows({}, "https://maker.example/"));
}

}  // namespace
}  // namespace lumerand
