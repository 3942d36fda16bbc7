#include "workstation/chelpdlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "workstation/cdialogtemplate.h"
#include "workstation/stationkeys.h"

namespace {

QString Row(const std::string& what, const char* does)
{
    return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
        .arg(QString::fromStdString(what).toHtmlEscaped(), QString::fromUtf8(does).toHtmlEscaped());
}

}  // namespace

QString HelpDialog::PageText()
{
    const ControlTemplate* version = DialogTemplate::About().Find(IDC_ABOUT_TEXT);
    QString text = QStringLiteral("<p>%1</p><table cellspacing=\"0\" cellpadding=\"3\">")
                       .arg(QString::fromUtf8(version->caption).toHtmlEscaped());
    text += QStringLiteral("<tr><th align=\"left\">Key</th><th></th></tr>");
    for (const StationKey& k : StationKeys())
        text += Row(KeyNames(k), k.does);
    text += QStringLiteral("<tr><th align=\"left\">Mouse (in the view)</th><th></th></tr>");
    for (const MouseAction& m : MouseActions())
        text += Row(m.mouse, m.does);
    return text + QStringLiteral("</table>");
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Plavex \u2014 keys and mouse"));
    auto* page = new QLabel(PageText(), this);
    page->setObjectName(QStringLiteral("help"));
    page->setTextFormat(Qt::RichText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
    layout->addWidget(buttons);
}
