// The download component: fetches a list of files with its own progress dialog and tells the form when
// it is over. Each file is written under a temporary name beside its target and takes its own name only
// when it arrived whole, so a cancelled or broken download never leaves a file that looks complete.
#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QSaveFile;
class QWidget;

// One file to fetch: its address and where it goes.
struct _WEB_COPY_ITEM {
    std::string URL;
    std::string TargetDir;
    std::string TargetFilename;
};

class TWebCopy : public QObject {
    Q_OBJECT
public:
    explicit TWebCopy(QWidget* owner);
    ~TWebCopy() override;

    std::string Agent = "WebCopy";
    std::vector<_WEB_COPY_ITEM> Items;
    // The form's mark: 1 once the user cancelled.
    int Tag = 0;

    // Starts fetching every item and returns at once; CopyDone follows when all are written, one failed
    // (after an error box) or the user cancelled (after CopyCancel).
    void ThreadExecute();
    // Whether the last run wrote every item whole.
    bool Completed() const { return completed_; }
    // The progress dialog, shown while a run lasts.
    QDialog* Dialog() const { return dialog_; }

signals:
    void CopyCancel();
    void CopyDone();

private:
    void CreateDialog(QWidget* owner);
    void StartItem();
    void WriteArrived();
    void ItemFinished();
    void ShowProgress(qint64 received, qint64 total);
    void CancelClicked();
    void Finish(bool completed, const std::string& failure);

    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<QSaveFile> file_;
    std::size_t item_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
    bool writeFailed_ = false;
    bool completed_ = false;

    QDialog* dialog_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
