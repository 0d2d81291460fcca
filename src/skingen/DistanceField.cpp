/*
 * Turns a vector shape into per-pixel signed distances to its edge. The shape is rasterised
 * without antialiasing on an enlarged grid, and the exact squared distance transform runs twice
 * over the mask, once towards the outside cells and once towards the inside ones. The two results
 * are joined into one signed value and averaged down to pixels. fieldAround picks the smallest
 * useful grid for a shape and keeps the offset that callers need to map field pixels back to the
 * picture.
 */
#include "skingen/DistanceField.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quarnel::skin {

namespace {

// Stands for "no seed here". It is finite because intercept subtracts two such values, and
// infinity minus infinity would give NaN.
constexpr double kFar = 1e20;

// One row or column of the transform: the lower envelope of the parabolas rooted at each cell.
void transform1D(const std::vector<double>& f, std::vector<double>& d, std::vector<int>& v,
                 std::vector<double>& z) {
    const int n = static_cast<int>(f.size());
    // Position where the parabolas rooted at q and p cross; beyond it the one further right is
    // lower. With equal heights it is the midpoint: roots 0 and 4 give (16 - 0) / 8 = 2.
    const auto intercept = [&](int q, int p) {
        return ((f[q] + static_cast<double>(q) * q) - (f[p] + static_cast<double>(p) * p)) /
               (2.0 * (q - p));
    };
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    for (int q = 1; q < n; ++q) {
        double s = intercept(q, v[k]);
        // A parabola that q undercuts before its own stretch begins is nowhere lowest, so it is
        // dropped. The minus infinity in z[0] stops the loop before k goes below 0.
        while (s <= z[k]) {
            --k;
            s = intercept(q, v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) {
            ++k;
        }
        const double dq = q - v[k];
        d[q] = dq * dq + f[v[k]];
    }
}

}  // namespace

std::vector<float> squaredDistanceTransform(const std::vector<bool>& seed, int width, int height) {
    std::vector<double> grid(seed.size());
    for (std::size_t i = 0; i < seed.size(); ++i) {
        grid[i] = seed[i] ? 0.0 : kFar;
    }
    const int longest = std::max(width, height);
    std::vector<double> f(longest), d(longest), z(longest + 1);
    std::vector<int> v(longest);
    // transform1D takes its length from f, so f and d must match the line being processed; v and z
    // may stay at the longer size.
    f.resize(height);
    d.resize(height);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            f[y] = grid[static_cast<std::size_t>(y) * width + x];
        }
        transform1D(f, d, v, z);
        for (int y = 0; y < height; ++y) {
            grid[static_cast<std::size_t>(y) * width + x] = d[y];
        }
    }
    // The rows start from the column results, which adds the squared horizontal offset to the
    // squared vertical one and so gives the full squared distance.
    f.resize(width);
    d.resize(width);
    for (int y = 0; y < height; ++y) {
        std::copy_n(grid.begin() + static_cast<std::ptrdiff_t>(y) * width, width, f.begin());
        transform1D(f, d, v, z);
        std::copy_n(d.begin(), width, grid.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    return {grid.begin(), grid.end()};
}

DistanceField::DistanceField(const QPainterPath& shape, int width, int height, int oversample)
    : width_(width), height_(height), values_(static_cast<std::size_t>(width) * height) {
    const int w = width * oversample;
    const int h = height * oversample;
    QImage mask(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.scale(oversample, oversample);
        painter.fillPath(shape, QColor(255, 255, 255));
    }
    std::vector<bool> inside(static_cast<std::size_t>(w) * h);
    std::vector<bool> outside(inside.size());
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const bool in = row[x] >= 128;
            inside[static_cast<std::size_t>(y) * w + x] = in;
            outside[static_cast<std::size_t>(y) * w + x] = !in;
        }
    }
    const std::vector<float> toOutside = squaredDistanceTransform(outside, w, h);
    const std::vector<float> toInside = squaredDistanceTransform(inside, w, h);
    const float scale = 1.0F / static_cast<float>(oversample);
    const float cells = static_cast<float>(oversample * oversample);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int sy = 0; sy < oversample; ++sy) {
                for (int sx = 0; sx < oversample; ++sx) {
                    const std::size_t i =
                        static_cast<std::size_t>(y * oversample + sy) * w + x * oversample + sx;
                    // Distances run between cell centres while the edge lies halfway between them,
                    // hence the half cell taken off. An inside cell next to an outside one gets 1
                    // - 0.5 = 0.5 cells, or about 0.17 pixels at an oversample of 3.
                    sum += inside[i] ? std::sqrt(toOutside[i]) - 0.5F
                                     : -(std::sqrt(toInside[i]) - 0.5F);
                }
            }
            values_[static_cast<std::size_t>(y) * width + x] = sum / cells * scale;
        }
    }
}

float DistanceField::clampedAt(int x, int y) const {
    return at(std::clamp(x, 0, width_ - 1), std::clamp(y, 0, height_ - 1));
}

LocalField fieldAround(const QPainterPath& shape, int margin, int oversample) {
    // The box has whole-pixel corners, so shifting the shape by it keeps field and target pixels
    // aligned. A shape spanning x 10.4 to 20.6 with margin 2 gets a field 15 wide with its origin
    // at 8.
    const QRect box =
        shape.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    return {DistanceField(shape.translated(-box.topLeft()), box.width(), box.height(), oversample),
            box.topLeft()};
}

}  // namespace quarnel::skin
