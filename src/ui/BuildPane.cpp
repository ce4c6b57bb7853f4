#include "ui/BuildPane.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

namespace lumo::ui {

std::optional<MessagePlace> messagePlace(const QString& lineText)
{
    const qsizetype close = lineText.indexOf(QStringLiteral("):"));
    if (close < 0)
        return std::nullopt;
    // The last "(" before the "):" opens the line number, so a message
    // text with parentheses of its own does not move it.
    const qsizetype open = lineText.lastIndexOf('(', close);
    if (open < 0)
        return std::nullopt;
    QString rest = lineText.mid(open, close + 1 - open);
    rest.remove('(');
    rest.remove(')');
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit())
        ++digits;
    return MessagePlace{lineText.left(open), rest.left(digits).toInt()};
}

BuildPane::BuildPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("宋体"), 10);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Noto Sans Mono CJK SC"),
                      QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    setFont(font);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void BuildPane::appendBuildText(const QString& text)
{
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const int kept = bar->value();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // The view follows the text while it was at its end, and stays put
    // while the user reads further up.
    bar->setValue(atEnd ? bar->maximum() : kept);
}

void BuildPane::setBuildText(const QString& text)
{
    setPlainText(text);
}

void BuildPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QTextCursor clicked = cursorForPosition(event->position().toPoint());
    const QTextBlock block = clicked.block();
    const std::optional<MessagePlace> place = messagePlace(block.text());
    if (!place) {
        QPlainTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    QTextCursor line(block);
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(line);
    emit showPlace(place->file, place->line);
}

} // namespace lumo::ui
