// Passwords in sources: every form a source may carry one in is shown with
// the password as ***, and nothing else of the text changes.
#include <gtest/gtest.h>

#include <string>

#include "base/hide_passwords.h"

namespace {

struct HideCase {
  const char* source;
  const char* shown;
};

class HidePasswordsTable : public testing::TestWithParam<HideCase> {};

TEST_P(HidePasswordsTable, ShowsEverythingButThePassword) {
  EXPECT_EQ(launcher::HidePasswords(GetParam().source), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HidePasswordsTable,
    testing::Values(
        HideCase{"rtspsrc location=rtsp://admin:s3cret@camera.example:554/live ! decodebin",
                 "rtspsrc location=rtsp://admin:***@camera.example:554/live ! decodebin"},
        HideCase{"rtsp://u:p@h", "rtsp://u:***@h"},
        // An @ inside the password: the last @ before the host ends it.
        HideCase{"rtsp://u:p@ss@host/x", "rtsp://u:***@host/x"},
        HideCase{"rtsp://u:@host/", "rtsp://u:***@host/"},
        // A user alone, no user, a port but no user: nothing to hide.
        HideCase{"rtsp://user@host:554/x", "rtsp://user@host:554/x"},
        HideCase{"http://host:8080/a@b", "http://host:8080/a@b"},
        HideCase{"videotestsrc pattern=ball", "videotestsrc pattern=ball"},
        // Quoted, and two URLs in one pipeline.
        HideCase{"a location=\"rtsp://a:b@h/1\" ! b uri=srt://c:d@h:9",
                 "a location=\"rtsp://a:***@h/1\" ! b uri=srt://c:***@h:9"},
        HideCase{"x proxy=http://p:q@proxy:3128 ! y", "x proxy=http://p:***@proxy:3128 ! y"},
        // GStreamer's password properties.
        HideCase{"rtspsrc location=rtsp://h/x user-id=me user-pw=hunter2 latency=0",
                 "rtspsrc location=rtsp://h/x user-id=me user-pw=*** latency=0"},
        HideCase{"souphttpsrc proxy-pw=\"two words\" ! x", "souphttpsrc proxy-pw=*** ! x"},
        HideCase{"x my-user-pw=kept", "x my-user-pw=kept"}, HideCase{"", ""},
        HideCase{"://", "://"}, HideCase{"a://b:c@", "a://b:***@"}));

}  // namespace
