// /history: a row a second for the last minute, read through the route as a
// client gets it; rows added by hand stand for the seconds, so a minute and
// more costs no waiting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "web/web_history.h"
#include "web/web_routes.h"

namespace launcher {
namespace {

// Fills a WebHistory by hand with figure pairs, then reads it back as JSON: this helper hands
// AnswerRequest a GET request and a context pointing at the history, and parses the reply's body.
// One test checks which rows remain, the other which JSON type each figure's text becomes. The
// context holds only a pointer, so the history must outlive the call.
nlohmann::json History(WebHistory& history) {
  WebContext context;
  context.history = &history;
  WebRequest request;
  request.method = "GET";
  request.path = "/history";
  const WebReply reply = AnswerRequest(request, context);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "application/json");
  return nlohmann::json::parse(reply.body);
}

// Both figures follow from the second, so a row shows which one it is: 3 gives "3.00" and "90".
FigurePairs Second(int second) {
  return {{"time", std::to_string(second) + ".00"}, {"delivered", std::to_string(30 * second)}};
}

TEST(WebHistoryTest, KeepsTheLastMinuteOldestFirst) {
  struct Case {
    int seconds;
    std::size_t rows;
    int oldest;
  };
  // Seventy rows pass the limit of 60 by ten, so seconds 1 to 10 are dropped and 11 is the oldest;
  // 60 fit exactly.
  for (const Case& test : {Case{0, 0, 0}, Case{5, 5, 1}, Case{60, 60, 1}, Case{70, 60, 11}}) {
    WebHistory history(1000.0 / 30);
    for (int second = 1; second <= test.seconds; ++second) {
      history.Add(Second(second));
    }
    const nlohmann::json json = History(history);
    ASSERT_EQ(json["rows"].size(), test.rows) << test.seconds << " s";
    EXPECT_EQ(json["period_s"], 1);
    EXPECT_EQ(json["rows_max"], 60);
    EXPECT_NEAR(json["nominal_interval_ms"].get<double>(), 33.33, 0.01);
    // An empty history has no first or last row to look at.
    if (test.rows > 0) {
      EXPECT_EQ(json["rows"].front()["time"], test.oldest);
      EXPECT_EQ(json["rows"].back()["time"], test.seconds);
      EXPECT_EQ(json["rows"].back()["delivered"], 30 * test.seconds);
    }
  }
}

TEST(WebHistoryTest, FiguresKeepTheirTypesAndUnknownIsNull) {
  WebHistory history;  // no promised rate
  history.Add({{"fps", "29.5"},
               {"lost", "2"},
               {"latency_ms", "-"},
               {"size", "1280x1024"},
               {"format", "YUV"}});
  const nlohmann::json json = History(history);
  EXPECT_TRUE(json["nominal_interval_ms"].is_null());
  const nlohmann::json& row = json["rows"][0];
  EXPECT_DOUBLE_EQ(row["fps"].get<double>(), 29.5);
  // The type is checked apart from the value, since 2.0 would also compare equal to 2.
  EXPECT_TRUE(row["lost"].is_number_integer());
  EXPECT_EQ(row["lost"], 2);
  EXPECT_TRUE(row["latency_ms"].is_null());
  // Text that only begins with digits stays a string.
  EXPECT_EQ(row["size"], "1280x1024");
  EXPECT_EQ(row["format"], "YUV");
}

}  // namespace
}  // namespace launcher
