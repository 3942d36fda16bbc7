#pragma once

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

// Widgets need one application object for the whole run of a test program. Register it once per
// program: ::testing::AddGlobalTestEnvironment(new QtEnvironment("name")).
class QtEnvironment : public ::testing::Environment {
public:
    explicit QtEnvironment(const char* name) : m_argv{const_cast<char*>(name), nullptr} {}

    void SetUp() override
    {
        if (!QApplication::instance())
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;  // QApplication keeps references to both for its whole life
    char* m_argv[2];
    std::unique_ptr<QApplication> m_app;
};
