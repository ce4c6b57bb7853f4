#pragma once

#include "analysis/ProjectAnalysis.h"
#include "app/CommandOwner.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <cstdint>
#include <thread>
#include <vector>

namespace lumo {
struct ProjectWorkspace;
}

namespace lumo::app {

class EditorArea;

// The project analysed while the user types: a pause of 150 ms in the
// typing starts a run of the analysis engine on a thread of its own, over
// the open documents' texts; its errors and warnings are underlined and
// marked in the editors, with the message as the line's tool tip. A run in
// progress when the text changes again is followed by another; a result
// that is no longer the newest is dropped. Go to Definition (F12, the
// context menu, Ctrl+click) opens the place a name is defined, include
// files too. Nothing is written: a build reports exactly as before.
class LiveAnalysis : public QObject, public CommandOwner {
    Q_OBJECT
public:
    static constexpr int pauseMs = 150;

    LiveAnalysis(ProjectWorkspace& workspace, EditorArea& editors, QObject* parent = nullptr);
    ~LiveAnalysis() override;

    // The text of a document changed, a document came or went, or the
    // project changed: a run follows the pause.
    void textChanged();
    // Runs now (after a build, or when a test wants it).
    void runNow();
    // No run waiting and none in progress.
    bool idle() const { return !pause_.isActive() && !running_ && !again_; }
    const analysis::Analysis& latest() const { return latest_; }

    // Opens the definition of a name; false when the program defines none.
    bool goToDefinition(const QString& name);
    // A name's tool tip (its value, address, register bits or instruction
    // facts); empty when nothing knows it.
    QString hoverText(const QString& name) const;
    // A name's value at the debugger's stop, added under its tip; empty
    // when no session shows one.
    std::function<QString(const QString& name)> stopValue;
    // What completion offers: the program's names, the chip's registers and
    // bits, the mnemonics of the set and the directives.
    QStringList completionWords() const;
    // Lists every use of a name in the references pane (each row opens its
    // place); false when the program defines no such name.
    bool findReferences(const QString& name);
    // The list the Find in Files pane shows, and how the window shows it.
    QListWidget* referencesPane() const { return references_; }
    // The Outline pane: the labels and macros of the active document in
    // line order, each row opening its line. Follows every run and every
    // change of the active document.
    QTreeWidget* outlinePane() const { return outline_; }
    void refreshOutline();
    void setShowReferences(std::function<void()> show) { showReferences_ = std::move(show); }

    QList<int> ownedCommands() const override;
    bool commandEnabled(int id) const override;
    bool runCommand(int id) override;

signals:
    // A run's findings are on the editors.
    void analysed();

private:
    ProjectWorkspace& workspace_;
    EditorArea& editors_;
    QTimer pause_;
    std::thread worker_;
    bool running_ = false;
    bool again_ = false;
    std::uint64_t generation_ = 0;
    analysis::Analysis latest_;
    QListWidget* references_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QString outlineFile_;
    std::function<void()> showReferences_;

    bool analysable() const;
    void start();
    void finished(std::uint64_t generation, analysis::Analysis result);
    void show();
};

} // namespace lumo::app
