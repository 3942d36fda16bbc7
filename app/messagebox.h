#pragma once

#include <functional>
#include <string>

// A modal message box with an OK button only, as the station shows its start-up and loading
// failures. Without a screen (the offscreen platform) nobody could press OK, so the text goes to
// standard error instead and the call returns at once.
void ShowMessageBox(const std::string& text);

// Replaces the box by a function of the caller (tests record the texts); an empty function
// restores the box. Returns the previous hook.
using MessageBoxHook = std::function<void(const std::string&)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// A problem an administrator must see at start-up: always one line on standard error, and on a
// desktop also the message box (through the hook when one is set).
void ReportProblem(const std::string& text);

// A question the operator answers with Yes or No, asked before anything that would lose work or
// stop the station. Without a screen nobody can answer, so the text goes to standard error and
// the answer is No: nothing is lost by an unattended question.
bool AskQuestion(const std::string& text);

// Replaces the question by a function of the caller that gives the answer (tests); an empty
// function restores the box. Returns the previous hook.
using QuestionHook = std::function<bool(const std::string&)>;
QuestionHook SetQuestionHook(QuestionHook hook);
