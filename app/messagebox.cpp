#include "app/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

namespace {
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

void ShowMessageBox(const std::string& text)
{
    if (Hook()) {
        Hook()(text);
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || platform == "offscreen" ||
        platform == "minimal") {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QString::fromLocal8Bit(text.c_str()),
                    QMessageBox::Ok);
    box.exec();
}
