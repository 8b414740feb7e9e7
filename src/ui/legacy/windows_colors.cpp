#include "ui/legacy/windows_colors.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "framework/procedures.h"
#include "ui/formcolor.h"
#include "ui/whole_numbers.h"

namespace ui::legacy {

namespace {

#ifdef _WIN32
struct PairIndexes {
    int fore;
    int back;
};

PairIndexes systemIndexes(int pair) {
    switch (pair) {
        case 1:
            return {COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT};
        case 3:
            return {COLOR_BTNTEXT, COLOR_BTNFACE};
        case 4:
            return {COLOR_INFOTEXT, COLOR_INFOBK};
        default:
            return {COLOR_WINDOWTEXT, COLOR_WINDOW};
    }
}
#endif

int argNumber(const QVariantList& args, int index) { return clampedInt(args.value(index)); }

}  // namespace

QString systemSchemeText(int lncolorset, int lncolorpair) {
#ifdef _WIN32
    (void)lncolorset;
    const PairIndexes indexes = systemIndexes(lncolorpair);
    const DWORD fore = GetSysColor(indexes.fore);
    const DWORD back = GetSysColor(indexes.back);
    return QStringLiteral("RGB(%1,%2,%3,%4,%5,%6)")
        .arg(int(GetRValue(fore)))
        .arg(int(GetGValue(fore)))
        .arg(int(GetBValue(fore)))
        .arg(int(GetRValue(back)))
        .arg(int(GetGValue(back)))
        .arg(int(GetBValue(back)));
#else
    return colorSchemeText(lncolorset, lncolorpair);
#endif
}

int WindowsForeColor(int lncolorset, int lncolorpair) {
    return schemeForeColor(systemSchemeText(lncolorset, lncolorpair));
}

int WindowsBackColor(int lncolorset, int lncolorpair) {
    return schemeBackColor(systemSchemeText(lncolorset, lncolorpair));
}

void loadWindowsColors() {
    static const bool loaded = [] {
        framework::registerProcedure(
            QStringLiteral("WindowsForeColor"), [](const QVariantList& args) -> QVariant {
                return WindowsForeColor(argNumber(args, 0), argNumber(args, 1));
            });
        framework::registerProcedure(
            QStringLiteral("WindowsBackColor"), [](const QVariantList& args) -> QVariant {
                return WindowsBackColor(argNumber(args, 0), argNumber(args, 1));
            });
        return true;
    }();
    (void)loaded;
}

}  // namespace ui::legacy
