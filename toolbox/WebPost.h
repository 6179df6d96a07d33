// The update query's HTTP POST: one request without form fields, whose whole reply it waits for while
// the window's events go on. A failure shows its own error box and leaves the reply empty.
#pragma once

#include <QObject>

#include <string>

class QNetworkAccessManager;

class TWebPost : public QObject {
    Q_OBJECT
public:
    explicit TWebPost(QObject* parent = nullptr);

    // A reply above this size is refused: the server's answer is a few fields, never a file.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    std::string Agent = "WebPost";
    // The server's host with an optional ":port" (port 80 when none).
    std::string Server;
    // The path and query of the request, already encoded.
    std::string Action;

    // Sends the request and waits for the whole reply. False, after the error box, when the server
    // cannot be reached, answers with an HTTP failure or a redirect, or sends more than kMaxReplyBytes.
    bool Execute();
    const std::string& Reply() const { return reply_; }

private:
    void ShowError(const std::string& text) const;

    QNetworkAccessManager* manager_;
    std::string reply_;
};
