/*
 * Tests the preview pane: ThumbnailTargetRect, the geometry that places a picture in the pane, and
 * the CImagePreviewDockView widget that paints with it and answers a double click. With fit set,
 * the picture is scaled to the largest size that fits, keeping its aspect, and centred. Without
 * fit, the picture keeps its size and is centred, so a larger one gets negative offsets and is
 * cropped. A side of zero in the pane or the picture gives an empty rectangle.
 */
#include "desktop/imagepreviewdockview.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>

#include "support/qtapplication.h"

using namespace ZAVEzi;

TEST(TheThumbnailTargetRect, fitsOrCentresThePicture)
{
    struct Case {
        QSize pane;
        QSize picture;
        bool fit;
        QRect expected;
    };
    // Fit at 300x120 for 200x100: the scale min(300/200, 120/100) = 1.2 gives 240x120 at x (300 -
    // 240) / 2 = 30. Without fit, 300x200 in 100x80 sits at ((100 - 300) / 2, (80 - 200) / 2) =
    // (-100, -60).
    const Case cases[] = {
        {{300, 120}, {200, 100}, true, {30, 0, 240, 120}},   // height-limited
        {{100, 300}, {200, 100}, true, {0, 125, 100, 50}},   // width-limited
        {{50, 50}, {10, 10}, true, {0, 0, 50, 50}},          // small pictures are enlarged
        {{100, 80}, {300, 200}, false, {-100, -60, 300, 200}}, // cropped on every side
        {{100, 80}, {20, 10}, false, {40, 35, 20, 10}},
        {{0, 0}, {200, 100}, true, {}},                      // a pane without area draws nothing
        {{300, 0}, {200, 100}, false, {}},
        {{300, 120}, {0, 100}, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailTargetRect(c.pane, c.picture, c.fit), c.expected)
            << c.pane.width() << "x" << c.pane.height() << " " << c.picture.width() << "x" << c.picture.height();
}

TEST(ThePreviewPane, drawsByTheSettingReadAtEachPaint)
{
    testsupport::Application();
    Settings settings;
    settings.FitThumbnail = 1;
    CImagePreviewDockView pane(&settings);
    pane.resize(300, 120);
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    pane.SetBitmap(picture);

    // grab() paints the pane anew, so each call shows the setting as it is at that moment.
    const auto pixelAt = [&](int x, int y) { return pane.grab().toImage().pixelColor(x, y); };
    // Fitted, the picture covers x 30 to 270, so (35, 5) is red and (10, 5) is background.
    EXPECT_EQ(pixelAt(35, 5), QColor(Qt::red));
    EXPECT_NE(pixelAt(10, 5), QColor(Qt::red));

    // Only the setting changes, with no call on the pane; the next paint must read it.
    settings.FitThumbnail = 0;
    EXPECT_NE(pixelAt(35, 5), QColor(Qt::red)) << "own size: 50..250 x 10..110";
    EXPECT_EQ(pixelAt(55, 15), QColor(Qt::red));

    pane.SetBitmap({});
    EXPECT_NE(pixelAt(150, 60), QColor(Qt::red)) << "cleared: background only";
}

TEST(ThePreviewPane, asksToOpenTheFileOnADoubleClickThroughTheEventLoop)
{
    testsupport::Application();
    Settings settings;
    CImagePreviewDockView pane(&settings);
    pane.resize(100, 100);
    QSignalSpy asked(&pane, &CImagePreviewDockView::openSelectedRequested);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event at once, yet the signal comes only after the event loop runs,
    // so the pane posts its request.
    QCoreApplication::sendEvent(&pane, &click);
    EXPECT_EQ(asked.count(), 0) << "posted, not sent";
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.count(), 1);
}
