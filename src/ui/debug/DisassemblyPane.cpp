/*
 * Turns a program image into text rows, one per disassembled instruction with headings from the
 * source files, and marks the next instruction and the breakpoints. A new program rebuilds the
 * rows inside a model reset and forgets the next-instruction mark, so setPc has to follow
 * setProgram; breakpoint addresses are kept and mapped onto the new rows. Both marks find their
 * row through one address table, filled during the rebuild. The list view pulls texts, icons and
 * colours through data(), while F9 goes the other way, from the current row to an address sent out
 * as a signal.
 */
#include "ui/debug/DisassemblyPane.h"

#include "isa/Disassembler.h"
#include "ui/SourceText.h"

#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <span>

namespace lumo::ui::debug {

namespace {

// Four digits are a minimum width, not a cut: 0xA5 gives "00A5" and 0x12345 gives "12345".
QString hexWord(std::uint32_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// The words column holds two words, the most an instruction takes, so the
// instruction texts line up.
constexpr int wordsColumnWidth = 9;

// The name a source row shows: the file's name without its folders, which
// C builds give with either kind of separator.
QString shortFileName(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    // A missing separator gives -1, so the later of the two wins and a bare name is kept whole
    // from position -1 + 1 = 0. In "lib/src\main.c" the cut is at 7, which leaves "main.c".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

// A source file's lines, read once per program; none when it cannot be read.
QStringList readSourceLines(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = decodeSource(file.readAll()).text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Splitting at the line feed leaves the carriage return of a CRLF file on the end of its
        // lines.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

const QColor pcBackground(255, 238, 98);
const QColor breakpointBackground(255, 190, 190);
const QColor sourceForeground(0, 110, 0);

QPixmap markerPixmap(bool pc, bool breakpoint)
{
    constexpr int size = 16;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (breakpoint) {
        painter.setPen(QColor(128, 0, 0));
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    }
    // Drawn after the disc, so the arrow stays on top when a row has both marks.
    if (pc) {
        const QPointF arrow[] = {{2, 5}, {8, 5}, {8, 1.5}, {14.5, 8}, {8, 14.5}, {8, 11}, {2, 11}};
        painter.setPen(QColor(90, 70, 0));
        painter.setBrush(QColor(255, 220, 0));
        painter.drawPolygon(arrow, static_cast<int>(std::size(arrow)));
    }
    return pixmap;
}

// The icon column's markers, made when a row first needs one (they need
// the application's graphics). Unmarked rows get an empty one so that every
// row's text starts in the same place.
const QIcon& markerIcon(bool pc, bool breakpoint)
{
    static const QIcon icons[] = {QIcon(markerPixmap(false, false)), QIcon(markerPixmap(true, false)),
                                  QIcon(markerPixmap(false, true)), QIcon(markerPixmap(true, true))};
    // The array's order follows this index: 1 for the next instruction, 2 for a breakpoint, so a
    // row with both takes 1 + 2 = 3, the last icon.
    return icons[(pc ? 1 : 0) + (breakpoint ? 2 : 0)];
}

} // namespace

// The old rows are dropped before the instruction set is looked up, so a chip without one ends
// with an empty list instead of the previous program's rows.
void DisassemblyModel::setProgram(const ChipRecord& chip, const ProgramDatabase& program, bool previousSet)
{
    beginResetModel();
    dropRows();
    const isa::InstructionSet* set = isa::instructionSet(chip.Class, chip.SubClass);
    if (set != nullptr) {
        // The program memory is the image's first RomSize words; the option
        // words after them are not code.
        const std::size_t romWords = std::min(static_cast<std::size_t>(std::max(chip.RomSize, 0)), program.wordCount());
        std::vector<std::uint16_t> words(romWords);
        for (std::size_t address = 0; address < romWords; ++address)
            words[address] = program.word(static_cast<std::uint32_t>(address));
        std::vector<isa::DisassembledLine> lines = isa::disassemble(*set, words, previousSet);

        // Keyed by the file number of a position. The empty list of an unreadable file is kept
        // too, so such a file is tried once per rebuild and not for each heading.
        std::map<std::int32_t, QStringList> sourceLines;
        rows_.reserve(lines.size() + lines.size() / 2);
        // -1 stands for an address that belongs to no instruction row; rowOf turns it into an
        // empty result.
        rowOfAddress_.assign(romWords, -1);
        SourcePosition previous;
        for (isa::DisassembledLine& line : lines) {
            const auto address = static_cast<std::uint32_t>(line.address);
            // A source line heads the code it produced; the instructions of
            // one line (a macro's, a data table's) share one heading.
            const SourcePosition position = program.lineAt(address);
            if (position.known() && position != previous) {
                const std::string& path = program.fileOf(position);
                auto cached = sourceLines.find(position.file);
                if (cached == sourceLines.end())
                    cached = sourceLines.emplace(position.file, readSourceLines(path)).first;
                QString text = QStringLiteral("%1:%2").arg(shortFileName(path)).arg(position.line);
                // Lines count from 1 and the list from 0. When the file could not be read or is
                // now shorter than the line number, the heading stays at name and number, such as
                // "main.c:12".
                if (position.line >= 1 && position.line <= cached->second.size())
                    text += QLatin1String("  ") + cached->second[position.line - 1].trimmed();
                rows_.push_back(Row{true, address, {}, std::move(text), {}});
            }
            // An address with an unknown position is remembered as well, so a line whose code
            // resumes after such a gap gets its heading again.
            previous = position;
            // Runs after the heading is added and before the instruction is, so rows_.size() is
            // the index the instruction is about to take. With 7 rows present, the heading becomes
            // row 7 and a two-word instruction at 0x10 maps both 0x10 and 0x11 to row 8. The
            // romWords test keeps a last instruction from writing past the table.
            for (std::size_t word = 0; word < line.words.size() && address + word < romWords; ++word)
                rowOfAddress_[address + word] = static_cast<int>(rows_.size());
            rows_.push_back(Row{false, address, std::move(line.words), {}, std::move(line.text)});
        }
    }
    // Breakpoints outlive a build: they are kept by address.
    breakpointRow_ = breakpointRows();
    endResetModel();
}

void DisassemblyModel::clear()
{
    beginResetModel();
    dropRows();
    endResetModel();
}

// Leaves breakpointAddresses_ alone, since the next program is marked from it. The callers wrap
// this in a model reset, because the view's indexes go stale here.
void DisassemblyModel::dropRows()
{
    rows_.clear();
    rowOfAddress_.clear();
    pcRow_.reset();
    breakpointRow_.clear();
}

std::vector<bool> DisassemblyModel::breakpointRows() const
{
    std::vector<bool> marked(rows_.size(), false);
    // Addresses outside the program are passed over, and several addresses within one instruction
    // mark the same row.
    for (const quint32 address : breakpointAddresses_) {
        if (const std::optional<int> row = rowOf(address))
            marked[static_cast<std::size_t>(*row)] = true;
    }
    return marked;
}

std::optional<int> DisassemblyModel::rowOf(std::uint32_t address) const
{
    if (address >= rowOfAddress_.size() || rowOfAddress_[address] < 0)
        return std::nullopt;
    return rowOfAddress_[address];
}

std::optional<std::uint32_t> DisassemblyModel::addressAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return std::nullopt;
    // A source row's address is that of the first instruction it heads.
    return rows_[static_cast<std::size_t>(row)].address;
}

// The mark is kept as a row, not an address, so it is lost when the rows are rebuilt and has to be
// set again.
void DisassemblyModel::setPcAddress(std::optional<std::uint32_t> address)
{
    const std::optional<int> row = address ? rowOf(*address) : std::nullopt;
    if (row == pcRow_)
        return;
    const std::optional<int> old = pcRow_;
    pcRow_ = row;
    // Just the row that loses the mark and the row that gains it are repainted; either may be
    // absent.
    for (const std::optional<int>& changed : {old, row}) {
        if (changed)
            emit dataChanged(index(*changed), index(*changed));
    }
}

void DisassemblyModel::setBreakpointAddresses(const QSet<quint32>& addresses)
{
    // Stored before the comparison below: a new set can mark the same rows now, for example with
    // addresses outside this program, and still matter for the next one.
    breakpointAddresses_ = addresses;
    std::vector<bool> marked = breakpointRows();
    if (marked == breakpointRow_)
        return;
    breakpointRow_ = std::move(marked);
    if (!rows_.empty())
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

int DisassemblyModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has children under the invalid root index alone; the rows themselves have none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QString DisassemblyModel::displayText(const Row& row) const
{
    if (row.source)
        return row.sourceText;
    QString words;
    for (const std::uint16_t word : row.words) {
        if (!words.isEmpty())
            words += QLatin1Char(' ');
        words += hexWord(word);
    }
    // The negative width pads on the right, so a one-word instruction still fills nine cells. The
    // instruction goes in last, so a percent sign in its text is not taken for a placeholder.
    return QStringLiteral("%1  %2  %3")
        .arg(hexWord(row.address))
        .arg(words, -wordsColumnWidth)
        .arg(QString::fromStdString(row.instruction));
}

QVariant DisassemblyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto at = static_cast<std::size_t>(index.row());
    const Row& row = rows_[at];
    // An empty pcRow_ equals no row. Source rows get neither mark, because the address table
    // points to instruction rows.
    const bool pc = pcRow_ == index.row();
    const bool breakpoint = breakpointRow_[at];
    switch (role) {
    case Qt::DisplayRole: return displayText(row);
    case Qt::DecorationRole: return markerIcon(pc, breakpoint);
    case Qt::BackgroundRole:
        // The next instruction's colour wins over the breakpoint's; the icon still shows both.
        if (pc)
            return pcBackground;
        if (breakpoint)
            return breakpointBackground;
        return {};
    case Qt::ForegroundRole:
        if (row.source)
            return sourceForeground;
        // The marked backgrounds are fixed light colours, so the text is fixed too and stays
        // readable under a palette with light text.
        if (pc || breakpoint)
            return QColor(Qt::black);
        return {};
    case Qt::AccessibleDescriptionRole: {
        // What the colours and markers say, for the screen reader.
        if (row.source)
            return QStringLiteral("source line");
        QStringList marks;
        if (pc)
            marks << QStringLiteral("next instruction");
        if (breakpoint)
            marks << QStringLiteral("breakpoint");
        return marks.join(QLatin1String(", "));
    }
    default: return {};
    }
}

DisassemblyPane::DisassemblyPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of this widget although it is a member. Members are
    // destroyed before the QWidget base deletes its children, so the view is gone from that list
    // by then. The model is declared first and so outlives the view.
    layout->addWidget(&view_);

    view_.setModel(&model_);
    // Every row is one line of the same font, which lets the view lay out
    // thousands of rows without asking each one its size.
    view_.setUniformItemSizes(true);
    view_.setSelectionMode(QAbstractItemView::SingleSelection);
    view_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_.setAccessibleName(QStringLiteral("Disassembly"));
    view_.installEventFilter(this);
    setFocusProxy(&view_);
    setAccessibleName(QStringLiteral("Disassembly"));
}

void DisassemblyPane::setProgram(const StopView& view)
{
    if (!view.valid()) {
        shownProgram_.reset();
        shownChip_ = nullptr;
        model_.clear();
        return;
    }
    // Programs are compared by pointer. Holding the shared pointer keeps the shown program alive,
    // so a new one cannot turn up at the same address and pass for it.
    if (view.program == shownProgram_ && view.chip == shownChip_ && view.previousInstructionSet == shownPreviousSet_)
        return;
    shownProgram_ = view.program;
    shownChip_ = view.chip;
    shownPreviousSet_ = view.previousInstructionSet;
    model_.setProgram(*view.chip, *view.program, view.previousInstructionSet);
}

void DisassemblyPane::setPc(quint16 pc)
{
    model_.setPcAddress(pc);
    // For an address without a row the old mark is removed, but the current row and the scroll
    // position stay.
    if (const std::optional<int> row = model_.rowOf(pc)) {
        const QModelIndex index = model_.index(*row);
        view_.setCurrentIndex(index);
        view_.scrollTo(index);
    }
}

void DisassemblyPane::setBreakpoints(const QSet<quint32>& addresses)
{
    model_.setBreakpointAddresses(addresses);
}

std::optional<quint32> DisassemblyPane::currentAddress() const
{
    const QModelIndex current = view_.currentIndex();
    if (!current.isValid())
        return std::nullopt;
    return model_.addressAt(current.row());
}

bool DisassemblyPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &view_)
        return QWidget::eventFilter(watched, event);
    // The event type is tested first, since the casts to QKeyEvent hold for key events alone. F9
    // with a modifier is left to others.
    const bool f9 = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                    static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9 &&
                    static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
    if (!f9)
        return QWidget::eventFilter(watched, event);
    // Claim F9 before a window shortcut on the same key takes it, so the
    // breakpoint goes on the disassembly row, not the editor's line.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which comes
        // back through this filter and does the work below.
        event->accept();
        return true;
    }
    if (const std::optional<quint32> address = currentAddress())
        emit toggleBreakpointRequested(*address);
    // The key is consumed even when there is no current row.
    return true;
}

} // namespace lumo::ui::debug
