#pragma once

#include "ui/debug/StopView.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::ui::debug {

// The rows of the disassembly: one per instruction (or data word) of the
// program memory, each preceded by the source line that produced it where
// the program maps addresses to lines. Row texts are formatted when the
// view asks, so a large program memory costs one pass of the disassembler.
class DisassemblyModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Rebuilds the rows for a program; a program without an instruction
    // set for its chip leaves no rows. The breakpoints stay marked.
    void setProgram(const ChipRecord& chip, const ProgramDatabase& program, bool previousSet);
    void clear();

    // The instruction row holding a code address (any of its words).
    std::optional<int> rowOf(std::uint32_t address) const;
    // The instruction row's address, or for a source row the address of
    // the instruction under it.
    std::optional<std::uint32_t> addressAt(int row) const;

    // Marks the row of the next instruction; none for an address outside
    // the program memory.
    void setPcAddress(std::optional<std::uint32_t> address);
    void setBreakpointAddresses(const QSet<quint32>& addresses);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        // Source rows have no words; their text is the source line.
        bool source = false;
        std::uint32_t address = 0;
        std::vector<std::uint16_t> words;
        QString sourceText;
        std::string instruction;
    };
    QString displayText(const Row& row) const;
    void dropRows();
    std::vector<bool> breakpointRows() const;

    std::vector<Row> rows_;
    // Code address -> index of its instruction row.
    std::vector<int> rowOfAddress_;
    std::optional<int> pcRow_;
    QSet<quint32> breakpointAddresses_;
    // Per row: whether a breakpoint address lies in its instruction.
    std::vector<bool> breakpointRow_;
};

// The "Disassembly" pane: the program memory as instructions in the
// project's mnemonic set, with the source lines above their code, the next
// instruction marked like an editor's execution line and the breakpoints
// marked in red. F9 asks for a breakpoint on the current row; the stepping
// keys belong to the window's shortcuts.
class DisassemblyPane : public QWidget {
    Q_OBJECT
public:
    explicit DisassemblyPane(QWidget* parent = nullptr);

    // Shows the stop's program; the rows are built again only when the
    // program or the mnemonic set is not the one shown.
    void setProgram(const StopView& view);
    // Marks the row of the next instruction, makes it current and scrolls
    // it into view.
    void setPc(quint16 pc);
    void setBreakpoints(const QSet<quint32>& addresses);

    // The address of the current row's instruction (for a source row, of
    // the instruction under it); none without rows.
    std::optional<quint32> currentAddress() const;

signals:
    void toggleBreakpointRequested(quint32 address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DisassemblyModel model_;
    QListView view_;
    // What the rows were built from.
    std::shared_ptr<const ProgramDatabase> shownProgram_;
    const ChipRecord* shownChip_ = nullptr;
    bool shownPreviousSet_ = false;
};

} // namespace lumo::ui::debug
