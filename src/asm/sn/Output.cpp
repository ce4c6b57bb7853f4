// The image file, the usage report and the listing of the sn-class assembler.
#include "asm/common/ImageFile.h"
#include "asm/sn/SnAssembler.h"

#include <cstdio>

namespace lumo::assembler::sn {

namespace {

constexpr std::size_t subClass1ExtraBytes = 2048;
// In the larger image of sub-class 1 the first bytes are 0x00 and the rest 0xFF.
constexpr std::size_t subClass1ZeroBytes = 2042;

bool isDataDirective(const SourceLine& line)
{
    if (line.kind != kindDirective || line.directive == nullptr)
        return false;
    const std::int32_t operation = line.directive->operation;
    return operation == directive::db || operation == directive::dw || operation == directive::dd;
}

void appendFormatted(std::string& out, const char* pattern, auto... values)
{
    char buffer[96];
    const int length = std::snprintf(buffer, sizeof buffer, pattern, values...);
    if (length > 0)
        out.append(buffer, static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length) : sizeof buffer - 1);
}

unsigned hex(std::int32_t value) { return static_cast<unsigned>(value); }

} // namespace

bool writeOutput(AssemblerContext& context)
{
    const ChipRecord& chip = *context.chip;
    context.codeWordCount = 0;
    const std::int32_t wordSize = context.wordSize();
    const std::size_t optionBytes = static_cast<std::size_t>(wordSize) * static_cast<std::size_t>(std::max(chip.OptionSize, 0));
    std::size_t fileLength = static_cast<std::size_t>(context.imageSize);
    if (chip.SubClass == 1)
        fileLength += subClass1ExtraBytes;

    ImageBuffer buffer(fileLength, wordSize);
    if (chip.SubClass == 1) {
        for (std::size_t i = subClass1ZeroBytes; i < fileLength; ++i)
            buffer.bytes()[i] = 0xFF;
    }

    const std::int32_t romWords = std::max(chip.RomSize, 0);
    context.addressLines.resize(static_cast<std::size_t>(romWords));
    for (const SourceLine* line : context.listedLines) {
        if (line->kind == kindInstruction) {
            if (line->address < 0 || line->address >= romWords)
                continue;
            buffer.storeWord(line->address, static_cast<std::uint16_t>(line->code));
            ++context.codeWordCount;
            recordInstructionAddress(context, *line, line->address);
        } else if (isDataDirective(*line)) {
            for (std::size_t i = 0; i < line->dataWords.size(); ++i) {
                const std::int64_t address = std::int64_t{line->address} + static_cast<std::int64_t>(i);
                if (address < romWords)
                    buffer.storeWord(address, line->dataWords[i]);
            }
        }
    }
    sealLineAddresses(context);

    std::copy(buffer.bytes().begin(), buffer.bytes().begin() + std::min(buffer.bytes().size(), context.image.size()),
              context.image.begin());
    context.checksum = buffer.sumWords((fileLength - std::min(fileLength, optionBytes)) / 2);

    if (!writeBinaryFile(context.folder + "/" + context.name + ".xbin", buffer.bytes())) {
        addMessage(context, imageFileFailedText);
        return false;
    }
    addUsageReport(context);
    addMessage(context, format("The file checksum is :0x%X", context.checksum & 0xFFFF));
    addMessage(context, optionCodeText(context, chip.SubClass == 3 ? 4 : 3));
    return true;
}

bool writeListing(AssemblerContext& context)
{
    std::string out;
    out.reserve(context.listedLines.size() * 64);
    int n = 1;
    for (const SourceLine* line : context.listedLines) {
        const char* text = line->text.c_str();
        if (line->kind == kindInstruction) {
            appendFormatted(out, "%6d  %06X   %04X%s  ", n++, hex(line->address), hex(line->code & 0xFFFF),
                            cycleText(line->instruction->cycles));
            out += line->text;
            continue;
        }
        if (line->kind == kindDirective && line->directive != nullptr) {
            const std::int32_t operation = line->directive->operation;
            if (operation == directive::equ || operation == directive::assign) {
                appendFormatted(out, "%6d  E %08X         ", n++, hex(line->code));
                out += line->text;
                continue;
            }
            if (operation == directive::ds) {
                appendFormatted(out, "%6d  %04X D             ", n++, hex(line->address));
                out += line->text;
                continue;
            }
            if (isDataDirective(*line) && !line->dataWords.empty()) {
                appendFormatted(out, "%6d  %06X   %04X(1)  ", n++, hex(line->address), unsigned{line->dataWords[0]});
                out += line->text;
                for (std::size_t i = 1; i < line->dataWords.size(); ++i)
                    appendFormatted(out, "%6d  %06X   %04X(1)  \n", n++, hex(line->address + static_cast<std::int32_t>(i)),
                                    unsigned{line->dataWords[i]});
                continue;
            }
        }
        appendFormatted(out, "%6d  %06X             ", n++, hex(line->address));
        out += text;
    }
    out += "\n";

    std::FILE* file = std::fopen((context.folder + "/" + context.name + ".lst").c_str(), "w");
    if (file == nullptr)
        return false;
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    return true;
}

} // namespace lumo::assembler::sn
