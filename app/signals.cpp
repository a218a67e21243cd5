#include "app/signals.h"

#include "app/main.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

class SessionManagerEnd final : public TSessionEnd {
public:
    explicit SessionManagerEnd(QSessionManager& manager) : m_manager(manager) {}
    bool AllowsInteraction() override { return m_manager.allowsInteraction(); }
    void Cancel() override { m_manager.cancel(); }
    void Release() override { m_manager.release(); }

private:
    QSessionManager& m_manager;
};

void onSignalCaught(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop, which does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

TShutdownSaving::TShutdownSaving()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = onSignalCaught;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}

void TShutdownSaving::SetForm(TMainForm* form)
{
    m_form = form;
    // Logging off or shutting down: save while the session manager still waits for us, and
    // stay: the user may yet cancel the logout.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, form, [form](QSessionManager& manager) {
        SessionManagerEnd session(manager);
        form->SaveForSession(session);
    });
    if (m_pending)
        onSignal();
}

void TShutdownSaving::onSignal()
{
    if (!m_form) {
        // The window is still being made: a box it shows on the way (a file that cannot be
        // read) ends now, and the save and the end follow once the window exists.
        m_pending = true;
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->done(QDialog::Rejected);
        return;
    }
    m_form->SaveAndQuit();
}
