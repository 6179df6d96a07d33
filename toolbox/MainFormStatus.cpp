// The drive status page: capacity, free space, and for a drive of the maker's its health, power-on hours,
// temperature state and SATA link speed, each from one library call; gauges with animated needles and
// numbers drawn with digit pictures.
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <string>

#include "disk/Identify.h"
#include "toolbox/MainForm.h"
#include "toolbox/Pictures.h"

namespace {

// The same value goes to every library call below as its timeout argument.
constexpr int kTimeout = 60;
// Length of the needle in pixels, measured from the centre of the gauge image.
constexpr double kNeedleRadius = 74;

// The trimmed text as a decimal number that fits an int; 0 for anything else.
int DecimalOrZero(const std::string& text) {
    // Only spaces and tabs are trimmed, so text that is empty or blank gives 0 here.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return 0;
    }
    const auto last = text.find_last_not_of(" \t");
    const std::string trimmed = text.substr(first, last - first + 1);
    char* end = nullptr;
    errno = 0;
    // The parse must use every trimmed character. For example, " 1234 " gives 1234, while "12h" or
    // a value past the int range gives 0.
    const long value = std::strtol(trimmed.c_str(), &end, 10);
    if (end == trimmed.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    return static_cast<int>(value);
}

// The number of decimal places of a non-negative value.
int Places(long long value) {
    // Counts decimal digits by repeated division by ten: 0 and 9 give 1, 999 gives 3 and 1000
    // gives 4.
    int places = 1;
    while (value >= 10) {
        value /= 10;
        ++places;
    }
    return places;
}

} // namespace

// Returns the needle's centre, tip and two base corners in the image's own pixel coordinates for a
// gauge value of 0 to 100. DrawGaugeNeedle draws from these points.
NEEDLE_GEOMETRY NeedleGeometry(int value, int width, int height) {
    // 0 lies at -50 degrees, 50 straight up, 100 at 230; 0 degrees points left, 90 up.
    const double theta = value * 2.8 - 50;
    const int cx = width / 2;
    const int cy = height / 2;
    int x = 0;
    int y = 0;
    // On these three angles the tip is set straight on an axis instead of through cos and sin.
    // Example for a 160 by 160 image: value 0 gives theta -50 and a tip at (32, 136), lower left;
    // value 100 gives theta 230 and (127, 136), lower right.
    if (theta == 90) {
        x = cx;
        y = cy - static_cast<int>(kNeedleRadius);
    } else if (theta == 0) {
        x = cx - static_cast<int>(kNeedleRadius);
        y = cy;
    } else if (theta == 180) {
        x = cx + static_cast<int>(kNeedleRadius);
        y = cy;
    } else {
        // Degrees to radians. The x axis is subtracted so that 0 degrees points left, and y is
        // subtracted because screen y grows downwards.
        const double radians = theta * static_cast<double>(0.017453292f);
        x = static_cast<int>(cx - std::cos(radians) * kNeedleRadius);
        y = static_cast<int>(cy - std::sin(radians) * kNeedleRadius);
    }

    // The base is 4 pixels wide across the needle at the centre.
    NEEDLE_GEOMETRY g;
    g.Centre = QPointF(cx, cy);
    g.Tip = QPointF(x, y);
    // A level needle has a vertical perpendicular, so the base is simply 2 pixels above and below
    // the centre.
    if (y == cy) {
        g.Base1 = QPointF(cx, cy - 2);
        g.Base2 = QPointF(cx, cy + 2);
        return g;
    }
    // m is the needle's slope and p the slope of the perpendicular through the centre, with b that
    // line's intercept. half is the x offset that puts each base corner 2 pixels along the
    // perpendicular.
    const double m = static_cast<double>(y - cy) / (x - cx);
    const double p = -1 / m;
    const int b = static_cast<int>(cy - cx * p);
    const double half = 2 / std::sqrt(p * p + 1);
    g.Base1 = QPointF(cx + half, p * (cx + half) + b);
    g.Base2 = QPointF(cx - half, p * (cx - half) + b);
    return g;
}

// Reads one library call per value for the selected drive and updates its digits and gauges. The
// needles are then moved by tmrFreeTimer and tmrARSTimer, and tmrLifeTimer calls this again.
void TfrmMainForm::RefreshDriveStatus() {
    const int index = cboDrives->currentIndex();
    // An empty drive list leaves the combo at -1, and nothing is read.
    if (index < 0 || index >= static_cast<int>(Drives.size())) {
        return;
    }
    // The library's retry waits let events through; a refresh they start runs after this one.
    if (Refreshing || BusyState != 0) {
        RefreshPending = true;
        return;
    }
    // Refreshing stays set from here until done() runs. Every return below this point must go
    // through done(), or deferred work would never run.
    Refreshing = true;
    SelectedDrive = &Drives[static_cast<std::size_t>(index)];
    _HARD_DRIVE& drive = *SelectedDrive;
    const TRANSPORT_FLAGS flags = TransportFlagsOf(drive, BusTextMatch::Exact);
    // Only the low 32 bits of each port base are passed, as int.
    const int commandPort = static_cast<int>(drive.CommandPortBase & 0xFFFFFFFF);
    const int controlPort = static_cast<int>(drive.ControlPortBase & 0xFFFFFFFF);

    // Capacity
    std::uint64_t capacityBytes = 0;
    std::uint32_t capacity = 0;
    if (Device->Identify(drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut, commandPort,
                         controlPort, drive.Master, kTimeout, 0, flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, 0,
                         drive.OsType, flags.ViaSat, flags.ViaLsi, 0, 0, &drive.IdentifyData) == 1) {
        // When identify fails, capacity stays 0, which later forces the free-space target to 0.
        capacity = drive.IdentifyData.CapacityGB;
        capacityBytes = AddressableBytes(drive.IdentifyData);
        ShowCapacityDigits(static_cast<int>(capacity));
    } else {
        ShowCapacityDigits(-1);
    }

    // Free space: the share of the drive's bytes that its volumes have free.
    std::uint64_t total = 0;
    const std::uint8_t freeResult = Device->GetDisksFreeSpace(&Messages, &drive.DriveLetters, total);
    // The shift divides by 2^30. Only up to 999 can be shown, because there are three free-space
    // digit images.
    const std::uint64_t gb = total >> 30;
    if (freeResult == 1 && gb <= 999) {
        ShowFreeSpaceDigits(static_cast<int>(gb));
        // Free bytes as a percentage of the drive's addressable bytes, capped at 100. For example,
        // 120e9 free of 240e9 gives 50.
        FreeGauge.Target =
            capacity >= 1 && capacityBytes > 0
                ? std::min(100.0, static_cast<double>(total) * 100 / static_cast<double>(capacityBytes))
                : 0;
        // When the target equals the current value, the step is -1, and the first tick just
        // settles back on the target.
        FreeGauge.Step = FreeGauge.Target > FreeGauge.Current ? 1 : -1;
        tmrFree->start();
    } else {
        tmrFree->stop();
        ShowFreeSpaceDigits(-1);
        DrawGaugeNeedle(imgFree, -1);
    }

    // Clears the refresh flag and runs whatever was deferred while it was set, such as a pending
    // refresh or a SMART fill.
    const auto done = [this] {
        Refreshing = false;
        RunPendingWork();
    };
    if (!IsMakerDrive(drive)) {
        ClearMakerValues();
        done();
        return;
    }

    _SSD_HARDWARE_INFO hardware;
    // The model code from this call is an input to the SMART read below.
    if (Device->GetHardwareInfo(drive.DevicePath, nullptr, &Messages, drive.TaskFileOutPrev,
                                drive.TaskFileOut, commandPort, controlPort, drive.Master, kTimeout, 0,
                                flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat,
                                flags.ViaLsi, hardware) != 1) {
        ClearMakerValues();
        done();
        return;
    }

    // Power-on hours: the raw value of attribute 09.
    if (Device->GetSmartAttributeData(drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                                      commandPort, controlPort, drive.Master, kTimeout, 0, flags.ViaCmdIde, 0,
                                      &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat, flags.ViaLsi,
                                      &SmartList, 13, drive.CapacityClass, hardware.ModelCode) == 1) {
        for (const _SMART_ATTRIBUTE_DATA& attribute : SmartList) {
            if (attribute.Id == "09") {
                // Five hour digit images, so up to 99999 is shown; a larger value hides them all.
                ShowPowerOnHoursDigits(DecimalOrZero(attribute.RawText));
            }
        }
    } else {
        // A failed SMART read shows 0 hours rather than hiding the digits.
        ShowPowerOnHoursDigits(0);
    }

    // Health: what is left of the reserved space. A value above 100 is no health at all.
    std::uint32_t reserved = 0;
    if (Device->GetAvailableReservedSpace(drive.DevicePath, &Messages, drive.TaskFileOutPrev,
                                          drive.TaskFileOut, commandPort, controlPort, drive.Master, kTimeout,
                                          0, flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, drive.OsType,
                                          flags.ViaSat, flags.ViaLsi, &reserved) == 1 &&
        reserved <= 100) {
        // The needle gets 100 minus the value, while the digits show the value itself. For
        // example, reserved 85 puts the needle at 15 and the digits at 085.
        HealthGauge.Target = 100 - static_cast<double>(reserved);
        HealthGauge.Step = HealthGauge.Target > HealthGauge.Current ? 1 : -1;
        tmrARS->start();
        ShowHealthDigits(static_cast<int>(reserved));
        if (reserved < 20) {
            // This dialog opens on every refresh that reads below 20, including the periodic ones
            // from tmrLifeTimer.
            ShowMessageDialog(Text(12), 12, 1, "", "");
        }
    } else {
        ClearHealth();
    }

    std::uint32_t temperature = 0;
    const std::uint8_t temperatureResult =
        Device->ReadTemperture(drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                               commandPort, controlPort, drive.Master, kTimeout, 0, flags.ViaCmdIde, 0,
                               &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat, flags.ViaLsi, &temperature);
    // Each temperature picture shows only for its own exact value, 0 or 255. A failed read or any
    // other value hides both.
    imgTemp1->setVisible(temperatureResult == 1 && temperature == 0);
    imgTemp2->setVisible(temperatureResult == 1 && temperature == 255);

    SataSpeedGbps = 0;
    std::uint32_t speed = 0;
    if (Device->ReadSataSpeed(drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                              commandPort, controlPort, drive.Master, kTimeout, 0, flags.ViaCmdIde, 0,
                              &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat, flags.ViaLsi, &speed) == 1) {
        // Codes 1, 2 and 3 map to 1.5, 3.0 and 6.0; any other code shows as 0.0.
        SataSpeedGbps = speed == 1 ? 1.5 : speed == 2 ? 3.0 : speed == 3 ? 6.0 : 0.0;
        ShowSataSpeedDigits(SataSpeedGbps);
    } else {
        ShowSataSpeedDigits(0);
    }
    done();
}

void TfrmMainForm::ClearHealth() {
    tmrARS->stop();
    // Resetting Current makes the next health animation start from 0.
    HealthGauge.Current = 0;
    DrawGaugeNeedle(imgARS, -1);
    ShowHealthDigits(-1);
}

void TfrmMainForm::ClearMakerValues() {
    ShowPowerOnHoursDigits(-1);
    ShowSataSpeedDigits(-1);
    ClearHealth();
    imgTemp1->hide();
    imgTemp2->hide();
}

// A negative value hides the image, and that is how every gauge is blanked.
void TfrmMainForm::DrawGaugeNeedle(QLabel* image, int value) {
    if (value < 0) {
        image->hide();
        return;
    }
    image->show();
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical coordinates, so the needle stays
    // sharp on scaled screens.
    QPixmap picture(image->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    const NEEDLE_GEOMETRY g = NeedleGeometry(value, image->width(), image->height());
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(238, 238, 238), 2, Qt::SolidLine, Qt::RoundCap));
    // The two base lines to the tip form a thin wedge, with a fainter line from the centre over
    // it.
    p.drawLine(g.Base1, g.Tip);
    p.drawLine(g.Base2, g.Tip);
    p.setPen(QPen(QColor(240, 240, 240), 1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(g.Centre, g.Tip);
    p.end();
    image->setPixmap(picture);
}

void TfrmMainForm::CopyDigitPicture(QLabel* target, char set, int digit) {
    // For example, set 'S' and digit 7 look up the label named imgS7.
    const QString name = QStringLiteral("img%1%2").arg(QLatin1Char(set)).arg(digit);
    const auto* picture = findChild<QLabel*>(name);
    if (picture == nullptr) {
        // Both ShowDigits and ShowSataSpeedDigits catch this and hide their images; any other
        // caller would have to catch it too.
        throw std::out_of_range("no digit picture " + name.toStdString());
    }
    target->setPixmap(picture->pixmap());
}

// Places the value's digits into the images, the highest place first; a value with more places than
// images has no picture for its leading place and hides them all.
void TfrmMainForm::ShowDigits(std::initializer_list<QLabel*> images, char set, long long value) {
    const int count = static_cast<int>(images.size());
    try {
        for (QLabel* image : images) {
            image->show();
            image->clear();
        }
        if (Places(value) > count) {
            throw std::out_of_range("too many places");
        }
        // The divisor starts at 10^(count-1). With three images, 42 gives the digits 0, 4 and 2,
        // so leading places show zeros.
        long long divisor = 1;
        for (int i = 1; i < count; ++i) {
            divisor *= 10;
        }
        for (QLabel* image : images) {
            CopyDigitPicture(image, set, static_cast<int>(value / divisor % 10));
            divisor /= 10;
        }
    } catch (const std::exception&) {
        for (QLabel* image : images) {
            image->hide();
        }
    }
}

void TfrmMainForm::ShowFreeSpaceDigits(int value) {
    if (value < 0) {
        for (QLabel* image : {imgFree1, imgFree2, imgFree3}) {
            image->hide();
        }
        return;
    }
    ShowDigits({imgFree1, imgFree2, imgFree3}, 'N', value);
}

void TfrmMainForm::ShowHealthDigits(int value) {
    if (value < 0) {
        for (QLabel* image : {imgLife1, imgLife2, imgLife3}) {
            image->hide();
        }
        return;
    }
    // Values below 20 draw from the 'R' picture set instead of 'N'.
    ShowDigits({imgLife1, imgLife2, imgLife3}, value >= 20 ? 'N' : 'R', value);
}

void TfrmMainForm::ShowCapacityDigits(int value) {
    if (value < 0) {
        for (QLabel* image : {imgCap1, imgCap2, imgCap3, imgCap4}) {
            image->hide();
        }
        return;
    }
    ShowDigits({imgCap1, imgCap2, imgCap3, imgCap4}, 'S', value);
}

void TfrmMainForm::ShowSataSpeedDigits(double value) {
    if (value < 0) {
        imgSata1->hide();
        imgDot->hide();
        imgSata2->hide();
        return;
    }
    try {
        const int whole = static_cast<int>(value);
        // The tenths digit is taken from the fraction: 1.5 gives 1 and 5, and 6.0 gives 6 and 0.
        const int tenth = static_cast<int>((value - whole) * 10);
        imgSata1->show();
        imgDot->show();
        imgSata2->show();
        CopyDigitPicture(imgSata1, 'S', whole);
        CopyDigitPicture(imgSata2, 'S', tenth);
    } catch (const std::exception&) {
        imgSata1->hide();
        imgSata2->hide();
    }
}

void TfrmMainForm::ShowPowerOnHoursDigits(int value) {
    if (value < 0) {
        for (QLabel* image : {imgHours1, imgHours2, imgHours3, imgHours4, imgHours5}) {
            image->hide();
        }
        return;
    }
    ShowDigits({imgHours1, imgHours2, imgHours3, imgHours4, imgHours5}, 'S', value);
}

namespace {

// One step of a needle towards its target; true while it has further to go.
bool StepGauge(GAUGE_STATE& gauge) {
    // Adds one step and clamps an overshoot to the target. For example, Current 48, Target 50.5
    // and Step 1 go through 49 and 50, then land on 50.5, where the function returns false.
    gauge.Current += gauge.Step;
    if ((gauge.Step > 0 && gauge.Current > gauge.Target) ||
        (gauge.Step < 0 && gauge.Current < gauge.Target)) {
        gauge.Current = gauge.Target;
    }
    return !((gauge.Step > 0 && gauge.Current >= gauge.Target) ||
             (gauge.Step < 0 && gauge.Current <= gauge.Target));
}

} // namespace

void TfrmMainForm::tmrFreeTimer() {
    // The timer is stopped and restarted each tick, so the animation ends by itself once the
    // needle reaches its target.
    tmrFree->stop();
    const bool further = StepGauge(FreeGauge);
    DrawGaugeNeedle(imgFree, static_cast<int>(FreeGauge.Current));
    if (further) {
        tmrFree->start();
    }
}

void TfrmMainForm::tmrARSTimer() {
    tmrARS->stop();
    const bool further = StepGauge(HealthGauge);
    DrawGaugeNeedle(imgARS, static_cast<int>(HealthGauge.Current));
    if (further) {
        tmrARS->start();
    }
}

void TfrmMainForm::tmrLifeTimer() {
    // Each tick re-reads every value. If a refresh or a scan holds the device, the request is only
    // marked pending.
    RefreshDriveStatus();
}
