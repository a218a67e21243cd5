/*
 * Hands Qt each accessibility factory once and finds an accessible child by screen position.
 */
#include "widgets/accessible.h"

#include <QList>

void InstallAccessibleFactory(QAccessible::InterfaceFactory factory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    installed.append(factory);
    QAccessible::installFactory(factory);
}

QAccessibleInterface* AccessibleChildAt(const QAccessibleInterface* parent, int x, int y)
{
    // Children are tried in index order, so where rectangles overlap the lowest index wins.
    for (int i = 0; i < parent->childCount(); ++i)
        if (QAccessibleInterface* child = parent->child(i); child && child->rect().contains(x, y))
            return child;
    return nullptr;
}
