#pragma once

// A main window and input dialog of their own for each test, with a settings folder of its own,
// and message boxes answered in place of the user.
#include "app/main.h"
#include "phrases/input.h"
#include "phrases/listbox.h"
#include "settings/location.h"
#include "tags/colordialog.h"
#include "widgets/errors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Ends the calling test at once when a helper it called has failed a check (a check inside a
// helper returns from the helper only).
#define HELPER(call)                                                                               \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
};

class FormFixture {
public:
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TInputForm> input;
    QList<ShownBox> boxes;
    bool withPanel = true;
    // The caption of the button the next message boxes press; empty presses Esc.
    QString answer = QStringLiteral("OK");

    // Fresh settings folder, optionally with a settings file and other files beside it (name,
    // contents), then a new window (not shown).
    std::function<void()> beforeForm; // runs in start() right before the window is made
    void start(const QByteArray& settings = {},
               const QList<QPair<QString, QByteArray>>& besideIt = {})
    {
        stop();
        config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config->path().toUtf8());
        if (!settings.isNull()) {
            QDir().mkpath(config->filePath(QStringLiteral("tolvaren")));
            QFile file(SettingsFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        for (const auto& [name, contents] : besideIt) {
            QFile file(config->filePath(QStringLiteral("tolvaren/") + name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        boxes.clear();
        answer = QStringLiteral("OK");
        SetMessageBoxHook([this](QMessageBox& box) -> QAbstractButton* {
            ShownBox shown{box.windowTitle(), box.text(), box.icon(), {}, {}, {}};
            for (QAbstractButton* b : box.buttons())
                shown.buttons << b->text();
            if (box.defaultButton())
                shown.defaultButton = box.defaultButton()->text();
            if (box.escapeButton())
                shown.escapeButton = box.escapeButton()->text();
            boxes << shown;
            for (QAbstractButton* b : box.buttons())
                if (b->text() == answer)
                    return b;
            return nullptr;
        });
        TColorDialog::SetHook({});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        if (beforeForm)
            beforeForm();
        form = std::make_unique<TMainForm>();
        // Most tests work the decoration panel's controls directly; the window makes the panel
        // on first use (tests that see to that set withPanel to false).
        if (withPanel)
            form->EnsureDecorationPanel();
        input = std::make_unique<TInputForm>(form.get());
    }

    // A fresh window, shown.
    void startShown()
    {
        start();
        if (QTest::currentTestFailed())
            return;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void stop()
    {
        input.reset();
        form.reset();
        SetMessageBoxHook({});
        TColorDialog::SetHook({});
    }

    // Runs `run`, which may open the input dialog; once the dialog is up, `act` ends it as the
    // user would. Returns whether the dialog opened.
    bool withInputDialog(const std::function<void()>& run,
                         const std::function<void(TInputForm&)>& act)
    {
        bool acted = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (acted || !input->isVisible())
                return;
            acted = true;
            act(*input);
            // A failed check inside `act` returns early: the dialog must not stay open.
            if (input->isVisible())
                input->done(0);
        });
        poll.start();
        run();
        return acted;
    }

    // Replaces the settings file the way editors and sync tools do: a new file renamed over it.
    static bool replaceSettingsFile(const QByteArray& contents)
    {
        QSaveFile file(SettingsFilePath());
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() &&
               file.commit();
    }

    QByteArray settingsFile() const
    {
        QFile file(SettingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    static QStringList items(const TListBox* list) { return list->Items(); }

    static void select(TListBox* list, int row)
    {
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect);
    }
};

// The close box of a window, as the window manager would send it.
inline bool closeThroughWindowManager(QWidget* window)
{
    QCloseEvent event;
    QApplication::sendEvent(window, &event);
    return event.isAccepted();
}
