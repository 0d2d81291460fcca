/*
 * Gives the picture-drawn button and progress bar the roles, actions and values that Qt passes to
 * assistive technology. Once registered, skinFactory is asked by class name for an object's
 * interface and answers with one of two adapters or null. The adapters hold no copy of the
 * widget's state and read it on each query, while notifyValueChanged reports changes of the bar as
 * they happen.
 */
#include "ui/SkinAccessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"

namespace quarnel {

namespace {

class ImageButtonAccessible : public QAccessibleWidget {
  public:
    explicit ImageButtonAccessible(TImgBtn* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // click() checks Enabled_ itself, so a disabled button ignores the action. The clicked
            // handler may delete the button, so nothing may follow here.
            static_cast<TImgBtn*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) {
            return {QStringLiteral("space")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }
    QString text(QAccessible::Text kind) const override {
        // The tooltip stands in only while no description is set.
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
            return widget()->toolTip();
        }
        return QAccessibleWidget::text(kind);
    }
};

class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit ProgressBarAccessible(TALProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            // The value interface is the second base and lies at its own address, so the cast must
            // come before the conversion to void*.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override {
        return QVariant::fromValue<qlonglong>(bar()->Position());
    }
    void setCurrentValue(const QVariant&) override {}  // shown, not set by the player
    QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(bar()->Max()); }
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(bar()->Min()); }
    QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(1); }

  private:
    TALProgressBar* bar() const { return static_cast<TALProgressBar*>(widget()); }
};

QAccessibleInterface* skinFactory(const QString& className, QObject* object) {
    // Names come from the meta-object and include the namespace; null leaves the object to Qt's
    // other lookups.
    if (className == QLatin1String("quarnel::TImgBtn")) {
        return new ImageButtonAccessible(static_cast<TImgBtn*>(object));
    }
    if (className == QLatin1String("quarnel::TALProgressBar")) {
        return new ProgressBarAccessible(static_cast<TALProgressBar*>(object));
    }
    return nullptr;
}

}  // namespace

void installSkinAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(skinFactory);
        return true;
    }();
    (void)installed;
}

void notifyValueChanged(TALProgressBar* bar) {
    if (!QAccessible::isActive()) {
        return;
    }
    // The bar's setters store first, then call this: SetMax(200) at Position 50 reports 50.
    QAccessibleValueChangeEvent event(bar, QVariant::fromValue<qlonglong>(bar->Position()));
    QAccessible::updateAccessibility(&event);
}

}  // namespace quarnel
