#pragma once

#include "system/keycombo.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// A key combination grabbed on the X root window: pressed in any window of the X session, it
// comes to this program with the time of the press. The grab holds with Caps Lock and Num Lock
// on or off.
class TX11Shortcut : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Empty where the program does not run on X11.
    static std::unique_ptr<TX11Shortcut> Create();
    ~TX11Shortcut() override;

    // Grabs `combo` in place of what was grabbed before (none: lets go). Returns the reason
    // where it cannot: another program holds the combination, or the keyboard has no such key.
    // Nothing is grabbed then.
    QString Grab(const std::optional<TKeyCombo>& combo);

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

signals:
    // The combination was pressed, at that X time.
    void Pressed(quint32 time);

private:
    TX11Shortcut(void* connection, quint32 root);
    void release();

    void* m_connection;
    quint32 m_root;
    std::vector<quint8> m_keycodes; // grabbed, each with every lock variant of m_modifiers
    quint16 m_modifiers = 0;
    quint16 m_locks = 0; // Caps Lock's and Num Lock's bits, which a press may have or not
    std::vector<quint16> m_variants;
};
