#include "widgets/popupmenu.h"

#include "widgets/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspi_constant_mappings_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

#include <map>

namespace {
class MenuAccessible;

// Qt's bridge to the screen readers knows no tickable menu item: a box is all it has, and a
// screen reader gives a box no place in its menu. The bridge is given the role, where it runs.
QAccessible::Role tickableItemRole()
{
    // The first of the roles Qt leaves to programs (a value above it is no Role at all).
    constexpr QAccessible::Role tickable = QAccessible::UserRole;
    static bool known = false;
    if (!known) {
        // The platform's own bridge, where it is the one to the screen readers (offscreen has
        // another).
        QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
        auto* bridge =
            platform ? dynamic_cast<QSpiAccessibleBridge*>(platform->accessibility()) : nullptr;
        if (!bridge)
            return QAccessible::CheckBox;
        auto& roles = const_cast<QSpiAccessibleBridge::SpiRoleMapping&>(bridge->spiRoleNames());
        roles.insert(tickable,
                     RoleNames(ATSPI_ROLE_CHECK_MENU_ITEM, QStringLiteral("check menu item"),
                               QSpiAccessibleBridge::tr("check menu item")));
        known = true;
    }
    return tickable;
}

// One item of the menu; it has no object of its own (as a list's rows have none).
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(TPopupMenu* menu, QAction* action) : m_menu(menu), m_action(action) {}

    bool isValid() const override { return m_menu && m_action; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_menu ? QAccessible::queryAccessibleInterface(m_menu.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            QString name = m_action->text();
            // "&" marks the mnemonic; "&&" is an ampersand.
            for (qsizetype i = 0; i < name.size(); ++i)
                if (name.at(i) == u'&')
                    name.remove(i, 1);
            return name;
        }
        case QAccessible::Accelerator:
            return m_action->shortcut().toString(QKeySequence::NativeText);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect place = m_menu->actionGeometry(m_action);
        return QRect(m_menu->mapToGlobal(place.topLeft()), place.size());
    }
    QAccessible::Role role() const override
    {
        if (m_action && m_action->isSeparator())
            return QAccessible::Separator;
        // A screen reader says no state for a plain menu item.
        return m_action && m_action->isCheckable() ? tickableItemRole() : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !m_action->isVisible() || !m_menu->isVisible();
        s.disabled = !m_action->isEnabled();
        if (!m_action->isSeparator()) {
            s.focusable = !s.disabled;
            s.focused = m_menu->isVisible() && m_menu->activeAction() == m_action;
            s.checkable = m_action->isCheckable();
            s.checked = m_action->isChecked();
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && !m_action->isSeparator() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid() || !m_action->isEnabled())
            return;
        m_menu->hide();
        m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name != pressAction() || !isValid())
            return {};
        // Read by the screen reader as mnemonic;path;accelerator.
        const QKeySequence mnemonic = QKeySequence::mnemonic(m_action->text());
        return {TPopupMenu::AcceleratorName(mnemonic), QString(),
                TPopupMenu::AcceleratorName(m_action->shortcut())};
    }

private:
    QPointer<TPopupMenu> m_menu;
    QPointer<QAction> m_action;
};

// The menu, whose children are its items in the order of its actions (the order in which the
// menu tells of its current item), and whose parent is its window.
class MenuAccessible : public QAccessibleWidget {
public:
    explicit MenuAccessible(TPopupMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}
    ~MenuAccessible() override
    {
        for (const auto& [action, id] : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }

    QAccessible::State state() const override
    {
        // The menu has the keys while it is open; the item an arrow key came to has them then.
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        s.focused = widget()->isVisible() && !static_cast<QMenu*>(widget())->activeAction();
        return s;
    }
    QAccessibleInterface* parent() const override
    {
        QWidget* owner = widget()->parentWidget();
        return owner ? QAccessible::queryAccessibleInterface(owner) : QAccessibleWidget::parent();
    }
    int childCount() const override { return int(widget()->actions().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAction*> actions = widget()->actions();
        if (index < 0 || index >= actions.size())
            return nullptr;
        QAction* action = actions.at(index);
        auto known = m_items.find(action);
        if (known == m_items.end()) {
            auto* item = new MenuItemAccessible(static_cast<TPopupMenu*>(widget()), action);
            known = m_items.emplace(action, QAccessible::registerAccessibleInterface(item)).first;
        }
        return QAccessible::accessibleInterface(known->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return AccessibleChildAt(this, x, y);
    }
    QAccessibleInterface* focusChild() const override
    {
        const int at =
            int(widget()->actions().indexOf(static_cast<QMenu*>(widget())->activeAction()));
        return at >= 0 ? child(at) : nullptr;
    }

private:
    mutable std::map<QAction*, QAccessible::Id> m_items;
};

} // namespace

TPopupMenu::TPopupMenu(QWidget* parent) : QMenu(parent)
{
    InstallAccessibleFactory(AccessibleFor<TPopupMenu, MenuAccessible>);
}

void TPopupMenu::Announce()
{
    if (!QAccessible::isActive() || !isVisible())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

QString TPopupMenu::AcceleratorName(const QKeySequence& keys)
{
    if (keys.isEmpty())
        return {};
    const QKeyCombination first = keys[0];
    QString name;
    const Qt::KeyboardModifiers mods = first.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        name += QStringLiteral("<Control>");
    if (mods & Qt::AltModifier)
        name += QStringLiteral("<Alt>");
    if (mods & Qt::ShiftModifier)
        name += QStringLiteral("<Shift>");
    switch (first.key()) {
    case Qt::Key_Insert: return name + QStringLiteral("Insert");
    case Qt::Key_Delete: return name + QStringLiteral("Delete");
    default: break;
    }
    const QString key = QKeySequence(first.key()).toString(QKeySequence::PortableText);
    // Letters by their key names, which are lower case.
    return name + (key.size() == 1 ? key.toLower() : key);
}
