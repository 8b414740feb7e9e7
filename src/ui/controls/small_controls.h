// Small classes of the controls library: qeldisplayseconds (a duration in seconds shown as
// hours, minutes and seconds), qelhelpbutton (opens the program's help), qeleditform (a
// read-only text window) and qelcategoryselect (a container for subclasses).
#pragma once

#include <QVariant>

#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"

namespace ui {
class qeleditbox;
}

namespace ui::controls {

class qeldisplayseconds : public qeltextboxnoedit {
    Q_OBJECT

public:
    explicit qeldisplayseconds(QWidget* parent = nullptr);
    // Null: "NA"; 0 or more seconds: "  h:mm:ss" (9 characters; longer from 1000 hours on);
    // anything else: nothing.
    void SetDisplayValue() override;
    static QString durationText(const QVariant& value);
};

class qelhelpbutton : public qelcommandbutton {
    Q_OBJECT
    Q_PROPERTY(QVariant nHelpTopicID READ nHelpTopicID WRITE setNHelpTopicID)

public:
    explicit qelhelpbutton(QWidget* parent = nullptr);
    // Opens the help file at the topic nHelpTopicID when it is a number, else at its default.
    void Click() override;
    QVariant nHelpTopicID() const { return m_nHelpTopicID; }
    void setNHelpTopicID(const QVariant& topic) { m_nHelpTopicID = topic; }

private:
    QVariant m_nHelpTopicID;
};

class qeleditform : public qelform {
    Q_OBJECT

public:
    explicit qeleditform(QWidget* parent = nullptr);
    // A text is shown; anything else is ignored.
    Q_INVOKABLE bool SetValue(const QVariant& txValue);

protected:
    // The box fills the window to 15 pixels from the right and 48 from the bottom; OK is
    // centred 34 pixels above the bottom edge.
    void resizeEvent(QResizeEvent* event) override;

private:
    qeleditbox* m_display;
    qelcommandbutton* m_ok;
};

class qelcategoryselect : public qelcontainer {
    Q_OBJECT

public:
    explicit qelcategoryselect(QWidget* parent = nullptr) : qelcontainer(parent) {}
};

}  // namespace ui::controls
