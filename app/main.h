#pragma once

#include <memory>

#include "app/view.h"
#include "phrases/phrasecommand.h"
#include "settings/mergequeue.h"

#include <QElapsedTimer>
#include <QPair>
#include <QRect>

#include <QString>
#include <QWidget>

#include <deque>

#include <array>
#include <cstdint>
#include <optional>

class QAction;
class QTimer;
class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class TColorDialog;
class TGlobalShortcut;
class TColorPanel;
class TListBox;
class TMemo;
class TSpeedButton;
class TSpinEdit;
class TStagingEdit;
class TStatusNote;
class TPopupMenu;
class TX11Paster;
class TPortalKeyboard;
class TSettingsStore;
class QUndoStack;
struct TSaveRequest;

// What the end of the desktop session offers a program that could not save: the session
// manager's answer to whether the user may be asked, and the cancelling of the logout.
class TSessionEnd {
public:
    virtual ~TSessionEnd() = default;
    virtual bool AllowsInteraction() = 0;
    virtual void Cancel() = 0;
    virtual void Release() = 0;
};

// The main window: two pages of phrases, the decoration panel and the foot row. Its controls
// are its members under their design names; its methods are their event handlers.
class TMainForm : public QWidget, public TPhrasePages {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    TListBox* ListBox;
    TStagingEdit* TempBuffer;
    QCheckBox* CheckBox1;
    TPopupMenu* PopupMenu;
    QAction* Edit1;
    QAction* Delete1;
    QAction* Add1;
    QAction* Undo1;           // 元に戻す
    QAction* Redo1;           // やり直し
    QAction* ImportText1;     // テキストから読み込む…
    QAction* ExportText1;     // テキストに書き出す…
    QAction* Shortcut1;       // ショートカットキー…
    QAction* PasteAfterCopy1; // 貼り付けまで行う
    TSpeedButton* Page1;
    TSpeedButton* Page2;
    TListBox* ListBox1;
    TListBox* ListBox2;
    TSpeedButton* Page0;
    TColorDialog* ColorDialog;
    TMemo* ColorBuffer; // the custom-colour lines on their way between the file and the dialog
    TSpeedButton* Page3;
    // The decoration panel and its controls: made on first use (EnsureDecorationPanel), so
    // that the window opens without them.
    QFrame* ItemPanel = nullptr;
    TColorPanel* PanelColor = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* SpeedButton2 = nullptr;
    TSpeedButton* SpeedButton3 = nullptr;
    TSpeedButton* SpeedButton4 = nullptr;
    TSpeedButton* SpeedButton5 = nullptr;
    TSpeedButton* SpeedButton6 = nullptr;
    QCheckBox* CheckSize = nullptr;
    TSpinEdit* SpinSize = nullptr;
    QCheckBox* CheckColor = nullptr;
    TSpeedButton* SpeedButton7 = nullptr;
    TSpeedButton* SpeedButton8 = nullptr;
    QCheckBox* CheckB = nullptr;
    QCheckBox* CheckU = nullptr;
    QCheckBox* CheckI = nullptr;
    QCheckBox* CheckS = nullptr;
    // The find field and its count, made on first use.
    QLineEdit* FindEdit = nullptr;
    QLabel* FindStatus = nullptr;
    // Says what the last copy put on the clipboard (or which page came up under the keys), for a
    // few seconds; made on first use.
    TStatusNote* StatusNote = nullptr;

    // Settings load and save.
    void FormCreate();
    void FormClose();
    // Makes the decoration panel, where it was not made yet.
    void EnsureDecorationPanel();
    // Lays the controls out for the current client size.
    void FormResize();
    void CheckBox1Click();
    // Ctrl+F: the find field opens (or its text is selected); Escape closes it.
    void OpenFind();
    void CloseFind();
    bool FindOpen() const { return m_findOpen; }

    void Page1Click();
    void Page2Click();
    void Page3Click();

    void ListBoxDblClick();
    void ButtonEditClick();
    void ButtonAddClick();
    void ButtonDelClick();
    bool ListBoxDragOver(QObject* source, QPoint pos);
    void ListBoxDragDrop(QObject* source, QPoint pos);
    QString EditBox(const QString& caption, const QString& text);
    // The page shown gets every line of the text files after its phrases, as one step for
    // undo; a file that cannot be taken is said and nothing changes. The export writes the
    // page's phrases, one a line.
    void ImportTextClick();
    void ExportTextClick();
    void ImportPhrases(const QStringList& paths);
    void ExportPhrases(const QString& path);
    // The dialog that chooses the key that brings the window forward from anywhere.
    void ShortcutClick();
    // Brings the window forward with the keys, as the user's own act: a second start (with the
    // launch's token) or the shortcut (with the press's X time, where it came through X).
    void ComeForward(const QByteArray& token, quint32 userTime = 0);

    QString IntToColor(int32_t value) const;
    void Page0Click();
    void PanelColorClick();

    void MakeTagPro(const QString& text, const QString& face);
    // What the button would put on the clipboard now, as a tooltip: the exact text and the same
    // text rendered. Empty for other objects.
    QString TagPreview(const QObject* button) const;
    // The text itself, with the clipboard's text cut after `clipboardShown` characters; null for
    // objects other than the tag buttons. A screen reader reads it as the button's description.
    QString TagText(const QObject* button, int clipboardShown = 80) const;
    // The six symbol buttons, each with its character and face.
    void SpeedButtonSymbolClick(int button);
    void SpeedButton1Click() { SpeedButtonSymbolClick(0); }
    void SpeedButton2Click() { SpeedButtonSymbolClick(1); }
    void SpeedButton3Click() { SpeedButtonSymbolClick(2); }
    void SpeedButton4Click() { SpeedButtonSymbolClick(3); }
    void SpeedButton5Click() { SpeedButtonSymbolClick(4); }
    void SpeedButton6Click() { SpeedButtonSymbolClick(5); }
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpinSizeChange();

    // Ends the program on a termination signal: one save as closing would, then the end, even
    // when the save fails (nobody could answer the error box).
    void SaveAndQuit();
    // Ending on a signal: SaveAndQuit() has been called.
    bool Quitting() const { return m_quitting; }
    // Saves as closing would, for the end of the desktop session, and leaves the window open.
    // A failed save asks to cancel the logout where the session allows it.
    void SaveForSession(TSessionEnd& session);

    // Every change of the user's is on disk within a moment of being made (through a background
    // save).
    void SettingsChanged();
    TSettingsStore* Store() const { return m_store; }
    QUndoStack* UndoStack() const { return m_undo; }

    // The buttons that show each page and then the panel.
    std::array<TSpeedButton*, PageCount + 1> ViewButtons() const;
    // The page's list, shown (for undo and redo).
    TListBox* ShowPhrasePage(int page) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createDecorationPanel();
    // The page buttons and the stay-on-top box stand above the list and the panel.
    void raiseFootRow();
    // The list's name for the page with this index.
    static QString listName(int page);
    // What follows every copy: the paste where the option asks for it, then the note.
    void copyDone(const QString& text);
    // Tells the user, seeing or not, what a copy put on the clipboard; `tail` is what the note
    // adds of the paste.
    void confirmCopy(const QString& text, const QString& tail = {});
    void showNote(const QString& text);
    static QString ShortenedForNote(const QString& text);
    void placeNote();
    // With the option on, gives the keys back to the window the user came from and pastes
    // `text` there (or, where no window can be reached, offers it to a middle-click).
    // Returns what the copy's note says of it (empty for nothing).
    QString pasteAfterCopy(const QString& text);
    QString pasteThroughPortal(const QString& text);
    void comeBackWithoutKeys();
    static constexpr qint64 WithdrawWaitMs = 1000;
    void keepPlaceShownAgain();
    QString middleClickNote();
    // The popup menu at the phrase with the focus, on its first item.
    void openMenuAtFocus();
    void createKeyboard();
    static void installAccessibleFactory();
    void createAccessibility();
    // Tells a screen reader that the tag buttons would copy another text now.
    void describeTagButtons();
    void stepPage(int delta);
    void createFindKey();
    void createFind();
    int findRowHeight() const;
    void layoutFind(int width);
    void showFindResult(int shown);
    // The find field's keys, and the narrowed list's way back to it; true when taken.
    bool findKey(QObject* watched, QKeyEvent* key);
    // Selects the phrase with the focus when none is selected, for the keys and items that act
    // on "the" phrase.
    void selectPhraseWithFocus();
    // Copies the selected phrase whole: the double-click, Return, keypad Enter, Ctrl+C and the
    // find field's Return.
    void copySelectedPhrase();
    void copyPhraseWithFocus();
    // The list's own keys that a screen reader may own (Insert, keypad Enter); true when taken.
    bool listKey(QKeyEvent* key);
    void savePage();
    // Runs the colour dialog; on OK the swatch takes the chosen colour.
    bool chooseColor();
    QString composeTag(const QString& text, const QString& face) const;
    void showPhrasePage(int page);
    // What the window shows, as the visible list's Tag keeps it.
    TShownView shownView() const;
    void setShownView(TShownView view);
    // The store list of the page with this index, and the button that shows a view.
    TListBox* storeList(int page) const;
    TSpeedButton* viewButton(TShownView view) const { return ViewButtons()[view.Tag() - 1]; }
    void createMenu();
    TGlobalShortcut* globalShortcut();
    // Binds the shortcut the settings name, once the window is up.
    void applyShortcut(const QString& keys);
    // The window as the desktop portals name a parent window.
    QString parentWindowName() const;
    void createUndo();
    void createPasteOption();
    void followPagesInUndo(const LoadedSettings& before, const TSettingsSync::Outcome& outcome);
    void pushPhraseCommand(TPhraseCommand::Kind kind, int index, const QString& text,
                           const QString& newText = {}, int to = -1);
    void applyLoadedGeometry(const QRect& outer, bool widthFromFile, bool heightFromFile);
    void fitFrameToLoadedGeometry();
    void keepStoredPlace();
    // The window's outer geometry as the settings file keeps it.
    QRect storedGeometry() const;
    // What the window holds now, as a version of the settings file.
    LoadedSettings currentContents() const;
    TSaveRequest saveRequest(bool withGeometry) const;
    // Saves at once, merging any version found outside first; raises TError on failure.
    void saveNow();
    // The window's place and client size: what a user's move or resize changes, and the
    // desktop's framing of the window does not.
    QRect geometryKey() const;
    // Whether the desktop sets the window's size now (maximised, full screen, tiled, minimised).
    bool sizeImposed() const;
    void connectSaving();
    // The store's first look at the folder (conflict copies left while the program was not
    // running): after the first paint, or at once for a window not shown.
    void lookAtStart();
    void showAppIcon();
    void saveInBackground();
    void geometrySettled();
    // Shows a version of the settings: the load's, or one merged with a change made outside.
    void applySettings(const LoadedSettings& settings);
    // The settings file was changed outside the program: the window shows it, with the user's
    // changes that are not on disk applied again.
    void incorporate(const TSettingsVersion& version);
    void mergeConflictCopy(const TConflictCopy& copy);
    void finishMerge(const TMergeQueue::Job& job, const TSettingsSync::Outcome& outcome);
    // For the close: every waiting merge, at once.
    void finishMergesNow();
    void takeSaved(const TSettingsVersion& written, const QStringList& copiesDone);
    void showBackgroundSaveError(const QString& message);

    // The outer geometry the settings load asked for; the window is fitted to it once the
    // desktop has told us how large its frame is.
    QRect m_loadedOuter;
    // The client size asked for with it: while the window still has it, the outer figures
    // stand; a desktop that resizes the window and never tells of a frame has the last word.
    QSize m_loadedClient;
    // Where the window was placed at start: what the save keeps where the desktop does not
    // let a program know or choose its place (Wayland).
    QPoint m_storedPlace{200, 110};
    // The place the file gave where the window had to open elsewhere to be on a screen: what
    // the save keeps while the window stands where it was brought, at the client size it was
    // given there.
    std::optional<QPoint> m_keptPlace;
    QSize m_keptAtSize;
    bool m_frameFitted = false;
    // From the fitting of the frame, for a moment: a window manager that then puts the client
    // area at the stored place has the window moved back to it, once.
    QElapsedTimer m_placeWatch;
    // Where the window stood when a paste put it away, kept for a moment after it is shown again.
    std::optional<QPoint> m_backAt;
    QRect m_backClient; // and its client area
    QElapsedTimer m_backWatch;
    bool m_fitWidth = false;
    bool m_fitHeight = false;
    bool m_saved = false;
    bool m_quitting = false; // ending on a signal: the close is no longer asked
    bool m_findOpen = false;
    QTimer* m_findSaid = nullptr; // says the find's result once typing pauses
    static constexpr int FindPauseMs = 600;
    bool m_lookedAtStart = false;
    QString m_shortcutKeys; // as the settings keep them
    bool m_shortcutBound = false;
    TGlobalShortcut* m_globalShortcut = nullptr;

    TSettingsStore* m_store = nullptr;
    std::unique_ptr<TX11Paster> m_paster; // made on the first paste, where X11 is
    bool m_toldMiddleClick = false;
    // The desktop's keyboard for windows on Wayland itself: asked for at the first paste there.
    TPortalKeyboard* m_portalKeyboard = nullptr;
    bool m_portalRefused = false;      // asked once per run: a refusal stands
    QTimer* m_saveTimer = nullptr;     // gathers the changes of one event into one save
    QTimer* m_geometryTimer = nullptr; // waits for a move or resize to settle
    QRect m_lastStoredGeometry;
    // The window's own place and size, as last seen settled in a state the desktop imposed
    // no size in: what is stored while it is maximised, full screen or minimised.
    QRect m_ownGeometry;
    bool m_saveErrorShown = false;
    bool m_applying = false;         // showing a version of the file: no change of the user's
    bool m_writeGeometry = false;    // the next save carries the window's place and size
    TMergeQueue* m_merges = nullptr; // outside versions and conflict copies, merged in turn
    QUndoStack* m_undo = nullptr;
};

// The program's one main window.
extern TMainForm* MainForm;
