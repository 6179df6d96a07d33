/*
 * Builds the requests both web components send and turns a finished reply into an error text. A
 * transport error is reported before the HTTP status is looked at.
 */
#include "toolbox/WebTransfer.h"

#include <QNetworkReply>
#include <QUrl>

namespace toolbox {

namespace {

// A server that stops answering ends the transfer instead of holding the window's operation forever.
constexpr int kTransferTimeoutMs = 60'000;

} // namespace

QNetworkRequest WebRequest(const QUrl& url, const std::string& agent) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray::fromStdString(agent));
    // The manual policy hands a redirect back as the reply itself instead of following it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

std::string TransferFailure(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply.error() != QNetworkReply::NoError) {
        return reply.errorString().toStdString();
    }
    if (!status.isValid()) {
        return "The server sent no HTTP reply.";
    }
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        const QByteArray reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        // A 404 with reason "Not Found" reads "The server answered with HTTP status 404 Not
        // Found."
        return "The server answered with HTTP status " + std::to_string(code) +
               (reason.isEmpty() ? std::string() : " " + reason.toStdString()) + ".";
    }
    return {};
}

} // namespace toolbox
