#pragma once
// Where the pictures were drawn to sit. The main window's background, the status cards and the dialogs'
// backgrounds leave room for the controls at exactly these places, so the forms take their geometry from
// here rather than repeating the numbers.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace artwork::layout {

// Main window, in window coordinates.
inline constexpr QSize kWindow{540, 390};
inline constexpr int kCornerRadius = 12;
inline constexpr QRect kTitleBar{0, 0, 540, 34};
inline constexpr QRect kTitleLogo{14, 8, 18, 18};
inline constexpr QRect kTitleText{38, 0, 200, 34};
inline constexpr QRect kMinimise{494, 10, 14, 14};
inline constexpr QRect kClose{516, 10, 14, 14};
inline constexpr QRect kPage{8, 38, 523, 294}; // every tab page, plTab1..plTab7
inline constexpr int kTabTop = 338;            // the tab buttons, 72 x 46 each
inline constexpr int kTabLefts[7] = {15, 88, 160, 233, 306, 379, 452};
inline constexpr QRect kTabBar{8, 334, 523, 52};

// Inside a page, in page coordinates.
inline constexpr QRect kDriveBox{8, 8, 507, 32};       // cboDrives (window: 16, 46)
inline constexpr QRect kActionFace{316, 156, 132, 40}; // the action labels and their hover pictures

// Drive status page: three cards, the dials on the first two, figures on the third.
inline constexpr QRect kFreeCard{8, 48, 180, 240};
inline constexpr QRect kHealthCard{194, 48, 180, 240};
inline constexpr QRect kFiguresCard{380, 48, 135, 240};
inline constexpr QRect kFreeCaption{8, 54, 180, 16};       // Label7
inline constexpr QRect kHealthCaption{194, 54, 180, 16};   // Label2
inline constexpr QPoint kFreeDial{12, 70};                 // dial picture and imgFree, 172 x 172
inline constexpr QPoint kHealthDial{198, 70};              // dial picture and imgARS, 172 x 172
inline constexpr QPoint kFreeDigits{56, 244};              // imgFree1..3, 28 x 39 each
inline constexpr QPoint kHealthDigits{242, 244};           // imgLife1..3, 28 x 39 each
inline constexpr int kDialDigitsWidth = 3 * 28;            // the three digits under a dial, with their units
inline constexpr int kDialDigitHeight = 39;                // after them
inline constexpr QRect kCapacityCaption{380, 54, 135, 16}; // Label3
inline constexpr QPoint kCapacityDigits{415, 72};          // imgCap1..4, 16 x 24 each
inline constexpr QRect kSataCaption{380, 106, 135, 16};    // Label4
inline constexpr QPoint kSataDigits{427, 124};             // imgSata1, imgDot, imgSata2: 16 + 8 + 16
inline constexpr QRect kHoursCaption{380, 158, 135, 16};   // Label6
inline constexpr QPoint kHoursDigits{407, 176};            // imgHours1..5, 16 x 24 each
inline constexpr QRect kTempCaption{380, 210, 135, 16};    // Label11
inline constexpr QPoint kThermometer{436, 230};            // imgTemp1 and imgTemp2, 22 x 50
inline constexpr int kFiguresRules[3] = {102, 154, 206};   // separators drawn across the figures card

// Scan page: the two circular gauges and their captions.
inline constexpr QRect kReadGauge{40, 120, 96, 96};   // pgRead
inline constexpr QRect kWriteGauge{176, 120, 96, 96}; // pgWrite

// Picture-message form (417 x 197) and the check program's dialog (366 x 274).
inline constexpr QRect kArabText{16, 14, 385, 118}; // imgS12 .. imgS51
inline constexpr QPoint kArabYes{50, 144};
inline constexpr QPoint kArabNo{234, 144};
inline constexpr QPoint kArabOk{138, 144};
inline constexpr QPoint kCheckButton{114, 232};

} // namespace artwork::layout
