// The operator's texts for echo statuses, result codes and associate dumps.
#include <gtest/gtest.h>

#include "app/stationsettings.h"
#include "send/cassociatedump.h"
#include "send/cdlgdstoragescu.h"
#include "send/sendtexts.h"
#include "toolkit/ldicomassociate.h"

TEST(SendTexts, EchoStatusAndResultCodes)
{
    EXPECT_EQ(EchoStatusText(0x0122), "Class not supported");
    EXPECT_EQ(EchoStatusText(0xFE00), "Cancel");
    EXPECT_EQ(EchoStatusText(0xA700), "");
    EXPECT_EQ(CDlgDStorageSCU::GetNetErrorText(0), "Success");
    EXPECT_EQ(CDlgDStorageSCU::GetNetErrorText(56), "Time out");
    EXPECT_EQ(CDlgDStorageSCU::GetNetErrorText(0xA700), "42752");
}

TEST(SendTexts, LogItemCodes)
{
    const StationSettings settings;  // the log items read none of them
    CDlgDStorageSCU dlg(settings);
    std::vector<std::string> texts;
    QObject::connect(&dlg, &CDlgDStorageSCU::LogItemAdded,
                     [&](int, int, const QString& t) { texts.push_back(t.toStdString()); });
    dlg.AddLogItem("Plain");
    dlg.AddLogItem("Coded", 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"Plain", "Coded: Success"}));
}

TEST(SendDump, RequestAndAcceptReadAsTheOperatorKnowsThem)
{
    LDicomAssociate a(true);
    a.SetCalled("PACS");
    a.SetCalling("ZUDERAZOZARIRU");
    a.AddPresentation(11, 0, "1.2.840.10008.5.1.4.1.1.1");
    a.AddTransfer(11, "1.2.840.10008.1.2");
    a.AddPresentation(13, 0, "1.2.3.999");
    a.AddTransfer(13, "1.2.840.10008.1.2");
    a.SetRoleSelect(13, true, 0, 1);
    a.SetMaxLength(16384);
    a.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    a.SetImplementVersion("QX Storage SCU 1.0");
    a.SetAsyncOperations(true, 1, 1);

    struct Entry {
        std::string text;
        int parent;
    };
    auto dump = [](const LDicomAssociate& assoc) {
        std::vector<Entry> out;
        DumpAssociate(assoc, 0, [&](const std::string& text, int parent) {
            out.push_back({text, parent});
            return static_cast<int>(out.size());
        });
        return out;
    };
    const std::vector<Entry> r = dump(a);
    std::vector<std::string> texts;
    for (const Entry& e : r)
        texts.push_back(e.text);
    const std::vector<std::string> expected = {
        "Version: 1",
        "Called: PACS",
        "Calling: ZUDERAZOZARIRU",
        "Application Context: DICOM Application Context Name (1.2.840.10008.3.1.1.1)",
        "Presentation Context: 11 ",
        "Abstract Syntax: Computed Radiography Image Storage (1.2.840.10008.5.1.4.1.1.1)",
        "Transfer Syntax: Implicit VR Little Endian (1.2.840.10008.1.2)",
        "Presentation Context: 13 ",
        "Abstract Syntax:  (1.2.3.999)",
        "Transfer Syntax: Implicit VR Little Endian (1.2.840.10008.1.2)",
        "Role Select: User Non Sepport - Provider Support",
        "User Information",
        "Maximum Length: 16384",
        "Implementation Class:  (" + std::string(LDICOM_IMPLEMENTATION_CLASS_UID) + ")",
        "Asynchronous Operations",
        "Invoked Operations: 1",
        "Performed Operations: 1",
        "Implementation Version: QX Storage SCU 1.0",
    };
    EXPECT_EQ(texts, expected);
    // Nesting: transfer syntax and role under the abstract syntax, which is under its context.
    EXPECT_EQ(r[5].parent, 5);
    EXPECT_EQ(r[6].parent, 6);
    EXPECT_EQ(r[10].parent, 9);
    EXPECT_EQ(r[15].parent, 15);

    LDicomAssociate accept(false);
    accept.AddPresentation(1, 0, "1.2.840.10008.1.1");
    accept.AddPresentation(3, 3, "1.2.840.10008.1.20.1");
    accept.AddPresentation(5, 7, "1.2.840.10008.1.20.1.1");
    std::vector<std::string> contexts;
    for (const Entry& e : dump(accept))
        if (e.text.rfind("Presentation Context:", 0) == 0)
            contexts.push_back(e.text);
    EXPECT_EQ(contexts, (std::vector<std::string>{"Presentation Context: 1 Acceptance",
                                                  "Presentation Context: 3 Abstract syntax not supported",
                                                  "Presentation Context: 5 Unknown reason (7)"}));
}
