#pragma once

#include <QLabel>

namespace quarnel {

// A one-line label that always fits its frame. text() stays the whole text (the language switch,
// tooltips and assistive technology read it); what is drawn is shortened where it is too wide:
//
// - a text whose first prefixLength() characters are a prefix followed by a path keeps the prefix
//   and the file name and gives up the middle of the path ("Downloading Data/…/water.pak",
//   then "Downloading …/water.pak", then the file name shortened in its middle);
// - any other text is drawn a pixel smaller at a time, down to minimumPixelSize(), and then cut at
//   its end with an ellipsis.
//
// The whole text is the tooltip while the drawn one is shorter.
class FittedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit FittedLabel(QWidget* parent = nullptr);

    // The length of the prefix before a path; 0: the text holds no path.
    int prefixLength() const { return prefixLength_; }
    void setPrefixLength(int length);
    int minimumPixelSize() const { return minimumPixelSize_; }

    // What is drawn now, and in which pixel size.
    QString shownText() const;
    int shownPixelSize() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Fit {
        QString text;
        int pixelSize = 0;
    };
    Fit fit() const;

    int prefixLength_ = 0;
    int minimumPixelSize_ = 8;
};

}  // namespace quarnel
