#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

// A test suite with certificates made once for it by tests/reliability/certs.py (openssl): a CA,
// the station, a client naming 127.0.0.1, one that names another host, a self-signed rogue.
class CertificatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override { ASSERT_TRUE(s_bMade); }
    // "<name>" in the folder, e.g. "ca.pem".
    static QString Cert(const QString& name) { return s_pCerts->filePath(name); }

private:
    static QTemporaryDir* s_pCerts;
    static bool s_bMade;
};
