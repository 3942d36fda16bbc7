// What a DICOMweb destination's settings and answers mean: the status rules of STOW-RS, the
// Retry-After an archive gives, the settings and secret files an administrator can get wrong.
#include <gtest/gtest.h>

#include <QDateTime>
#include <fstream>

#include "send/sendqueue.h"
#include "send/stowanswer.h"
#include "send/stowsettings.h"
#include "tests/support/stationfolder.h"

namespace {

constexpr const char* kUid = "1.2.3.4";

QByteArray Sequence(const char* tag, const char* uid, const char* reasonTag = nullptr, int reason = 0)
{
    QByteArray item = QByteArray("{\"00081155\":{\"vr\":\"UI\",\"Value\":[\"") + uid + "\"]}";
    if (reasonTag)
        item += QByteArray(",\"") + reasonTag + "\":{\"vr\":\"US\",\"Value\":[" + QByteArray::number(reason) + "]}";
    return QByteArray("{\"") + tag + "\":{\"vr\":\"SQ\",\"Value\":[" + item + "}]}}";
}

} // namespace

TEST(StowAnswer, StatusRules)
{
    const struct {
        int http;
        QByteArray body;
        QByteArray retryAfter;
        JobState state;
        int status;
        std::string text;
        int retryAfterMs;
    } cases[] = {
        {200, Sequence("00081199", kUid), "", JobState::Sent, 0, "Success", 0},
        {200, "[" + Sequence("00081199", kUid) + "]", "", JobState::Sent, 0, "Success", 0},
        {202, Sequence("00081199", kUid, "00081196", 0xB000), "", JobState::Sent, 0xB000, "Stored with Warning Reason 0xB000", 0},
        {200, Sequence("00081198", kUid, "00081197", 0xA700), "", JobState::FailedWillRetry, 0xA700, "Failure Reason 0xA700", 0},
        {409, Sequence("00081198", kUid, "00081197", 0xC000), "", JobState::FailedWillRetry, 0xC000, "Failure Reason 0xC000", 0},
        {200, Sequence("00081199", "9.9.9"), "", JobState::FailedWillRetry, -1, "PACS answered HTTP 200 OK without naming the image", 0},
        {200, "not json", "", JobState::FailedWillRetry, -1, "PACS answered HTTP 200 OK without naming the image", 0},
        {401, "", "", JobState::FailedWillRetry, -1, "PACS refused the credentials (401)", 0},
        {403, "", "", JobState::FailedWillRetry, -1, "PACS refused the credentials (403)", 0},
        {415, "", "", JobState::Failed, -1, "PACS refused the request (HTTP 415 OK)", 0},
        {404, "", "", JobState::Failed, -1, "PACS refused the request (HTTP 404 OK)", 0},
        {429, "", "7", JobState::FailedWillRetry, -1, "PACS cannot take it now (HTTP 429 OK)", 7000},
        {408, "", "", JobState::FailedWillRetry, -1, "PACS cannot take it now (HTTP 408 OK)", 0},
        {503, "", "999999", JobState::FailedWillRetry, -1, "PACS cannot take it now (HTTP 503 OK)", 15 * 60 * 1000},
        {302, "", "", JobState::FailedWillRetry, -1, "PACS gave an answer the station does not expect (HTTP 302 OK)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.http);
        const StowOutcome out = ReadStowAnswer({c.http, "OK", c.body, c.retryAfter}, "PACS", kUid);
        EXPECT_EQ(out.state, c.state);
        EXPECT_EQ(out.nStatus, c.status);
        EXPECT_EQ(out.strText, c.text);
        EXPECT_EQ(out.nRetryAfterMs, c.retryAfterMs);
    }
}

TEST(StowAnswer, RetryAfterAsAnHttpDate)
{
    const QByteArray in30s = QDateTime::currentDateTimeUtc().addSecs(30).toString(Qt::RFC2822Date).toLatin1();
    EXPECT_NEAR(RetryAfterMs(in30s), 30000, 2000);
    EXPECT_EQ(RetryAfterMs("Wed, 21 Oct 2015 07:28:00 GMT"), 0) << "a date gone by";
    EXPECT_EQ(RetryAfterMs("soon"), 0);
}

TEST(StowSettings, WhatAnAdministratorCanGetWrong)
{
    const struct {
        std::string section;
        std::string error;  // "" when the section serves
    } cases[] = {
        {"Type=stow-rs\nURL=https://pacs.example/dicom-web/\nAuth=Bearer\n", ""},
        {"Type=WADO\nURL=https://pacs.example/dicom-web\n", "[DSEND_1] Type \"WADO\" is neither DIMSE nor STOW-RS"},
        {"Type=STOW-RS\n", "[DSEND_1] has no URL"},
        {"Type=STOW-RS\nURL=ftp://pacs.example/x\n", "[DSEND_1] URL is not an http:// or https:// address"},
        {"Type=STOW-RS\nURL=https://bob:pw@pacs.example/x\n",
         "[DSEND_1] URL holds a user name or password; use User and PasswordFile"},
        {"Type=STOW-RS\nURL=https://pacs.example/x\nAuth=digest\n", "[DSEND_1] Auth \"digest\" is neither none, basic nor bearer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        StationFolder folder("[DSEND_1]\n" + c.section);
        ASSERT_TRUE(IsStowDestination(folder.settings, 1));
        const StowSettings s = ReadStowSettings(folder.settings, 1);
        EXPECT_EQ(s.strError, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(s.strUrl, "https://pacs.example/dicom-web");
            EXPECT_EQ(s.auth, StowSettings::Auth::Bearer);
            const SendDestination d = ReadDestination(folder.settings, 1);
            EXPECT_EQ(d.Address(), "ARCHIVE@pacs.example:443");
        }
    }
    StationFolder dimse("[DSEND_1]\nServerIP=10.0.0.1\n");
    EXPECT_FALSE(IsStowDestination(dimse.settings, 1));
}

TEST(StowSettings, SecretFilesAreReadAtEveryAttemptAndNeverQuoted)
{
    StationFolder folder;
    const std::string token = folder.Path("token");
    StowSettings s;
    s.auth = StowSettings::Auth::Bearer;
    s.strTokenFile = token;
    std::string header, error;
    EXPECT_FALSE(ReadStowAuthorization(s, header, error));
    EXPECT_EQ(error, "the token file " + token + " cannot be read");
    const struct {
        std::string content;
        std::string header;  // "" when refused
    } cases[] = {
        {"abc.def\n", "Bearer abc.def"},
        {"  new-token \r\n", "Bearer new-token"},
        {"", ""},
        {"first\nX-Injected: 1\n", ""},
    };
    for (const auto& c : cases) {
        std::ofstream(token, std::ios::binary) << c.content;
        header.clear();
        error.clear();
        EXPECT_EQ(ReadStowAuthorization(s, header, error), !c.header.empty()) << c.content;
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(error.find("X-Injected"), std::string::npos) << error;
    }
    s.auth = StowSettings::Auth::Basic;
    s.strUser = "alice";
    s.strPasswordFile = token;
    std::ofstream(token, std::ios::binary) << "open sesame\n";
    ASSERT_TRUE(ReadStowAuthorization(s, header, error));
    EXPECT_EQ(header, "Basic " + QByteArray("alice:open sesame").toBase64().toStdString());
}
