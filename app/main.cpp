#include "app/main.h"
#include "app/icon.h"
#include "app/layout.h"
#include "clipboard/staging.h"
#include "phrases/listbox.h"
#include "settings/location.h"
#include "settings/store.h"
#include "system/background.h"
#include "system/fonts.h"
#include "system/placement.h"
#include "system/windowtiling.h"
#include "system/x11paste.h"
#include "tags/colordialog.h"
#include "tags/colorpanel.h"
#include "widgets/errors.h"
#include "widgets/memo.h"
#include "widgets/popupmenu.h"
#include "widgets/speedbutton.h"
#include "widgets/spinedit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QWindow>

#include <cstdio>
#include <optional>

TMainForm* MainForm = nullptr;

namespace {
constexpr int DesignedClientWidth = 200;
constexpr int DesignedClientHeight = 148;
constexpr QPoint DesignedPlace{200, 110};

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    TheWindowIsThisThread();
    installAccessibleFactory();
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tolvaren " TOLVAREN_VERSION));
    setFont(GothicFont(12));
    // Placed, never centred; sizing border with minimise and maximise boxes.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    move(DesignedPlace);
    resize(DesignedClientWidth, DesignedClientHeight);

    createControls();
    m_merges =
        new TMergeQueue([this] { return currentContents(); },
                        [this](const TMergeQueue::Job& job, const TSettingsSync::Outcome& outcome) {
                            finishMerge(job, outcome);
                        },
                        this);
    m_merges->FollowPages([this] { return m_undo && m_undo->count() > 0; });
    m_store = new TSettingsStore(SettingsFilePath(), this);
    Guard(this, [this] {
        try {
            FormCreate();
        } catch (...) {
            showAppIcon(); // the box about it comes before the first paint
            throw;
        }
    });
    connectSaving();
    // Once the window listens, and after its first paint (the look reads and fingerprints the
    // whole file on the store's thread: not while the window is being shown): conflict copies
    // left while the program was not running.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            lookAtStart(); // a window not shown (yet) looks at once
    });
    ListBox->setFocus(Qt::OtherFocusReason); // the list takes the keys when the window opens
}

TMainForm::~TMainForm()
{
    // Waits for a merge still running: nothing may call back into a window that is going.
    delete m_merges;
    delete ColorDialog;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::createControls()
{
    Page1 = new TSpeedButton(this, QStringLiteral("1"), {142, 128, 20, 20});
    Page2 = new TSpeedButton(this, QStringLiteral("2"), {161, 128, 20, 20});
    Page0 = new TSpeedButton(this, QStringLiteral("色"), {112, 128, 20, 20});
    Page3 = new TSpeedButton(this, QStringLiteral("♪"), {180, 128, 20, 20});
    Page1->setAccessibleName(QStringLiteral("ページ 1"));
    Page2->setAccessibleName(QStringLiteral("ページ 2"));
    Page3->setAccessibleName(QStringLiteral("装飾パネル"));
    Page0->setAccessibleName(QStringLiteral("色タグをコピー"));
    // One of the three is down. Kept by hand rather than by an exclusive button group, which
    // would let Tab reach only the button that is down.
    for (TSpeedButton* page : ViewButtons()) {
        page->setCheckable(true);
        connect(page, &QToolButton::clicked, this, [this, page] {
            for (TSpeedButton* each : ViewButtons())
                each->setChecked(each == page);
        });
    }
    Page1->setChecked(true);

    ListBox = new TListBox(this, 13);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setGeometry(0, 0, 200, 128);
    ListBox->setFont(GothicFont(13));
    ListBox->Tag = TShownView::Page(0).Tag();
    ListBox->DragAutomatic = true;
    ListBox->setAccessibleName(listName(0));

    TempBuffer = new TStagingEdit(this);
    TempBuffer->setGeometry(8, 88, 25, 25);

    CheckBox1 = new QCheckBox(QStringLiteral("最上配置"), this);
    CheckBox1->setGeometry(4, 129, 69, 17);
    if (onWayland()) {
        // Wayland leaves stacking to the compositor, and none keeps a program's window on top
        // on its asking: the box is kept (its setting is shared with other sessions), and says so.
        const QString noTop =
            QStringLiteral("このデスクトップでは、ウィンドウを最前面に保てません");
        CheckBox1->setToolTip(noTop);
        CheckBox1->setAccessibleDescription(noTop);
    }

    ListBox1 = new TListBox(this, 12);
    ListBox1->setGeometry(72, 88, 28, 28);
    ListBox1->hide();
    ListBox1->KeepShared(); // the pages kept aside are only ever assigned
    ListBox2 = new TListBox(this, 12);
    ListBox2->setGeometry(104, 88, 28, 28);
    ListBox2->hide();
    ListBox2->KeepShared();

    ColorDialog = new TColorDialog;
    ColorBuffer = new TMemo(this);
    ColorBuffer->setGeometry(168, 88, 28, 28);

    createMenu();
    createUndo();
    createPasteOption();
    createKeyboard();
    createAccessibility();

    raiseFootRow();

    // Tab goes through the controls shown in reading order: the list (or the panel's controls,
    // put in when it is made), then the foot row from left to right.
    QWidget* const order[] = {ListBox, CheckBox1, Page0, Page1, Page2, Page3};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(CheckBox1, &QCheckBox::toggled, this,
            [this] { Guard(this, [this] { CheckBox1Click(); }); });
    connect(Page1, &QToolButton::clicked, this, [this] { Guard(this, [this] { Page1Click(); }); });
    connect(Page2, &QToolButton::clicked, this, [this] { Guard(this, [this] { Page2Click(); }); });
    connect(Page3, &QToolButton::clicked, this, [this] { Guard(this, [this] { Page3Click(); }); });
    connect(Page0, &QToolButton::clicked, this, [this] { Guard(this, [this] { Page0Click(); }); });

    ListBox->OnDblClick = [this] { Guard(this, [this] { ListBoxDblClick(); }); };
    ListBox->OnDragOver = [this](QObject* source, QPoint pos) {
        return ListBoxDragOver(source, pos);
    };
    ListBox->OnDragDrop = [this](QObject* source, QPoint pos) {
        // Run after the drag has ended, so an error box never opens inside the drag.
        QTimer::singleShot(
            0, this, [this, source, pos] { Guard(this, [&] { ListBoxDragDrop(source, pos); }); });
    };
    ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu->popup(ListBox->viewport()->mapToGlobal(pos)); });
    // Queued: the item's trigger returns before the dialog or the box opens (a screen reader's
    // action on the item must not wait for the dialog to close).
    // Edit and delete act on the phrase with the focus where none is selected: the phrase a
    // screen reader has just named, and the one Return would copy.
    enum Acts { OnThePhrase, Anywhere };
    const auto item = [this](QAction* action, Acts acts, void (TMainForm::*click)()) {
        connect(
            action, &QAction::triggered, this,
            [this, acts, click] {
                if (acts == OnThePhrase)
                    selectPhraseWithFocus();
                Guard(this, [this, click] { (this->*click)(); });
            },
            Qt::QueuedConnection);
    };
    item(Edit1, OnThePhrase, &TMainForm::ButtonEditClick);
    item(Add1, Anywhere, &TMainForm::ButtonAddClick);
    item(Delete1, OnThePhrase, &TMainForm::ButtonDelClick);
    item(ImportText1, Anywhere, &TMainForm::ImportTextClick);
    item(ExportText1, Anywhere, &TMainForm::ExportTextClick);
    item(Shortcut1, Anywhere, &TMainForm::ShortcutClick);
    ListBox->OnFilesDrop = [this](const QStringList& paths) {
        QTimer::singleShot(0, this, [this, paths] { Guard(this, [&] { ImportPhrases(paths); }); });
    };
}

void TMainForm::createMenu()
{
    PopupMenu = new TPopupMenu(this);
    PopupMenu->setAccessibleName(QStringLiteral("登録文字列のメニュー"));
    Edit1 = PopupMenu->addAction(QStringLiteral("編集(&E)"));
    Add1 = PopupMenu->addAction(QStringLiteral("追加(&A)"));
    Delete1 = PopupMenu->addAction(QStringLiteral("削除(&D)"));
    PopupMenu->addSeparator();
    Undo1 = PopupMenu->addAction(QStringLiteral("元に戻す"));
    Redo1 = PopupMenu->addAction(QStringLiteral("やり直し"));
    PopupMenu->addSeparator();
    ImportText1 = PopupMenu->addAction(QStringLiteral("テキストから読み込む…"));
    ExportText1 = PopupMenu->addAction(QStringLiteral("テキストに書き出す…"));
    PopupMenu->addSeparator();
    Shortcut1 = PopupMenu->addAction(QStringLiteral("ショートカットキー…"));
    PasteAfterCopy1 = PopupMenu->addAction(QStringLiteral("貼り付けまで行う"));
    PasteAfterCopy1->setCheckable(true);
}

void TMainForm::lookAtStart()
{
    if (m_lookedAtStart)
        return;
    m_lookedAtStart = true;
    showAppIcon();
    if (!m_shortcutKeys.isEmpty())
        applyShortcut(m_shortcutKeys);
    m_store->Look();
}

void TMainForm::showAppIcon()
{
    // Drawn after the window's first paint, which need not wait for it (the window manager
    // takes the icon whenever it comes); every later window of the program has it.
    if (QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(AppIcon());
}

void TMainForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_lookedAtStart)
        QTimer::singleShot(0, this, [this] { lookAtStart(); }); // once the first paint is out
}

void TMainForm::raiseFootRow()
{
    // The foot row stands above the list and the panel where they overlap at small sizes.
    for (QWidget* w :
         {static_cast<QWidget*>(Page0), static_cast<QWidget*>(Page1), static_cast<QWidget*>(Page2),
          static_cast<QWidget*>(Page3), static_cast<QWidget*>(CheckBox1)})
        w->raise();
}

void TMainForm::FormResize()
{
    const ResizeLayout l = ResizeRule(width(), height());
    Page0->move(l.page0);
    const auto views = ViewButtons();
    for (size_t view = 0; view < views.size(); ++view)
        views[view]->move(l.views[view]);
    // The find field, while open, takes its room from the top of the list.
    const int findHeight = FindEdit ? findRowHeight() : 0;
    ListBox->setGeometry(0, findHeight, std::max(0, l.listWidth),
                         std::max(0, l.listHeight - findHeight));
    layoutFind(l.listWidth);
    if (ItemPanel)
        ItemPanel->resize(std::max(0, l.panelWidth), std::max(0, l.panelHeight));
    CheckBox1->move(CheckBox1->x(), l.checkBoxTop);
    placeNote();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Guard(this, [this] { FormResize(); });
    if (m_geometryTimer && isVisible())
        m_geometryTimer->start();
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    keepStoredPlace();
    keepPlaceShownAgain();
    if (m_geometryTimer && isVisible())
        m_geometryTimer->start();
}

void TMainForm::CheckBox1Click()
{
    const bool onTop = CheckBox1->isChecked();
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing the widget's flags would hide and re-create a shown window; tell the native
    // window instead, which switches its stacking in place.
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Already saved on the way out, or ending on a signal after its one save.
    if (m_saved || m_quitting) {
        event->accept();
        return;
    }
    bool saved = false;
    Guard(this, [&] {
        FormClose();
        saved = true;
    });
    m_saved = saved;
    if (saved)
        event->accept();
    else
        event->ignore();
}

namespace {
// Saves as closing would; a failure is returned as its message.
std::optional<QString> saveCatching(TMainForm* form)
{
    try {
        form->FormClose();
        return std::nullopt;
    } catch (const TError& error) {
        return error.Message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("メモリが不足しています");
    }
}
} // namespace

void TMainForm::SaveAndQuit()
{
    if (!m_saved) {
        if (const auto failure = saveCatching(this)) {
            // Closing the window would keep it open with the error box; a signal ends the
            // program, so what could not be saved is gone: say so where it can still be read
            // (and only when the window held a change beyond the file's last version).
            std::fprintf(stderr, "tolvaren: %s.\n", qUtf8Printable(*failure));
            if (currentContents() != m_merges->Sync().Base())
                std::fputs("tolvaren: ending on a signal: the changes that could not be saved "
                           "are lost.\n",
                           stderr);
        } else {
            m_saved = true;
        }
    }
    m_quitting = true;
    QCoreApplication::quit();
}

void TMainForm::SaveForSession(TSessionEnd& session)
{
    const auto failure = saveCatching(this);
    if (!failure)
        return;
    if (session.AllowsInteraction()) {
        // The user can still keep the changes: the logout stops, and the box says why.
        ShowDefaultErrorBox(this, *failure);
        session.Cancel();
        session.Release();
        return;
    }
    std::fprintf(stderr,
                 "tolvaren: %s.\ntolvaren: the session ends without the changes that "
                 "could not be saved.\n",
                 qUtf8Printable(*failure));
}

void TMainForm::applyLoadedGeometry(const QRect& stored, bool widthFromFile, bool heightFromFile)
{
    // A place stored on another machine's larger screen would open the window where nobody
    // sees it (most window managers leave it there): it opens whole on the nearest screen, and
    // the file keeps the stored place until the user moves or resizes the window here.
    QRect outer = stored;
    if (!onWayland()) {
        QList<QRect> areas;
        for (const QScreen* screen : QGuiApplication::screens())
            areas << screen->availableGeometry();
        outer = OntoScreens(stored, areas);
    }
    m_keptPlace.reset();
    if (outer.topLeft() != stored.topLeft())
        m_keptPlace = stored.topLeft();
    move(outer.topLeft());
    m_storedPlace = outer.topLeft();
    const QSize frame = OuterGeometry(this).size() - size();
    m_loadedClient = (outer.size() - frame).expandedTo(QSize(0, 0));
    resize(m_loadedClient);
    m_keptAtSize = m_loadedClient;
    // A stored figure is outer: once the frame is known, the client area gives way to it.
    m_fitWidth = widthFromFile;
    m_fitHeight = heightFromFile;
    if (widthFromFile || heightFromFile)
        m_loadedOuter = outer;
    // A desktop that maximises or tiles the window from its first showing leaves this as its
    // own.
    m_ownGeometry = stored;
}

QRect TMainForm::storedGeometry() const
{
    if (sizeImposed() && m_ownGeometry.isValid())
        return m_ownGeometry;
    QRect outer = OuterGeometry(this);
    if (!m_frameFitted && m_loadedOuter.isValid() && size() == m_loadedClient) {
        // Not framed yet: the outer figures the settings gave still stand.
        if (m_fitWidth)
            outer.setWidth(m_loadedOuter.width());
        if (m_fitHeight)
            outer.setHeight(m_loadedOuter.height());
    }
    if (onWayland())
        outer.moveTopLeft(m_storedPlace);
    else if (m_keptPlace && outer.topLeft() == m_storedPlace)
        outer.moveTopLeft(*m_keptPlace); // still where it was brought onto the screen
    return outer;
}

QRect TMainForm::geometryKey() const
{
    return sizeImposed() && m_ownGeometry.isValid() ? m_ownGeometry
                                                    : QRect(storedGeometry().topLeft(), size());
}

bool TMainForm::sizeImposed() const
{
    return SizeImposed(windowState(), DesktopTilesWindow(windowHandle()));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitFrameToLoadedGeometry();
    // The desktop frames the window whenever it gets round to it: look each time the native
    // window is placed or shown, for as long as it takes.
    if (QWindow* window = windowHandle(); window && !m_frameFitted)
        window->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (m_findOpen && findKey(watched, key))
            return true;
        if (watched == ListBox && listKey(key))
            return true;
    }
    if (event->type() == QEvent::ToolTip) {
        const QString preview = TagPreview(watched);
        if (!preview.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), preview,
                               static_cast<QWidget*>(watched));
            return true;
        }
    }
    if (watched == windowHandle() && !m_frameFitted) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::Show: fitFrameToLoadedGeometry(); break;
        default: break;
        }
        if (m_frameFitted)
            watched->removeEventFilter(this);
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::keepStoredPlace()
{
    // Long enough for the window manager's late answers, far too short for a user's drag by
    // exactly the title bar's height.
    static constexpr qint64 WatchMs = 2000;
    if (!m_placeWatch.isValid() || m_placeWatch.hasExpired(WatchMs) || !windowHandle() ||
        onWayland() || sizeImposed())
        return;
    if (!ClientPutAtFramePlace(m_storedPlace, OuterGeometry(this).topLeft(),
                               windowHandle()->frameMargins()))
        return;
    m_placeWatch.invalidate();
    move(m_storedPlace);
}

void TMainForm::fitFrameToLoadedGeometry()
{
    if (m_frameFitted || !m_loadedOuter.isValid() || !windowHandle())
        return;
    const QMargins m = windowHandle()->frameMargins();
    if (m.isNull()) {
        // Under X11 the frame comes when the window manager gets round to it. A Wayland
        // window that is on screen with no frame of its own has the compositor draw one, and
        // Wayland tells no program its size: the window's own size is all there is to go by,
        // so a later resize is still saved and a restart opens at the same size.
        if (!onWayland() || !windowHandle()->isExposed())
            return;
        m_frameFitted = true;
        return;
    }
    m_frameFitted = true;
    // Maximised or tiled from the start: the desktop's size stands, and the stored one stays.
    if (sizeImposed())
        return;
    m_placeWatch.start();
    const QSize client(m_fitWidth ? m_loadedOuter.width() - m.left() - m.right() : width(),
                       m_fitHeight ? m_loadedOuter.height() - m.top() - m.bottom() : height());
    m_keptAtSize = client;
    // One request with the client area's place worked out from the frame. A resize alone
    // would send the native window's last known place, which under X11 may still be the
    // frame's from before the window manager framed it, and a window manager honouring the
    // static gravity that goes with it then puts the client area there: a title bar too high.
    setGeometry(QRect(m_loadedOuter.topLeft() + QPoint(m.left(), m.top()), client));
}
