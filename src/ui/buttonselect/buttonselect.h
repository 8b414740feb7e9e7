// The class library buttonselect: selection controls that show a chosen value in a text box,
// with a "..." button that opens a dialog to choose it (a date from a calendar window, a file, a
// directory), and the modal window that asks for a directory.
//
//   auto* form = createObject("buttonselect,qelDirectorySelectForm", {caption, icon});
//   Show() it (modal); when it still exists the user pressed OK: read GetValue(), Release().
#pragma once

#include <QDate>

#include "ui/buttonselect/selection_base.h"
#include "ui/qelform.h"

class QCalendarWidget;

namespace ui::buttonselect {

using selection::qelellipsisbutton;

// The value is stored as given and shown formatted by its type (cFormatString: the display
// pattern of numbers and dates).
class qelbuttonselect : public selection::SelectionBase {
    Q_OBJECT
    Q_PROPERTY(QString cFormatString MEMBER m_cFormatString)

public:
    explicit qelbuttonselect(QWidget* parent = nullptr);
    bool SetValue(const QVariant& txValue) override;
    // The text shown for VALUE with the display pattern FORMAT.
    static QString shownText(const QVariant& value, const QString& format);

protected:
    QString m_cFormatString;
};

// A date chosen from the calendar window placed under the control.
class qeldateselect : public qelbuttonselect {
    Q_OBJECT

public:
    explicit qeldateselect(QWidget* parent = nullptr);
    void SelectClick() override;
};

// A file chosen with the file-open dialog; the box's tool tip describes the file.
class qelfileselect : public qelbuttonselect {
    Q_OBJECT
    Q_PROPERTY(QString cDialogText MEMBER m_cDialogText)
    Q_PROPERTY(QString cExtensions MEMBER m_cExtensions)
    Q_PROPERTY(QString cSelectCaption MEMBER m_cSelectCaption)
    Q_PROPERTY(int nButtonType MEMBER m_nButtonType)

public:
    explicit qelfileselect(QWidget* parent = nullptr);
    bool SetValue(const QVariant& txValue) override;
    void SelectClick() override;
    // "name:     Size: 1,234 bytes     Modified: 03/05/2001 10:20:30" for an existing file,
    // else empty.
    static QString describeFile(const QString& path);

protected:
    QString m_cDialogText = QStringLiteral("Open:");
    QString m_cExtensions;
    QString m_cSelectCaption = QStringLiteral("File:");
    int m_nButtonType = 0;
};

// A directory chosen with the directory dialog; the value ends in a backslash.
class qeldirectoryselect : public qelbuttonselect {
    Q_OBJECT

public:
    explicit qeldirectoryselect(QWidget* parent = nullptr);
    void SelectClick() override;
    // SetValue with the value trimmed of spaces and ending in one backslash.
    Q_INVOKABLE void AddBackslash();
};

// The embedded calendar with the three integer properties of the date shown.
class CalendarControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int month READ month WRITE setMonth)
    Q_PROPERTY(int day READ day WRITE setDay)
    Q_PROPERTY(int year READ year WRITE setYear)

public:
    explicit CalendarControl(QWidget* parent = nullptr);
    int month() const { return m_month; }
    int day() const { return m_day; }
    int year() const { return m_year; }
    void setMonth(int month);
    void setDay(int day);
    void setYear(int year);
    QCalendarWidget* widget() const { return m_calendar; }

private:
    void showDate();

    QCalendarWidget* m_calendar;
    int m_month;
    int m_day;
    int m_year;
};

// "Choose a date": created with a date (today otherwise); OK makes the value the date shown,
// Cancel the starting date. Both only hide the window: its creator reads it and releases it.
class qelDateSelectCalendar : public qelform {
    Q_OBJECT
    Q_PROPERTY(QDate dOriginalDate MEMBER m_dOriginalDate)

public:
    explicit qelDateSelectCalendar(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
    // Cannot be closed by the user.
    bool QueryUnload() override { return false; }
    Q_INVOKABLE void OkClick();
    Q_INVOKABLE void CancelClick();
    CalendarControl* calendar() const { return m_calendar; }
    // Where the window goes when it is shown: TOPLEFT in the main window, or centred in it when
    // it would reach past its bottom or right edge.
    void placeAt(const QPoint& topLeft);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QDate m_dOriginalDate;
    CalendarControl* m_calendar;
    QPoint m_requestedPos;
    bool m_placeRequested = false;
};

// The modal window that asks for a directory. OK: the value becomes the directory control's
// value trimmed; Cancel hides and releases the window.
class DirectoryFormBase : public qelform {
    Q_OBJECT

public:
    // CONTROL: the directory control (typing allowed); CANCELNAME: the name of the cancel button.
    DirectoryFormBase(selection::SelectionBase* control, const QString& cancelName,
                      QWidget* parent);
    // ARGS: tcCaption, tcIcon (both optional).
    bool Init(const QVariantList& args) override;
    Q_INVOKABLE void OkClick();

private:
    selection::SelectionBase* m_control;
};

class qelDirectorySelectForm : public DirectoryFormBase {
    Q_OBJECT

public:
    explicit qelDirectorySelectForm(QWidget* parent = nullptr);
};

}  // namespace ui::buttonselect
