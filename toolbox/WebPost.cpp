#include "toolbox/WebPost.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "platform/win32.h"
#include "toolbox/WebTransfer.h"

TWebPost::TWebPost(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

bool TWebPost::Execute() {
    reply_.clear();
    const QUrl url =
        QUrl::fromEncoded(QByteArray::fromStdString("http://" + Server + Action), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ShowError("The server name or address is not valid.");
        return false;
    }
    QNetworkRequest request = toolbox::WebRequest(url, Agent);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager_->post(request, QByteArray());

    QByteArray body;
    bool tooLarge = false;
    const auto refuseWhenTooLarge = [&](qint64 size) {
        // The flag keeps a later check from aborting a second time.
        if (size > kMaxReplyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [&] { refuseWhenTooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        if (tooLarge) {
            return;
        }
        // With 65,000 bytes held the read takes at most 537, so one byte beyond the 65,536 cap is
        // enough to show the excess.
        body += reply->read(kMaxReplyBytes + 1 - body.size());
        refuseWhenTooLarge(body.size() + reply->bytesAvailable());
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished emits no further finished signal, so exec would never
    // return.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // The lambdas hold references to this call's locals, so they are cut off before the reply
    // outlives the call.
    disconnect(reply, nullptr, this, nullptr);
    if (!tooLarge) {
        body += reply->read(kMaxReplyBytes + 1 - body.size());
        tooLarge = body.size() > kMaxReplyBytes || reply->bytesAvailable() > 0;
    }
    const std::string failure =
        tooLarge ? std::string("The server's reply is larger than 64 KB.") : toolbox::TransferFailure(*reply);
    reply->deleteLater();
    if (!failure.empty()) {
        ShowError(failure);
        return false;
    }
    reply_ = body.toStdString();
    return true;
}

void TWebPost::ShowError(const std::string& text) const {
    MessageBoxA(nullptr, text.c_str(), "Quorvane", MB_OK | MB_ICONERROR);
}
