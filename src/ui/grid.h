// Grids of the framework: qelgrid with its columns qelColumn and their headers qelHeader.
//
// A grid shows the records of the work area named in RecordSource, in the area's current order
// and without the records the area hides (deleted ones with SET DELETED ON, those outside the
// filter); each column shows its ControlSource expression. The grid reads only the rows on
// screen (ui/record_model.h). The current row follows the record pointer and the pointer
// follows the current row. The work area is looked up in the workspace of the form the grid
// sits on, or in the session given with setSession.
#pragma once

#include <QPointer>
#include <QTableView>
#include <QVariant>

#include "ui/control_base.h"
#include "ui/qeltextbox.h"

namespace engine {
class Session;
}

namespace ui {

class qelgrid;
class RecordGridModel;

// A column's header. Its value shows as the caption; a null value shows "NA".
class qelHeader : public QObject, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(QString cHeaderClickMethod MEMBER m_cHeaderClickMethod)
    Q_PROPERTY(QString cUpdateExpression MEMBER m_cUpdateExpression)

public:
    explicit qelHeader(QObject* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    // Evaluates cHeaderClickMethod when it is not empty; a failure goes to Error.
    Q_INVOKABLE void Click();
    // Evaluates cUpdateExpression when it is not empty and passes the result to SetValue; a
    // failure goes to Error and leaves the value.
    Q_INVOKABLE void Refresh();
    // One separator line: a header's menu always opens.
    void ShortcutMenu(QMenu& menu, const QString& tcMenuName) override;

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QColor foreColor() const { return m_fore; }
    QColor backColor() const { return m_back; }
    void setColors(const QColor& fore, const QColor& back);

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    void apply();

    QVariant m_value = QString();
    QString m_caption;
    QString m_cHeaderClickMethod;
    QString m_cUpdateExpression;
    QColor m_fore;
    QColor m_back;
};

class qelColumn : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QObject* hdrHeader READ header)
    Q_PROPERTY(QObject* txtText READ text)
    Q_PROPERTY(QString ControlSource READ controlSource WRITE setControlSource)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(int Width READ width WRITE setWidth)

public:
    explicit qelColumn(QObject* parent = nullptr);
    ~qelColumn() override;  // the text box has no widget parent of its own
    qelHeader* header() const { return m_header; }
    qeltextbox* text() const { return m_text; }
    // Refreshes every control of the column.
    Q_INVOKABLE void Refresh();
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }

    QString controlSource() const { return m_controlSource; }
    void setControlSource(const QString& source);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    int width() const;
    void setWidth(int width);

private:
    qelgrid* grid() const;

    qelHeader* m_header;
    QPointer<qeltextbox> m_text;
    QString m_controlSource;
    bool m_readOnly = false;
};

class qelgrid : public QTableView, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(bool lRefreshColumns MEMBER m_lRefreshColumns)
    Q_PROPERTY(int ColumnCount READ columnCount)
    Q_PROPERTY(QString RecordSource READ recordSource WRITE setRecordSource)
    Q_PROPERTY(int ActiveRow READ activeRow)

public:
    static constexpr int kRowHeight = 17;

    explicit qelgrid(QWidget* parent = nullptr);
    ~qelgrid() override;
    // Colours the headers, and binds the record source when one is set.
    bool Init(const QVariantList& args) override;
    // Adds a column and answers it.
    qelColumn* addColumn(const QString& name, const QString& caption);
    // Adds COLUMN, made elsewhere (a subclass created by name), as the last column; the grid
    // takes it over.
    qelColumn* addColumn(qelColumn* column);
    qelColumn* column(int number) const;  // 1-based
    int columnCount() const { return static_cast<int>(m_columns.size()); }
    // Every header gets WindowsForeColor(1, 2) on WindowsBackColor(1, 2) of the form's colours.
    Q_INVOKABLE void ColorHeader();
    // With lRefreshColumns refreshes every column; reads the rows again and puts the current
    // row on the record pointer; then colours the headers again.
    Q_INVOKABLE void Refresh();
    Q_INVOKABLE void Release() { releaseWidget(this); }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }

    QString recordSource() const { return m_recordSource; }
    // Binds the grid to the work area ALIAS ("" unbinds). Before the grid's Init (which its form
    // runs once the data environment has opened the tables) the binding waits for Init.
    void setRecordSource(const QString& alias);
    // The session whose work areas the record source names; null: the form's workspace.
    // REQUIRES: SESSION outlives the grid (or the next setSession).
    void setSession(engine::Session* session);
    // The current row, 1-based; 0 when none.
    int activeRow() const;
    RecordGridModel* recordModel() const { return m_model; }

    // Shows HEADER's caption and colours in its column (called by the header).
    void showHeader(const qelHeader* header);
    // Binds again after a column's source changed.
    void columnsChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Home and End (with or without Ctrl) go to the first and the last record; the last ones are
    // read from the bottom of the order when they are not known yet.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    engine::Session* session() const;
    // Rows found above the rows on screen keep the screen where it was.
    void keepScreen(int first, int last, bool inserted);
    void bindSource();
    void followPointer(int row);

    RecordGridModel* m_model;
    QList<qelColumn*> m_columns;
    bool m_lRefreshColumns = false;
    QString m_recordSource;
    engine::Session* m_session = nullptr;
    bool m_following = false;  // the current row is being put on the pointer
    bool m_initialised = false;
    int m_topRow = -1;  // the first row on screen before rows come in above it
};

}  // namespace ui
