#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "wsimages.h"

#include "workstation/cplavexdlg.h"
#include "tests/support/stationfolder.h"

// The dialog with its send thread replaced by a record of what it was posted.
class WsDialog : public CPlavexDlg {
public:
    using CPlavexDlg::CPlavexDlg;
    struct Post {
        int message;
        std::string text;
        bool operator==(const Post& o) const { return message == o.message && text == o.text; }
    };
    std::vector<Post> posts;
    bool senderStarted = false;

protected:
    void StartSender() override { senderStarted = true; }
    void PostToSender(int message, std::string text) override
    {
        if (senderStarted)
            posts.push_back({message, std::move(text)});
    }
};

// A station of its own per test: a station folder receiving into "CR_<port>" in it, a private
// runtime folder for the local message socket, a free port, and the texts of every message box.
class WsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `image` into the receive folder under `name`; returns its SOP Instance UID.
    std::string Receive(const std::string& name, const WsImage& image);
    // Images 0..n-1 named A.dcm, B.dcm, C.dcm, each with the pattern of its own seed.
    void ReceiveSet(int n, int rows = 200, int columns = 160);
    // The plain files of the receive folder, by name.
    std::vector<std::string> ReceivedFiles() const;
    // Every file in retention ("<SavePath>/discarded"), as paths below it, sorted.
    std::vector<std::string> RetainedFiles() const;
    // A dialog that has been through OnInitDialog.
    WsDialog& OpenDialog();

    StationFolder m_folder;
    StationSettings& m_settings = m_folder.settings;
    std::string m_strReceiveDir;
    std::vector<std::string> m_messages;
    // Every question asked, and the answer the operator gives to all of them.
    std::vector<std::string> m_questions;
    bool m_bAnswer = false;
    std::unique_ptr<WsDialog> m_pDlg;
};
