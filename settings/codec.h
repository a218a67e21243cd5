#pragma once

#include "settings/settingsdata.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The settings file's format, in one place: its bytes into the settings and back, the window's
// place and size included. Nothing above settings/ sees its sections or keys.

// The window's outer place and size as the file gives them; a figure the file lacks, or gives
// in a form that fails its read, is empty.
struct TStoredPlace {
    std::optional<int32_t> left, top, width, height;
};

struct TDecodedSettings {
    LoadedSettings settings;
    TStoredPlace place;
    bool hasSection = false;  // the program's section is there at all
    bool undecodable = false; // some line was neither UTF-8 nor Shift-JIS
};
// `path` names the file in what the reading says.
TDecodedSettings DecodeSettings(const QString& path, const QByteArray& bytes,
                                MissingPhrases missing = MissingPhrases::Empty);

struct TEncodedSettings {
    QByteArray bytes;
    bool validUtf8 = true; // no line of it kept as undecodable bytes
};
// The file `current` holds with `settings` written into it; every line the program does not
// write stays as it was. `previous`: the settings `current` was written from by this program
// (the bytes then need no check, and only what changed since is written; the outcome is the
// same).
TEncodedSettings EncodeSettings(const QString& path, const QByteArray& current,
                                const StoredSettings& settings,
                                const StoredSettings* previous = nullptr,
                                bool currentValidUtf8 = false);
