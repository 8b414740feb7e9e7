// The record finder: qelfindrecord, a modal window over a search list that its subclass
// prepares, with the engine qelfindengine (a grid of the list, one order button per searchable
// column, and a find box that seeks as the user types) and the grid column qelFindEngineColumn.
//
//   finder = createObject("mylib,companyfinder", {initialKey});  // null: nothing to search
//   finder->Show();  // modal
//   if (finder->lSuccess) key = finder->GetValue();  then finder->Release()
//
// Column rows (GetRecordList fills them): one row per searchable column, a QVariantList of five
// entries addressed with the cn... numbers below. The search list is a table open under
// cSearchAlias in the window's workspace with a field primarykey, a tag primarykey on it, and one
// tag per column row named by the row's field name; its text keys are upper case.
#pragma once

#include <QPointer>
#include <QVariant>

#include "engine/base/error.h"
#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/grid.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/simple_controls.h"

namespace engine {
class WorkArea;
}

namespace ui::controls {

// The entries of a column row (1-based).
inline constexpr int cnFIELD_NAME = 1;     // field, and the name of its tag in the search list
inline constexpr int cnCOLUMN_HEADER = 2;  // header text
inline constexpr int cnCOLUMN_WIDTH = 3;   // pixels
inline constexpr int cnBUTTON_LEFT = 4;    // the order button's place in the option group
inline constexpr int cnBUTTON_TOP = 5;
inline constexpr int cnCOLUMN_ENTRIES = 5;
QVariant columnEntry(const QVariant& row, int entry);

class qelfindengine;

// txtFind: every change by the user seeks the text typed so far; Enter accepts, Esc abandons.
class FindBox : public qeltextbox {
    Q_OBJECT

public:
    explicit FindBox(qelfindengine* engine);
    // With a key code: inserts that character at the cursor and seeks; the box takes the focus.
    Q_INVOKABLE void SetFocus(const QVariant& tnKeyCode = {}, const QVariant& tnShiftAltCtrl = {});
    // The seek after a change of the text by the user.
    void InteractiveChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    qelfindengine* m_engine;
    int m_lastKey = 0;
};

class qelFindEngineColumn : public qelColumn {
    Q_OBJECT

public:
    explicit qelFindEngineColumn(QObject* parent = nullptr) : qelColumn(parent) {}
    // ARGS: the field name, the header text, the width in pixels, the column's number.
    bool Init(const QVariantList& args) override;
    // A key typed in the grid: handed to the find box.
    Q_INVOKABLE void KeyPress(int nKeyCode, int nShiftAltCtrl = 0);

    QString field() const { return m_field; }
    int columnWidth() const { return m_width; }
    int number() const { return m_number; }

private:
    QString m_field;
    int m_width = 0;
    int m_number = 0;
};

class qelfindengine : public qelcontainer {
    Q_OBJECT
    Q_PROPERTY(int nCurrentRecord MEMBER m_nCurrentRecord)
    Q_PROPERTY(QVariantList aColumns MEMBER m_aColumns)

public:
    explicit qelfindengine(QWidget* parent = nullptr);

    // Builds the columns and order buttons from TACOLUMNS, takes the first order and goes to the
    // window's cInitialRecord.
    Q_INVOKABLE void Setup(const QVariantList& taColumns);
    // The search list in the order of column row TNORDER; the find box emptied and focused.
    Q_INVOKABLE void SetOrder(int tnOrder);
    // The primarykey of the current record of the search list ("" when there is none).
    Q_INVOKABLE QVariant GetValue() const;

    // Seeks TEXT (trimmed, upper-cased) with near seeking; past the end, the last record.
    void seekText(const QString& text);
    // Runs the window's Enter() or Escape().
    void accept();
    void abandon();

    qelgrid* grid() const { return m_grid; }
    FindBox* findBox() const { return m_find; }
    qeloptiongroup* orderGroup() const { return m_order; }
    // The search list's work area (null when it is not open).
    engine::WorkArea* searchArea() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString searchAlias() const;
    // The current row on the record pointer, and nCurrentRecord.
    void showPointer();

    int m_nCurrentRecord = 0;
    QVariantList m_aColumns;
    qelgrid* m_grid;
    qellabel* m_label;
    qeloptiongroup* m_order;
    FindBox* m_find;
};

class qelfindrecord : public qelform {
    Q_OBJECT
    Q_PROPERTY(QString cSearchAlias MEMBER m_cSearchAlias)
    Q_PROPERTY(QString cPrimaryKey MEMBER m_cPrimaryKey)
    Q_PROPERTY(QString cInitialRecord MEMBER m_cInitialRecord)
    Q_PROPERTY(bool lSuccess MEMBER m_lSuccess)

public:
    explicit qelfindrecord(QWidget* parent = nullptr);
    // ARGS: tcInitialRecord. Refused when GetRecordList answers 0 or less.
    bool Init(const QVariantList& args) override;
    // Fills TACOLUMNS with the column rows, prepares the search list and answers its number of
    // records. Nothing here: 0.
    virtual int GetRecordList(QVariantList& taColumns) { return 0; }
    // OK: the window's value becomes the chosen key. Cancel: an empty text.
    Q_INVOKABLE void Enter();
    Q_INVOKABLE void Escape();

    qelfindengine* engine() const { return m_engine; }

protected:
    QString m_cSearchAlias;
    QString m_cPrimaryKey;
    QString m_cInitialRecord;
    bool m_lSuccess = false;

private:
    qelfindengine* m_engine;
};

}  // namespace ui::controls
