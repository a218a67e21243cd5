// How the window's controls present themselves to assistive technology (a screen reader over
// AT-SPI, through Qt's accessibility): the window as a frame named by its caption with only the
// controls that are shown, page buttons that switch the page from their action too, tag
// buttons described by the text they would copy, and actions that return at once.
#include "app/main.h"

#include "tags/colorpanel.h"
#include "widgets/accessible.h"
#include "widgets/popupmenu.h"
#include "widgets/speedbutton.h"
#include "widgets/spinedit.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <algorithm>
#include <array>

namespace {
// The three page buttons as one group, so that a screen reader counts a button's place among
// them ("1 of 3"), not among every control of the window. The buttons stay the window's own
// widgets; only their accessible parent is this group.
class PageGroupAccessible : public QAccessibleInterface {
public:
    explicit PageGroupAccessible(TMainForm* form) : m_form(form) {}

    bool isValid() const override { return m_form; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_form ? m_form->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return AccessibleChildAt(this, x, y);
    }
    QAccessibleInterface* parent() const override
    {
        return m_form ? QAccessible::queryAccessibleInterface(m_form.data()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        return m_form && index >= 0 && index < childCount()
                   ? QAccessible::queryAccessibleInterface(buttons()[index])
                   : nullptr;
    }
    int childCount() const override { return m_form ? int(PageCount + 1) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto all = buttons();
        const auto at = std::find(all.begin(), all.end(), child ? child->object() : nullptr);
        return at == all.end() ? -1 : int(at - all.begin());
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("ページ切り替え") : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        QRect united;
        for (int i = 0; i < childCount(); ++i)
            united |= child(i)->rect();
        return united;
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_form || !m_form->ViewButtons().front()->isVisible();
        return s;
    }

    std::array<QObject*, PageCount + 1> buttons() const
    {
        std::array<QObject*, PageCount + 1> all;
        const auto views = m_form->ViewButtons();
        std::copy(views.begin(), views.end(), all.begin());
        return all;
    }

private:
    QPointer<TMainForm> m_form;
};

// The main window: a frame, whose children are the controls shown. The store lists and the
// staging fields are never shown, and the list or the panel is hidden by the page shown. The
// page buttons are shown as their group.
class MainFormAccessible : public QAccessibleWidget {
public:
    explicit MainFormAccessible(TMainForm* form)
        : QAccessibleWidget(form, QAccessible::Window), m_pages(new PageGroupAccessible(form))
    {
        QAccessible::registerAccessibleInterface(m_pages);
    }
    ~MainFormAccessible() override
    {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_pages));
    }

    PageGroupAccessible* Pages() const { return m_pages; }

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
        const auto pages = m_pages->buttons();
        QList<QAccessibleInterface*> children;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (!child || !child->object() || !child->object()->isWidgetType() ||
                !static_cast<QWidget*>(child->object())->isVisible())
                continue;
            if (child->object() == pages.front())
                children << m_pages; // the group stands where its first button does
            else if (std::find(pages.begin(), pages.end(), child->object()) == pages.end())
                children << child;
        }
        // The popup menu is the window's own while it is open: its parent knows it as a child.
        auto* form = static_cast<TMainForm*>(widget());
        if (form->PopupMenu && form->PopupMenu->isVisible())
            children << QAccessible::queryAccessibleInterface(form->PopupMenu);
        return children;
    }

    PageGroupAccessible* m_pages;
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
    QAccessibleInterface* parent() const override
    {
        if (button()->isCheckable())
            if (auto* form = qobject_cast<TMainForm*>(button()->parentWidget()))
                return static_cast<MainFormAccessible*>(QAccessible::queryAccessibleInterface(form))
                    ->Pages();
        return QAccessibleWidget::parent();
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
    InstallAccessibleFactory(accessibleFor);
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
