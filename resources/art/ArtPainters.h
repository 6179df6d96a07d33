#pragma once
// The drawing routines behind artwork::Picture. Each one paints its picture in device-independent
// coordinates on a transparent painter whose scale the caller has set, so the same code serves 1x and 2x.

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace artwork::paint {

// Chrome of the main window.
void WindowBackground(QPainter& p);
void CloseMark(QPainter& p, bool hover);
void MinimiseMark(QPainter& p, bool hover);
void TabFace(QPainter& p, int state); // 0 rest, 1 hover, 2 checked
void ActionFace(QPainter& p, bool hover);
void StatusCards(QPainter& p);
void SmartHeader(QPainter& p);

// Drive box.
void DriveIcon(QPainter& p);
void DriveStrip(QPainter& p);
void DriveArrow(QPainter& p);

// Gauges and figures.
void FreeDial(QPainter& p);
void HealthDial(QPainter& p);
void Digit(QPainter& p, QSizeF size, int digit, bool red);
void Dot(QPainter& p, QSizeF size);
void Thermometer(QPainter& p, bool hot);

// Dialogs.
void Splash(QPainter& p);
void MessageBackground(QPainter& p);
void DialogButton(QPainter& p, bool primary, bool hover);
void CheckBackground(QPainter& p);
void TextBlock(QPainter& p, QSizeF size, const QString& text);

// Icons.
void LogoMark(QPainter& p, const QRectF& box, bool tile);
void MenuCheck(QPainter& p);
// The sign of a message dialog: kind 1 information, 2 question, 3 error.
void DialogIcon(QPainter& p, QSizeF size, int kind);

// Shared helpers.
QPainterPath RoundedRect(const QRectF& r, qreal radius);
QFont UiFont(qreal pixelSize, int weight = 400);
// From top to bottom of r, top colour to bottom colour.
QLinearGradient Vertical(const QRectF& r, QColor top, QColor bottom);

} // namespace artwork::paint
