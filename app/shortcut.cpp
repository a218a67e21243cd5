// The key that brings the window forward from anywhere in the session: the popup menu's
// dialog, the binding kept in the settings, and the window coming forward, as for a second start.
#include "app/main.h"

#include "system/globalshortcut.h"
#include "system/x11activation.h"
#include "widgets/errors.h"
#include "widgets/popupmenu.h"
#include "widgets/shortcutdialog.h"

#include <QAction>
#include <QGuiApplication>
#include <QWindow>

void TMainForm::ComeForward(const QByteArray& token, quint32 userTime)
{
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    if (!ActivateOnX11(windowHandle(), token, userTime))
        activateWindow();
}

TGlobalShortcut* TMainForm::globalShortcut()
{
    if (!m_globalShortcut) {
        m_globalShortcut = new TGlobalShortcut(this);
        connect(m_globalShortcut, &TGlobalShortcut::Pressed, this,
                [this](quint32 time) { ComeForward({}, time); });
    }
    return m_globalShortcut;
}

QString TMainForm::parentWindowName() const
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
               ? QStringLiteral("x11:%1").arg(winId(), 0, 16)
               : QString();
}

void TMainForm::applyShortcut(const QString& keys)
{
    if (keys == m_shortcutKeys && m_shortcutBound)
        return;
    m_shortcutKeys = keys;
    // Bound once the window is up (the desktop may be asked over the bus), and not at all
    // where none was ever set.
    if (!m_lookedAtStart || (keys.isEmpty() && !m_globalShortcut))
        return;
    m_shortcutBound = true;
    const std::optional<TKeyCombo> combo = TKeyCombo::FromText(keys);
    globalShortcut()->Bind(combo, parentWindowName(), false, [this, keys](const QString& error) {
        if (!error.isEmpty() && keys == m_shortcutKeys)
            ShowBackgroundErrorBox(this, QStringLiteral("ショートカットキー: ") + error);
    });
}

void TMainForm::ShortcutClick()
{
    TGlobalShortcut& shortcut = *globalShortcut();
    const TGlobalShortcut::Way way = shortcut.FindWay();
    const std::optional<TKeyCombo> current = TKeyCombo::FromText(m_shortcutKeys);
    QString where;
    switch (way) {
    case TGlobalShortcut::Way::X11:
        where = QStringLiteral("どのウィンドウからでも、このキーで Tolvaren が前に出ます。");
        // Let go of while the dialog is open, so that the field can take the same keys.
        shortcut.Bind(std::nullopt, {}, false, [](const QString&) {});
        break;
    case TGlobalShortcut::Way::Portal:
        where = QStringLiteral(
            "キーはデスクトップに登録され、デスクトップのショートカット設定で変えることもできます。");
        break;
    case TGlobalShortcut::Way::Gnome:
        where = QStringLiteral(
            "GNOME のキーボード設定に「Tolvaren」という名前のショートカットとして追加します。");
        break;
    case TGlobalShortcut::Way::None: where = TGlobalShortcut::ElsewhereHint(); break;
    }
    TShortcutDialog dialog(this, current, where, way != TGlobalShortcut::Way::None);
    const bool chosen = dialog.exec() == QDialog::Accepted && way != TGlobalShortcut::Way::None;
    const std::optional<TKeyCombo> keys = chosen ? dialog.Chosen() : current;
    if (!chosen) {
        if (way == TGlobalShortcut::Way::X11)
            shortcut.Bind(current, {}, false, [](const QString&) {});
        return;
    }
    const QString text = keys ? keys->Text() : QString();
    shortcut.Bind(keys, parentWindowName(), true,
                  [this, keys, current, text](const QString& error) {
                      if (!error.isEmpty()) {
                          // The keys before stay, as they were.
                          if (globalShortcut()->FindWay() == TGlobalShortcut::Way::X11)
                              globalShortcut()->Bind(current, {}, false, [](const QString&) {});
                          ShowDefaultErrorBox(this, error);
                          return;
                      }
                      m_shortcutBound = true;
                      if (m_shortcutKeys != text) {
                          m_shortcutKeys = text;
                          SettingsChanged();
                      }
                      showNote(QStringLiteral("ショートカットキー: ") +
                               (keys ? keys->Shown() : QStringLiteral("なし")));
                  });
}
