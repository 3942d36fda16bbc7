#pragma once

#include <QSslConfiguration>
#include <QSslError>
#include <QList>
#include <string>

#include "toolkit/ul/tlssettings.h"

namespace ul {

// The configuration of one TLS connection, either side, from the station's settings: the peer's
// certificate is always asked for and verified (an acceptor that does not require one lets its
// absence pass, see the listener); false with the reason in plain words when a file does not serve.
bool MakeTlsConfiguration(const DicomTlsSettings& settings, QSslConfiguration& config,
                          std::string& strError);

// The handshake's complaints as one line an operator can act on.
std::string DescribeTlsErrors(const QList<QSslError>& errors);

}  // namespace ul
