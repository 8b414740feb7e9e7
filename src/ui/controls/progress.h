// Progress bars of the controls library: qelprogressbar (a bar filled from the left as the work
// advances), the progress window qelprogressbarform, and qelprogressbarmirror, the window set up
// at creation whose Execute advances one step and hands its argument back.
//
//   auto* progress = createObject("controls,qelprogressbarmirror", {"Calculating...", 0, n});
//   progress->Show();  for each unit of work: progress->Execute();  then Release().
#pragma once

#include <QVariant>

#include "ui/containers.h"
#include "ui/qelform.h"
#include "ui/simple_controls.h"

namespace ui::controls {

class qelprogressbar : public qelcontainer {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(double nStart MEMBER m_nStart)
    Q_PROPERTY(double nFinish MEMBER m_nFinish)
    Q_PROPERTY(double nIncrement MEMBER m_nIncrement)
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)

public:
    explicit qelprogressbar(QWidget* parent = nullptr);

    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    // A number becomes the position; the filled part is nIncrement x value pixels wide.
    Q_INVOKABLE bool SetValue(const QVariant& tnValue);
    // Range (numbers only; otherwise the properties stay), scale and position (tnInitial, else
    // nStart).
    Q_INVOKABLE void SetBar(const QVariant& tnStart = {}, const QVariant& tnFinish = {},
                            const QVariant& tnInitial = {});
    // Advances by TNINCREMENT (1 when it is not a number) when the new position stays within
    // the range; a step that would leave it changes nothing.
    Q_INVOKABLE void Increment(const QVariant& tnIncrement = {});

    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);
    qelshape* completed() const { return m_completed; }

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }

    QVariant m_value = QString();  // empty until SetBar
    double m_nStart = 0;
    double m_nFinish = 100;
    double m_nIncrement = 1;
    int m_borderWidth = 2;
    qelshape* m_completed;
};

class qelprogressbarform : public qelform {
    Q_OBJECT

public:
    explicit qelprogressbarform(QWidget* parent = nullptr);
    // Cannot be closed by the user.
    bool QueryUnload() override { return false; }
    // Both pass TNTICKS on to cntProgress.Increment (none: one step) and repaint the window.
    Q_INVOKABLE virtual QVariant Execute(const QVariant& tnTicks = {});
    Q_INVOKABLE void Increment(const QVariant& tnTicks = {});
    qelprogressbar* bar() const { return m_bar; }

protected:
    void advance(const QVariant& ticks);

private:
    qelprogressbar* m_bar;
};

class qelprogressbarmirror : public qelprogressbarform {
    Q_OBJECT

public:
    explicit qelprogressbarmirror(QWidget* parent = nullptr);
    // ARGS: tcCaption ("Processing..." unless a text), tnStart, tnFinish, tnInitial (SetBar).
    bool Init(const QVariantList& args) override;
    // Advances one step and answers TXVALUE unchanged.
    QVariant Execute(const QVariant& txValue = {}) override;
};

}  // namespace ui::controls
