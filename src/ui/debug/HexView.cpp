/*
 * Shows a block of bytes as rows of address, hex pairs and ASCII, with a caret, a selection and
 * in-place editing of hex digits. The view works on its own buffer: typed digits change it at
 * once, and Enter emits committed with the whole buffer. Painting, hit testing and the scroll
 * ranges share one layout counted in character cells, so a change to the column helpers reaches
 * all of them. The selection lies between anchor_ and caret_, and key and mouse input moves it
 * through moveCaret, which clamps, scrolls and repaints. Whatever changes the data, font or size
 * has to refresh the scroll bars, since row positions are derived from them.
 */
#include "ui/debug/HexView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace lumo::ui::debug {

namespace {

// Space left of the address column, in pixels.
constexpr int margin = 4;
const QColor changedColour(255, 0, 0);

// Row layout in character cells, after the address and its ": ": the hex
// pairs one cell apart, two cells, then the ASCII column.
constexpr int hexOffset = 2;
// Each byte takes two digits and a space, except that the last has no space: n bytes need 3n - 1
// cells.
constexpr int hexWidth = HexView::bytesPerRow * 3 - 1;
constexpr int asciiGap = 2;

// Columns are counted in cells from the left margin and shift with the width of the address. With
// four address digits the hex pairs start at cell 6.
int hexColumn(int addressDigits) { return addressDigits + hexOffset; }
int asciiColumn(int addressDigits) { return hexColumn(addressDigits) + hexWidth + asciiGap; }
int rowColumns(int addressDigits) { return asciiColumn(addressDigits) + HexView::bytesPerRow; }

QChar asciiOf(char byte)
{
    // Where char is signed, a byte from 0x80 up would be negative, so the range is tested on the
    // unsigned value. Bytes outside printable ASCII show as a dot.
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 && value < 0x7F ? QChar(QLatin1Char(byte)) : QChar(QLatin1Char('.'));
}

QString hexPair(char byte)
{
    // Going through unsigned char stops sign extension: 0xFF as a negative char would otherwise
    // print as FFFFFFFF.
    return QStringLiteral("%1").arg(uint{static_cast<unsigned char>(byte)}, 2, 16, QLatin1Char('0')).toUpper();
}

QString hexNumber(quint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// What a screen reader reads of a hex view: the rows on screen as text and
// how much data from which address the view holds.
class HexViewAccessible : public QAccessibleWidget {
public:
    explicit HexViewAccessible(HexView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        const HexView& view = hexView();
        switch (kind) {
        case QAccessible::Value: return view.visibleRowTexts().join(QLatin1Char('\n'));
        case QAccessible::Description: {
            QString description = QStringLiteral("%1 bytes from 0x%2")
                                      .arg(view.dataLength())
                                      .arg(hexNumber(view.firstAddress(), 4));
            if (view.caretIndex() < view.dataLength())
                description += QStringLiteral(", caret at 0x%1")
                                   .arg(hexNumber(quint64{view.firstAddress()} + view.caretIndex(), 4));
            return description;
        }
        default: return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = hexView().isReadOnly();
        return state;
    }

private:
    const HexView& hexView() const { return *static_cast<const HexView*>(widget()); }
};

// Qt offers objects of other classes to the factory too; null tells it to look further.
QAccessibleInterface* hexViewAccessible(const QString&, QObject* object)
{
    // The accessibility cache takes ownership of the interface.
    if (auto* view = qobject_cast<HexView*>(object))
        return new HexViewAccessible(view);
    return nullptr;
}

} // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // A function-local static runs its initializer once, so the factory is installed with the
    // first view and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(hexViewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    updateScrollBars();
}

void HexView::setData(const QByteArray& bytes, quint32 firstAddress)
{
    // Bytes beyond the capacity are dropped here and do not come back if the capacity grows later.
    data_ = bytes.left(capacity_);
    firstAddress_ = firstAddress;
    // Keep the user's place: the scroll bar keeps its value unless the new
    // range ends before it, and the caret and selection move back only past
    // the new end. A half-typed byte is not finished on new data.
    anchor_ = std::min(anchor_, dataLength());
    caret_ = std::min(caret_, dataLength());
    // Also reached when a selection lay wholly past the new end. With 8 bytes left, anchor 10 and
    // caret 14 both become 8 and then settle on byte 7; anchor 2 and caret 12 stay a selection of
    // bytes 2 to 7. Empty data puts both at 0.
    if (anchor_ == caret_) {
        // Without a selection the caret sits on a byte.
        caret_ = std::min(caret_, std::max(dataLength() - 1, 0));
        anchor_ = caret_;
    }
    lowNibbleNext_ = false;
    updateScrollBars();
    notifyContentChanged();
}

// Bytes are compared by position with the previous stop, which makes sense just for the same first
// address and length. For another range the flags are all cleared, so nothing shows as changed.
void HexView::showStop(const QByteArray& bytes, quint32 firstAddress)
{
    const bool sameView = firstAddress == firstAddress_ && bytes.left(capacity_).size() == data_.size();
    // Taken before setData replaces the buffer. It compares against what was on show, digits typed
    // since the last stop included.
    const QByteArray before = data_;
    setData(bytes, firstAddress);
    changed_ = QList<bool>(dataLength(), false);
    if (!sameView)
        return;
    for (int i = 0; i < dataLength(); ++i)
        changed_[i] = data_[i] != before[i];
    viewport()->update();
}

void HexView::clearChanges()
{
    changed_.clear();
    viewport()->update();
}

void HexView::setBytesPerAddress(int bytes)
{
    // At least 1, because the address calculations divide by it.
    bytesPerAddress_ = std::max(bytes, 1);
    updateScrollBars();
    viewport()->update();
}

void HexView::setCapacity(int maxBytes)
{
    capacity_ = std::max(maxBytes, 0);
    // Cutting goes through setData so that caret, selection and scroll ranges are brought back
    // inside the shorter data.
    if (data_.size() > capacity_)
        setData(data_, firstAddress_);
}

void HexView::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    // A half-typed byte is given up, so the next digit after a mode change starts with the high
    // half.
    lowNibbleNext_ = false;
    viewport()->update();
}

std::pair<int, int> HexView::selection() const
{
    // First byte and count. The caret may lie on either side of the anchor, and equal values mean
    // no selection.
    return {std::min(anchor_, caret_), std::abs(caret_ - anchor_)};
}

int HexView::rowCount() const
{
    // Rounds up, so a partly filled last row counts and empty data gives 0 rows.
    return (dataLength() + bytesPerRow - 1) / bytesPerRow;
}

int HexView::addressDigits() const
{
    // Four digits, more only for data that reaches past 0xFFFF.
    const quint64 lastAddress =
        quint64{firstAddress_} + static_cast<quint64>(std::max(dataLength() - 1, 0) / bytesPerAddress_);
    int digits = 4;
    // Each step asks whether anything is left above the digits so far. 256 one-byte addresses from
    // 0xFFF0 end at 0x100EF, which needs a fifth digit. The limit of 16 keeps the shift below the
    // 64 bits of the value.
    while (digits < 16 && (lastAddress >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

int HexView::lineHeight() const
{
    // Never 0, since row calculations divide by the height; charWidth does the same for columns.
    return std::max(fontMetrics().height(), 1);
}

int HexView::charWidth() const
{
    return std::max(fontMetrics().horizontalAdvance(QLatin1Char('0')), 1);
}

int HexView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int HexView::visibleRowCount() const
{
    // Every row with a part on screen.
    const int onScreen = (viewport()->height() + lineHeight() - 1) / lineHeight();
    // The height is rounded up to count a row cut off at the bottom: 105 pixels at 20 per row give
    // 6. The clamp limits this to the rows that remain below the first one.
    return std::clamp(rowCount() - firstVisibleRow(), 0, onScreen);
}

QString HexView::rowText(int row) const
{
    const int first = row * bytesPerRow;
    if (row < 0 || first >= dataLength())
        return {};
    const int count = std::min(bytesPerRow, dataLength() - first);
    // The byte offset is divided by the bytes per address, so with two bytes per address a row
    // advances the address by half its bytes.
    QString text = hexNumber(quint64{firstAddress_} + static_cast<quint64>(first / bytesPerAddress_), addressDigits());
    text += QLatin1String(": ");
    QString ascii;
    for (int index = 0; index < bytesPerRow; ++index) {
        if (index > 0)
            text += QLatin1Char(' ');
        if (index < count) {
            const char byte = data_[first + index];
            text += hexPair(byte);
            ascii += asciiOf(byte);
        } else {
            // A short last row keeps its ASCII under the others'.
            text += QLatin1String("  ");
        }
    }
    return text + QString(asciiGap, QLatin1Char(' ')) + ascii;
}

QStringList HexView::visibleRowTexts() const
{
    QStringList rows;
    const int first = firstVisibleRow();
    for (int row = first; row < first + visibleRowCount(); ++row)
        rows << rowText(row);
    return rows;
}

// In viewport coordinates and for the hex pair alone. A byte scrolled out above the top gets a
// negative y.
QRect HexView::byteRect(int index) const
{
    const int row = index / bytesPerRow;
    const int column = hexColumn(addressDigits()) + (index % bytesPerRow) * 3;
    const int x = margin + column * charWidth() - horizontalScrollBar()->value();
    return {x, (row - firstVisibleRow()) * lineHeight(), 2 * charWidth(), lineHeight()};
}

int HexView::byteAt(QPoint viewportPoint) const
{
    // Tested before dividing, because integer division rounds towards zero and would turn a point
    // just above or left of the content into row or column 0.
    if (viewportPoint.y() < 0 || viewportPoint.x() < margin - horizontalScrollBar()->value())
        return -1;
    const int row = firstVisibleRow() + viewportPoint.y() / lineHeight();
    const int column = (viewportPoint.x() + horizontalScrollBar()->value() - margin) / charWidth();
    const int hex = hexColumn(addressDigits());
    const int ascii = asciiColumn(addressDigits());
    int inRow = -1;
    // Three cells belong to each byte, so the space after a pair counts as the pair before it. The
    // gap before the ASCII column hits nothing.
    if (column >= hex && column < hex + hexWidth)
        inRow = (column - hex) / 3;
    else if (column >= ascii && column < ascii + bytesPerRow)
        inRow = column - ascii;
    if (inRow < 0)
        return -1;
    const int index = row * bytesPerRow + inRow;
    return index < dataLength() ? index : -1;
}

// Unlike byteAt, this answers for a point anywhere, even outside the viewport, so a drag can go on
// past the edges. It gives -1 just for empty data.
int HexView::nearestByte(QPoint viewportPoint) const
{
    if (dataLength() == 0)
        return -1;
    // The extra row for a negative y makes up for rounding towards zero: 5 pixels above the top
    // gives 0 - 1, the row above the first visible one, which lets an upward drag scroll.
    const int row = std::clamp(firstVisibleRow() + viewportPoint.y() / lineHeight() - (viewportPoint.y() < 0 ? 1 : 0),
                               0, rowCount() - 1);
    const int column = (viewportPoint.x() + horizontalScrollBar()->value() - margin) / charWidth();
    const int hex = hexColumn(addressDigits());
    const int ascii = asciiColumn(addressDigits());
    int inRow = 0;
    if (column >= ascii)
        inRow = column - ascii;
    else if (column >= hex)
        inRow = (column - hex) / 3;
    // The last cells before the ASCII column would give one byte too many, and a point far to the
    // right many more; both end on the row's last byte.
    inRow = std::clamp(inRow, 0, bytesPerRow - 1);
    return std::min(row * bytesPerRow + inRow, dataLength() - 1);
}

void HexView::updateScrollBars()
{
    // Counts rows that fit completely, unlike visibleRowCount, so the last row can be scrolled
    // fully into view. The page step set from it is also what the page keys and ensureCaretVisible
    // use.
    const int fullRows = std::max(viewport()->height() / lineHeight(), 1);
    verticalScrollBar()->setRange(0, std::max(rowCount() - fullRows, 0));
    verticalScrollBar()->setPageStep(fullRows);
    verticalScrollBar()->setSingleStep(1);
    const int contentWidth = 2 * margin + rowColumns(addressDigits()) * charWidth();
    horizontalScrollBar()->setRange(0, std::max(contentWidth - viewport()->width(), 0));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(charWidth());
}

void HexView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const int cell = charWidth();
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    // Horizontal scrolling shifts everything drawn by this one offset; vertical scrolling is
    // handled by starting at the first visible row.
    const int left = margin - horizontalScrollBar()->value();
    const int hex = hexColumn(addressDigits());
    const int ascii = asciiColumn(addressDigits());
    const auto [selectedFirst, selectedCount] = selection();
    const int firstRow = firstVisibleRow();

    for (int row = firstRow; row < firstRow + visibleRowCount(); ++row) {
        const int top = (row - firstRow) * height;
        const int baseline = top + ascent;
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(left, baseline,
                         hexNumber(quint64{firstAddress_} + static_cast<quint64>(row) * bytesPerRow / bytesPerAddress_,
                                   addressDigits()) +
                             QLatin1Char(':'));
        for (int inRow = 0; inRow < bytesPerRow; ++inRow) {
            const int index = row * bytesPerRow + inRow;
            if (index >= dataLength())
                break;
            const char byte = data_[index];
            const int hexX = left + (hex + inRow * 3) * cell;
            const int asciiX = left + (ascii + inRow) * cell;
            const bool selected = index >= selectedFirst && index < selectedFirst + selectedCount;
            if (selected) {
                // The space after a selected pair is filled when the next
                // byte of the row is selected too, so a run reads as one.
                const bool runContinues = inRow + 1 < bytesPerRow && index + 1 < selectedFirst + selectedCount;
                painter.fillRect(hexX, top, (runContinues ? 3 : 2) * cell, height, colours.color(QPalette::Highlight));
                painter.fillRect(asciiX, top, cell, height, colours.color(QPalette::Highlight));
                painter.setPen(colours.color(QPalette::HighlightedText));
            } else if (changedAt(index)) {
                // Changed by the last stop, as the Registers and Watch
                // panes show their values.
                painter.setPen(changedColour);
            } else {
                painter.setPen(colours.color(QPalette::Text));
            }
            painter.drawText(hexX, baseline, hexPair(byte));
            painter.drawText(asciiX, baseline, QString(asciiOf(byte)));
        }
    }

    // The caret: a bar before the digit the next key types, and a frame
    // round the byte's ASCII cell.
    if (hasFocus() && caret_ < dataLength()) {
        const int row = caret_ / bytesPerRow;
        if (row >= firstRow && row < firstRow + visibleRowCount()) {
            const int top = (row - firstRow) * height;
            const int inRow = caret_ % bytesPerRow;
            const int digitX = left + (hex + inRow * 3 + (lowNibbleNext_ ? 1 : 0)) * cell;
            painter.fillRect(digitX, top, 2, height, colours.color(QPalette::Text));
            painter.setPen(colours.color(QPalette::Text));
            // A pen one pixel wide draws the right and bottom edges one pixel outside the given
            // size, so the size is reduced by one to stay in the cell.
            painter.drawRect(left + (ascii + inRow) * cell, top, cell - 1, height - 1);
        }
    }
}

void HexView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void HexView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

// Nothing is shifted on screen: paintEvent derives positions from the scroll bars, so a full
// repaint is enough. Screen readers are told because the visible rows are the view's accessible
// value.
void HexView::scrollContentsBy(int, int)
{
    viewport()->update();
    QAccessibleEvent shown(this, QAccessible::VisibleDataChanged);
    QAccessible::updateAccessibility(&shown);
}

// Takes an index outside the data and clamps it, so callers can add or subtract without checks.
// With `extend` the anchor stays and the selection grows or shrinks; without it the anchor follows
// and the selection ends. Any move gives up a half-typed byte.
void HexView::moveCaret(int index, bool extend)
{
    // A caret on its own sits on a byte; a selection may run to the end.
    const int last = extend ? dataLength() : std::max(dataLength() - 1, 0);
    caret_ = std::clamp(index, 0, last);
    if (!extend)
        anchor_ = caret_;
    lowNibbleNext_ = false;
    ensureCaretVisible();
    viewport()->update();
    QAccessibleEvent moved(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&moved);
}

void HexView::ensureCaretVisible()
{
    // At the end of a selection the caret may be one past the last byte, which could be the start
    // of a row that does not exist, so the last byte's row is used.
    const int row = std::min(caret_, std::max(dataLength() - 1, 0)) / bytesPerRow;
    const int fullRows = verticalScrollBar()->pageStep();
    if (row < firstVisibleRow())
        verticalScrollBar()->setValue(row);
    else if (row >= firstVisibleRow() + fullRows)
        verticalScrollBar()->setValue(row - fullRows + 1);
}

// Replaces one half of the byte at the caret and needs the caret on a byte, which keyPressEvent
// checks. On 0x3C, typing A gives 0xAC and then 5 gives 0xA5, after which the caret moves on.
void HexView::typeNibble(int value)
{
    char& byte = data_[caret_];
    const auto old = static_cast<unsigned char>(byte);
    if (!lowNibbleNext_) {
        byte = static_cast<char>((value << 4) | (old & 0x0F));
        lowNibbleNext_ = true;
        // Typing drops a selection; the caret's byte alone is changed, not the selected run.
        anchor_ = caret_;
        viewport()->update();
    } else {
        byte = static_cast<char>((old & 0xF0) | value);
        // moveCaret also resets the half-byte state. On the last byte the caret stays, so the next
        // digit starts that byte again.
        if (caret_ + 1 < dataLength())
            moveCaret(caret_ + 1, false);
        else
            lowNibbleNext_ = false;
    }
    notifyContentChanged();
}

void HexView::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool wholeData = event->modifiers().testFlag(Qt::ControlModifier);
    const int pageBytes = verticalScrollBar()->pageStep() * bytesPerRow;
    // First byte of the caret's row, the target of a plain Home.
    const int rowStart = caret_ - caret_ % bytesPerRow;
    switch (event->key()) {
    case Qt::Key_Left: moveCaret(caret_ - 1, extend); return;
    case Qt::Key_Right: moveCaret(caret_ + 1, extend); return;
    case Qt::Key_Up: moveCaret(caret_ - bytesPerRow, extend); return;
    case Qt::Key_Down: moveCaret(caret_ + bytesPerRow, extend); return;
    case Qt::Key_PageUp: moveCaret(caret_ - pageBytes, extend); return;
    case Qt::Key_PageDown: moveCaret(caret_ + pageBytes, extend); return;
    case Qt::Key_Home: moveCaret(wholeData ? 0 : rowStart, extend); return;
    case Qt::Key_End: {
        // Extending takes the last byte in; a plain caret stops on it.
        const int end = wholeData ? dataLength() : std::min(rowStart + bytesPerRow, dataLength());
        // For empty data end - 1 is -1, which moveCaret clamps to 0.
        moveCaret(extend ? end : end - 1, extend);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!readOnly_)
            emit committed(data_);
        return;
    default: break;
    }

    const QString typed = event->text();
    // Control and Alt combinations are left to shortcuts. Shift is allowed, so capital A to F
    // count as digits.
    const bool plainKey = !event->modifiers().testFlag(Qt::ControlModifier) &&
                          !event->modifiers().testFlag(Qt::AltModifier);
    bool isHex = false;
    const int value = typed.size() == 1 && plainKey ? typed.toInt(&isHex, 16) : 0;
    // A hex digit is consumed even when the view is read-only or empty; other keys go on to the
    // base class.
    if (isHex) {
        if (!readOnly_ && caret_ < dataLength())
            typeNibble(value);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void HexView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int index = byteAt(event->position().toPoint());
    // A click beside the bytes leaves caret and selection as they are and starts no drag.
    if (index < 0)
        return;
    dragStart_ = index;
    moveCaret(index, false);
}

void HexView::mouseMoveEvent(QMouseEvent* event)
{
    // The data may have been replaced by a shorter block since the button went down, so the start
    // is checked against the present length.
    if (!event->buttons().testFlag(Qt::LeftButton) || dragStart_ < 0 || dragStart_ >= dataLength())
        return;
    const int over = nearestByte(event->position().toPoint());
    if (over < 0)
        return;
    // Both the byte the drag started on and the one under the mouse are
    // selected, whichever way the drag goes.
    if (over >= dragStart_) {
        anchor_ = dragStart_;
        moveCaret(over + 1, true);
    } else {
        anchor_ = dragStart_ + 1;
        moveCaret(over, true);
    }
}

void HexView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragStart_ = -1;
}

// Shared by setData and typeNibble: a repaint for the eye and an event for screen readers, whose
// text is built from the same rows.
void HexView::notifyContentChanged()
{
    viewport()->update();
    QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace lumo::ui::debug
