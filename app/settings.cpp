// The settings load when the main window is created, the save when it closes, and the saves in
// between: every change goes to disk at once, and a change made to the file outside the
// program comes back into the window, merged with the user's changes that are not on disk yet.
#include "app/layout.h"
#include "app/main.h"
#include "phrases/findphrase.h"
#include "phrases/listbox.h"
#include "settings/location.h"
#include "settings/mergequeue.h"
#include "settings/store.h"
#include "system/placement.h"
#include "tags/colordialog.h"
#include "tags/colorpanel.h"
#include "widgets/errors.h"
#include "widgets/memo.h"

#include <QCheckBox>
#include <QTimer>

void TMainForm::FormCreate()
{
    const TFileRead read = m_store->Load();

    const QRect frame = storedGeometry();
    const auto& [left, top, width, height] = read.place;
    applyLoadedGeometry(QRect(left.value_or(frame.left()), top.value_or(frame.top()),
                              width.value_or(frame.width()), height.value_or(frame.height())),
                        width.has_value(), height.has_value());
    m_lastStoredGeometry = geometryKey();

    applySettings(read.settings);

    // The base of every later merge: what the window holds now.
    m_merges->Sync().Reset(currentContents(), 0);
    m_store->Loaded(currentContents());

    // Everything above went on with defaults; the file itself is kept until it can be read.
    if (m_store->Unreadable())
        throw TError(m_store->UnreadableMessage());
}

void TMainForm::applySettings(const LoadedSettings& s)
{
    const bool applying = m_applying;
    m_applying = true;
    // The store lists are never shown: only the visible list keeps its place.
    for (int page = 0; page < PageCount; ++page) {
        TListBox* const list = storeList(page);
        // Adopted, its strings are shared with the version: later comparisons are quick.
        if (SamePhraseList(s.pages[page], list->Contents()))
            list->Adopt(s.pages[page]);
        else
            list->Assign(s.pages[page]);
    }
    if (!shownView().IsPanel())
        ListBox->AssignKeepingPlace(s.pages[shownView().PageIndex()]);
    if (s.stayOnTop)
        CheckBox1->setChecked(*s.stayOnTop);
    if (s.pasteAfterCopy)
        PasteAfterCopy1->setChecked(*s.pasteAfterCopy);
    if (s.shortcut)
        applyShortcut(*s.shortcut);
    if (s.colorLines) {
        ColorBuffer->Lines = *s.colorLines;
        ColorDialog->CustomColors = ColorBuffer->Lines;
    }
    // The colour dialog's colour is the current colour; the swatch shows it once it is made.
    if (s.colorDef && *s.colorDef != ColorDialog->Color) {
        ColorDialog->Color = *s.colorDef;
        if (PanelColor) {
            PanelColor->SetColor(ColorDialog->Color);
            PanelColor->SetCaption(IntToColor(ColorDialog->Color));
        }
        describeTagButtons();
    }
    m_applying = applying;
}

void TMainForm::FormClose()
{
    savePage();
    ColorBuffer->Lines = ColorDialog->CustomColors;
    saveNow();
    m_lastStoredGeometry = geometryKey();
}

void TMainForm::saveNow()
{
    // A version found outside is merged first; the file may change again meanwhile, but not
    // for ever.
    finishMergesNow();
    for (int attempt = 0; attempt < 10; ++attempt) {
        const TSettingsFile::SaveResult result = m_store->SaveNow(saveRequest(true));
        if (result.outcome != TSettingsFile::Outcome::Stale) {
            takeSaved(result.written, result.copiesDone);
            return;
        }
        incorporate(result.outside);
        finishMergesNow();
    }
    throw TError(QStringLiteral("%1 に書き込めません").arg(QString::fromUtf16(SettingsFileName)));
}

LoadedSettings TMainForm::currentContents() const
{
    // The store lists catch up with the visible list only on a page switch and at close; the
    // page shown comes from the visible list.
    PhrasePages pages;
    for (int page = 0; page < PageCount; ++page)
        pages[page] = shownView() == TShownView::Page(page) ? ListBox->Contents()
                                                            : storeList(page)->Contents();
    LoadedSettings contents;
    contents.pages = std::move(pages);
    contents.stayOnTop = CheckBox1->isChecked();
    contents.colorLines = ColorDialog->CustomColors;
    contents.colorDef = ColorDialog->Color;
    contents.pasteAfterCopy = PasteAfterCopy1->isChecked();
    contents.shortcut = m_shortcutKeys;
    return contents;
}

TSaveRequest TMainForm::saveRequest(bool withGeometry) const
{
    const LoadedSettings now = currentContents();
    return TSaveRequest{StoredSettings(storedGeometry(), withGeometry, now),
                        m_merges->Sync().Generation(), m_merges->MergedCopies()};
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
    // A find narrowing or widening the list changes no phrase.
    connect(phrases, &QAbstractItemModel::modelReset, this, [this] {
        if (!ListBox->ViewOnly())
            SettingsChanged();
    });
    connect(phrases, &QAbstractItemModel::dataChanged, this, &TMainForm::SettingsChanged);
    connect(CheckBox1, &QCheckBox::toggled, this, &TMainForm::SettingsChanged);

    connect(m_store, &TSettingsStore::saved, this, &TMainForm::takeSaved);
    connect(m_store, &TSettingsStore::saveFailed, this, &TMainForm::showBackgroundSaveError);
    connect(m_store, &TSettingsStore::changedOnDisk, this, &TMainForm::incorporate);
    connect(m_store, &TSettingsStore::conflictCopyFound, this, &TMainForm::mergeConflictCopy);
    connect(m_store, &TSettingsStore::conflictCopyUnreadable, this,
            [this](const QString& message) { ShowBackgroundErrorBox(this, message); });
}

void TMainForm::SettingsChanged()
{
    // Showing what the file says is no change of the user's: it causes no save.
    if (m_applying || !m_saveTimer)
        return;
    m_writeGeometry = true;
    m_saveTimer->start();
}

void TMainForm::saveInBackground()
{
    if (m_saved)
        return; // the close has saved; nothing may land after it
    const TSaveRequest request = saveRequest(m_writeGeometry);
    if (m_writeGeometry)
        m_lastStoredGeometry = geometryKey();
    m_writeGeometry = false;
    m_store->Schedule(request);
}

void TMainForm::geometrySettled()
{
    // Moved or resized by the user after it was brought onto the screen: its place here is
    // the one to keep from now on.
    if (m_keptPlace && (m_frameFitted || !m_loadedOuter.isValid()) && !sizeImposed() &&
        (OuterGeometry(this).topLeft() != m_storedPlace || size() != m_keptAtSize))
        m_keptPlace.reset();
    // Settled, the state and the size belong together: a window manager may tell of the size
    // before the state that imposed it, or after.
    if (!sizeImposed())
        m_ownGeometry = storedGeometry();
    if (geometryKey() != m_lastStoredGeometry)
        SettingsChanged();
}

void TMainForm::takeSaved(const TSettingsVersion& written, const QStringList& copiesDone)
{
    m_saveErrorShown = false;
    m_merges->Saved(written, copiesDone);
}

void TMainForm::showBackgroundSaveError(const QString& message)
{
    // Once, not once per change; the data stays in the window and the next change tries again.
    if (m_saveErrorShown)
        return;
    m_saveErrorShown = true;
    ShowBackgroundErrorBox(this, message);
}

void TMainForm::incorporate(const TSettingsVersion& version)
{
    m_merges->Incorporate(version);
}

void TMainForm::mergeConflictCopy(const TConflictCopy& copy)
{
    m_merges->MergeCopy(copy);
}

void TMainForm::finishMerge(const TMergeQueue::Job& job, const TSettingsSync::Outcome& outcome)
{
    const LoadedSettings before = currentContents();
    applySettings(outcome.show);
    followPagesInUndo(before, outcome);
    if (!m_saveTimer || m_saved)
        return;
    // A merge that holds changes of the user's is saved; so is a merged conflict copy, which
    // goes once the merge is on disk (a save that finds nothing new writes nothing).
    if (outcome.save && job.version)
        m_writeGeometry = true;
    if (outcome.save || job.copy)
        m_saveTimer->start();
}

void TMainForm::finishMergesNow()
{
    m_merges->FinishNow();
}
