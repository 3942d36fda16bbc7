// The ordinary mode's filing called as the filing thread calls it: no peer, only a data set and
// the options of its association.
#include "rcvfixture.h"

#include "receive/filing.h"
#include "receive/filingreport.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/rcvsupport.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ul/dimse.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Filing : public RcvStationTest {
protected:
    void SetUp() override
    {
        RcvStationTest::SetUp();
        m_strUID = LoadSmallCrImage(m_ds);
        ASSERT_FALSE(m_strUID.empty());
        // Not the station's receive folder: filing writes where its options say.
        m_options.strReceiveDir = JoinPath(m_strWork, "elsewhere");
        m_options.strIniPath = m_settings.strIniPath;
    }
    uint16_t File(const std::string& strPatientID)
    {
        m_ds.SetStringValue(m_ds.FindFirstElement(nullptr, TAG_PATIENT_ID), strPatientID);
        m_report = FilingReport();
        return FileDataSet(m_strUID, &m_ds, m_options, m_report);
    }
    std::string FiledPatientID() const
    {
        LDicomDS stored;
        if (stored.LoadDS(JoinPath(m_options.strReceiveDir, m_strUID + ".dcm")) != 0)
            return "(none)";
        return stored.GetStringValue(stored.FindFirstElement(nullptr, TAG_PATIENT_ID));
    }
    std::string LastLine() const { return m_report.Lines().empty() ? "" : m_report.Lines().back().strText; }

    std::string m_strUID;
    LDicomDS m_ds;
    FilingOptions m_options;
    FilingReport m_report;
};

TEST_F(Filing, TheObjectLandsUnderItsUIDAndASecondReplacesItWhateverOverwriteSays)
{
    const std::string strName = m_strUID + ".dcm";
    for (const bool bOverwrite : {false, true}) {
        SCOPED_TRACE(bOverwrite ? "overwrite on" : "overwrite off");
        m_options.bOverwrite = bOverwrite;  // capture mode's setting: renumbering is not this mode's
        EXPECT_EQ(File("FIRST"), ul::STATUS_SUCCESS);
        EXPECT_EQ(File("SECOND"), ul::STATUS_SUCCESS);
        EXPECT_EQ(LastLine(), "[Received...] " + strName);
        EXPECT_EQ(Entries(m_options.strReceiveDir), (std::vector<std::string>{".incoming", strName}));
        EXPECT_TRUE(Entries(IncomingFolder(m_options.strReceiveDir)).empty());
        EXPECT_EQ(FiledPatientID(), "SECOND");
    }
    EXPECT_FALSE(fs::exists(m_settings.strReceiveDir)) << "the station's receive folder is the peer's to give";
}

TEST_F(Filing, AFullDiskIsAnsweredOutOfResourcesAndKeepsTheCopyStoredBefore)
{
    ASSERT_EQ(File("FIRST"), ul::STATUS_SUCCESS);
    uint16_t nStatus = 0;
    {
        const FileSizeLimit full(64);
        nStatus = File("SECOND");
    }
    EXPECT_EQ(nStatus, ul::STATUS_OUT_OF_RESOURCES);
    const std::string strLine = "=> [Error: Cannot Save DS Pointer] " + m_strUID + ".dcm";
    const std::vector<FilingReport::Line>& lines = m_report.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].strText, strLine);
    EXPECT_EQ(lines[lines.size() - 1].strText, strLine);
    EXPECT_TRUE(Entries(IncomingFolder(m_options.strReceiveDir)).empty()) << "no partial file left";
    EXPECT_EQ(FiledPatientID(), "FIRST") << "the device sends it again; until then the first copy stands";
}

} // namespace
