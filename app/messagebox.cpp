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

QuestionHook& Question()
{
    static QuestionHook hook;
    return hook;
}

// Without a screen nobody could press OK.
bool OnDesktop()
{
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && platform != "offscreen" &&
           platform != "minimal";
}
}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

void ReportProblem(const std::string& text)
{
    std::fprintf(stderr, "plavex: %s\n", text.c_str());
    if (Hook())
        Hook()(text);
    else if (OnDesktop())
        ShowMessageBox(text);
}

void ShowMessageBox(const std::string& text)
{
    if (Hook()) {
        Hook()(text);
        return;
    }
    if (!OnDesktop()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QString::fromLocal8Bit(text.c_str()),
                    QMessageBox::Ok);
    box.exec();
}

QuestionHook SetQuestionHook(QuestionHook hook)
{
    QuestionHook previous = std::move(Question());
    Question() = std::move(hook);
    return previous;
}

bool AskQuestion(const std::string& text)
{
    if (Question())
        return Question()(text);
    if (!OnDesktop()) {
        std::fprintf(stderr, "%s (no one to answer: no)\n", text.c_str());
        return false;
    }
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                    QString::fromUtf8(text.c_str()), QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
