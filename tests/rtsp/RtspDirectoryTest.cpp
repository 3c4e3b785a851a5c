// The device directory: what it accepts, and every kind of bad entry refused with its file,
// line and reason, never quoting a secret.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "rtsp/RtspDirectory.h"

namespace {

using Rtsp::RtspDevice;
using Rtsp::RtspDirectoryError;

TEST(RtspDirectory, ReadsEveryFieldInFileOrder) {
    ::setenv("VOXLANE_TEST_PW", "pw-from-env", 1);
    const std::string strText = R"({
  "door": {"url": "rtsps://10.0.0.5/onvif", "user": "op", "password_env": "VOXLANE_TEST_PW",
           "codec": "PCMA", "transport": "udp", "handshake_timeout_ms": 3000,
           "keepalive_ms": 500, "tls_verify": false},
  "hall": {"url": "rtsp://127.0.0.1:8554/hall"}
})";
    std::vector<RtspDevice> vecDevices;
    RtspDirectoryError error;
    ASSERT_TRUE(Rtsp::ParseRtspDirectory(strText, "devices.json", &vecDevices, &error)) << error.Text();
    ASSERT_EQ(vecDevices.size(), 2u);
    const RtspDevice& door = vecDevices[0];
    EXPECT_EQ(door.name, "door");
    EXPECT_EQ(door.line, 2);
    EXPECT_EQ(door.url, "rtsps://10.0.0.5/onvif");
    EXPECT_EQ(door.user, "op");
    EXPECT_EQ(door.codec, Rtsp::RtspCodec::PCMA);
    EXPECT_EQ(door.transport, Rtsp::RtspTransport::Udp);
    EXPECT_EQ(door.handshakeTimeoutMs, 3000);
    EXPECT_EQ(door.keepaliveMs, 500);
    EXPECT_FALSE(door.tlsVerify);
    const RtspDevice& hall = vecDevices[1];
    EXPECT_EQ(hall.name, "hall");
    EXPECT_EQ(hall.line, 5);
    EXPECT_EQ(hall.codec, Rtsp::RtspCodec::PCMU);
    EXPECT_EQ(hall.transport, Rtsp::RtspTransport::Tcp);
    EXPECT_TRUE(hall.tlsVerify);
    std::string strPassword, strWhat;
    ASSERT_TRUE(Rtsp::ReadRtspPassword(door, &strPassword, &strWhat));
    EXPECT_EQ(strPassword, "pw-from-env");
}

struct BadCase {
    const char* text;
    int line;
    const char* what;  // a part of the reason
};

TEST(RtspDirectory, RefusesBadEntriesWithLineAndReason) {
    ::unsetenv("VOXLANE_TEST_UNSET");
    const BadCase cases[] = {
        {"[1, 2]", 1, "must be an object of devices"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\"},\n \"b\": 5\n}", 3, "device \"b\" must be an object"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n  \"codec\": \"G722\"}}", 3, "must be \"PCMU\" or \"PCMA\""},
        {"{\n \"a\": {\"url\": \"http://h/a\"}}", 2, "must begin with rtsp:// or rtsps://"},
        {"{\n \"a\": {\n  \"url\": \"rtsp://admin:hunter2@h/a\"}}", 3, "url holds user information"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\", \"user\": \"u\",\n  \"password\": \"hunter2\"}}", 3,
         "a password is never written in the directory"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n  \"pasword_env\": \"X\"}}", 3, "unknown field \"pasword_env\""},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\"},\n \"a\": {\"url\": \"rtsp://h/b\"}}", 3, "is listed twice"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n \"url\": \"rtsp://h/b\"}}", 3, "is given twice"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n \"transport\": \"sctp\"}}", 3, "must be \"tcp\" or \"udp\""},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n \"handshake_timeout_ms\": 0}}", 3, "must be 1..600000"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n \"keepalive_ms\": \"5\"}}", 3, "must be an integer"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\",\n \"tls_verify\": 0}}", 3, "must be true or false"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\", \"tls_verify\": false}}", 2, "applies only to an rtsps:// url"},
        {"{\n \"a\": {\"user\": \"u\"}}", 2, "has no url"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\", \"user\": \"u\"}}", 2, "exactly one of password_env and password_file"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\", \"user\": \"u\", \"password_env\": \"VOXLANE_TEST_UNSET\"}}", 2,
         "VOXLANE_TEST_UNSET (password_env) is not set"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\", \"user\": \"u\", \"password_file\": \"/nonexistent/pw\"}}", 2,
         "cannot be read"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\", \"password_env\": \"HOME\"}}", 2, "no user"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\"},\n \"b\": {\"url\": \"rtsp://h/b\"\n", 4, "not valid JSON"},
        {"{\n \"a\": {\"url\": \"rtsp://h/a\" \"user\": \"u\"}}", 2, "not valid JSON"},
    };
    for (const BadCase& c : cases) {
        std::vector<RtspDevice> vecDevices;
        RtspDirectoryError error;
        EXPECT_FALSE(Rtsp::ParseRtspDirectory(c.text, "dir.json", &vecDevices, &error)) << c.text;
        EXPECT_EQ(error.file, "dir.json") << c.text;
        EXPECT_EQ(error.line, c.line) << c.text << "\n" << error.Text();
        EXPECT_NE(error.what.find(c.what), std::string::npos) << c.text << "\n" << error.Text();
        EXPECT_EQ(error.Text().find("hunter2"), std::string::npos) << error.Text();
        EXPECT_TRUE(vecDevices.empty());
    }
}

TEST(RtspDirectory, PasswordFileFirstLineAndEntriesFromTheApi) {
    const std::string strFile = ::testing::TempDir() + "rtsp_pw_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream out(strFile);
        out << "from-file\r\nsecond line\n";
    }
    RtspDevice device;
    device.name = "cam";
    device.url = "rtsp://127.0.0.1/cam";
    device.user = "op";
    device.passwordFile = strFile;
    RtspDirectoryError error;
    ASSERT_TRUE(Rtsp::CheckRtspDevices({device}, "", &error)) << error.Text();
    std::string strPassword, strWhat;
    ASSERT_TRUE(Rtsp::ReadRtspPassword(device, &strPassword, &strWhat));
    EXPECT_EQ(strPassword, "from-file");

    RtspDevice twin = device;
    EXPECT_FALSE(Rtsp::CheckRtspDevices({device, twin}, "", &error));
    EXPECT_EQ(error.Text(), "directory: device \"cam\": is listed twice");
    RtspDevice unnamed = device;
    unnamed.name.clear();
    EXPECT_FALSE(Rtsp::CheckRtspDevices({unnamed}, "", &error));
    std::remove(strFile.c_str());
}

TEST(RtspDirectory, RedactsUserInformation) {
    EXPECT_EQ(Rtsp::RedactRtspUrl("rtsp://admin:hunter2@10.0.0.1:554/a@b"), "rtsp://***@10.0.0.1:554/a@b");
    EXPECT_EQ(Rtsp::RedactRtspUrl("rtsp://10.0.0.1/x"), "rtsp://10.0.0.1/x");
    EXPECT_EQ(Rtsp::RedactRtspUrl("no url"), "no url");
}

TEST(RtspDirectory, LoadsAFileAndNamesItInErrors) {
    const std::string strFile = ::testing::TempDir() + "rtsp_dir_" + std::to_string(::getpid()) + ".json";
    {
        std::ofstream out(strFile);
        out << "{\n  \"a\": {\"url\": \"rtsp://127.0.0.1/a\"},\n  \"b\": {\"url\": \"rtsp://127.0.0.1/b\", \"codec\": 1}\n}\n";
    }
    std::vector<RtspDevice> vecDevices;
    RtspDirectoryError error;
    EXPECT_FALSE(Rtsp::LoadRtspDirectory(strFile, &vecDevices, &error));
    EXPECT_EQ(error.Text(), strFile + ":3: device \"b\": field \"codec\" must be a string");
    EXPECT_FALSE(Rtsp::LoadRtspDirectory(strFile + ".missing", &vecDevices, &error));
    EXPECT_EQ(error.Text(), strFile + ".missing: cannot be read");
    std::remove(strFile.c_str());
}

}  // namespace
