/*
 * Builds the splash dialog as a fixed window the size of the splash artwork, covered by that
 * picture, with a status line and a version line placed over it at fixed points, then centred on
 * the primary screen's free area.
 */
#include "toolbox/fmSSDSplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "toolbox/Pictures.h"

TSSDSplash* SSDSplash = nullptr;

TSSDSplash::TSSDSplash(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TSSDSplash"));
    // The nominal size is in device-independent pixels; the picture itself is fetched at the
    // form's pixel ratio, so it fills this size on denser screens too.
    const QSize client = artwork::NominalSize(artwork::Id::Splash);
    setFixedSize(client);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setPixmap(toolbox::CachedPicture(artwork::Id::Splash, toolbox::FormPixelRatio()));

    lbMsg = new QLabel(QStringLiteral("Scan devices..."), this);
    lbMsg->setObjectName(QStringLiteral("lbMsg"));
    lbMsg->move(152, 168);
    lbMsg->adjustSize();

    lbVersion = new QLabel(QStringLiteral("v.0.0.a"), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->move(274, 99);
    lbVersion->adjustSize();

    // With no primary screen the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}
