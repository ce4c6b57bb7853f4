#include "ui/SyntaxFile.h"

#include <QFile>
#include <QFontDatabase>

#include <Qsci/qsciscintilla.h>

namespace lumo::ui {

QString syntaxFileFor(const ProjectStateValues& state)
{
    const int subClass = state.currentSubClass;
    const bool previous = state.previousInstructionSet == 1;
    const bool c = state.currentLanguage == 2;
    const bool languageKnown = state.currentLanguage <= 2;
    const auto assembly = [&](const char* number) {
        return QStringLiteral("EditConfig/SyntaxEdit_%1_%2.ini").arg(previous ? "old" : "new", number);
    };
    const auto cFile = [](const char* number) { return QStringLiteral("EditConfig/SyntaxEdit_Cnew_%1.ini").arg(number); };
    switch (state.currentClass) {
    case 52:
        if (subClass == 10)
            return !languageKnown ? QString() : c ? cFile("5210") : assembly("5210");
        if (subClass == 3 || subClass == 4 || subClass == 5 || subClass == 7 || subClass == 8 || subClass == 9)
            return !languageKnown ? QString() : c ? cFile("5207") : assembly("5201");
        return assembly("5201");
    case 53: return assembly(subClass == 1 ? "5301" : "5302");
    case 54: return assembly(subClass == 1 ? "5401" : "5402");
    case 55:
        if (subClass != 1 || !languageKnown)
            return {};
        return c ? cFile("5501") : assembly("5501");
    case 41: return assembly("4102");
    default: return {};
    }
}

namespace {

QStringList words(const QString& value)
{
    return value.split(' ', Qt::SkipEmptyParts);
}

} // namespace

SyntaxDefinition loadSyntaxFile(const QString& path)
{
    SyntaxDefinition definition;
    definition.colours.fill(QColor(Qt::black));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return definition;
    QString section;
    // Values are taken as they stand after the first '=': a comment marker
    // or a quote is a value here.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (section == "Syntax") {
            if (key == "Language")
                definition.c = value.compare("c", Qt::CaseInsensitive) == 0;
            else if (key == "CaseSensitive")
                definition.caseSensitive = value == "1";
            else if (key == "LineComment")
                definition.lineComment = value;
            else if (key == "BlockCommentStart")
                definition.blockStart = value;
            else if (key == "BlockCommentEnd")
                definition.blockEnd = value;
            else if (key == "NumberPrefixes")
                definition.numberPrefixes = words(value.toLower());
            else if (key == "NumberSuffixes")
                definition.numberSuffixes = words(value.toLower());
            else if (key == "StringQuotes")
                definition.quotes = value;
        } else if (section == "Keywords") {
            static const char* const classes[] = {"Instructions", "Directives", "Registers", "Preprocessor"};
            for (std::size_t i = 0; i < std::size(classes); ++i) {
                if (key == classes[i]) {
                    for (const QString& word : words(value))
                        definition.keywords[i].insert(definition.caseSensitive ? word : word.toLower());
                }
            }
        } else if (section == "Colours") {
            static const char* const styles[] = {"Default", "Comment", "Number", "String", "Instructions",
                                                 "Directives", "Registers", "Preprocessor", "Label"};
            for (std::size_t i = 0; i < std::size(styles); ++i) {
                if (key == styles[i] && QColor::isValidColorName(value))
                    definition.colours[i] = QColor::fromString(value);
            }
        }
    }
    definition.loaded = true;
    return definition;
}

SyntaxDefinition::Style SyntaxDefinition::wordStyle(const QString& word) const
{
    const QString key = caseSensitive ? word : word.toLower();
    static constexpr Style styles[] = {Instruction, Directive, Register, Preprocessor};
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (keywords[i].contains(key))
            return styles[i];
    }
    return Default;
}

SyntaxLexer::SyntaxLexer(SyntaxDefinition definition, QObject* parent)
    : QsciLexerCustom(parent), definition_(std::move(definition))
{
    for (int style = 0; style < SyntaxDefinition::StyleCount; ++style) {
        setColor(definition_.colours[static_cast<std::size_t>(style)], style);
        setFont(defaultFont(style), style);
    }
}

QString SyntaxLexer::description(int style) const
{
    static const char* const names[] = {"Default",   "Comment",  "Number",       "String", "Instruction",
                                        "Directive", "Register", "Preprocessor", "Label"};
    return style >= 0 && style < SyntaxDefinition::StyleCount ? QString(names[style]) : QString();
}

QColor SyntaxLexer::defaultColor(int style) const
{
    return style >= 0 && style < SyntaxDefinition::StyleCount ? definition_.colours[static_cast<std::size_t>(style)]
                                                               : QColor(Qt::black);
}

QFont SyntaxLexer::defaultFont(int) const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// Styles whole lines, from the start of the line that holds `start`; a
// block comment open at the end of a line is carried to the next through
// the line state.
void SyntaxLexer::styleText(int start, int end)
{
    QsciScintilla* editor = this->editor();
    if (editor == nullptr)
        return;
    int line = 0;
    int index = 0;
    editor->lineIndexFromPosition(start, &line, &index);
    int position = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line));
    bool inBlock = line > 0 && editor->SendScintilla(QsciScintilla::SCI_GETLINESTATE, line - 1) == 1;
    const int lineCount = editor->lines();
    while (position < end && line < lineCount) {
        const int lineEnd = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, line));
        const int nextLine = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line + 1));
        const int length = lineEnd - position;
        QByteArray bytes(length, '\0');
        if (length > 0)
            editor->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, position, lineEnd, bytes.data());
        // Styles go by byte; the text is read as Latin-1 so that every byte
        // is one character, and only ASCII takes part in the rules.
        const QString text = QString::fromLatin1(bytes);
        startStyling(position);
        int i = 0;
        const auto put = [&](int count, int style) {
            if (count > 0)
                setStyling(count, style);
            i += count;
        };
        const auto at = [&](const QString& marker) { return !marker.isEmpty() && text.mid(i, marker.size()) == marker; };
        bool firstWord = true;
        while (i < length) {
            if (inBlock) {
                const qsizetype close = definition_.blockEnd.isEmpty() ? -1 : text.indexOf(definition_.blockEnd, i);
                if (close < 0) {
                    put(length - i, SyntaxDefinition::Comment);
                    break;
                }
                put(static_cast<int>(close + definition_.blockEnd.size()) - i, SyntaxDefinition::Comment);
                inBlock = false;
                continue;
            }
            const QChar c = text[i];
            if (at(definition_.lineComment)) {
                put(length - i, SyntaxDefinition::Comment);
                break;
            }
            if (at(definition_.blockStart)) {
                put(static_cast<int>(definition_.blockStart.size()), SyntaxDefinition::Comment);
                inBlock = true;
                continue;
            }
            if (definition_.quotes.contains(c)) {
                int j = i + 1;
                while (j < length && text[j] != c)
                    j += text[j] == '\\' && definition_.c ? 2 : 1;
                put(std::min(j + 1, length) - i, SyntaxDefinition::String);
                firstWord = false;
                continue;
            }
            if (c.isDigit() || ((c == '#' || c == '.') && !definition_.c && i + 1 < length && text[i + 1].isDigit())) {
                int j = i + 1;
                while (j < length && (text[j].isLetterOrNumber() || text[j] == '_'))
                    ++j;
                put(j - i, SyntaxDefinition::Number);
                firstWord = false;
                continue;
            }
            if (c.isLetter() || c == '_' || c == '.' || c == '#' || c == '@' || c == '$') {
                int j = i + 1;
                while (j < length && (text[j].isLetterOrNumber() || text[j] == '_' || text[j] == '.' || text[j] == '@'))
                    ++j;
                const QString word = text.mid(i, j - i);
                SyntaxDefinition::Style style = definition_.wordStyle(word);
                // An assembly label: a word in the first column, or one
                // that ends in a colon.
                if (style == SyntaxDefinition::Default && !definition_.c
                    && ((i == 0 && firstWord) || (j < length && text[j] == ':')))
                    style = SyntaxDefinition::Label;
                put(j - i, style);
                firstWord = false;
                continue;
            }
            put(1, SyntaxDefinition::Default);
        }
        editor->SendScintilla(QsciScintilla::SCI_SETLINESTATE, line, inBlock ? 1 : 0);
        if (nextLine > lineEnd)
            setStyling(nextLine - lineEnd, SyntaxDefinition::Default);
        position = nextLine;
        ++line;
        if (nextLine <= lineEnd)
            break;
    }
}

} // namespace lumo::ui
