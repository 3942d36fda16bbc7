#include "wsfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <filesystem>

#include "app/cplavexapp.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "rcvsupport.h"
#include "tests/support/qtenvironment.h"
#include "workstation/cplavexdlg.h"
#include "tests/support/netport.h"

namespace {

// Registered during static initialisation, so it is in place before the first test runs.
// GoogleTest owns and deletes the object.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment("workstation_tests"));

}  // namespace

void WsFixture::SetUp()
{
    ASSERT_FALSE(m_folder.Path().empty());
    const QString runtime = QString::fromStdString(m_folder.Path("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());

    theApp();  // as in the station, made first: it starts the toolkit
    // AutoAlign 0: the dialog's flows apart from alignment; its own tests switch it on.
    ASSERT_TRUE(m_folder.Restart("[RECEIVER]\nLocalPort=" + std::to_string(FreePort()) + "\nSavePath=" + m_folder.Path() +
                                 "\n[SYSTEM]\nAutoAlign=0\n"));
    m_strReceiveDir = m_settings.strReceiveDir;
    std::filesystem::create_directories(m_strReceiveDir);
    m_messages.clear();
    SetMessageBoxHook([this](const std::string& text) { m_messages.push_back(text); });
    m_questions.clear();
    m_bAnswer = false;
    SetQuestionHook([this](const std::string& text) {
        m_questions.push_back(text);
        return m_bAnswer;
    });
}

void WsFixture::TearDown()
{
    m_pDlg.reset();
    SetMessageBoxHook({});
    SetQuestionHook({});
}

std::string WsFixture::Receive(const std::string& name, const WsImage& image)
{
    return WriteTestImage(JoinPath(m_strReceiveDir, name), image);
}

void WsFixture::ReceiveSet(int n, int rows, int columns)
{
    for (int i = 0; i < n; ++i) {
        WsImage image;
        image.nRows = rows;
        image.nColumns = columns;
        image.pixel = [i](int r, int c) { return WsPattern(i, r, c); };
        // One letter per image: 0 gives A.dcm and 2 gives C.dcm, so n should stay within 26.
        Receive(std::string(1, char('A' + i)) + ".dcm", image);
    }
}

std::vector<std::string> WsFixture::ReceivedFiles() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_strReceiveDir))
        if (entry.is_regular_file())  // the receiving side keeps a working folder inside
            names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> WsFixture::RetainedFiles() const
{
    std::vector<std::string> names;
    const std::filesystem::path root = JoinPath(m_settings.strWorkDir, "discarded");
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            names.push_back(std::filesystem::relative(it->path(), root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

WsDialog& WsFixture::OpenDialog()
{
    m_pDlg.reset();  // the previous one still listens on the port
    m_pDlg = std::make_unique<WsDialog>(m_settings);
    m_pDlg->OnInitDialog();
    return *m_pDlg;
}
