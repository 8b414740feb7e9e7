// The splash window shown while the screening program loads, and its about window.
#pragma once

#include "ui/qelform.h"

class QLabel;

namespace screening {

// splash: "Loading Kestrine...", the logo and nothing else: no title bar or border, and it cannot
// be closed, moved, minimised or maximised by the user; the program releases it.
class splash : public ui::qelform {
    Q_OBJECT

public:
    explicit splash(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
    bool QueryUnload() override { return false; }

private:
    QLabel* m_picture;
};

// about: the logo, version, location, notice and data-provider lines, and cmdOk (also Escape).
class about : public ui::qelform {
    Q_OBJECT

public:
    explicit about(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
};

// The file version ("3.6.0.12") in the version information of the program file PATH, or "" when
// the file has none or cannot be read.
QString fileVersion(const QString& path);

}  // namespace screening
