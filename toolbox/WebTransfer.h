// What the toolbox's two web components share: how they shape a request and how they judge its end.
#pragma once

#include <QNetworkRequest>

#include <string>

class QNetworkReply;
class QUrl;

namespace toolbox {

// A request with the component's agent name that follows no redirect: the address the check approved is
// the only one the toolbox talks to.
QNetworkRequest WebRequest(const QUrl& url, const std::string& agent);

// Why a finished transfer failed (no connection, an HTTP status other than 2xx, a redirect), or the empty
// text when it succeeded.
std::string TransferFailure(const QNetworkReply& reply);

} // namespace toolbox
