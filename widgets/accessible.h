#pragma once

#include <QAccessible>
#include <QAccessibleInterface>

// Gives Qt `factory` once, however many controls ask for it: Qt keeps every factory it is given
// and asks each of them for every object. Called before the first control it serves is made: a
// control's first accessible interface is kept for its life.
void InstallAccessibleFactory(QAccessible::InterfaceFactory factory);

// A factory for one kind of control: `Interface` made for each `Control`.
template <class Control, class Interface>
QAccessibleInterface* AccessibleFor(const QString&, QObject* object)
{
    if (auto* control = qobject_cast<Control*>(object))
        return new Interface(control);
    return nullptr;
}

// The child of `parent` whose rectangle holds the point (in screen coordinates), or null.
QAccessibleInterface* AccessibleChildAt(const QAccessibleInterface* parent, int x, int y);
