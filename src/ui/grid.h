// Grids of the framework: qelgrid with its columns qelColumn and their headers qelHeader.
#pragma once

#include <QPointer>
#include <QTableWidget>
#include <QVariant>

#include "ui/control_base.h"
#include "ui/qeltextbox.h"

namespace ui {

class qelgrid;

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
    // Evaluates cHeaderClickMethod when it is not empty.
    Q_INVOKABLE void Click();
    // Evaluates cUpdateExpression when it is not empty and passes the result to SetValue.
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

private:
    qelHeader* m_header;
    QPointer<qeltextbox> m_text;
};

class qelgrid : public QTableWidget, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(bool lRefreshColumns MEMBER m_lRefreshColumns)
    Q_PROPERTY(int ColumnCount READ columnCount)

public:
    static constexpr int kRowHeight = 17;

    explicit qelgrid(QWidget* parent = nullptr);
    // Colours the headers.
    bool Init(const QVariantList& args) override;
    // Adds a column and answers it.
    qelColumn* addColumn(const QString& name, const QString& caption);
    qelColumn* column(int number) const;  // 1-based
    // Every header gets WindowsForeColor(1, 2) on WindowsBackColor(1, 2) of the form's colours.
    Q_INVOKABLE void ColorHeader();
    // With lRefreshColumns refreshes every column; then colours the headers again.
    Q_INVOKABLE void Refresh();
    Q_INVOKABLE void Release();
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }

    // Shows HEADER's caption and colours in its column (called by the header).
    void showHeader(const qelHeader* header);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QList<qelColumn*> m_columns;
    bool m_lRefreshColumns = false;
};

}  // namespace ui
