/*
 * Runs a list of downloads one after another on the GUI thread. ThreadExecute shows the dialog and
 * queues StartItem, which opens a QSaveFile for the item and starts a GET whose data WriteArrived
 * streams into it. ItemFinished checks the transfer, commits the file and starts the next item.
 * Every run ends in Finish, which hides the dialog, shows an error box for any failure that is not
 * a cancel, and emits CopyDone. A cancel sets a flag and emits CopyCancel at once; the abort
 * itself follows in a later event.
 */
#include "toolbox/WebCopy.h"

#include <QDialog>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/win32.h"
#include "toolbox/WebTransfer.h"

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString TargetPath(const _WEB_COPY_ITEM& item) {
    const std::string& dir = item.TargetDir;
    // Directory "dl" or "dl/" with file "a.zip" gives "dl/a.zip"; an empty directory leaves the
    // bare name.
    return Q(dir.empty() || dir.back() == '/' ? dir + item.TargetFilename : dir + "/" + item.TargetFilename);
}

} // namespace

TWebCopy::TWebCopy(QWidget* owner) : QObject(owner), manager_(new QNetworkAccessManager(this)) {
    CreateDialog(owner);
}

TWebCopy::~TWebCopy() {
    if (reply_ != nullptr) {
        // Disconnecting first keeps the abort's signals from calling back into this object while
        // it is destroyed.
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
    }
}

void TWebCopy::CreateDialog(QWidget* owner) {
    dialog_ = new QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog_->setObjectName(QStringLiteral("WebCopy1Dialog"));
    dialog_->setWindowTitle(QStringLiteral("Downloading"));
    dialog_->setModal(false);
    auto* layout = new QVBoxLayout(dialog_);
    fileLabel_ = new QLabel(dialog_);
    fromLabel_ = new QLabel(dialog_);
    toLabel_ = new QLabel(dialog_);
    progressLabel_ = new QLabel(dialog_);
    progressBar_ = new QProgressBar(dialog_);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), dialog_);
    cancelButton_->setObjectName(QStringLiteral("btnCancel"));
    for (QWidget* widget : std::initializer_list<QWidget*>{fileLabel_, fromLabel_, toLabel_, progressLabel_,
                                                           progressBar_, cancelButton_}) {
        layout->addWidget(widget);
    }
    connect(cancelButton_, &QPushButton::clicked, this, &TWebCopy::CancelClicked);
    // Closing the dialog's window is a cancel as well.
    connect(dialog_, &QDialog::rejected, this, &TWebCopy::CancelClicked);
}

void TWebCopy::ThreadExecute() {
    item_ = 0;
    cancelled_ = false;
    completed_ = false;
    running_ = true;
    dialog_->show();
    // The start returns before anything arrives; even a run that fails at once ends in a later event.
    QMetaObject::invokeMethod(this, &TWebCopy::StartItem, Qt::QueuedConnection);
}

void TWebCopy::StartItem() {
    if (cancelled_) {
        Finish(false, {});
        return;
    }
    if (item_ >= Items.size()) {
        Finish(true, {});
        return;
    }
    const _WEB_COPY_ITEM& item = Items[item_];
    const QString target = TargetPath(item);
    fileLabel_->setText(QStringLiteral("File : ") + Q(item.TargetFilename));
    fromLabel_->setText(QStringLiteral("from ") + Q(item.URL));
    toLabel_->setText(QStringLiteral("to ") + Q(item.TargetDir));
    // A total of -1 puts the bar into its busy state until the reply reports a size.
    ShowProgress(0, -1);

    const QUrl url(Q(item.URL), QUrl::StrictMode);
    if (!url.isValid()) {
        Finish(false, "The address " + item.URL + " is not valid.");
        return;
    }
    // The save file writes beside the target and replaces it only on commit; a failed open ends
    // the run before any request is sent.
    file_ = std::make_unique<QSaveFile>(target);
    writeFailed_ = false;
    if (!file_->open(QIODevice::WriteOnly)) {
        Finish(false, "Cannot write " + target.toStdString() + ": " + file_->errorString().toStdString());
        return;
    }
    reply_ = manager_->get(toolbox::WebRequest(url, Agent));
    connect(reply_, &QNetworkReply::readyRead, this, &TWebCopy::WriteArrived);
    connect(reply_, &QNetworkReply::downloadProgress, this, &TWebCopy::ShowProgress);
    // Queued: the end of the run shows messages and starts the form's own work, never inside the
    // reply's signal.
    connect(reply_, &QNetworkReply::finished, this, &TWebCopy::ItemFinished, Qt::QueuedConnection);
}

void TWebCopy::WriteArrived() {
    // The data is read even after a failed write, so it does not pile up in the reply while the
    // abort takes effect.
    const QByteArray data = reply_->readAll();
    if (writeFailed_) {
        return;
    }
    if (file_->write(data) != data.size()) {
        writeFailed_ = true;
        reply_->abort();
    }
}

void TWebCopy::ItemFinished() {
    QNetworkReply* reply = reply_;
    // A call that finds no current reply returns at once.
    if (reply == nullptr) {
        return;
    }
    reply_ = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    std::string failure;
    if (cancelled_) {
        failure = "cancelled";
    } else if (writeFailed_) {
        failure =
            "Cannot write " + file_->fileName().toStdString() + ": " + file_->errorString().toStdString();
    } else {
        failure = toolbox::TransferFailure(*reply);
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // The last bytes still buffered in the reply are written before the size check.
        if (failure.empty() && file_->write(reply->readAll()) < 0) {
            failure = "Cannot write " + file_->fileName().toStdString();
        }
        // With a Content-Length of 1000 and 600 bytes written, the item fails as "ended after 600
        // of 1000 bytes"; a reply without a length skips this check.
        if (failure.empty() && expected > 0 && file_->size() != expected) {
            failure = "The download ended after " + std::to_string(file_->size()) + " of " +
                      std::to_string(expected) + " bytes.";
        }
    }
    if (failure.empty() && !file_->commit()) {
        failure =
            "Cannot write " + file_->fileName().toStdString() + ": " + file_->errorString().toStdString();
    }
    if (!failure.empty()) {
        // Discarding the temporary file leaves the target as it was.
        file_->cancelWriting();
        file_.reset();
        // A cancel ends the run without an error box.
        Finish(false, cancelled_ ? std::string() : failure);
        return;
    }
    file_.reset();
    ++item_;
    // The next item starts within this call; past the last item StartItem ends the run as
    // completed.
    StartItem();
}

void TWebCopy::ShowProgress(qint64 received, qint64 total) {
    if (total > 0) {
        progressBar_->setRange(0, 1000);
        // 512 KB of 2048 KB gives 524288 * 1000 / 2097152 = 250 on the range of 1000.
        progressBar_->setValue(static_cast<int>(received * 1000 / total));
        progressLabel_->setText(
            QStringLiteral("Progress : %1 KB of %2 KB").arg(received / 1024).arg(total / 1024));
    } else {
        progressBar_->setRange(0, 0);
        progressLabel_->setText(QStringLiteral("Progress : %1 KB").arg(received / 1024));
    }
}

void TWebCopy::CancelClicked() {
    // Clicks outside a run and repeated cancels do nothing.
    if (!running_ || cancelled_) {
        return;
    }
    cancelled_ = true;
    emit CopyCancel();
    // Before the first item started, StartItem ends the run.
    // Aborted once the click is over: the abort finishes the item, and the end of the run opens the
    // form's message, which must not run inside the button's own signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (reply_ != nullptr) {
                reply_->abort();
            }
        },
        Qt::QueuedConnection);
}

void TWebCopy::Finish(bool completed, const std::string& failure) {
    completed_ = completed;
    running_ = false;
    dialog_->hide();
    if (!failure.empty()) {
        MessageBoxA(nullptr, failure.c_str(), "Quorvane", MB_OK | MB_ICONERROR);
    }
    emit CopyDone();
}
