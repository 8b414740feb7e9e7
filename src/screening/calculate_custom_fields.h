// CalculateCustomFields (class library KestrineBaseClass): the window that recomputes the custom
// fields, all of them in the order of their references ("ALL") or one named field, into VY_UDF.
//
//   QObject* w = framework::createObject("CalculateCustomFields", {"ALL"});
//   if (w) { framework::callMethod(w, "Show"); framework::callMethod(w, "Release"); }
//
// Creation opens envCalculateCustom in the window's workspace and fails (after a message) when
// no definition has a formula. Show runs the whole calculation before it returns; the window is
// modeless, stays on top and cannot be closed, moved, minimised or maximised meanwhile. Each
// formula is compiled once and evaluated for every company, with its run-time errors suppressed
// by the window's own error manager: a company whose formula fails gets null.
#pragma once

#include <QPointer>
#include <QStringList>

#include "engine/base/value.h"
#include "ui/qelform.h"

namespace engine {
class WorkArea;
namespace bind {
class CompiledExpr;
}
}  // namespace engine

namespace errors {
class qelErrorManager;
class Routine;
}  // namespace errors

namespace ui {
class qellabel;
namespace controls {
class qelprogressbar;
}
}  // namespace ui

namespace screening {

inline const QString kCalculateTitle = QStringLiteral("Calculate Custom Fields");

class CalculateCustomFields : public ui::qelform {
    Q_OBJECT
    Q_PROPERTY(QString cUdfno MEMBER m_cUdfno)
    Q_PROPERTY(bool lCalculateBranch MEMBER m_lCalculateBranch)
    Q_PROPERTY(bool lRunning READ lRunning)
    Q_PROPERTY(QObject* lblCalculating READ labelObject)
    Q_PROPERTY(QObject* cntField READ fieldBarObject)
    Q_PROPERTY(QObject* cntTotal READ totalBarObject)

public:
    explicit CalculateCustomFields(QWidget* parent = nullptr);
    ~CalculateCustomFields() override;

    // ARGS: the selector ("ALL" or a custom field number) and the branch flag (false when not a
    // logical value).
    bool Init(const QVariantList& args) override;
    // Shows the window, runs the calculation the selector names, sounds the bell.
    Q_INVOKABLE void Show();
    Q_INVOKABLE void CalculateAll();
    // Calculates the fields of TALIST in its order, after removing the entries that are blank,
    // name no definition or name one with a blank formula.
    void Calculate(QStringList& taList);
    // The branch step; it calculates nothing.
    Q_INVOKABLE void CalculateBranch(const QVariant& tcUdfno) { (void)tcUdfno; }
    // TCFORMULA evaluated for the current company: the text to store, or null.
    Q_INVOKABLE QVariant CheckOverflow(const QString& tcFormula);
    // The user cannot close the window.
    bool QueryUnload() override { return false; }

    bool lRunning() const { return m_running; }
    QObject* labelObject() const;
    QObject* fieldBarObject() const;
    QObject* totalBarObject() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Definition {
        std::string udfno;
        std::string name;
        std::string formula;
    };
    // The definition of UDFNO with a non-blank formula, looked up by tag udfno.
    bool findDefinition(errors::Routine& r, const QString& udfno, Definition& out);
    // False when the field's writing stopped before every company had its value.
    bool calculateField(errors::Routine& r, const Definition& def);
    // FORMULA on the current company into OUT (text or null); advances the field bar.
    void checkOverflow(errors::Routine& r, engine::bind::CompiledExpr* formula, engine::Value& out);
    // Clears the error state left by a suppressed error; true when there was one.
    bool takeError();
    void stepFieldBar();
    void repaintNow(QWidget* widget);
    int countFormulas();
    void lockFrame(bool locked);

    QString m_cUdfno;
    // The fields that kept their old values: writing stopped, or a field they read was one.
    QStringList m_keptOld;
    bool m_lCalculateBranch = false;
    bool m_running = false;
    errors::qelErrorManager* m_oError = nullptr;
    ui::qellabel* m_lblCalculating;
    ui::controls::qelprogressbar* m_cntField;
    ui::controls::qelprogressbar* m_cntTotal;
    int m_fieldBarFill = -1;
    engine::Value m_result;
    engine::Value m_null = engine::Value::nullOf(engine::ValueType::Character);
};

}  // namespace screening
