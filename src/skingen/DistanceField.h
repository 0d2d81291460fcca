#pragma once
#include <QPainterPath>
#include <QPoint>
#include <vector>

namespace quarnel::skin {

// Signed distance field of a shape on a width x height pixel grid.
class DistanceField {
  public:
    // Samples `shape` at `oversample` times the resolution and measures, for every pixel
    // centre, the distance in pixels to the shape's edge: positive inside, negative outside.
    DistanceField(const QPainterPath& shape, int width, int height, int oversample);

    int width() const { return width_; }
    int height() const { return height_; }
    float at(int x, int y) const { return values_[static_cast<std::size_t>(y) * width_ + x]; }
    // Value at a pixel, with coordinates clamped to the grid.
    float clampedAt(int x, int y) const;
    // Moves the edge locally: adds `delta` to the distance at a pixel.
    void add(int x, int y, float delta) {
        values_[static_cast<std::size_t>(y) * width_ + x] += delta;
    }

  private:
    int width_;
    int height_;
    std::vector<float> values_;
};

// Distance field of a shape over its bounding box grown by `margin` pixels; `origin` is where
// the field's pixel (0, 0) lies in the shape's coordinates.
struct LocalField {
    DistanceField field;
    QPoint origin;
};
LocalField fieldAround(const QPainterPath& shape, int margin, int oversample = 3);

// Squared Euclidean distance transform of a grid: cells with `seed` true have distance 0,
// every other cell gets the squared distance to the nearest seed cell.
std::vector<float> squaredDistanceTransform(const std::vector<bool>& seed, int width, int height);

}  // namespace quarnel::skin
