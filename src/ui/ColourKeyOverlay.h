#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>

namespace quarnel {

// The colour key of the foreground window: a see-through child laid over every other control.
// Painted last, it turns every pixel of exactly the key colour (opaque pure white) that the
// controls beneath have just painted into a fully transparent one, so the background window's
// pixel shows there instead. It takes no input.
//
// Painting into its window's own backing store, it also keeps what the window shows: shownMask()
// is a mask of the window's size in device pixels (one byte a pixel; twice the window's size at a
// device pixel ratio of 2), 255 where the pixel painted last is neither fully transparent nor
// keyed and 0 elsewhere (also where nothing has been painted yet; a null image before the first
// such paint); every such paint emits shownChanged(). Paints into another device
// (QWidget::render) leave it alone.
class ColourKeyOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit ColourKeyOverlay(QWidget* parent, QColor key = Qt::white);

    QColor key() const { return key_; }
    const QImage& shownMask() const { return shown_; }

    // Makes every pixel of `image` inside `area` (device pixels) that is opaque and of the key
    // colour fully transparent. `image` is premultiplied or straight 32-bit ARGB.
    static void applyKey(QImage& image, const QRegion& area, QColor key);

  signals:
    void shownChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void keepShown(const QImage& image, const QRegion& area, QPoint origin, qreal scale);

    QColor key_;
    QImage shown_;
};

}  // namespace quarnel
