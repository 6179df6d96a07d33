// The circular progress gauges of the scan page: a ring of segments filled clockwise up to the
// position, with a running segment that circles while the gauge is enabled.
#pragma once

#include <QTimer>
#include <QWidget>

#include "resources/art/Artwork.h"

class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(QWidget* parent = nullptr);

    int Position() const { return position_; }
    void SetPosition(int position); // 0 .. 100
    const artwork::ProgressColours& Colours() const { return colours_; }
    void SetColours(const artwork::ProgressColours& colours);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateAnimation();

    int position_ = 0;
    int activeSegment_ = 0;
    artwork::ProgressColours colours_;
    QTimer spin_;
};
