#pragma once

class TMainForm;

// Saves the settings before the program ends on SIGTERM, SIGHUP or SIGINT, and when the
// desktop session ends, as closing the window would.
void InstallShutdownSaving(TMainForm* form);
