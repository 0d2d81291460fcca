#include "ui/WindowLink.h"

#include <gtest/gtest.h>

#include "ui/HitMask.h"

namespace quarnel {
namespace {

QImage testMask() {
    return buildHitMask(QSize(100, 80), {QRect(10, 10, 20, 5), QRect(50, 60, 30, 12)});
}

TEST(HitMask, WhiteRectanglesOnBlack) {
    const QImage mask = testMask();
    ASSERT_EQ(mask.format(), QImage::Format_Grayscale8);
    EXPECT_TRUE(isDragArea(mask, QPoint(10, 10)));
    EXPECT_TRUE(isDragArea(mask, QPoint(29, 14)));
    EXPECT_FALSE(isDragArea(mask, QPoint(30, 14)));
    EXPECT_FALSE(isDragArea(mask, QPoint(29, 15)));
    EXPECT_TRUE(isDragArea(mask, QPoint(79, 71)));
    EXPECT_FALSE(isDragArea(mask, QPoint(0, 0)));
    EXPECT_FALSE(isDragArea(mask, QPoint(-1, 12)));
    EXPECT_FALSE(isDragArea(mask, QPoint(100, 12)));
    // A point between pixels belongs to the pixel that holds it.
    EXPECT_TRUE(isDragArea(mask, QPointF(29.9, 14.9)));
    EXPECT_FALSE(isDragArea(mask, QPointF(9.9, 12)));
    EXPECT_FALSE(isDragArea(mask, QPointF(-0.5, 12)));
}

// At a screen's scale of 2 the mask has its device pixels: a press on the last device pixel of a
// drag area (half a window pixel before its edge) drags, the next one does not.
TEST(HitMask, AtScale2EachDevicePixelCounts) {
    const QImage mask = buildHitMask(QSize(100, 80), {QRect(10, 10, 20, 5)}, 2);
    ASSERT_EQ(mask.size(), QSize(200, 160));
    EXPECT_EQ(mask.devicePixelRatio(), 2.0);
    EXPECT_TRUE(isDragArea(mask, QPointF(29.5, 14.5)));
    EXPECT_TRUE(isDragArea(mask, QPointF(10, 10)));
    EXPECT_FALSE(isDragArea(mask, QPointF(30, 14)));
    EXPECT_FALSE(isDragArea(mask, QPointF(9.5, 12)));
    EXPECT_FALSE(isDragArea(mask, QPointF(29.5, 15)));
}

TEST(WindowLink, HitTestOfBothWindows) {
    const QImage mask = testMask();
    WindowLink link;
    // The background drags everywhere and clears the flag.
    EXPECT_EQ(link.WMNCHitTest(WindowRole::Background, true, QImage(), QPoint(1, 1)),
              HitTestResult::Caption);
    EXPECT_FALSE(link.foregroundDragHit());
    // The foreground drags on a drag area and sets the flag ...
    EXPECT_EQ(link.WMNCHitTest(WindowRole::Foreground, true, mask, QPoint(12, 12)),
              HitTestResult::Caption);
    EXPECT_TRUE(link.foregroundDragHit());
    // ... a disabled window answers nowhere and keeps the flag ...
    EXPECT_EQ(link.WMNCHitTest(WindowRole::Foreground, false, mask, QPoint(0, 0)),
              HitTestResult::Nowhere);
    EXPECT_TRUE(link.foregroundDragHit());
    EXPECT_EQ(link.WMNCHitTest(WindowRole::Background, false, mask, QPoint(0, 0)),
              HitTestResult::Nowhere);
    EXPECT_TRUE(link.foregroundDragHit());
    // ... and elsewhere the controls get the press.
    EXPECT_EQ(link.WMNCHitTest(WindowRole::Foreground, true, mask, QPoint(0, 0)),
              HitTestResult::Default);
    EXPECT_FALSE(link.foregroundDragHit());
}

TEST(WindowLink, MoveRule) {
    const QImage mask = testMask();
    WindowLink link;
    // A background drag: the background moves the foreground, whose move then stops there.
    link.WMNCHitTest(WindowRole::Background, true, QImage(), QPoint(1, 1));
    EXPECT_EQ(link.WMMove(WindowRole::Background, true, true), MoveTarget::Foreground);
    EXPECT_EQ(link.WMMove(WindowRole::Foreground, true, true), MoveTarget::None);
    // Before the foreground exists the background moves nothing else.
    EXPECT_EQ(link.WMMove(WindowRole::Background, true, false), MoveTarget::None);
    // A foreground drag: the foreground moves the background, whose move moves the foreground
    // to where it already is.
    link.WMNCHitTest(WindowRole::Foreground, true, mask, QPoint(55, 65));
    EXPECT_EQ(link.WMMove(WindowRole::Foreground, true, true), MoveTarget::Background);
    EXPECT_EQ(link.WMMove(WindowRole::Background, true, true), MoveTarget::Foreground);
    // Disabled windows move nothing.
    EXPECT_EQ(link.WMMove(WindowRole::Foreground, false, true), MoveTarget::None);
    EXPECT_EQ(link.WMMove(WindowRole::Background, false, true), MoveTarget::None);
}

}  // namespace
}  // namespace quarnel
