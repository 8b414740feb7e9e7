// formcolor of the legacy set: a plain object that always gives its parent window the scheme
// colours of pair 2 (no switch to turn it off).
#pragma once

#include <QObject>

#include "framework/framework_object.h"

namespace ui::legacy {

class formcolor : public QObject, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit formcolor(QObject* parent = nullptr) : QObject(parent) {}

    // Runs ScanColor.
    bool Init(const QVariantList& args) override;
    // The parent widget's foreground becomes WindowsForeColor(1, 2), its background
    // WindowsBackColor(1, 2).
    Q_INVOKABLE void ScanColor();
    Q_INVOKABLE int WindowsForeColor(int lnColorSet, int lnColorPair) const;
    Q_INVOKABLE int WindowsBackColor(int lnColorSet, int lnColorPair) const;
    QObject* asObject() override { return this; }
};

}  // namespace ui::legacy
