#include "certificatestest.h"

#include <cstdio>

#include "tests/support/processrunner.h"

QTemporaryDir* CertificatesTest::s_pCerts = nullptr;
bool CertificatesTest::s_bMade = false;

void CertificatesTest::SetUpTestSuite()
{
    s_pCerts = new QTemporaryDir;
    QString output;
    s_bMade = RunProcess("python3", {QStringLiteral(PLAVEX_SOURCE_TREE "/tests/reliability/certs.py"), s_pCerts->path()},
                         &output, 60000) == 0;
    if (!s_bMade)
        std::fprintf(stderr, "%s\n", qPrintable(output));
}

void CertificatesTest::TearDownTestSuite()
{
    delete s_pCerts;
    s_pCerts = nullptr;
}
