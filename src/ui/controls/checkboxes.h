// Check boxes that stand for values of any type (qelcheckboxvalued), and the container that
// creates, places and reads them (qelcheckboxvaluedgroup).
#pragma once

#include <QVariant>

#include "ui/containers.h"
#include "ui/simple_controls.h"

namespace ui::controls {

class qelcheckboxvalued : public qelcheckbox {
    Q_OBJECT
    Q_PROPERTY(QVariant xValueTrue READ xValueTrue WRITE set_xValueTrue)
    Q_PROPERTY(QVariant xValueFalse READ xValueFalse WRITE set_xValueFalse)
    Q_PROPERTY(QVariant xValueMixed READ xValueMixed WRITE set_xValueMixed)

public:
    explicit qelcheckboxvalued(QWidget* parent = nullptr) : qelcheckbox(parent) {}
    // The value the current state stands for: 0 or false xValueFalse, 1 or true xValueTrue,
    // 2 xValueMixed; null for a null state and any other number.
    Q_INVOKABLE QVariant GetValue() const;
    // The state itself (0, 1, 2, true or false).
    QVariant state() const { return qelcheckbox::GetValue(); }
    // QVariant properties are assigned as given (no comparison that converts).
    QVariant xValueTrue() const { return m_xValueTrue; }
    QVariant xValueFalse() const { return m_xValueFalse; }
    QVariant xValueMixed() const { return m_xValueMixed; }
    void set_xValueTrue(const QVariant& v) { m_xValueTrue = v; }
    void set_xValueFalse(const QVariant& v) { m_xValueFalse = v; }
    void set_xValueMixed(const QVariant& v) { m_xValueMixed = v; }

private:
    QVariant m_xValueTrue = QString();
    QVariant m_xValueFalse = QString();
    QVariant m_xValueMixed = QString();
};

class qelcheckboxvaluedgroup : public qelcontainer {
    Q_OBJECT
    Q_PROPERTY(int nGetMethod MEMBER m_nGetMethod)
    Q_PROPERTY(QString cDefaultName MEMBER m_cDefaultName)
    Q_PROPERTY(QVariant cNextDefaultName READ cNextDefaultName WRITE set_cNextDefaultName)
    Q_PROPERTY(QVariant nInterval READ nInterval WRITE set_nInterval)
    Q_PROPERTY(QVariant nCurrentRow READ nCurrentRow WRITE set_nCurrentRow)
    Q_PROPERTY(QVariant nCurrentColumn READ nCurrentColumn WRITE set_nCurrentColumn)
    Q_PROPERTY(QVariant nColumnCount READ nColumnCount WRITE set_nColumnCount)
    Q_PROPERTY(bool lLeftToRight MEMBER m_lLeftToRight)
    Q_PROPERTY(int ControlCount READ controlCount)

public:
    static constexpr const char* kWrongClass =
        "Only objects of Base Class of CheckBox may be added to this container";

    explicit qelcheckboxvaluedgroup(QWidget* parent = nullptr);

    // Adds a check box of class TCCLASS named TCNAME (a free default name when it is not a free
    // non-empty text), captioned TCCAPTION ("Default caption" otherwise), standing for the three
    // values, and places it. A class that is not a text, or not a check box, is refused with a
    // message and the group stays as it was. Answers the check box, or null.
    Q_INVOKABLE QObject* AddCheckBox(const QVariant& tcName, const QVariant& tcClass,
                                     const QVariant& tcCaption = {},
                                     const QVariant& txValueFalse = {},
                                     const QVariant& txValueTrue = {},
                                     const QVariant& txValueMixed = {});
    // Puts TOCHECKBOX at the placement cursor and advances the cursor.
    Q_INVOKABLE void PlaceCheckBox(QObject* toCheckBox);
    // Sets the state of every check box to TOVALUE (a logical value or 0, 1, 2).
    Q_INVOKABLE bool SetValueAll(const QVariant& toValue);
    // By nGetMethod: 0 one check box's value (by position or caption; false when none), 1 the
    // values that are not empty, quoted and joined by commas, 2 every value joined by commas.
    Q_INVOKABLE QVariant GetValue(const QVariant& txInput = {}) const;
    // Sets the state of check box TXBUTTON (a position or a caption) to TXVALUE.
    Q_INVOKABLE bool SetValue(const QVariant& txButton, const QVariant& txValue);

    // The contained controls, in the order they were added.
    QList<QWidget*> controls() const;
    int controlCount() const { return static_cast<int>(controls().size()); }

    QVariant cNextDefaultName() const { return m_cNextDefaultName; }
    QVariant nInterval() const { return m_nInterval; }
    QVariant nCurrentRow() const { return m_nCurrentRow; }
    QVariant nCurrentColumn() const { return m_nCurrentColumn; }
    QVariant nColumnCount() const { return m_nColumnCount; }
    void set_cNextDefaultName(const QVariant& v) { m_cNextDefaultName = v; }
    void set_nInterval(const QVariant& v) { m_nInterval = v; }
    void set_nCurrentRow(const QVariant& v) { m_nCurrentRow = v; }
    void set_nCurrentColumn(const QVariant& v) { m_nCurrentColumn = v; }
    void set_nColumnCount(const QVariant& v) { m_nColumnCount = v; }

private:
    QWidget* byCaption(const QString& caption) const;
    QString freeName(const QList<QWidget*>& existing);
    void refuse();
    // Makes BOX no higher than PITCH, the rows' distance, its indicator and text smaller when
    // the style's are higher.
    void fitToPitch(QWidget& box, int pitch);

    int m_nGetMethod = 1;
    QString m_cDefaultName = QStringLiteral("chkName");
    QVariant m_cNextDefaultName = 1;
    QVariant m_nInterval = 12;
    QVariant m_nCurrentRow = 0;
    QVariant m_nCurrentColumn = 0;
    QVariant m_nColumnCount = 1;
    bool m_lLeftToRight = false;
    QPointer<QStyle> m_pitchStyle;
};

}  // namespace ui::controls
