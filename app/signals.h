#pragma once

#include <QObject>

class TMainForm;

// Saves the settings before the program ends on SIGTERM, SIGHUP or SIGINT, and when the desktop
// session ends, as closing the window would. The signals are caught from the moment this is
// made; one that comes before the window exists is handled once the event loop runs.
class TShutdownSaving : public QObject {
    Q_OBJECT
public:
    TShutdownSaving();
    void SetForm(TMainForm* form);

private:
    void onSignal();

    TMainForm* m_form = nullptr;
    bool m_pending = false;
};
