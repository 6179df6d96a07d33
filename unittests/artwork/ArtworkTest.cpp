// The pictures the forms place: each exists at its size at 1x and 2x, the drive box strip splits into its
// three faces, and the window's outline cuts exactly the corners.

#include "resources/art/Artwork.h"
#include "resources/art/Layout.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Pixmaps and fonts need a GUI application; one serves the whole program.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[13] = "artwork_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

bool HasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

TEST(Artwork, EveryPictureHasItsSizeAtOneAndTwoTimes) {
    for (int i = 0; i < artwork::kIdCount; ++i) {
        const auto id = static_cast<artwork::Id>(i);
        const QSize nominal = artwork::NominalSize(id);
        SCOPED_TRACE(artwork::Name(id));
        ASSERT_FALSE(nominal.isEmpty());
        for (qreal ratio : {1.0, 2.0}) {
            const QPixmap picture = artwork::Picture(id, ratio);
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(picture.size(), nominal * ratio);
            EXPECT_EQ(picture.devicePixelRatio(), ratio);
            EXPECT_EQ(picture.deviceIndependentSize().toSize(), nominal);
            EXPECT_TRUE(HasInk(picture.toImage())) << "nothing drawn at " << ratio << "x";
        }
    }
}

TEST(Artwork, DriveStripHoldsThreeEqualDistinctFaces) {
    const QImage strip = artwork::Picture(artwork::Id::DriveStrip).toImage();
    ASSERT_EQ(strip.width() % 3, 0);
    const int frame = strip.width() / 3;
    const int y = strip.height() / 2;
    // Normal, hot and pressed must each look different where the box's text will sit.
    const QRgb normal = strip.pixel(frame / 2, y), hot = strip.pixel(frame + frame / 2, y),
               pressed = strip.pixel(2 * frame + frame / 2, y);
    EXPECT_NE(normal, hot);
    EXPECT_NE(hot, pressed);
    EXPECT_NE(normal, pressed);
    // The hot face carries black text, the others white: it must be the light one.
    EXPECT_GT(qGray(hot), 160);
    EXPECT_LT(qGray(normal), 96);
    EXPECT_LT(qGray(pressed), 96);
}

TEST(Artwork, WindowMaskCutsTheCornersOnly) {
    const QRegion mask = artwork::WindowMask();
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 540, 390));
    struct Case {
        QPoint at;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0}, false},  {{539, 0}, false},   {{0, 389}, false},  {{539, 389}, false}, // the corners
        {{2, 2}, false},  {{537, 387}, false},                                          // on the diagonal
        {{5, 5}, true},   {{534, 384}, true},                                           // inside the curve
        {{270, 0}, true}, {{0, 195}, true},    {{539, 195}, true}, {{270, 389}, true},  // the straight edges
        {{12, 0}, true},  {{0, 12}, true},     {{527, 389}, true}, {{270, 195}, true},
    };
    const QImage bitmap = artwork::WindowMaskBitmap().toImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(mask.contains(c.at), c.inside);
        EXPECT_EQ(bitmap.pixelIndex(c.at) == 1, c.inside);
    }
}

TEST(Artwork, WindowPictureIsOpaqueExactlyWhereTheWindowShows) {
    const QRegion mask = artwork::WindowMask();
    for (int ratio : {1, 2}) {
        const QImage background = artwork::Picture(artwork::Id::WindowBackground, ratio).toImage();
        int wrong = 0;
        for (int y = 0; y < background.height(); ++y)
            for (int x = 0; x < background.width(); ++x) {
                const bool inside = mask.contains(QPoint(x / ratio, y / ratio));
                wrong += qAlpha(background.pixel(x, y)) != (inside ? 255 : 0);
            }
        EXPECT_EQ(wrong, 0) << "at " << ratio << "x";
    }
}

} // namespace

// The figures under the dials name their units beside them, on the cards and clear of the digits.
TEST(Artwork, DialFiguresCarryTheirUnits) {
    namespace layout = artwork::layout;
    const QImage cards = artwork::Picture(artwork::Id::StatusCards).toImage();
    for (const auto& [digits, card] : {std::pair(layout::kFreeDigits, layout::kFreeCard),
                                       std::pair(layout::kHealthDigits, layout::kHealthCard)}) {
        const QRect unit(digits.x() + layout::kDialDigitsWidth, digits.y(),
                         card.right() - digits.x() - layout::kDialDigitsWidth, layout::kDialDigitHeight);
        // Light text on the dark card: some pixel of the unit's place is much brighter than the card.
        int brightest = 0;
        for (int y = unit.top(); y <= unit.bottom(); ++y) {
            for (int x = unit.left(); x <= unit.right(); ++x) {
                brightest = std::max(brightest, qGray(cards.pixel(x, y)));
            }
        }
        EXPECT_GT(brightest, 110) << "no unit right of the digits at " << digits.x();
    }
}
