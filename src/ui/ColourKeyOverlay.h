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
class ColourKeyOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit ColourKeyOverlay(QWidget* parent, QColor key = Qt::white);

    QColor key() const { return key_; }

    // Makes every pixel of `image` inside `area` (device pixels) that is opaque and of the key
    // colour fully transparent. `image` is premultiplied or straight 32-bit ARGB.
    static void applyKey(QImage& image, const QRegion& area, QColor key);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor key_;
};

}  // namespace quarnel
