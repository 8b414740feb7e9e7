#include "errors/fake_error_dialog_test.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "framework/factory.h"

namespace errors::test {

KES_REGISTER_CLASS(FakeErrorMessage, "errortest");

DialogLog& dialogLog() {
    static DialogLog log;
    return log;
}

bool FakeMessageBox::SetValue(const QVariant& v) {
    dialogLog().message = v.toString();
    return true;
}

FakeErrorMessage::FakeErrorMessage() {
    auto* box = new FakeMessageBox;
    box->setObjectName(QStringLiteral("edtMessage"));
    box->setParent(this);
}

bool FakeErrorMessage::Init(const QVariantList& args) {
    ++dialogLog().created;
    dialogLog().showDebug = args.value(0).toBool();
    return true;
}

void FakeErrorMessage::setCaption(const QString& c) {
    m_caption = c;
    dialogLog().caption = c;
}

void FakeErrorMessage::Show(int style) {
    dialogLog().shownStyle = style;
    m_answer = dialogLog().answers.isEmpty() ? QString() : dialogLog().answers.takeFirst();
}

}  // namespace errors::test
