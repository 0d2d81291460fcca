#include "skingen/Background.h"

#include <QPainterPathStroker>

#include "skingen/CarvedEdge.h"
#include "skingen/ControlPanel.h"
#include "skingen/DistanceField.h"
#include "skingen/Emblem.h"
#include "skingen/Inscription.h"
#include "skingen/Layout.h"
#include "skingen/Metal.h"
#include "skingen/NightScene.h"
#include "skingen/Scaled.h"
#include "skingen/Silhouette.h"
#include "skingen/SkinFont.h"
#include "skingen/StoneTexture.h"

namespace quarnel::skin {

namespace {

void paintTitle(QImage& body, int scale) {
    const QFont font = skinFont(60, QFont::Bold, 9);
    const QPainterPath title =
        scaledPath(textOutline(QStringLiteral("QUARNEL"), font, QPointF(400, 176)), scale);
    MetalStyle gold;
    gold.seed = 611;
    gold.relief = 1.4;
    gold.shine = 0.7;
    paintGildedInscription(body, title, 2.8 * scale, gold, 0.75, scale);

    // A divider under the title: a thin gold rule with a lozenge in the middle.
    QPainterPath rule;
    rule.addRect(QRectF(290, 213.5, 220, 2));
    QPainterPath lozenge;
    lozenge.moveTo(400, 208);
    lozenge.lineTo(407, 214.5);
    lozenge.lineTo(400, 221);
    lozenge.lineTo(393, 214.5);
    lozenge.closeSubpath();
    rule = rule.united(lozenge);
    paintRaisedLettering(body, scaledPath(rule, scale), 1.2 * scale, gold, 0.5, scale);
}

void paintViewportFrame(QImage& body, int scale) {
    QPainterPathStroker stroker;
    stroker.setWidth(8 * scale);
    stroker.setJoinStyle(Qt::MiterJoin);
    const QPainterPath ring = stroker.createStroke(scaledPath(viewportOutline(), scale));
    const LocalField f = fieldAround(ring, 3 * scale, 3);
    MetalStyle gold;
    gold.seed = 612;
    paintMetalBand(body, f.field, f.origin, 0.0, 4.2 * scale, Profile::Rise, gold);
}

}  // namespace

QImage paintBackground(int scale) {
    QImage body(layout::kWindowWidth * scale, layout::kWindowHeight * scale,
                QImage::Format_ARGB32_Premultiplied);
    body.fill(Qt::black);
    paintStone(body, body.rect(), QColor(34, 42, 60), QColor(17, 21, 32), 0.14, 601, scale);
    paintNightScene(body, viewportOutline(), scale);
    paintTitle(body, scale);
    paintViewportFrame(body, scale);
    paintEmblem(body, QPointF(400, 50) * scale, 25.0 * scale, scale);
    paintControlPanel(body, scale);
    return carveOutline(body, scaledPath(launcherSilhouette(), scale), scale);
}

}  // namespace quarnel::skin
