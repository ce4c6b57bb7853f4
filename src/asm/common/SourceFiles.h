#pragma once

#include "asm/common/AssemblerContext.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lumo::assembler {

// Reads a whole file as a file read in text mode sees it: a carriage return
// before a line feed is dropped. False when it is not a readable file.
bool readWholeFile(const std::filesystem::path& path, std::string& content);

// What openSource returns.
inline constexpr int sourceOpened = 0;
inline constexpr int sourceNotFound = -1;
inline constexpr int sourceIncludesItself = -2;

// Opens a source file: a name that carries a drive or starts at the root as
// written, otherwise in the include folders in order. Returns sourceOpened
// (an OpenFile is pushed and the name entered in `files`), sourceNotFound,
// or sourceIncludesItself when the file is already being read.
int openSource(AssemblerContext& context, std::string_view name, std::int32_t includeFlag);

// What readLine returns.
inline constexpr int lineRead = 0;
inline constexpr int fileEnded = 1; // the file was closed and popped
inline constexpr int noOpenFile = -1;

// Reads the next physical line of the current file, line end included,
// however long it is.
int readLine(AssemblerContext& context, std::string_view& text);

// Code may fill this many columns of a line; a comment may run on past
// them.
inline constexpr std::size_t maximumCodeColumns = 1023;
inline constexpr const char* lineTooLongText = "Line too long: code past column 1023 !!!";

// Where the code of a line ends: before its comment (";", "//", or a "/*"
// that the line does not close) and its trailing blanks. `inBlockComment`:
// the line starts inside a block comment.
std::size_t codeEnd(std::string_view text, bool inBlockComment);

// True when the current file has no more lines (it stays open).
bool atEndOfFile(const AssemblerContext& context);

// A new line record for the text just read, counted against the build's
// limits; none when they are exceeded (pass 1 then stops).
SourceLine* newLine(AssemblerContext& context, std::string_view text);

// Reads a whole source file line by line: opens it (reporting an include
// cycle or too deep a nesting on `includeLine`, a file that cannot be opened
// in the message list), makes a line record for each line and hands it to
// `process`, which returns false to stop the pass. True when the file was
// read to its end.
bool readSourceFile(AssemblerContext& context, std::string_view name, std::int32_t includeFlag,
                    SourceLine* includeLine, bool (*process)(AssemblerContext&, SourceLine&));

// Pass 1 over the project's sources: remembers the include folders and
// reads each source with `readFile` (include flag 0); false at the first
// source that fails.
bool assembleSourceList(AssemblerContext& context, const std::vector<std::string>& sources,
                        const std::vector<std::string>& includeDirs,
                        bool (*readFile)(AssemblerContext&, std::string_view, std::int32_t, SourceLine*));

// The unique names of a macro's local names for one expansion: the name,
// "??" and the build's local-name counter as eight hexadecimal digits.
std::vector<std::pair<std::string, std::string>> localReplacements(AssemblerContext& context,
                                                                   const MacroRecord& macro);

// A new line generated from a macro body line: same file, line number and
// flags, the given text (kept in the text store). None when the build's
// limits are exceeded.
SourceLine* appendExpandedLine(AssemblerContext& context, const SourceLine& bodyLine, std::string_view text);

} // namespace lumo::assembler
