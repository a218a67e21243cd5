// The settings load when the main window is created, the save when it closes, and the saves in
// between: every change goes to disk at once, and a change made to the file outside the
// program comes back into the window.
#include "app/main.h"

#include "platform/colordialog.h"
#include "platform/errors.h"
#include "platform/listbox.h"
#include "platform/memo.h"
#include "settings/inifile.h"
#include "settings/store.h"
#include "tags/colorpanel.h"

#include <QCheckBox>
#include <QTimer>

void TMainForm::FormCreate()
{
    const TIniFile ini = m_store->Load();

    const QRect frame = storedGeometry();
    const auto left = ReadStoredInteger(ini, QStringLiteral("MainFormLeft"));
    const auto top = ReadStoredInteger(ini, QStringLiteral("MainFormTop"));
    const auto width = ReadStoredInteger(ini, QStringLiteral("MainFormWidth"));
    const auto height = ReadStoredInteger(ini, QStringLiteral("MainFormHeight"));
    applyLoadedGeometry(QRect(left.value_or(frame.left()), top.value_or(frame.top()),
                              width.value_or(frame.width()), height.value_or(frame.height())),
                        width.has_value(), height.has_value());
    m_lastStoredGeometry = geometryKey();

    const LoadedSettings loaded = ReadLoadedSettings(ini);
    ListBox1->Assign(loaded.page1);
    ListBox2->Assign(loaded.page2);
    CheckBox1->setChecked(loaded.stayOnTop.value_or(CheckBox1->isChecked()));
    if (loaded.colorLines) {
        ColorBuffer->Lines.append(*loaded.colorLines);
        ColorDialog->CustomColors = ColorBuffer->Lines;
    }
    PanelColor->SetColor(loaded.colorDef.value_or(PanelColor->Color()));

    ListBox->Assign(*ListBox1);
    PanelColor->SetCaption(IntToColor(PanelColor->Color()));
    ColorDialog->Color = PanelColor->Color();

    // Everything above went on with defaults; the file itself is kept until it can be read.
    if (m_store->Unreadable())
        throw TError(m_store->UnreadableMessage());
}

void TMainForm::FormClose()
{
    savePage();
    ColorBuffer->Lines = ColorDialog->CustomColors;
    const StoredSettings settings{storedGeometry(),       ListBox1->Items(),  ListBox2->Items(),
                                  CheckBox1->isChecked(), ColorBuffer->Lines, PanelColor->Color()};
    m_store->SaveNow(settings);
    m_lastStoredGeometry = geometryKey();
}

StoredSettings TMainForm::currentSettings() const
{
    // The store lists catch up with the visible list only on a page switch and at close; a
    // save in between takes the page shown from the visible list.
    return StoredSettings{storedGeometry(),
                          ListBox->Tag == 1 ? ListBox->Items() : ListBox1->Items(),
                          ListBox->Tag == 2 ? ListBox->Items() : ListBox2->Items(),
                          CheckBox1->isChecked(),
                          ColorDialog->CustomColors,
                          PanelColor->Color()};
}

void TMainForm::connectSaving()
{
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(0);
    connect(m_saveTimer, &QTimer::timeout, this, &TMainForm::saveInBackground);
    m_geometryTimer = new QTimer(this);
    m_geometryTimer->setSingleShot(true);
    m_geometryTimer->setInterval(400);
    connect(m_geometryTimer, &QTimer::timeout, this, &TMainForm::geometrySettled);

    QAbstractItemModel* phrases = ListBox->model();
    connect(phrases, &QAbstractItemModel::rowsInserted, this, &TMainForm::SettingsChanged);
    connect(phrases, &QAbstractItemModel::rowsRemoved, this, &TMainForm::SettingsChanged);
    connect(phrases, &QAbstractItemModel::modelReset, this, &TMainForm::SettingsChanged);
    connect(phrases, &QAbstractItemModel::dataChanged, this, &TMainForm::SettingsChanged);
    connect(CheckBox1, &QCheckBox::toggled, this, &TMainForm::SettingsChanged);

    connect(m_store, &TSettingsStore::saved, this, [this] { m_saveErrorShown = false; });
    connect(m_store, &TSettingsStore::saveFailed, this, &TMainForm::showBackgroundSaveError);
    connect(m_store, &TSettingsStore::changedOnDisk, this, &TMainForm::applyLoadedSettings);
}

void TMainForm::SettingsChanged()
{
    if (m_saveTimer)
        m_saveTimer->start();
}

void TMainForm::saveInBackground()
{
    if (m_saved)
        return; // the close has saved; nothing may land after it
    const StoredSettings settings = currentSettings();
    m_lastStoredGeometry = geometryKey();
    m_store->Schedule(settings);
}

void TMainForm::geometrySettled()
{
    if (geometryKey() != m_lastStoredGeometry)
        SettingsChanged();
}

void TMainForm::showBackgroundSaveError(const QString& message)
{
    // Once, not once per change; the data stays in the window and the next change tries again.
    if (m_saveErrorShown)
        return;
    m_saveErrorShown = true;
    ShowDefaultErrorBox(this, message);
}

void TMainForm::applyLoadedSettings(const LoadedSettings& s)
{
    ListBox1->Assign(s.page1);
    ListBox2->Assign(s.page2);
    if (ListBox->Tag == 1)
        ListBox->Assign(*ListBox1);
    else if (ListBox->Tag == 2)
        ListBox->Assign(*ListBox2);
    if (s.stayOnTop)
        CheckBox1->setChecked(*s.stayOnTop);
    if (s.colorLines) {
        ColorBuffer->Lines = *s.colorLines;
        ColorDialog->CustomColors = ColorBuffer->Lines;
    }
    if (s.colorDef) {
        PanelColor->SetColor(*s.colorDef);
        PanelColor->SetCaption(IntToColor(PanelColor->Color()));
        ColorDialog->Color = PanelColor->Color();
    }
}
