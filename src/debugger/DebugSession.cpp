#include "debugger/DebugSession.h"

#include <algorithm>
#include <thread>

namespace lumo::debugger {

namespace {

constexpr std::uint16_t idleConfiguration = 0x3FFF;

} // namespace

bool canEmulate(std::int32_t chipClass, std::int32_t subClass)
{
    switch (chipClass) {
    case 41: return subClass >= 1 && subClass <= 3;
    case 52: return subClass >= 1 && subClass <= 10 && subClass != 6;
    case 53: return subClass == 1 || subClass == 2;
    case 55: return subClass == 1;
    default: return false;
    }
}

BoardRule boardRule(std::int32_t chipClass, std::int32_t subClass)
{
    struct Row {
        std::int32_t chipClass;
        std::int32_t firstSubClass, lastSubClass;
        std::vector<std::uint8_t> accepted;
        const char* message;
    };
    static const Row rows[] = {
        {52, 1, 2, {1, 3}, "请更换仿真上板KV01或KV03"}, {52, 3, 3, {1}, "请更换仿真上板KV01"},
        {52, 4, 5, {6}, "请更换仿真上板KV06"},        {52, 7, 7, {7}, "请更换仿真上板KV07"},
        {52, 8, 8, {9}, "请更换仿真上板KV09"},         {52, 9, 9, {0x11}, "请更换仿真上板KV11"},
        {52, 10, 10, {0x10}, "请更换仿真上板KV10"},    {53, 1, 1, {2}, "请更换仿真上板KV02"},
        {53, 2, 2, {4}, "请更换仿真上板KV04"},         {41, 1, 2, {5}, "请更换仿真上板KV05"},
        {41, 3, 3, {8}, "请更换仿真上板KV08"},
    };
    for (const Row& row : rows) {
        if (row.chipClass == chipClass && subClass >= row.firstSubClass && subClass <= row.lastSubClass)
            return {row.accepted, row.message};
    }
    return {};
}

std::uint16_t pcFromRam(std::int32_t chipClass, std::int32_t subClass, const std::vector<std::uint8_t>& ram)
{
    const auto at = [&](std::size_t address) -> unsigned { return address < ram.size() ? ram[address] : 0; };
    if (chipClass == 41)
        return static_cast<std::uint16_t>(at(206) | (at(207) << 8));
    const emulator::PcPlaces places = emulator::pcPlacesFor(chipClass, subClass);
    if (places.high < 0)
        return 0;
    return static_cast<std::uint16_t>((at(static_cast<std::size_t>(places.high)) << 8)
                                      | at(static_cast<std::size_t>(places.low)));
}

std::string runStateText(int runState)
{
    switch (runState) {
    case 1: return "ICE Status: Break";
    case 2: case 4: return "ICE Status: Debug Run";
    case 3: return "ICE Status: Free Run";
    case 5: return "ICE Status: Steping";
    case 6: return "ICE Status: StepOvering";
    case 7: return "ICE Status: StepOuting";
    default: return "ICE Status: Stop";
    }
}

std::string workModeText(int workMode)
{
    switch (workMode) {
    case 1: return "Work Mode: Sleep Mode";
    case 2: return "Work Mode: Green Mode";
    case 3: return "Work Mode: Slow Mode";
    default: return "Work Mode: Normal";
    }
}

std::string supplyText(std::int8_t supplyCode)
{
    switch (supplyCode) {
    case -4: return "Target VDD: 5V";
    case -2: return "Target VDD: 3V";
    case -1: return "Target VDD: EXTV";
    default: return "Target VDD: ERR";
    }
}

DebugSession::DebugSession(emulator::EmulatorLink& link, UserPrompt& prompt, FrameSink& frame)
    : link_(link), prompt_(prompt), frame_(frame)
{
}

bool DebugSession::fail(const char* message)
{
    messageText_ = message;
    prompt_.showMessage(message, MessageIcon::Error);
    return false;
}

bool DebugSession::start(const ChipRecord& chip, const ProgramDatabase& program)
{
    active_ = false;
    reachedStartUp_ = false;
    {
        // A worker still finishing the last session's cycle reads them.
        const std::lock_guard lock(dataMutex_);
        chip_ = &chip;
        program_ = std::make_shared<const ProgramDatabase>(program);
    }
    currentLine_ = -1;
    if (!canEmulate(chip.Class, chip.SubClass))
        return fail(text::notSupported);
    {
        const std::lock_guard lock(dataMutex_);
        currentPc_ = 0;
        ramCopy_.assign(static_cast<std::size_t>(std::max(chip.RamSize, 0)), 0);
    }
    emulator::IceLink& ice = link_.ice();
    if (!ice.setChip(chip))
        return fail(text::notSupported);
    if (!link_.linkUp)
        return fail(text::linkOff);
    if (!link_.firmwareCurrent)
        return fail(text::updateFirmware);
    if (!identify())
        return false;

    // The first RomSize words of the image (and class 41's six bytes more),
    // and the option bytes: 16 for class 55, 8 for the others.
    const std::size_t optionBytes = chip.Class == 55 ? 16 : 8;
    std::vector<std::uint8_t> options(program.optionBytes.begin(),
                                      program.optionBytes.begin()
                                          + static_cast<std::ptrdiff_t>(std::min(optionBytes, program.optionBytes.size())));
    options.resize(std::max(options.size(), ice.optionLength()), 0);
    std::vector<std::uint8_t> image = program.image;
    image.resize(std::max(image.size(), ice.programImageLength()), 0);
    if (!ice.download(image, options))
        return fail(text::downloadFailed);
    active_ = true;
    if (!startTarget()) {
        active_ = false;
        ice.configure(idleConfiguration);
        return false;
    }
    return true;
}

bool DebugSession::identify()
{
    emulator::IceLink& ice = link_.ice();
    if (!ice.setMcuType())
        return fail(text::connectFailed);
    if (chip_->Class == 55)
        return link_.kind == emulator::EmulatorKind::otp ? fail(text::wrongKind) : true;
    if (link_.kind == emulator::EmulatorKind::mtp)
        return fail(text::wrongKind);
    // A board code of 0 that was read is a board like any other: the
    // board table's message says which one to fit.
    const std::optional<std::uint8_t> board = ice.queryBoard();
    if (!board)
        return fail(text::boardReadFailed);
    const BoardRule rule = boardRule(chip_->Class, chip_->SubClass);
    if (std::find(rule.accepted.begin(), rule.accepted.end(), *board) == rule.accepted.end())
        return fail(rule.message);
    return true;
}

bool DebugSession::sendBreakpoints()
{
    if (chip_ == nullptr || program_ == nullptr)
        return false;
    emulator::IceLink& ice = link_.ice();
    std::vector<BreakpointRecord>& list = *breakpoints_;
    keepResolved(*program_, list);
    bool sent = false;
    if (chip_->Class == 55) {
        // Two registers: the toggle never lets a third breakpoint in, and
        // of marks set before the start only the first two are sent.
        const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(list.size(), 2));
        const auto address = [&](std::size_t i) { return i < list.size() ? static_cast<std::uint16_t>(list[i].address) : std::uint16_t{0}; };
        sent = ice.setHardwareBreakpoints(count, address(0), address(1));
    } else {
        // One entry per program word: the word, and the breakpoint flag
        // (bit 16 in class 41, bit 14 in the others) where one is set.
        const std::uint32_t flag = chip_->Class == 41 ? 0x10000u : 0x4000u;
        const std::uint32_t wordMask = chip_->Class == 41 ? 0xFFFFu : 0x3FFFu;
        std::vector<std::uint32_t> entries(ice.programImageLength() / 2 + 1, 0);
        for (std::size_t word = 0; word < static_cast<std::size_t>(chip_->RomSize) && word < entries.size(); ++word)
            entries[word] = program_->word(static_cast<std::uint32_t>(word)) & wordMask;
        for (const BreakpointRecord& record : list) {
            const auto address = static_cast<std::size_t>(record.address);
            if (address < entries.size())
                entries[address] |= flag;
        }
        sent = ice.writeBreakpointImage(entries);
    }
    if (!sent) {
        messageText_ = text::breakpointsFailed;
        prompt_.showMessage(text::breakpointsFailed, MessageIcon::Error);
        return false;
    }
    frame_.send(FrameCode::RemarkBreakpoints);
    return true;
}

const ChipRecord* DebugSession::chip() const
{
    const std::lock_guard lock(dataMutex_);
    return chip_;
}

const ProgramDatabase* DebugSession::program() const
{
    const std::lock_guard lock(dataMutex_);
    return program_.get();
}

std::shared_ptr<const ProgramDatabase> DebugSession::programSnapshot() const
{
    const std::lock_guard lock(dataMutex_);
    return program_;
}

int DebugSession::lineOfPc()
{
    copyRam();
    const std::lock_guard lock(dataMutex_);
    currentPc_ = pcFromRam(chip_->Class, chip_->SubClass, ramCopy_);
    const SourcePosition position = program_->lineAt(currentPc_);
    return position.known() ? position.line : 0;
}

void DebugSession::writeRamCopy(std::size_t address, std::span<const std::uint8_t> bytes)
{
    const std::lock_guard lock(dataMutex_);
    for (std::size_t i = 0; i < bytes.size() && address + i < ramCopy_.size(); ++i)
        ramCopy_[address + i] = bytes[i];
}

bool DebugSession::startTarget()
{
    emulator::IceLink& ice = link_.ice();
    const ChipRecord& chip = *chip_;
    const bool configureFromByte12 = chip.Class == 55 || (chip.Class == 52 && chip.SubClass == 8);
    const std::size_t configureByte = configureFromByte12 ? 12 : 8;
    const std::uint8_t value = configureByte < program_->optionBytes.size() ? program_->optionBytes[configureByte] : 0;
    supplyCode_ = static_cast<std::int8_t>(value);
    runState_ = 1;
    reachedStartUp_ = true;
    if (!ice.configure(value))
        return fail(text::configFailed);
    if (!ice.loadData())
        return fail(text::loadDataFailed);
    if (chip.Class == 55) {
        if (!ice.resetTarget())
            return fail(text::resetFailed);
        sendBreakpoints();
    } else {
        sendBreakpoints();
        if (!ice.resetTarget())
            return fail(text::resetFailed);
    }
    const bool longWait = chip.Class == 52 && chip.SubClass == 8 && program_->optionBytes.size() > 3
                          && (program_->optionBytes[3] & 0x03) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(longWait ? 1520 : 20));
    // A C program's first step is the worker's: to its first source line.
    if (program_->cProgram)
        return true;
    const bool stepped = ice.stepAndRead();
    if (stepped)
        copyRam();
    if (!stepped && chip.Class == 55)
        return fail(text::stepFailed);
    showStop();
    return true;
}

void DebugSession::stop()
{
    active_ = false;
    link_.ice().configure(idleConfiguration);
    runState_ = 0;
}

void DebugSession::copyRam()
{
    const auto image = link_.ice().ramSnapshot();
    const std::lock_guard lock(dataMutex_);
    std::copy_n(image.begin(), std::min(image.size(), ramCopy_.size()), ramCopy_.begin());
}

std::vector<std::uint8_t> DebugSession::ramCopy() const
{
    const std::lock_guard lock(dataMutex_);
    return ramCopy_;
}

std::uint16_t DebugSession::currentPc() const
{
    const std::lock_guard lock(dataMutex_);
    return currentPc_;
}

void DebugSession::showStop()
{
    // A worker that finishes a cycle after Stop Debugging shows nothing: the
    // frame has just taken the execution mark away.
    if (!active_)
        return;
    FrameMessage place;
    {
        const std::lock_guard lock(dataMutex_);
        if (chip_ == nullptr || program_ == nullptr)
            return;
        currentPc_ = pcFromRam(chip_->Class, chip_->SubClass, ramCopy_);
        const SourcePosition position = program_->lineAt(currentPc_);
        if (!position.known() || static_cast<std::size_t>(position.file) >= program_->files.size())
            return;
        place.file = program_->files[static_cast<std::size_t>(position.file)];
        place.line = position.line;
    }
    // The frame is told without the lock: it may read the RAM copy.
    frame_.send(FrameCode::ShowSourceLine, place);
    frame_.send(FrameCode::RefreshDebugPanes);
}

} // namespace lumo::debugger
