// Who the web server answers: the Host names allowed for each kind of bound
// address, the token's forms (header, cookie), the token file's rules and
// when a token is made at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "options/launcher_options.h"
#include "web/web_access.h"
#include "web/web_server.h"

namespace launcher {
namespace {

// Calls the access functions directly, with no server started and no socket opened. Each host row
// has its list built by AllowedWebHosts from a bound address and port, then its Host value judged
// by WebHostAllowed. The token tests stand apart from one another: one matches what a request
// carries, one reads a token from a file, one decides from the options whether to make one.
// MachineName supplies the one Host value that differs between machines; its buffer keeps a zero
// last byte, since gethostname need not terminate a name it cut short.
std::string MachineName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// The host is a std::string, unlike the bound address, because one row joins it at run time from
// the machine's name.
struct HostCase {
  const char* bound;
  int port;
  std::string host;
  bool allowed;
};

class WebHostTable : public testing::TestWithParam<HostCase> {};

TEST_P(WebHostTable, AnswersOnlyThisMachinesNamesWithThePort) {
  const HostCase& each = GetParam();
  EXPECT_EQ(WebHostAllowed(AllowedWebHosts(each.bound, each.port), each.host), each.allowed)
      << each.bound << " " << each.host;
}

INSTANTIATE_TEST_SUITE_P(Hosts, WebHostTable,
                         testing::Values(HostCase{"127.0.0.1", 8080, "127.0.0.1:8080", true},
                                         HostCase{"127.0.0.1", 8080, "localhost:8080", true},
                                         HostCase{"127.0.0.1", 8080, "LOCALHOST:8080", true},
                                         HostCase{"127.0.0.1", 8080, MachineName() + ":8080", true},
                                         HostCase{"127.0.0.1", 8080, "127.0.0.1", false},
                                         HostCase{"127.0.0.1", 8080, "localhost:8081", false},
                                         HostCase{"127.0.0.1", 8080, "rebind.example:8080", false},
                                         HostCase{"127.0.0.1", 8080, "192.0.2.7:8080", false},
                                         HostCase{"127.0.0.1", 8080, "", false},
                                         HostCase{"127.0.0.1", 8080, "localhost:8080@evil", false},
                                         // Port 80: a browser leaves it out.
                                         HostCase{"127.0.0.1", 80, "localhost", true},
                                         HostCase{"127.0.0.1", 80, "127.0.0.1:80", true},
                                         HostCase{"::1", 8080, "[::1]:8080", true},
                                         HostCase{"::1", 8080, "::1:8080", false},
                                         // Every address: this machine's own, never another's.
                                         HostCase{"0.0.0.0", 8080, "127.0.0.1:8080", true},
                                         HostCase{"0.0.0.0", 8080, "localhost:8080", true},
                                         HostCase{"0.0.0.0", 8080, "0.0.0.0:8080", false},
                                         HostCase{"0.0.0.0", 8080, "192.0.2.7:8080", false},
                                         HostCase{"0.0.0.0", 8080, "rebind.example:8080", false},
                                         HostCase{"::", 8080, "[::1]:8080", true}));

TEST(WebToken, GivenAsABearerHeaderOrACookieOnly) {
  const std::string token = "0123456789abcdef0123";
  EXPECT_TRUE(WebTokenGiven(token, "Bearer " + token, ""));
  // The scheme's case and spaces around the token do not count.
  EXPECT_TRUE(WebTokenGiven(token, "bearer  " + token + " ", ""));
  EXPECT_TRUE(WebTokenGiven(token, "", "a=1; csi_app_token=" + token + "; b=2"));
  // Either place is enough: a wrong header does not spoil a right cookie.
  EXPECT_TRUE(WebTokenGiven(token, "Bearer nope", "csi_app_token=" + token));
  EXPECT_FALSE(WebTokenGiven(token, "", ""));
  EXPECT_FALSE(WebTokenGiven(token, token, ""));
  EXPECT_FALSE(WebTokenGiven(token, "Basic " + token, ""));
  // The whole token must match, so one character too many fails, as does one missing from the
  // front.
  EXPECT_FALSE(WebTokenGiven(token, "Bearer " + token + "x", ""));
  EXPECT_FALSE(WebTokenGiven(token, "Bearer " + token.substr(1), ""));
  // The cookie's name is matched whole too; a longer name that ends in the right one is another
  // cookie.
  EXPECT_FALSE(WebTokenGiven(token, "", "xcsi_app_token=" + token));
  EXPECT_FALSE(WebTokenGiven(token, "", "csi_app_token=" + token.substr(0, 19)));
}

class WebTokenFile : public testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // ReadWebToken opens the file; each call replaces the earlier contents.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  void TearDown() override { std::remove(path_.c_str()); }
  // The process id keeps test processes running at the same time off each other's file.
  std::string path_ = testing::TempDir() + "web_token_test." + std::to_string(::getpid());
};

TEST_F(WebTokenFile, TakesItsFirstLineAndRefusesWhatIsNoToken) {
  std::string token;
  std::string error;
  Write("0123456789abcdef\nanything after\n");
  ASSERT_TRUE(ReadWebToken(path_, &token, &error)) << error;
  EXPECT_EQ(token, "0123456789abcdef");
  // Sixteen characters were taken above and the fifteen of the last row are refused. The row with
  // a space is long enough at seventeen, so the space alone refuses it.
  for (const char* bad : {"", "\n", "short\n", "0123456789 abcdef\n", "0123456789abcde\n"}) {
    Write(bad);
    EXPECT_FALSE(ReadWebToken(path_, &token, &error)) << bad;
    EXPECT_NE(error.find("--http-token=" + path_ + ": expected one line"), std::string::npos);
  }
  // A missing file has an error of its own, apart from the one for a file with bad contents.
  std::remove(path_.c_str());
  EXPECT_FALSE(ReadWebToken(path_, &token, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(WebTokenChoice, MadeOnlyForControlBeyondLoopback) {
  struct Row {
    const char* address;
    bool control;
    bool made;
  };
  for (const Row& row :
       {Row{"127.0.0.1", true, false}, Row{"::1", true, false}, Row{"0.0.0.0", false, false},
        Row{"0.0.0.0", true, true}, Row{"::", true, true}, Row{"192.0.2.7", true, true}}) {
    LauncherOptions options;
    options.http = true;
    options.httpControl = row.control;
    WebSettings settings;
    std::string error;
    ASSERT_TRUE(ChooseWebToken(options, row.address, &settings, &error)) << error;
    EXPECT_EQ(settings.tokenMade, row.made) << row.address;
    // A made token is 64 characters long; otherwise the settings' token stays empty.
    EXPECT_EQ(settings.token.size(), row.made ? 64u : 0u) << row.address;
  }
  // The same options and address give a different token each time, so it cannot be derived from
  // them.
  WebSettings first;
  WebSettings second;
  std::string error;
  LauncherOptions options;
  options.httpControl = true;
  ASSERT_TRUE(ChooseWebToken(options, "0.0.0.0", &first, &error));
  ASSERT_TRUE(ChooseWebToken(options, "0.0.0.0", &second, &error));
  EXPECT_NE(first.token, second.token);
}

}  // namespace
}  // namespace launcher
