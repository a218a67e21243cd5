// How the window's controls present themselves to assistive technology (a screen reader over
// AT-SPI, through Qt's accessibility): the window as a frame named by its caption with only the
// controls that are shown, page buttons that switch the page from their action too, tag
// buttons described by the text they would copy, and actions that return at once.
#include "app/main.h"

#include "platform/speedbutton.h"
#include "platform/spinedit.h"
#include "tags/colorpanel.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>

namespace {
// The main window: a frame, whose children are the controls shown. The store lists and the
// staging fields are never shown, and the list or the panel is hidden by the page shown.
class MainFormAccessible : public QAccessibleWidget {
public:
    explicit MainFormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> children = shown();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shown() const
    {
        QList<QAccessibleInterface*> children;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child && child->object() && child->object()->isWidgetType() &&
                static_cast<QWidget*>(child->object())->isVisible())
                children << child;
        }
        return children;
    }
};

// Presses a control once the accessibility call has returned: a press that opens a modal
// dialog must not hold the screen reader's call until the dialog closes.
void pressLater(QObject* control, std::function<void()> press)
{
    QMetaObject::invokeMethod(control, std::move(press), Qt::QueuedConnection);
}

// A speed button: a push button, or a radio button for the page buttons, which are one group
// of which one is down. Its action presses it (a page button's switches the page).
class SpeedButtonAccessible : public QAccessibleWidget {
public:
    explicit SpeedButtonAccessible(TSpeedButton* button) : QAccessibleWidget(button) {}

    QAccessible::Role role() const override
    {
        return button()->isCheckable() ? QAccessible::RadioButton : QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        // A tag button is described by the text it would copy now; an empty one is said in
        // words, since a screen reader says nothing for an empty description.
        if (t == QAccessible::Description && MainForm)
            if (const QString tag = MainForm->TagText(button()); !tag.isNull())
                return tag.isEmpty() ? QStringLiteral("空の文字列") : tag;
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction() || action == toggleAction())
            pressLater(button(), [b = button()] { b->click(); });
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TSpeedButton* button() const { return static_cast<TSpeedButton*>(widget()); }
};

// The colour swatch: a button that opens the colour dialog, described by its colour text.
class ColorPanelAccessible : public QAccessibleWidget {
public:
    explicit ColorPanelAccessible(TColorPanel* panel)
        : QAccessibleWidget(panel, QAccessible::Button)
    {
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            pressLater(widget(), [p = static_cast<TColorPanel*>(widget())] { p->Press(); });
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    if (auto* form = qobject_cast<TMainForm*>(object))
        return new MainFormAccessible(form);
    if (auto* button = qobject_cast<TSpeedButton*>(object))
        return new SpeedButtonAccessible(button);
    if (auto* panel = qobject_cast<TColorPanel*>(object))
        return new ColorPanelAccessible(panel);
    return nullptr;
}
} // namespace

void TMainForm::installAccessibleFactory()
{
    // Before any control exists: a control's first accessible interface is kept for its life.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

void TMainForm::createAccessibility()
{
    // The tag buttons' descriptions follow what they would copy (the colour tells itself; the
    // panel's boxes are connected when it is made).
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &TMainForm::describeTagButtons);
}

void TMainForm::describeTagButtons()
{
    if (!ItemPanel || !QAccessible::isActive())
        return;
    for (TSpeedButton* button : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4,
                                 SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8}) {
        QAccessibleEvent event(button, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}
