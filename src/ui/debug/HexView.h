#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QStringList>

#include <utility>

namespace lumo::ui::debug {

// The hex view of a memory pane ("RAM B0", "RAM B1", "EEPROM", "ROM"):
// eight bytes a row as an address, the bytes in hex and their ASCII. The
// view holds its own copy of the bytes; typing edits that copy, and Enter
// hands the whole copy to the owner, which decides whether to write it to
// the target's RAM copy. A refresh at each stop gives it new bytes and
// leaves the user's place (scroll position, caret, selection) alone.
class HexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int bytesPerRow = 8;

    explicit HexView(QWidget* parent = nullptr);

    // Replaces the bytes (cut to the capacity); the address column starts
    // at `firstAddress`. The scroll position, caret and selection stay where
    // they were, moved back only as far as the new data needs.
    void setData(const QByteArray& bytes, quint32 firstAddress);
    // The bytes of a stop: those that differ from the last stop's are
    // drawn in red until the next one (a view of other addresses, or the
    // first stop, marks none).
    void showStop(const QByteArray& bytes, quint32 firstAddress);
    void clearChanges();
    bool changedAt(int index) const { return index >= 0 && index < changed_.size() && changed_[index]; }
    // The address column counts this many bytes a unit (2 for a program
    // memory of 16-bit words: row 0x20 holds word 0x20); 1 by default.
    void setBytesPerAddress(int bytes);
    const QByteArray& data() const { return data_; }
    quint32 firstAddress() const { return firstAddress_; }
    // How many bytes the view holds: the length of the data last given,
    // after the cut; 0 until then.
    int dataLength() const { return static_cast<int>(data_.size()); }

    // The most bytes the view holds; data beyond is cut.
    void setCapacity(int maxBytes);
    int capacity() const { return capacity_; }

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    // The selected bytes as (first byte index, count); the count is 0 when
    // only the caret is placed, and the first index is then the caret's.
    std::pair<int, int> selection() const;
    // The byte the caret is on (typing edits it); equal to dataLength()
    // only while a selection runs to the end.
    int caretIndex() const { return caret_; }

    // The text of one row as drawn: 0010: 00 11 22 33 44 55 66 77  .."3DUfw
    QString rowText(int row) const;
    // The rows the viewport shows, as text, for the screen reader.
    QStringList visibleRowTexts() const;
    // Where a byte's hex pair is drawn, in viewport coordinates; and the
    // byte drawn at a point of the viewport (hex pair or ASCII cell), -1
    // when none is.
    QRect byteRect(int index) const;
    int byteAt(QPoint viewportPoint) const;

signals:
    // Enter in an editable view: the view's bytes, edits included.
    void committed(const QByteArray& data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowCount() const;
    int addressDigits() const;
    int firstVisibleRow() const;
    int visibleRowCount() const;
    int lineHeight() const;
    int charWidth() const;
    void updateScrollBars();
    // Places the caret at `index`; with `extend` the anchor stays and the
    // bytes between become the selection.
    void moveCaret(int index, bool extend);
    void ensureCaretVisible();
    void typeNibble(int value);
    // The byte nearest to a point, for a drag that leaves the bytes.
    int nearestByte(QPoint viewportPoint) const;
    void notifyContentChanged();

    QByteArray data_;
    quint32 firstAddress_ = 0;
    // A RAM pane's size until the owner says otherwise.
    int capacity_ = 256;
    QList<bool> changed_;
    int bytesPerAddress_ = 1;
    bool readOnly_ = false;
    // The selection is the half-open range between anchor and caret; both
    // lie in [0, dataLength()].
    int anchor_ = 0;
    int caret_ = 0;
    // The next digit typed fills the caret byte's low nibble.
    bool lowNibbleNext_ = false;
    // The byte a mouse drag started on.
    int dragStart_ = -1;
};

} // namespace lumo::ui::debug
