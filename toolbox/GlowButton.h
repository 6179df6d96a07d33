// The tab buttons of the main window: a face picture for rest, hover and the page shown, with a white
// caption of up to two lines centred on it.
#pragma once

#include <QAbstractButton>

class GlowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlowButton(QWidget* parent = nullptr);

    // The page of this button is shown: its face stays lit.
    void SetShown(bool shown);
    bool Shown() const { return shown_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hot_ = false;
    bool shown_ = false;
    bool keyboardFocus_ = false;
};
