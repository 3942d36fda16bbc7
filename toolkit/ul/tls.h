#pragma once

#include <QSslConfiguration>
#include <QSslError>
#include <QList>
#include <string>

#include "toolkit/ldicomtls.h"

namespace ul {

// The configuration of one TLS connection from the station's settings; false with the reason
// in plain words when a file does not serve.
bool MakeTlsConfiguration(const LDicomTlsSettings& settings, bool bAcceptor, QSslConfiguration& config,
                          std::string& strError);

// The handshake's complaints as one line an operator can act on.
std::string DescribeTlsErrors(const QList<QSslError>& errors);

}  // namespace ul
