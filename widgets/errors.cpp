/*
 * Shows error boxes, runs message boxes modally and turns exceptions from event handlers into the
 * default error box. An installed hook is consulted by both ExecMessageBox and the background box,
 * and then neither puts its box on screen.
 */
#include "widgets/errors.h"

#include "system/placement.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProxyStyle>

#include <new>

namespace {
MessageBoxHook& messageBoxHook()
{
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    messageBoxHook() = std::move(hook);
}

QAbstractButton* ExecMessageBox(QMessageBox& box)
{
    if (messageBoxHook()) {
        QAbstractButton* pressed = messageBoxHook()(box);
        return pressed ? pressed : box.escapeButton();
    }
    box.exec();
    return box.clickedButton();
}

namespace {
// The layout that puts the accepting button first, then the rejecting one.
class AddedOrderStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonLayout)
            return QDialogButtonBox::WinLayout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

void KeepButtonOrder(QMessageBox& box)
{
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) {
        auto* style = new AddedOrderStyle;
        // setStyle does not take ownership, so the style is parented to the button box and dies
        // with it.
        style->setParent(buttons);
        buttons->setStyle(style);
    }
}

void ShowDefaultErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf16(ApplicationTitle), message + u'.',
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    ExecMessageBox(box);
}

void ShowBackgroundErrorBox(QWidget* window, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf16(ApplicationTitle),
                                message + u'.', QMessageBox::Ok, window);
    if (messageBoxHook()) {
        // The box is never shown here, so no close event would delete it; the hook must not keep
        // the reference.
        messageBoxHook()(*box);
        delete box;
        return;
    }
    // The function returns while the box is still open, so the box has to delete itself on
    // closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    PlaceBeside(box, window);
    box->show();
}

void Guard(QWidget* parent, const std::function<void()>& handler)
{
    try {
        // Exceptions other than the two types caught below pass on to the caller.
        handler();
    } catch (const TError& error) {
        ShowDefaultErrorBox(parent, error.Message());
    } catch (const std::bad_alloc&) {
        // No full stop here, because ShowDefaultErrorBox appends one.
        ShowDefaultErrorBox(parent, QStringLiteral("メモリが不足しています"));
    }
}
